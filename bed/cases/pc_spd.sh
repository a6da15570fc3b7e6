#!/usr/bin/env bash
# SPD EEPROMs read over the SMBus: the guest kernel's stub adapter answers
# at 50h and 51h with the images this case writes (QEMU's own EEPROMs hold
# zeros and cannot be filled), and the memory inventory reads them through
# i2c-dev as it would a PC's.
. "$(dirname "$0")/../lib.sh"

# spd_image SIZE_BYTE CYCLE_BYTE PART: a DDR2 module's 256 bytes, JEDEC
# code 7Eh (no maker's: its parity is even), the part number at 73-90 and
# the checksum of bytes 0-62 in 63.
spd_image() {
  local -a b
  for i in $(seq 0 255); do b[i]=0; done
  b[0]=0x80 b[1]=0x08 b[2]=0x08 b[3]=0x0E b[4]=0x0A b[5]=0x60 b[6]=0x40 b[8]=0x05 b[9]=$2
  b[11]=0x00 b[12]=0x82 b[13]=0x08 b[16]=0x0C b[17]=0x04 b[18]=0x38 b[31]=$1 b[62]=0x12
  b[64]=0x7E
  local part="$3" i
  for ((i = 0; i < 18; i++)); do
    local c=" "
    [ "$i" -lt "${#part}" ] && c="${part:i:1}"
    b[73 + i]=$(printf '0x%02X' "'$c")
  done
  local sum=0
  for ((i = 0; i < 63; i++)); do sum=$(((sum + b[i]) & 255)); done
  b[63]=$sum
  for ((i = 0; i < 256; i++)); do printf '0x%02X ' $((b[i])); done
}

in_guest pc 300 <<GUEST
modprobe -r i2c_piix4
modprobe i2c-stub chip_addr=0x50,0x51
bus=\$(for d in /sys/class/i2c-dev/*; do grep -q '^SMBus stub' \$d/name && basename \$d; done | head -n 1)
bus=\${bus#i2c-}
fill() {
  local address=\$1; shift
  local bytes=(\$@) offset
  for ((offset = 0; offset < 256; offset += 32)); do
    busybox i2cset -y \$bus \$address \$(printf 0x%02x \$offset) \${bytes[@]:offset:32} i
  done
}
fill 0x50 $(spd_image 0x80 0x30 BR-512-667)
fill 0x51 $(spd_image 0x80 0x25 BR-512-800)
printf '[DimmManufacturers]\nManufacturer1=Bedram\nJedecCode1=7EH\n' > MOD_MEM.INI
only_modules Memory
"$bin/vsldiag" -s -f
cp ACT_CFG.INI "\$BED_FILES/"
GUEST
expect_status 0
cfg="$files/ACT_CFG.INI"
expect '^Mem1DIMMManufacturer1=Bedram$' "$cfg"
expect '^Mem1DIMMManufacturer2=Bedram$' "$cfg"
expect '^Mem1DIMMSize1=512 Megabytes$' "$cfg"
expect '^Mem1DIMMSpeed2=800 Mhz$' "$cfg"
finish
