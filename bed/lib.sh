# The common part of the bed's cases: boot a device set, run a guest script,
# check what it printed and the files it left.
set -euo pipefail
src="${VSL_SOURCE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
build="${VSL_BUILD:-$src/build}"
bin="$build/bin"
probe="$build/bed/bin/vsl_bedprobe"
mkdir -p "$build/bed"
work="$(mktemp -d "$build/bed/case.XXXXXX")"
guest_pid=""
trap '[ -z "$guest_pid" ] || kill "$guest_pid" 2> /dev/null || true; rm -rf "$work"' EXIT
out="$work/out"
files="$work/files"
failures=0

# The guest's command: the case's script, or one line saying that the guest
# cannot see the build the script lives in.
guest_command=(bash -c '[ -r "$1" ] || { echo "bed: the guest cannot see the build at $2"; exit 125; }; exec bash -e "$1"'
  _ "$work/guest.sh" "$build")

# in_guest SET TIMEOUT: runs the script on standard input in a guest of the
# set; its output lands in $out (and on ours), its status in $status, the
# files it copies to $BED_FILES in $files.
in_guest() {
  cat > "$work/guest.sh"
  status=0
  "$src/scripts/bed" --set "$1" --timeout "$2" --files "$files" -- "${guest_command[@]}" > "$out" 2>&1 || status=$?
  cat "$out"
}

# in_guest_start SET TIMEOUT: as in_guest, with the guest left running in
# the background, so that the case can act on the machine while the guest
# script waits for it: the guest's `bed_ask NAME` waits until the case's
# `answer NAME` (after `asked NAME` saw the question). in_guest_end waits
# for the guest and sets $status.
in_guest_start() {
  {
    echo 'bed_ask() { : > "/run/bed/ask.$1"; until [ -e "/run/bed/done.$1" ]; do sleep 0.1; done; }'
    cat
  } > "$work/guest.sh"
  export BED_RUNS="$work/runs"
  "$src/scripts/bed" --set "$1" --timeout "$2" --files "$files" -- "${guest_command[@]}" > "$out" 2>&1 &
  guest_pid=$!
}
in_guest_end() {
  status=0
  wait "$guest_pid" || status=$?
  cat "$out"
}
# The folder of the running guest's run (its monitor, its shared folder).
guest_run() { compgen -G "$work/runs/*/monitor" | head -n 1 | xargs -r dirname; }
# asked NAME: waits until the guest asks NAME; false when the guest ended first.
asked() {
  local run
  while kill -0 "$guest_pid" 2> /dev/null; do
    run="$(guest_run)"
    [ -n "$run" ] && [ -e "$run/share/ask.$1" ] && return 0
    sleep 0.2
  done
  return 1
}
answer() { : > "$(guest_run)/share/done.$1"; }
# monitor COMMAND: one command to the running guest's QEMU monitor; its
# reply lands in $work/monitor.log.
monitor() {
  printf '%s\n' "$1" | socat -t 2 - "UNIX-CONNECT:$(guest_run)/monitor" >> "$work/monitor.log" 2>&1
}

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# expect PATTERN [FILE]: a line of the output (or of FILE) matches the
# extended regular expression.
expect() {
  local f="${2:-$out}"
  [ -f "$f" ] || { fail "no file $f"; return; }
  grep -qE -- "$1" "$f" || fail "no line of $(basename "$f") matches: $1"
}
expect_status() { [ "$status" -eq "$1" ] || fail "the guest's command ended with status $status, not $1"; }

finish() {
  if [ "$failures" -eq 0 ]; then echo "bed case passed"; else echo "bed case: $failures check(s) failed"; exit 1; fi
}
