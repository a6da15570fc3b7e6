#!/usr/bin/env bash
# One AMD processor of family 10h: the identification names it, tells its
# signature and the caches of the firmware's tables as the kernel sees them
# (the name cut before its model number), and the coprocessor test passes
# on the emulated x87.
. "$(dirname "$0")/../lib.sh"
in_guest phenom 300 <<GUEST
printf '[CPU]\nUserLevel=FactoryDebug\n' > VSLDIAG.INI
only_modules CPU
sed -n 's/^\(model name\|cpu family\|model\|stepping\)[[:space:]]*: /cpuinfo \1: /p' /proc/cpuinfo | sort -u
for c in /sys/devices/system/cpu/cpu0/cache/index*; do echo "cache L\$(cat \$c/level) \$(cat \$c/type) \$(cat \$c/size)"; done
"$bin/vsldiag" -s -f > /dev/null
cp ACT_CFG.INI drives/c/VSLDIAG.OUT "\$BED_FILES/"
printf '[Remote Tests]\nNumberOfTests=1\n1=CPU1, Numeric Coprocessor Test\n' > VN_RTEST.INI
"$bin/vsldiag" -rvn_rtest.ini -as -ax
GUEST
expect_status 0
cfg="$files/ACT_CFG.INI" report="$files/VSLDIAG.OUT"
family=$(sed -n 's/^cpuinfo cpu family: //p' "$out")
model=$(sed -n 's/^cpuinfo model: //p' "$out")
stepping=$(sed -n 's/^cpuinfo stepping: //p' "$out")
[ "$family" = 16 ] || fail "the guest's processor is of family \"$family\", not 16"
# The CPU ID and "CPUStep" are one value: CPUID leaf 1's signature, as the
# kernel's family, model and stepping encode it.
step=$(cpuid_signature "$family" "$model" "$stepping")
expect '^cpuinfo model name: AMD Phenom\(tm\) 9550 Quad-Core Processor$'
expect '^Processor  [. ]*  AMD Phenom\(tm\) at 2\.000GHz$' "$report"
expect "^CPU ID [. ]*  $step\$" "$report"
expect "^CPUStep=$step\$" "$cfg"
l2=$(sed -n 's/^cache L2 Unified \([0-9]*\)K$/\1/p' "$out")
l3=$(sed -n 's/^cache L3 Unified \([0-9]*\)K$/\1/p' "$out")
[ -n "$l2" ] && [ -n "$l3" ] || fail "the kernel names no second and third cache"
expect "^Size=$l2\$" "$cfg"
expect "^L3Size=$l3\$" "$cfg"
expect '^Ended: Processor 1: Numeric Coprocessor Test Passed'
expect '^Run result: passed$'
finish
