# The common part of the bed's cases: boot a device set, run a guest script,
# check what it printed and the files it left.
set -euo pipefail
src="${VSL_SOURCE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
build="${VSL_BUILD:-$src/build}"
bin="$build/bin"
probe="$build/bed/bin/vsl_bedprobe"
mkdir -p "$build/bed"
work="$(mktemp -d "$build/bed/case.XXXXXX")"
trap 'rm -rf "$work"' EXIT
out="$work/out"
files="$work/files"
failures=0

# in_guest SET TIMEOUT: runs the script on standard input in a guest of the
# set; its output lands in $out (and on ours), its status in $status, the
# files it copies to $BED_FILES in $files.
in_guest() {
  cat > "$work/guest.sh"
  status=0
  "$src/scripts/bed" --set "$1" --timeout "$2" --files "$files" -- bash -e "$work/guest.sh" > "$out" 2>&1 || status=$?
  cat "$out"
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
