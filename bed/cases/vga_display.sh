#!/usr/bin/env bash
# The standard VGA as the guest's DRM reports it and as the video module
# identifies it: the adapter's PCI ids, its video memory, the modes and the
# monitor's EDID. The power management test blanks the monitor, and the
# screen mode test's window, shown by the Qt window host on the frame
# buffer, is what the monitor's screen dump holds.
. "$(dirname "$0")/../lib.sh"
videoprobe="$build/bed/bin/vsl_videoprobe"
in_guest_start vga 300 <<GUEST
for c in /sys/class/drm/card*-*; do
  [ "\$(cat \$c/status)" = connected ] || continue
  echo "drm connector \$(basename \$c)"
  sed 's/^/drm mode /' \$c/modes
  # The maker code, bytes 8 and 9 read little-endian as the module saves it.
  echo "drm edid vendor \$(od -An -tx1 -j8 -N2 \$c/edid | awk '{print \$2 \$1}')"
  echo "drm edid product \$(od -An -tx1 -j10 -N2 \$c/edid | awk '{print \$2 \$1}')"
  dev=\$(readlink -f \$c/device/device)
  echo "drm pci \$(cut -c3- \$dev/vendor):\$(cut -c3- \$dev/device)"
  break
done
"$probe" display
only_modules Video
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT VSLDIAG.INI ACT_CFG.INI "\$BED_FILES/" 2>/dev/null || cp drives/c/VSLDIAG.OUT "\$BED_FILES/"
# The power management test puts the monitor on standby through the frame
# buffer, which DRM shows as the connector's power going off for a while.
for c in /sys/class/drm/card*-*; do [ "\$(cat \$c/status)" = connected ] && conn=\$c && break; done
( while :; do cat \$conn/dpms; sleep 0.2; done ) > dpms.log 2>&1 &
sampler=\$!
# The power library sits beside the program; the probe finds it in its
# working folder.
cp "$bin/energyctl.so" .
QT_QPA_PLATFORM=linuxfb:fb=/dev/fb0 "$videoprobe" /run/bed
kill \$sampler
echo "dpms seen \$(sort -u dpms.log | tr '\n' ' ')"
echo "dpms end \$(cat \$conn/dpms)"
cp /run/bed/surface.ppm "\$BED_FILES/" || true
GUEST
if asked screen; then
  monitor "screendump $work/screen.ppm"
  sleep 1
  answer screen
else
  fail "the test window never showed"
fi
in_guest_end
expect_status 0
expect '^drm connector card0-Virtual-1$'
expect '^drm mode 1024x768$'
expect '^drm pci 1234:1111$'
expect '^display adapter 00:0[0-9a-f]\.0 1234:1111 memory 16777216$'
expect '^display mode 1024x768x32$'
expect '^display edid maker RHT .* checksum ok$'
# Every size DRM lists is a mode of the display's, at each depth.
while read -r size; do
  expect "^display mode ${size}x8\$"
done < <(sed -n 's/^drm mode //p' "$out" | sort -u)
report="$files/VSLDIAG.OUT"
expect '^  Chip Type [. ]* 1234:1111$' "$report"
expect '^  Memory [. ]* 16 Megabytes$' "$report"
vendor=$(sed -n 's/^drm edid vendor //p' "$out")
product=$(sed -n 's/^drm edid product //p' "$out")
expect "^EDIDVendor=$vendor" "$files/VSLDIAG.INI"
expect "^EDID Product=$product" "$files/VSLDIAG.INI"
expect '^ChipType=1234:1111' "$files/ACT_CFG.INI"
expect '^power management passed$'
expect '^dpms seen .*Off'
expect '^dpms end On$'
# The screen shows the surface the test drew: the same pixels, so the same
# sum of their colour bytes.
expect '^window fullscreen yes$'
expect '^surface 1024x768 sum [0-9]+$'
expect '^result aborted$'
expect '^windows left 0$'
if [ -s "$work/screen.ppm" ] && [ -s "$files/surface.ppm" ]; then
  pixels=$((1024 * 768 * 3))
  tail -c "$pixels" "$work/screen.ppm" > "$work/screen.rgb"
  tail -c "$pixels" "$files/surface.ppm" > "$work/surface.rgb"
  cmp -s "$work/screen.rgb" "$work/surface.rgb" || fail "the screen dump differs from the surface ($(cmp -l "$work/screen.rgb" "$work/surface.rgb" | wc -l) bytes)"
  sum=$(od -An -v -tu1 "$work/screen.rgb" | awk '{for (i = 1; i <= NF; i++) s += $i} END {print s}')
  expect "^surface 1024x768 sum $sum\$"
else
  fail "no screen dump or no surface picture"
fi
finish
