#!/usr/bin/env bash
# The printer module on a spooler queue in the guest: a 600-dpi PostScript
# printer on the parallel port (the spooler's parallel back end writing
# /dev/lp0 into QEMU's file), beside a queue that prints to a file. The
# module lists both, makes a device of the port's queue only, and its test
# page, answered Yes, leaves one PostScript page in the port's file.
. "$(dirname "$0")/../lib.sh"
backend="$build/bed/cups/backend/parallel"
[ -x "$backend" ] || { echo "bed: no parallel back end in $build/bed/cups (run scripts/setup --bed)"; exit 1; }
in_guest parallel 240 <<GUEST
[ -e /dev/lp0 ] || mknod /dev/lp0 c 6 0
ip link set lo up
# The back end runs as root (no access for others), so /dev/lp0 needs no group.
install -m 700 "$backend" /usr/lib/cups/backend/parallel
cat > /run/tmp/bed-laser.ppd <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "BEDLASER.PPD"
*Manufacturer: "Bedworks"
*Product: "(Bed Laser)"
*ModelName: "Bedworks Bed Laser"
*ShortNickName: "Bedworks Bed Laser"
*NickName: "Bedworks Bed Laser"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/postscript application/vnd.cups-postscript 0 -"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: Letter
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: Letter
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/Letter: "0 0 612 792"
*DefaultPaperDimension: Letter
*PaperDimension Letter/Letter: "612 792"
*OpenUI *Resolution/Resolution: PickOne
*DefaultResolution: 600dpi
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
PPD
mkdir -p /run/cups
cupsd
for i in \$(seq 300); do lpstat -r 2> /dev/null | grep -q 'is running' && break; sleep 0.2; done
lpstat -r
lpadmin -p BedLaser -E -v parallel:/dev/lp0 -P /run/tmp/bed-laser.ppd 2>&1 | grep -v deprecated || true
lpadmin -p BedFile -E -v file:///dev/null -P /run/tmp/bed-laser.ppd 2>&1 | grep -v deprecated || true
lpstat -v | sed "s/^/queue /"
"$build/bed/bin/vsl_printprobe"
# The job leaves the queue once the back end has written it all.
for i in \$(seq 600); do [ -z "\$(lpstat -o)" ] && break; sleep 0.2; done
echo "not completed: \$(lpstat -o | wc -l)"
lpstat -W completed -o | sed 's/^/completed /'
GUEST
expect_status 0
expect '^scheduler is running'
[ "$(grep -c '^device ' "$out")" -eq 1 ] || fail "not one printer device: $(grep '^device ' "$out" | tr '\n' ' ')"
expect '^device PRINTER1 Printer1 BedLaser$'
# Both queues in the inventory, each with its port and resolution.
expect '^inventory Printer Driver\(s\)$'
for q in BedFile BedLaser; do expect "^inventory   System [ .]*$q$"; done
expect '^inventory   Port [ .]*parallel:/dev/lp0$'
expect '^inventory   Port [ .]*file:///dev/null$'
[ "$(grep -c '^inventory   XResolution [ .]*600 dots/inch$' "$out")" -eq 2 ] || fail "not both queues at 600 dpi"
expect '^prompt Is the test page printing\?$'
expect '^test PRINTER1 Printer Test passed$'
expect '^not completed: 0$'
expect '^completed BedLaser-1 '
# What reached the port: one PostScript page of the picture over letter paper.
page="$files/lpt0.out"
[ -s "$page" ] || fail "nothing reached the parallel port"
[ "$(head -c 15 "$page")" = "%!PS-Adobe-3.0" ] || fail "the port's file is no PostScript document: $(head -c 40 "$page" | tr '\n' ' ')"
expect '^%%Pages: 1$' "$page"
expect '^%%BoundingBox: 0 0 612 792$' "$page"
expect '^%%Title: Window Contents$' "$page"
[ "$(grep -c '^showpage$' "$page")" -eq 1 ] || fail "not one showpage in the port's file"
[ "$(tail -n 1 "$page")" = "%%EOF" ] || fail "the document on the port is cut short"
finish
