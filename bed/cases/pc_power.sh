#!/usr/bin/env bash
# The battery module on the kernel's test power supply: it finds the one
# battery with the charge, status and technology the kernel shows, and a
# second identification follows the supply's new state (the charge down to
# 20 %, discharging, a new chemistry, both external supplies offline).
. "$(dirname "$0")/../lib.sh"
in_guest power 200 <<GUEST
p=/sys/module/test_power/parameters
b=/sys/class/power_supply/test_battery
# EnergyCtl, which the module loads by name, from the working folder.
ln -s "$bin/energyctl.so" .
echo "kernel \$(cat \$b/capacity) \$(cat \$b/status) \$(cat \$b/technology)"
"$build/bed/bin/vsl_battprobe"
echo 20 > \$p/battery_capacity
echo discharging > \$p/battery_status
echo LiFe > \$p/battery_technology
echo off > \$p/ac_online
echo off > \$p/usb_online
echo "kernel \$(cat \$b/capacity) \$(cat \$b/status) \$(cat \$b/technology)"
echo "after the change"
"$build/bed/bin/vsl_battprobe"
GUEST
expect_status 0
expect '^kernel 80 Charging Li-ion$'
expect '^kernel 20 Discharging LiFe$'
before="$work/before" after="$work/after"
sed -n '/^after the change$/q;p' "$out" > "$before"
sed -n '/^after the change$/,$p' "$out" > "$after"
for f in "$before" "$after"; do
  [ "$(grep -c '^device ' "$f")" -eq 1 ] || fail "not one battery device: $(grep '^device ' "$f" | tr '\n' ' ')"
  expect '^device BATT1 ' "$f"
  expect '^inventory     Battery 1 [ .]*Present$' "$f"
done
expect '^status 1 9 80$' "$before"
expect '^inventory Power Source [ .]*AC$' "$before"
expect '^inventory   Life Percent [ .]*80 %$' "$before"
expect '^inventory   Battery Status [ .]*Charging$' "$before"
expect 'Chemistry: LION$' "$before"
expect '^status 0 2 20$' "$after"
expect '^inventory Power Source [ .]*DC$' "$after"
expect '^inventory   Life Percent [ .]*20 %$' "$after"
expect '^inventory   Battery Status [ .]*Low$' "$after"
expect 'Chemistry: LiFe$' "$after"
finish
