#!/usr/bin/env bash
# Two Intel processors of family 6 with their model-specific registers: the
# identification names them as the kernel does, gives each the second and
# third caches the firmware links to it, of the sizes the kernel sees, the
# coprocessor test passes on the emulated x87, and corrected machine checks
# that QEMU's monitor puts into bank 1 of the first processor are what the
# MCA ID test finds there (the second one overflows the first), on that
# processor only.
. "$(dirname "$0")/../lib.sh"
in_guest_start nehalem 400 <<GUEST
printf '[CPU]\nUserLevel=FactoryDebug\n' > VSLDIAG.INI
only_modules CPU
sed -n 's/^\(model name\|cpu family\|model\|stepping\)[[:space:]]*: /cpuinfo \1: /p' /proc/cpuinfo | sort -u
for c in /sys/devices/system/cpu/cpu*/cache/index*; do echo "cache \${c#/sys/devices/system/cpu/} L\$(cat \$c/level) \$(cat \$c/type) \$(cat \$c/size)"; done
"$bin/vsldiag" -s -f > /dev/null
cp ACT_CFG.INI drives/c/VSLDIAG.OUT "\$BED_FILES/"
# Bank 1's status register (MSR 405h) as the kernel reads it.
status() { echo "msr 405 \$(dd if=/dev/cpu/\$1/msr bs=8 count=1 skip=\$((0x405)) iflag=skip_bytes 2> /dev/null | od -An -tx8 | tr -d ' ')"; }
status 0
bed_ask corrected
status 0
bed_ask overflow
status 0
status 1
printf '[Remote Tests]\nNumberOfTests=4\n1=CPU1, MCA ID Test\n2=CPU2, MCA ID Test\n3=CPU1, Numeric Coprocessor Test\n4=CPU2, Numeric Coprocessor Test\n' > VN_RTEST.INI
"$bin/vsldiag" -rvn_rtest.ini -as -ax || echo "vsldiag ended with \$?"
GUEST
# A corrected error (valid, enabled, address and miscellany valid), twice.
for step in corrected overflow; do
  asked "$step" || break
  monitor "mce 0 1 0x9c00000000000005 0 0x12345000 0x86"
  answer "$step"
done
in_guest_end
expect_status 0

# The identification against the kernel's view of the same processors.
cfg="$files/ACT_CFG.INI" report="$files/VSLDIAG.OUT"
name=$(sed -n 's/^cpuinfo model name: //p' "$out")
family=$(sed -n 's/^cpuinfo cpu family: //p' "$out")
model=$(sed -n 's/^cpuinfo model: //p' "$out")
stepping=$(sed -n 's/^cpuinfo stepping: //p' "$out")
[ "$family" = 6 ] || fail "the guest's processor is of family \"$family\", not 6"
# The CPU ID and "CPUStep" are one value: CPUID leaf 1's signature, as the
# kernel's family, model and stepping encode it.
step=$(cpuid_signature "$family" "$model" "$stepping")
for n in 1 2; do
  expect "^Processor $n  [. ]*  $(printf '%s' "$name" | sed 's/[][().*^$]/\\&/g') at [0-9.]+GHz\$" "$report"
done
expect "^  CPU ID [. ]*  $step\$" "$report"
expect "^CPUStep=$step\$" "$cfg"
# Each processor's caches as the kernel sees that processor's.
for n in 1 2; do
  l2=$(sed -n "s/^cache cpu$((n - 1))\/cache\/index[0-9]* L2 Unified \([0-9]*\)K\$/\1/p" "$out")
  l3=$(sed -n "s/^cache cpu$((n - 1))\/cache\/index[0-9]* L3 Unified \([0-9]*\)K\$/\1/p" "$out")
  [ -n "$l2" ] && [ -n "$l3" ] || fail "the kernel names no second and third cache of processor $n"
  sed -n "/^\[Cache $n\]/,/^\[/p" "$cfg" > "$files/cache$n.txt"
  expect "^Size=$l2\$" "$files/cache$n.txt"
  expect "^L3Size=$l3\$" "$files/cache$n.txt"
done

# Bank 1: empty, then the corrected error, then the same with overflow.
expect '^msr 405 0000000000000000$'
expect '^msr 405 9c00000000000005$'
expect '^msr 405 dc00000000000005$'
expect 'Processor 1: MCA ID Test:test failed, error code: 001009010$'
expect '^   Overflow indication at bank 2$'
expect '^   MCi_STATUS = 0xDC00000000000005$'
expect '^Ended: Processor 1: MCA ID Test Failed'
expect '^Ended: Processor 2: MCA ID Test Passed'
expect '^Ended: Processor 1: Numeric Coprocessor Test Passed'
expect '^Ended: Processor 2: Numeric Coprocessor Test Passed'
expect '^vsldiag ended with 1$'
finish
