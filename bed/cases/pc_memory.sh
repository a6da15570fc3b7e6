#!/usr/bin/env bash
# An unattended quick memory test as root on the guest's RAM: it passes and
# names the physical addresses it tested, which lie in the guest's 1 GiB.
. "$(dirname "$0")/../lib.sh"
in_guest pc 420 <<GUEST
# Emulated memory is slow: a small amount is tested.
printf '[Memory]\nTestMemoryLimitMB=16\n' > VSLDIAG.INI
only_modules Memory
# The bed's own PC: its ports may be written, so no test of the run ends
# aborted for want of that.
VSLDIAG_ALLOW_HW_WRITES=1 "$bin/vsldiag" -as -aq -ax
GUEST
expect_status 0
expect 'Noise Test passed$'
expect '^Run result: passed$'
expect 'Total physical memory tested [1-9][0-9]*KB$'
low=$(sed -n 's/.*Lowest physical address \([0-9]*\)KB$/\1/p' "$out" | head -n 1)
high=$(sed -n 's/.*Highest physical address \([0-9]*\)KB$/\1/p' "$out" | head -n 1)
if [ -z "$low" ] || [ -z "$high" ]; then
  fail "the run names no physical addresses"
elif [ "$low" -lt 1024 ] || [ "$high" -gt $((1024 * 1024)) ] || [ "$low" -gt "$high" ]; then
  fail "physical addresses ${low}KB-${high}KB are not in the guest's RAM above 1 MiB"
fi
finish
