#!/usr/bin/env bash
# scripts/run lists the files its own two runs wrote, never those an earlier
# run left in the run folder. The script runs in a copy of its tree whose
# set-up and build do nothing and whose program is a stand-in that writes
# the files a case names and ends with the case's status.
set -uo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
tree="$(mktemp -d "${TMPDIR:-/tmp}/vslrun.XXXXXX")"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/build/bin" "$tree/build/run/drives/c"
cp "$src/scripts/run" "$tree/scripts/run"
printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/setup"
cp "$tree/scripts/setup" "$tree/scripts/build"
# The stand-in: the report (-s) writes its files, the test run those of
# $RUN_WRITES, and ends with $RUN_STATUS.
cat > "$tree/build/bin/vsldiag" <<'STANDIN'
#!/bin/sh
case "$1" in
  -s) echo report > drives/c/VSLDIAG.OUT; echo "[System]" > ACT_CFG.INI; exit 0 ;;
esac
for f in $RUN_WRITES; do echo "$f" > "$f"; done
exit "$RUN_STATUS"
STANDIN
chmod +x "$tree/scripts/"* "$tree/build/bin/vsldiag"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
listed() { sed -n 's/^  \([^ ]*\)$/\1/p' <<< "$1" | sort | tr '\n' ' '; }

# name | files the test run writes | its status | files listed (sorted)
cases=(
  "a refused run|-|3|ACT_CFG.INI drives/c/VSLDIAG.OUT "
  "a run that passed|log.txt errors.txt VN_RSTAT.INI|0|ACT_CFG.INI VN_RSTAT.INI drives/c/VSLDIAG.OUT errors.txt log.txt "
)
for c in "${cases[@]}"; do
  IFS='|' read -r name writes status want <<< "$c"
  [ "$writes" = - ] && writes=""
  run="$tree/build/run"
  # An earlier run's files, from an hour ago.
  for f in log.txt errors.txt VN_RSTAT.INI VN_TEST.INI VSLERR.INI errors.log; do
    echo old > "$run/$f"
    touch -d '1 hour ago' "$run/$f"
  done
  got_status=0
  out="$(RUN_WRITES="$writes" RUN_STATUS="$status" "$tree/scripts/run" 2>&1)" || got_status=$?
  [ "$got_status" = "$status" ] || fail "$name: status $got_status, not $status"
  got="$(listed "$out")"
  [ "$got" = "$want" ] || fail "$name: listed \"$got\", not \"$want\""
done

# A run that wrote nothing at all says so.
rm -f "$tree/build/run/drives/c/VSLDIAG.OUT" "$tree/build/run/ACT_CFG.INI"
printf '#!/bin/sh\nexit 3\n' > "$tree/build/bin/vsldiag"
out="$("$tree/scripts/run" 2>&1)"
grep -qx '  (no file written)' <<< "$out" || fail "a run that wrote nothing listed: $(listed "$out")"

[ "$failures" -eq 0 ] || exit 1
echo "scripts/run lists only its own files"
