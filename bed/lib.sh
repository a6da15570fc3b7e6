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

# The module sections of the program's table, each switched off by its
# [section] LoadDL=No.
bed_module_sections=(Inspect SCSI Disk Parallel Serial Audio CPU Input USB Modem Network Super Video Memory
  Health Firewire Misc "Power Cycle" Process Spawn Printer "Drive Array" "TV Tuner" Battery "SCSI Controller"
  "Config To Order" "Commercial Desktop" "Commercial Workstation" Fan "Adv Server Management" "I2C Server"
  "Hot Plug" "Power Supply" Rack "Remote Tavvel Board" "3rd Party")
# For the guest script: only_modules SECTION... appends to VSLDIAG.INI in
# the working folder a LoadDL=No for every module but those named, so that
# the program loads and identifies those alone (every module's
# identification takes seconds in an emulated guest). A case whose checks
# read other modules' findings names them too.
only_modules() {
  local s k keep
  for k in "$@"; do
    keep=0
    for s in "${bed_module_sections[@]}"; do [ "$s" != "$k" ] || keep=1; done
    [ "$keep" -eq 1 ] || { echo "only_modules: no module section [$k]"; return 1; }
  done
  for s in "${bed_module_sections[@]}"; do
    keep=0
    for k in "$@"; do [ "$s" != "$k" ] || keep=1; done
    [ "$keep" -eq 1 ] || printf '[%s]\nLoadDL=No\n' "$s"
  done >> VSLDIAG.INI
}

# write_guest_script: the script on standard input, after the helpers the guest
# has (only_modules; bed_ask, for in_guest_start).
write_guest_script() {
  {
    declare -p bed_module_sections
    declare -f only_modules
    echo 'bed_ask() { : > "/run/bed/ask.$1"; until [ -e "/run/bed/done.$1" ]; do sleep 0.1; done; }'
    cat
  } > "$work/guest.sh"
}

# in_guest SET TIMEOUT: runs the script on standard input in a guest of the
# set; its output lands in $out (and on ours), its status in $status, the
# files it copies to $BED_FILES in $files.
in_guest() {
  write_guest_script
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
  write_guest_script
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
# cpuid_signature FAMILY MODEL STEPPING: CPUID leaf 1's EAX of the kernel's
# decoded fields (/proc/cpuinfo), in hex with at least four digits.
cpuid_signature() {
  local family=$1 model=$2 stepping=$3 base=$1 extended=0
  [ "$family" -gt 15 ] && base=15 extended=$((family - 15))
  printf '%04X' $(((extended << 20) | ((model >> 4) << 16) | (base << 8) | ((model & 15) << 4) | stepping))
}

finish() {
  if [ "$failures" -eq 0 ]; then echo "bed case passed"; else echo "bed case: $failures check(s) failed"; exit 1; fi
}
