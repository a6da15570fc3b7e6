#!/usr/bin/env bash
# The bed itself: a command's status comes back, and a bad set, a missing
# kernel, a guest that panics or hangs each end with a clear message and
# status 125 within the time-out, leaving no QEMU behind.
. "$(dirname "$0")/../lib.sh"
bed="$src/scripts/bed"
export BED_RUNS="$work/runs"

# run EXPECTED_STATUS PATTERN ARGS...: scripts/bed ends so and says so.
run() {
  local want=$1 pattern=$2 got=0
  shift 2
  "$bed" "$@" > "$out" 2>&1 || got=$?
  sed 's/^/  | /' "$out"
  [ "$got" -eq "$want" ] || fail "scripts/bed $* ended with $got, not $want"
  [ -z "$pattern" ] || expect "$pattern"
  if pgrep -f "$BED_RUNS/" > /dev/null; then fail "QEMU is still running after scripts/bed $*"; fi
}

run 1 '' -- false
run 127 'command not found' -- no-such-command-here

printf 'machine pc\nmemory 512\nfloppies 2\n' > "$work/unknown-key"
run 125 'unknown-key:3: unknown key "floppies"' --set "$work/unknown-key" -- true
printf 'qemu -smbios "type=1,product=unbalanced\n' > "$work/quotes"
run 125 'quotes:1: unbalanced quotes' --set "$work/quotes" -- true
run 125 'no device set "no-such-set"' --set no-such-set -- true
BED_KERNEL="$work/no-kernel" run 125 'run scripts/setup --bed' -- true

# A checkout may live under /tmp: the guest sees the host's /tmp as it is.
host_tmp="$(mktemp -d /tmp/vsl-bed.XXXXXX)"
trap 'rm -rf "$host_tmp"; rm -rf "$work"' EXIT
echo "seen from the guest" > "$host_tmp/file"
run 0 '^seen from the guest$' -- cat "$host_tmp/file"
# A case whose script the guest cannot see says so in one line.
run 125 '^bed: the guest cannot see the build at ' -- "${guest_command[@]}"

# The kernel finds no init in its initramfs and panics.
{ cat "$src/bed/pc"; echo 'append rdinit=/no-such-init'; } > "$work/panics"
run 125 'did not boot, panicked' --set "$work/panics" --timeout 120 -- true
run 125 'did not finish within 20 s' --timeout 20 -- sleep 600
finish
