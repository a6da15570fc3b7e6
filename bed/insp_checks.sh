# The inspection module's report on a bed set, against what the guest's own
# tools print: dmidecode for the SMBIOS items, lspci for the PCI inventory's
# ids and names, ports 70h/71h for the CMOS dump, df for the logical drives.
# Sourced by the cases after lib.sh: insp_run SET TIMEOUT, then insp_check.

insp_run() {
  in_guest "$1" "$2" <<GUEST
# A real file system on the set's own disk, beside the guest's overlay and 9p.
modprobe -a ata_piix ahci sd_mod ext4 2> /dev/null || true
for i in \$(seq 50); do [ -b /dev/sda ] && break; sleep 0.2; done
mkfs.ext2 -q -F /dev/sda
mkdir -p /mnt/insp
mount -t ext2 /dev/sda /mnt/insp
only_modules Inspect
"$bin/vsldiag" -s -f
cp drives/c/VSLDIAG.OUT "\$BED_FILES/"
dmidecode > "\$BED_FILES/dmidecode"
for k in bios-vendor bios-version bios-release-date system-manufacturer system-product-name \
         baseboard-manufacturer baseboard-product-name chassis-manufacturer; do
  echo "\$k=\$(dmidecode -s \$k)"
done > "\$BED_FILES/dmi-strings"
lspci -n > "\$BED_FILES/lspci"
lspci -vmm > "\$BED_FILES/lspci-vmm"
for i in \$(seq 14 53); do
  printf "\\\\x\$(printf %02x \$i)" | dd of=/dev/port bs=1 seek=112 conv=notrunc status=none
  dd if=/dev/port bs=1 skip=113 count=1 status=none | od -An -tx1
done | tr -d ' \n' | tr a-f A-F > "\$BED_FILES/cmos"
df -B1M --output=source,fstype,size,avail,target > "\$BED_FILES/df"
GUEST
  expect_status 0
  report="$files/VSLDIAG.OUT"
}

# Every record of the heading, one line each: "label=value|label=value|...".
insp_records() {
  awk -v h="$1" '
    $0 == h { state = 1; rec = ""; next }
    state == 1 && $0 == "" { state = 2; next }
    state == 2 && $0 == "" { print rec; state = 0; next }
    state == 2 {
      line = $0; sub(/^ +/, "", line)
      if (match(line, / +\.( \.)* +/)) line = substr(line, 1, RSTART - 1) "=" substr(line, RSTART + RLENGTH)
      rec = rec "|" line
    }' "$report"
}

# The value of a label in a record of insp_records; "<none>" without it.
insp_field() {
  local rest="$1|"
  case "$rest" in
    *"|$2="*) rest="${rest#*|"$2"=}"; echo "${rest%%|*}" ;;
    *) echo "<none>" ;;
  esac
}

# The PCI inventory's functions, one record each as insp_records has them.
insp_pci_records() {
  awk '
    $0 == "PCI Devices Information" { on = 1; rec = ""; next }
    on && /^[^ ]/ { on = 0 }
    on && $0 == "" { if (rec ~ /\|Function Number=/) print rec; rec = ""; next }
    on {
      line = $0; sub(/^ +/, "", line)
      if (match(line, / +\.( \.)* +/)) line = substr(line, 1, RSTART - 1) "=" substr(line, RSTART + RLENGTH)
      rec = rec "|" line
    }
    END { if (on && rec ~ /\|Function Number=/) print rec }' "$report"
}

# A record of the heading holds every label=value given.
insp_expect_record() {
  local heading="$1"; shift
  local records; records="$(insp_records "$heading")"
  for pair in "$@"; do records="$(grep -F -- "|$pair|" <<< "$records|" || true)"; done
  [ -n "$records" ] || fail "no \"$heading\" record holds: $*"
}

insp_check() {
  [ -f "$report" ] || { fail "no report"; return; }
  # The SMBIOS strings dmidecode names.
  while IFS='=' read -r key value; do
    [ -n "$value" ] || continue
    case "$key" in
      bios-vendor) insp_expect_record "Bios Information Record" "Bios Vendor's Name=$value" ;;
      bios-version) insp_expect_record "Bios Information Record" "Bios Version=$value" ;;
      bios-release-date) insp_expect_record "Bios Information Record" "Bios Release Date=$value" ;;
      system-manufacturer) insp_expect_record "System Information Record" "Manufacturer's Name=$value" ;;
      system-product-name) insp_expect_record "System Information Record" "Product Name=$value" ;;
      baseboard-manufacturer) insp_expect_record "Base Board Information Record" "Manufacturer's Name=$value" ;;
      baseboard-product-name) insp_expect_record "Base Board Information Record" "Product Name=$value" ;;
      chassis-manufacturer) insp_expect_record "System Enclosure Information Record" "Manufacturer's Name=$value" ;;
    esac
  done < "$files/dmi-strings"
  # Processors and memory devices, block by block of dmidecode's output.
  local n_cpu=0 n_mem=0
  while IFS=$'\t' read -r kind a b c; do
    case "$kind" in
      cpu)
        n_cpu=$((n_cpu + 1))
        set -- "Socket Designation=$a"
        [ -z "$b" ] || set -- "$@" "Manufacturer's Name=$b"
        [ -z "$c" ] || set -- "$@" "Max Processor Speed=${c}Mhz"
        insp_expect_record "Processor Information Record" "$@" ;;
      mem)
        n_mem=$((n_mem + 1))
        insp_expect_record "Physical Memory Device" "Device Locator=$a" "Size=${b}MB" ;;
    esac
  done < <(awk '
    /^Handle / { if (t == 4) print "cpu\t" sock "\t" maker "\t" speed; if (t == 17 && size != "") print "mem\t" loc "\t" size
                 t = -1; sock = maker = speed = loc = size = "" }
    /DMI type 4,/ { t = 4 } /DMI type 17,/ { t = 17 }
    t == 4 && /^\tSocket Designation: / { sock = substr($0, 22) }
    t == 4 && /^\tManufacturer: / { maker = substr($0, 16) }
    t == 4 && /^\tMax Speed: [0-9]+ MHz/ { speed = $3 }
    t == 17 && /^\tLocator: / { loc = substr($0, 11) }
    t == 17 && /^\tSize: [0-9]+ MB/ { size = $2 } t == 17 && /^\tSize: [0-9]+ GB/ { size = $2 * 1024 }
    END { if (t == 4) print "cpu\t" sock "\t" maker "\t" speed; if (t == 17 && size != "") print "mem\t" loc "\t" size }
  ' "$files/dmidecode")
  [ "$n_cpu" -gt 0 ] || fail "dmidecode listed no processor"
  [ "$n_mem" -gt 0 ] || fail "dmidecode listed no memory device"
  # The PCI inventory: the same functions with the same ids.
  local listed found
  listed="$(awk '{ split($3, id, ":"); print tolower($1 " " id[1] ":" id[2]) }' "$files/lspci" | sort)"
  found="$(awk '
    /^  Vendor ID / { v = $NF } /^  Device ID / { d = $NF }
    /^  Bus Number / { b = $NF } /^  Device Number / { s = $NF }
    /^  Function Number / { print b, s, $NF, v, d }
  ' "$report" | while read -r b s f v d; do
      printf '%02x:%02x.%x %s:%s\n' "$((b))" "$((s))" "$((f))" "${v#0x}" "${d#0x}"
    done | tr A-F a-f | sort)"
  [ -n "$listed" ] || fail "lspci listed nothing"
  [ "$listed" = "$found" ] || fail "the PCI inventory differs from lspci -n: $(diff <(echo "$listed") <(echo "$found") | tr '\n' ' ')"
  # Each function's vendor and device names are lspci's (lspci -mm's fields,
  # one a line with -vmm); where lspci has only the number, the report has
  # no name.
  local named; named="$(awk -F '\t' '
    /^Slot:/ { s = $2 } /^Vendor:/ { v = $2 } /^Device:/ { d = $2 }
    /^$/ { if (s != "") print s "\t" v "\t" d; s = v = d = "" }
    END { if (s != "") print s "\t" v "\t" d }' "$files/lspci-vmm")"
  [ -n "$named" ] || fail "lspci -vmm listed nothing"
  local rec slot want_vendor want_device
  while IFS= read -r rec; do
    [ -n "$rec" ] || continue
    slot="$(printf '%02x:%02x.%x' "$(insp_field "$rec" "Bus Number")" "$(insp_field "$rec" "Device Number")" \
                                   "$(insp_field "$rec" "Function Number")")"
    IFS=$'\t' read -r _ want_vendor want_device < <(grep -F "$slot"$'\t' <<< "$named" | head -n 1) ||
      { fail "lspci does not list $slot"; continue; }
    [[ "$want_vendor" =~ ^(Vendor|Unknown\ vendor)\ [0-9a-f]{4}$ ]] && want_vendor="<none>"
    [[ "$want_device" =~ ^(Device|Unknown\ device)\ [0-9a-f]{4}$ ]] && want_device="<none>"
    [ "$(insp_field "$rec" Vendor)" = "$want_vendor" ] ||
      fail "$slot: Vendor \"$(insp_field "$rec" Vendor)\", lspci \"$want_vendor\""
    [ "$(insp_field "$rec" Device)" = "$want_device" ] ||
      fail "$slot: Device \"$(insp_field "$rec" Device)\", lspci \"$want_device\""
  done <<< "$(insp_pci_records)"
  # The CMOS dump: bytes 0Eh-35h as the guest read them, 36h-3Fh hidden.
  local dump
  dump="$(awk '/^CMOS$/ { on = 1; next } on && /^  [0-3]0 - [0-3]F :/ { sub(/^.*: */, ""); printf "%s ", $0; if (++rows == 4) exit }' "$report")"
  read -r -a bytes <<< "$dump"
  [ "${#bytes[@]}" -eq 64 ] || fail "the CMOS dump has ${#bytes[@]} bytes"
  local got=""; for i in $(seq 14 53); do got+="${bytes[$i]}"; done
  [ "$got" = "$(cat "$files/cmos")" ] || fail "CMOS 0Eh-35h: report $got, ports $(cat "$files/cmos")"
  for i in $(seq 54 63); do [ "${bytes[$i]}" = "XX" ] || fail "CMOS byte $i shows ${bytes[$i]}"; done
  # The logical drives: df's block-device and network file systems, each
  # with its size (df rounds up, the report down) and the disk's free space.
  local drives; drives="$(awk '/^Logical Drive Information$/ { on = 1; next } /^Physical Drive Information$/ { on = 0 } on' "$report")"
  while read -r source fstype size avail target; do
    case "$source" in /dev/*) kind="Hard Drive" ;; *) [ "$fstype" = 9p ] && kind="Remote/Network Drive" || continue ;; esac
    line="$(grep -F "$kind ($target)" <<< "$drives" | grep -E '(MB|GB) \(' | head -n 1 || true)"
    [ -n "$line" ] || { fail "no drive line for $target ($fstype)"; continue; }
    total="$(sed -E 's/.*  ([0-9]+)(\.[0-9]+)? (MB|GB) \(.*/\1 \2 \3/' <<< "$line")"
    read -r whole fraction unit <<< "$total"
    if [ "$unit" = GB ]; then mb=$((whole * 1024 + 10#${fraction#.} * 1024 / 1000)); tolerance=3; else mb=$whole; tolerance=1; fi
    [ $((size - mb)) -ge 0 ] && [ $((size - mb)) -le "$tolerance" ] || fail "$target: report $mb MB, df $size MB"
    if [ "$target" = /mnt/insp ]; then
      free="$(sed -E 's/.*\( *([0-9]+) MB Free\)$/\1/' <<< "$line")"
      [ $((avail - free)) -ge 0 ] && [ $((avail - free)) -le 1 ] || fail "$target: report $free MB free, df $avail MB"
    fi
  done < <(tail -n +2 "$files/df")
  grep -qF "Hard Drive (/mnt/insp)" <<< "$drives" || fail "the bed disk's file system is not listed"
  grep -qE ' (proc|sysfs|tmpfs|devtmpfs)\b|\(/proc\)|\(/sys\)|\(/tmp\)' <<< "$drives" && fail "a kernel file system is listed as a drive"
  return 0
}
