// What the utility library, the module framework and the SCSI library read
// of the machine they run on, one fact a line, for the PC bed's cases to
// check against the device set that made the machine.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm_probe.h"
#include "disk_usb_storage_list.h"
#include "platform/devices.h"
#include "platform/disk_port.h"
#include "platform/display.h"
#include "platform/errors.h"
#include "platform/input.h"
#include "system_info.h"
#include "input_usb_hid_names.h"
#include "usb_host_controller.h"
#include "zvx_scsi.h"
#include "zvx_util.h"

namespace {

// Takes the tens from the high four bits and the units from the low four, so 59h gives 5 * 10 + 9
// = 59.
unsigned from_bcd(uint8_t v) { return (v >> 4) * 10u + (v & 15u); }

void processors() {
    SystemInfoRecord record{};
    GetProcessorInfo(&record);
    std::printf("processors %u\n", record.ProcessorCount);
}

void rtc() {
    RtcTime t{};
    if (Zvx_ReadRTC(&t) != 0) {
        std::printf("rtc unreadable\n");
        return;
    }
    std::printf("rtc %02u%02u-%02u-%02u %02u:%02u:%02u\n", from_bcd(t.century), from_bcd(t.year), from_bcd(t.month),
                from_bcd(t.day), from_bcd(t.hours), from_bcd(t.minutes), from_bcd(t.seconds));
    // Bit 2 of register 0Bh is clear when the clock counts in BCD, which the conversion above
    // relies on, and bit 1 is set in 24-hour mode. The raw byte lets a reader of the output judge
    // the time line.
    std::printf("cmos 0B %02X\n", Zvx_ReadFlatCMOSByte(0x0B));
}

// Tries all eight functions of each slot on buses 0 and 1 without consulting the multi-function
// bit, so a function is found even where lower-numbered ones are absent.
void pci() {
    for (unsigned bus = 0; bus < 2; ++bus)
        for (unsigned dev = 0; dev < 32; ++dev)
            for (unsigned fn = 0; fn < 8; ++fn) {
                // Bus in the high byte, device in bits 3 to 7, function in bits 0 to 2: 01:1f.2
                // becomes 100h | F8h | 2 = 1FAh.
                const uint16_t location = static_cast<uint16_t>(bus << 8 | dev << 3 | fn);
                uint32_t ids = 0, cls = 0;
                // An empty slot reads as all ones. The vendor is the low word of register 0 and
                // the device the high word, hence the split when printing.
                if (Zvx_PCIReadLong(location, 0, &ids) != ZVX_PCI_SUCCESSFUL || ids == 0xFFFFFFFFu || ids == 0)
                    continue;
                // Register 8 holds the revision in its low byte and the 24-bit class above it; the
                // shift by 8 in the print drops the revision.
                Zvx_PCIReadLong(location, 8, &cls);
                std::printf("pci %02x:%02x.%u %04x:%04x class %06x\n", bus, dev, fn, ids & 0xFFFF, ids >> 16, cls >> 8);
            }
}

// The number is the string number stored in a field of the structure, not the field's offset, so
// callers pass s[4] and not 4.
std::string quoted(const uint8_t* s, uint8_t number) { return "\"" + std::string(GetSMBiosString(s, number)) + "\""; }

void smbios() {
    if (const uint8_t* s = FindFirstSMBiosStructure(0))
        std::printf("smbios bios vendor %s version %s date %s\n", quoted(s, s[4]).c_str(), quoted(s, s[5]).c_str(),
                    quoted(s, s[8]).c_str());
    if (const uint8_t* s = FindFirstSMBiosStructure(1))
        std::printf("smbios system maker %s product %s\n", quoted(s, s[4]).c_str(), quoted(s, s[5]).c_str());
    for (const uint8_t* s = FindFirstSMBiosStructure(17); s; s = FindNextSMBiosStructure(17, s)) {
        // Byte 1 is the length of the structure's fixed part. The highest field used below is
        // s[26], so a part shorter than 1Bh (27) bytes does not hold them all and is skipped.
        if (s[1] < 0x1B) continue;
        // Both fields are little-endian words: size bytes 00h 40h give 4000h = 16384. Bit 15 of
        // the size is a unit flag, not part of the number, and is masked off in the print.
        const unsigned size = s[12] | s[13] << 8, speed = s[21] | s[22] << 8;
        std::printf("smbios memory %s size %u MB speed %u maker %s part %s\n", quoted(s, s[16]).c_str(),
                    size & 0x7FFF, speed, quoted(s, s[23]).c_str(), quoted(s, s[26]).c_str());
    }
}

// CMOS from register A up, register C aside (reading it clears its flags).
void cmos() {
    for (unsigned i = 0x0A; i < 0x80; ++i)
        if (i != 0x0C) std::printf("cmos %02X %02X\n", i, Zvx_ReadFlatCMOSByte(static_cast<uint8_t>(i)));
}

// The utility library's list of the devices the system configured.
void devices() {
    // Devices and resources are addressed by index, and a record that cannot be fetched is passed
    // over while the rest are still listed.
    for (uint32_t i = 0; i < GetRegDeviceCount(); ++i) {
        RegDeviceRecord d{};
        if (!GetRegDevice(i, &d)) continue;
        std::string line = "device \"" + std::string(d.Name) + "\"";
        for (uint32_t r = 0; r < GetRegResourceCount(i); ++r) {
            RegResourceRecord res{};
            if (!GetRegResource(i, r, &res)) continue;
            char part[64];
            // Interrupts and DMA channels are single numbers held in Start, printed in decimal;
            // other types are ranges and print Start and End in hexadecimal.
            if (res.Type == 1) std::snprintf(part, sizeof part, " irq %u", res.Start);
            else if (res.Type == 2) std::snprintf(part, sizeof part, " dma %u", res.Start);
            else std::snprintf(part, sizeof part, " %s %X-%X", GetResourceTypeDescr(res.Type), res.Start, res.End);
            line += part;
        }
        std::printf("%s\n", line.c_str());
    }
}

// SCSI units as discovery lists them, and on each disk the commands every
// test starts with: TEST UNIT READY, INQUIRY, READ CAPACITY, MODE SENSE of
// all pages, READ(10) of the first and the last block.
std::string address(const DEVICE_DATA& d) {
    char t[32];
    // The order adapter:bus:target:lun is the one scsi_read() parses, so an address printed here
    // can be given back to the scsi-read fact.
    std::snprintf(t, sizeof t, "%u:%u:%u:%u", d.adapter, d.bus, d.target, d.lun);
    return t;
}

// Sense key, additional code and qualifier, as in 02/3A/00. The key is only the low four bits of
// its byte; the upper bits are flags and would spoil the text.
std::string sense_text(const SENSE_AREA& s) {
    char t[16];
    std::snprintf(t, sizeof t, "%02X/%02X/%02X", s.sense_key & 0x0F, s.asc, s.ascq);
    return t;
}

void scsi_disk(const DEVICE_DATA& d) {
    // The bus comes last in the constructor, after the peripheral type, unlike in the printed
    // address; mixing up the two orders would open another unit without a compile error.
    VslHardDrive disk(d.adapter, d.target, d.lun, d.peripheral_type, d.bus);
    SENSE_AREA sense{};
    int tur = disk.TestUnitReady(&sense);
    // A unit attention left from the unit's reset is told once.
    if (tur == ZVX_SCSI_ERROR && (sense.sense_key & 0x0F) == 6) tur = disk.TestUnitReady(&sense);
    // The text is taken now because the commands below are handed the same sense area.
    const std::string tur_sense = sense_text(sense);
    unsigned char inquiry[36] = {};
    const int inq = disk.Inquiry(inquiry, sizeof inquiry, false, 0, &sense);
    // Must come before the read of the last block, which takes its address from media. The area
    // starts zeroed, so if the command fails and leaves it alone, that read goes to block 0.
    MEDIA_PARAMETERS media{};
    const int cap = disk.ReadCapacity(&media, &sense);
    static unsigned char mode[255];
    const int ms = disk.ModeSense(mode, sizeof mode, 0x3F, false, &sense);
    static unsigned char block[512];
    const int first = disk.ReadBlocks(block, sizeof block, 0, 1, &sense);
    const int last = disk.ReadBlocks(block, sizeof block, media.last_block, 1, &sense);
    char serial[32] = {};
    GetDriveSerialNumber(d.adapter, d.target, d.lun, serial, sizeof serial, d.bus);
    // The capacity command returns the address of the last block, so the count is one more:
    // 2097151 means 2097152 blocks. Likewise mode[0] counts the bytes after itself, so 2Bh means
    // 44 in all. The vendor name at inquiry byte 8 has no terminator, which is why the format
    // stops at 8 characters.
    std::printf("scsi disk %s tur %d %s inquiry %d \"%.8s\" capacity %d blocks %u size %u modesense %d length %u read %d %d "
                "serial \"%s\"\n",
                address(d).c_str(), tur, tur_sense.c_str(), inq, reinterpret_cast<char*>(inquiry + 8), cap, media.last_block + 1,
                media.block_length, ms, mode[0] + 1u, first, last, serial);
}

void scsi_units() {
    // Only the low byte of the result is used as the count; optical_units() does the same.
    const uint8_t adapters = static_cast<uint8_t>(GetNumberOfAdapters() & 0xFF);
    std::printf("scsi adapters %u\n", adapters);
    for (uint8_t a = 0; a < adapters; ++a) {
        const uint8_t buses = GetNumberOfBuses(a);
        std::printf("scsi adapter %u buses %u\n", a, buses);
        // The inner counters are unsigned and narrowed later, since a uint8_t target would wrap
        // from 255 to 0 and never reach 256, leaving the loop endless.
        for (unsigned b = 0; b < buses; ++b)
            for (unsigned t = 0; t < 256; ++t)
                for (unsigned l = 0; l < 8; ++l) {
                    DEVICE_DATA d{};
                    d.adapter = a;
                    d.bus = static_cast<uint8_t>(b);
                    d.target = static_cast<uint8_t>(t);
                    d.lun = static_cast<uint8_t>(l);
                    GetDriveInformation(&d);
                    // GetDriveInformation() reports through the record it was given: the address
                    // fields go in, and the peripheral type tells whether a unit answered there.
                    if (d.peripheral_type == kScsiNoUnit) continue;
                    std::printf("scsi unit %s type %u \"%s\" \"%s\" \"%s\"\n", address(d).c_str(), d.peripheral_type,
                                d.vendor, d.product, d.revision);
                    // Type 0 is a direct-access disk. Other units are listed but get none of the
                    // disk commands.
                    if (d.peripheral_type == 0) scsi_disk(d);
                }
    }
}

// Every optical unit through the reader class: readiness, current profile,
// table of contents, capacity and reads of its first and last blocks.
void optical_units() {
    const uint8_t adapters = static_cast<uint8_t>(GetNumberOfAdapters() & 0xFF);
    for (uint8_t a = 0; a < adapters; ++a)
        for (unsigned t = 0; t < 16; ++t) {
            // Bus and LUN stay at zero from the initialiser, so only targets 0 to 15 on bus 0, LUN
            // 0 are looked at, a narrower search than in scsi_units().
            DEVICE_DATA d{};
            d.adapter = a;
            d.target = static_cast<uint8_t>(t);
            GetDriveInformation(&d);
            // Peripheral type 5 is the CD/DVD class of SCSI devices.
            if (d.peripheral_type != 5) continue;
            VslCDROM cd(d.adapter, d.target, d.lun, 5);
            SENSE_AREA sense{};
            int tur = cd.TestUnitReady(&sense);
            // Unit attentions (key 6) can be queued, for instance one for a reset and one for a
            // new medium, and each command clears one. At most four commands are sent; any other
            // sense key ends the loop at once.
            for (int i = 0; i < 3 && tur == ZVX_SCSI_ERROR && (sense.sense_key & 0x0F) == 6; ++i) tur = cd.TestUnitReady(&sense);
            const std::string tur_sense = sense_text(sense);
            unsigned char config[16] = {};
            const int conf = cd.GetConfiguration(config, sizeof config, 1, 0, &sense);
            // Room for the 4-byte header and 100 descriptors of 8 bytes, that is 99 tracks and the
            // lead-out.
            unsigned char toc[804] = {};
            const int tc = cd.ReadTableOfContents(toc, sizeof toc, 0, 1, &sense);
            // Bytes 2 and 3 hold the first and last track numbers, so 1 and 12 give 12 tracks.
            const unsigned tracks = tc == ZVX_SCSI_DONE ? toc[3] - toc[2] + 1u : 0;
            // The big-endian length leaves out its own two bytes but includes the two track
            // numbers, hence the 2 taken off. A disc with one track reports 18, and (18 - 2) / 8 =
            // 2 descriptors, the track and the lead-out.
            const unsigned descriptors = tc == ZVX_SCSI_DONE ? ((toc[0] << 8 | toc[1]) - 2u) / 8 : 0;
            uint32_t lead_out = 0;
            // A length below 2 wraps in the unsigned subtraction to a huge count, which the limit
            // of 100 turns away, so the pointer below stays inside toc. Lead-out then prints as 0.
            if (descriptors && descriptors <= 100) {
                // The lead-out is the last descriptor, and its start address is big-endian in
                // bytes 4 to 7. With two descriptors that entry begins at toc + 12.
                const unsigned char* e = toc + 4 + 8 * (descriptors - 1);
                lead_out = uint32_t(e[4]) << 24 | e[5] << 16 | e[6] << 8 | e[7];
            }
            MEDIA_PARAMETERS media{};
            const int cap = cd.ReadCapacity(&media, &sense);
            static unsigned char block[2048];
            const int first = cd.ReadBlocks(block, sizeof block, 0, 1, &sense);
            const int last = cd.ReadBlocks(block, sizeof block, media.last_block, 1, &sense);
            // The current profile is the big-endian word in bytes 6 and 7 of the configuration
            // header.
            std::printf("optical %s tur %d %s profile %d %04X toc %d tracks %u lead-out %u capacity %d last %u size %u "
                        "read %d %d\n",
                        address(d).c_str(), tur, tur_sense.c_str(), conf, config[6] << 8 | config[7], tc, tracks, lead_out,
                        cap, media.last_block, media.block_length, first, last);
        }
}

// One READ(10) of one block: "A:B:T:L" and the block address.
bool scsi_read(const char* where, const char* lba_text) {
    unsigned a, b, t, l;
    char* end = nullptr;
    const unsigned long lba = std::strtoul(lba_text, &end, 10);
    // Checks before narrowing, since the casts below would silently turn 256 into 0. The block
    // address must be a whole decimal number, neither empty nor followed by other text. False
    // means bad arguments only; a read that fails is printed with its sense and still returns
    // true.
    if (std::sscanf(where, "%u:%u:%u:%u", &a, &b, &t, &l) != 4 || a > 255 || b > 255 || t > 255 || l > 255 || !*lba_text ||
        *end || lba > UINT32_MAX)
        return false;
    VslHardDrive disk(static_cast<uint8_t>(a), static_cast<uint8_t>(t), static_cast<uint8_t>(l), 0,
                      static_cast<uint8_t>(b));
    SENSE_AREA sense{};
    static unsigned char block[512];
    const int status = disk.ReadBlocks(block, sizeof block, static_cast<uint32_t>(lba), 1, &sense);
    std::printf("scsi read %s lba %lu status %d sense %s\n", where, lba, status, sense_text(sense).c_str());
    return true;
}

// The display as the platform reads it: the adapter behind the first DRM
// card, its listed modes, the current one and each monitor's EDID.
void display() {
    plat::DisplayBackend& d = plat::display();
    const plat::DisplayAdapter a = d.adapter();
    // The adapter line is left out when none is present, but modes, current mode and EDID are
    // still asked for.
    if (a.present)
        std::printf("display adapter %02x:%02x.%u %04x:%04x memory %llu\n", a.bus, a.dev, a.fn, a.vendor, a.device,
                    static_cast<unsigned long long>(a.memory_bytes));
    for (const plat::DisplayMode& m : d.modes()) std::printf("display mode %ux%ux%u\n", m.width, m.height, m.bits);
    const plat::DisplayMode c = d.current();
    std::printf("display current %ux%ux%u\n", c.width, c.height, c.bits);
    for (const std::vector<uint8_t>& block : d.edid()) {
        const plat::EdidInfo e = plat::parse_edid(block.data(), block.size());
        std::printf("display edid maker %s product %04x name \"%s\" checksum %s\n", e.maker.c_str(), e.product,
                    e.name.c_str(), e.checksum_ok ? "ok" : "bad");
    }
}

// The input devices as the host back end lists them, and the USB tree as
// the input module walks it through the host controller devices.
void input() {
    // Indexed by the numeric value of the device kind, so the names must stay in the order of that
    // enumeration and a new kind needs its own entry here.
    static const char* kKinds[] = {"keyboard", "mouse", "joystick", "other"};
    if (plat::InputBackend* b = plat::input_backend())
        for (const auto& d : b->devices())
            std::printf("input %s bus %04x id %04x:%04x \"%s\"\n", kKinds[static_cast<int>(d.kind)], d.bus, d.vendor,
                        d.product, d.name.c_str());
    for (uint8_t c = 0; c < UsbHidNames::kControllers; ++c) {
        // Both objects are made anew for each controller. The names object is declared first
        // because usb holds its address and must be destroyed before it.
        UsbHidNames hid;
        USBHostController usb(&hid);
        const plat::Handle h = usb.Open(c);
        if (h == plat::kInvalidHandle) continue;
        usb.Attach(h, c);
        usb.WalkRootHub();
        // The handle is needed only for the walk; the description, records and HID names are read
        // from the objects afterwards. Record 0 is the root hub, so the port loop starts at 1.
        usb.Close();
        std::printf("usb %u \"%s\" root \"%s\"\n", c, usb.GetControllerDescription(), usb.GetRecord(0).Name);
        for (int i = 1; i < usb.GetRecordCount(); ++i) {
            const UsbPortRecord& r = usb.GetRecord(i);
            if (!r.Present) continue;
            // In a USB device descriptor the vendor is at bytes 8 and 9 and the product at 10 and
            // 11, low byte first: 34h 12h reads as 1234.
            const uint8_t* dd = r.Connection.DeviceDescriptor;
            std::printf("usb %u %d id %04x:%04x \"%s\" hid \"%s\"\n", c, i, dd[8] | dd[9] << 8, dd[10] | dd[11] << 8, r.Name,
                        hid.GetHidName(i, c));
        }
    }
}

// The physical drives as the disk port serves them: IDENTIFY's model,
// serial and firmware, and whether SMART data and thresholds read with a
// good checksum; then the storage devices the disk module's USB walk names.
std::string ata_string(const uint8_t* id, size_t word, size_t words) {
    std::string s;
    // ATA strings put the first character of each pair in the high byte of a word, which lies
    // second in memory, so the bytes 'B' 'A' come out as "AB".
    for (size_t i = 0; i < words; ++i) s += {static_cast<char>(id[2 * (word + i) + 1]), static_cast<char>(id[2 * (word + i)])};
    for (char& c : s)
        if (c < 0x20 || c > 0x7E) c = ' ';
    const size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// Reads one 512-byte sector into data and returns a word for the report. When the request fails,
// data is left untouched, so the zeroed buffers of disks() then give empty strings.
const char* smart_read(plat::Handle h, uint8_t command, uint8_t features, uint8_t* data) {
    plat::SendCmdInParams in{};
    in.buffer_size = 512;
    // The registers are filled by position: features, sector count, sector number, cylinder low
    // and high, drive/head, command, reserved.
    in.regs = {features, 1, 1, 0, 0, 0xA0, command, 0};
    // SMART commands (B0h) are accepted by a drive only with the signature 4Fh/C2h in the cylinder
    // registers; IDENTIFY (ECh) does not use it.
    if (command == 0xB0) in.regs.cylinder_low = 0x4F, in.regs.cylinder_high = 0xC2;
    uint8_t out[sizeof(plat::SendCmdOutParams) + 512] = {};
    uint32_t got = 0;
    if (!plat::device_control(h, plat::kSmartRcvDriveData, &in, sizeof in, out, sizeof out, &got)) return "unreadable";
    std::memcpy(data, out + sizeof(plat::SendCmdOutParams), 512);
    // The last byte of a SMART sector is chosen to make all 512 add up to 0 modulo 256: if the
    // others sum to 34h, it is CCh. IDENTIFY data is exempt below, as its checksum is optional.
    uint8_t sum = 0;
    for (int i = 0; i < 512; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return command == 0xEC || sum == 0 ? "ok" : "checksum";
}

void disks() {
    for (unsigned n = 0; n < 8; ++n) {
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(n);
        const plat::Handle h = plat::device_open(path.c_str(), 0xC0000000u, 3, 3, 0);
        // Goes on instead of stopping, so a gap in the drive numbers does not hide later drives.
        if (h == plat::kInvalidHandle) continue;
        uint8_t id[512] = {}, data[512] = {}, thresholds[512] = {};
        const char* identify = smart_read(h, 0xEC, 0, id);
        const char* d = smart_read(h, 0xB0, 0xD0, data);
        const char* t = smart_read(h, 0xB0, 0xD1, thresholds);
        // Positions are in words of two characters: the model is 40 characters from word 27, the
        // serial 20 from word 10, the firmware 8 from word 23.
        std::printf("disk %u identify %s model \"%s\" serial \"%s\" firmware \"%s\" smart-data %s thresholds %s\n", n, identify,
                    ata_string(id, 27, 20).c_str(), ata_string(id, 10, 10).c_str(), ata_string(id, 23, 4).c_str(), d, t);
        plat::device_close(h);
    }
    // One list and one walker serve all sixteen controllers, and the names are read only after the
    // last walk, numbered from 1.
    disk::UsbStorageList storage;
    USBHostController usb(&storage, disk::kUsbRecords);
    for (uint8_t c = 0; c < 16; ++c) {
        const plat::Handle h = usb.Open(c);
        if (h == plat::kInvalidHandle) continue;
        usb.Attach(h, c);
        usb.WalkRootHub();
        usb.Close();
    }
    for (int i = 1; i <= storage.GetCount(); ++i) std::printf("usb-storage %d \"%s\"\n", i, storage.GetName(i));
}

// On each physical drive a short SMART self-test started through the disk
// port (the write gate must allow the drive), then the self-test log read
// back: its checksum, its entry count and the newest entry's subcommand and
// status.
void selftests() {
    for (unsigned n = 0; n < 8; ++n) {
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(n);
        const plat::Handle h = plat::device_open(path.c_str(), 0xC0000000u, 3, 3, 0);
        if (h == plat::kInvalidHandle) continue;
        plat::SendCmdInParams start{};
        // Feature D4h starts an off-line test, and the 1 in the sector number register picks the
        // short one. Below, D5h reads a log and sector number 6 selects the self-test log.
        start.regs = {0xD4, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0};
        uint8_t status[sizeof(plat::SendCmdOutParams) + sizeof(plat::IdeRegs)] = {};
        uint32_t got = 0;
        const bool started =
            plat::device_control(h, plat::kSmartSendDriveCommand, &start, sizeof start, status, sizeof status, &got);
        plat::SendCmdInParams read{};
        read.buffer_size = 512;
        read.regs = {0xD5, 1, 6, 0x4F, 0xC2, 0xA0, 0xB0, 0};
        uint8_t out[sizeof(plat::SendCmdOutParams) + 512] = {};
        // Read straight after the start, with no wait for the test to end, so the newest entry may
        // belong to an earlier test. It is tried even if the start was refused.
        const bool logged = plat::device_control(h, plat::kSmartRcvDriveData, &read, sizeof read, out, sizeof out, &got);
        plat::device_close(h);
        const uint8_t* log = out + sizeof(plat::SendCmdOutParams);
        uint8_t sum = 0;
        for (int i = 0; i < 512; ++i) sum = static_cast<uint8_t>(sum + log[i]);
        // Used as the 1-based place of the newest entry: 3 points at log + 2 + 48. Zero or a value
        // above 21 gives no entry, and both last fields print -1.
        const unsigned entries = log[508];
        // Entries are 24 bytes from byte 2, kept in a ring of 21.
        const uint8_t* last = entries && entries <= 21 ? log + 2 + 24 * (entries - 1) : nullptr;
        std::printf("selftest %u start %s log %s entries %u last-subcommand %d last-status %d\n", n,
                    started ? "ok" : "refused", !logged ? "unreadable" : sum ? "checksum" : "ok", entries,
                    last ? last[0] : -1, last ? last[1] : -1);
    }
}

// STANDBY IMMEDIATE through IDE pass-through as the power-mode tests send
// it, then CHECK POWER MODE's answer (00h standby, 80h idle, FFh active),
// and again after a read.
const char* ide_command(plat::Handle h, uint8_t command, uint8_t* count) {
    // One buffer carries the registers both ways: the command goes out in byte 6 and the drive's
    // status comes back there, with bit 0 marking an error. The sector count returns in byte 1,
    // which is where CHECK POWER MODE puts its answer.
    uint8_t b[13] = {};
    b[5] = 0xA0;
    b[6] = command;
    uint32_t got = 0;
    if (!plat::device_control(h, plat::kIoctlIdePassThrough, b, sizeof b, b, sizeof b, &got))
        return plat::last_error() == plat::kErrAccessDenied ? "refused" : "failed";
    if (count) *count = b[1];
    return (b[6] & 1) ? "error" : "ok";
}

void disk_power() {
    for (unsigned n = 0; n < 8; ++n) {
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(n);
        const plat::Handle h = plat::device_open(path.c_str(), 0xC0000000u, 3, 3, 0);
        if (h == plat::kInvalidHandle) continue;
        // Zero is also the answer for standby, so a printed mode 00 means standby only if the
        // check beside it says ok.
        uint8_t before = 0, after = 0, block[512];
        const char* standby = ide_command(h, 0xE0, nullptr);
        const char* check = ide_command(h, 0xE5, &before);
        uint32_t done = 0;
        // Done for its effect on the power mode; neither the data nor the result is used.
        plat::device_read_at(h, 0, block, sizeof block, &done);
        ide_command(h, 0xE5, &after);
        std::printf("disk-power %u standby %s check %s mode %02X after-read %02X\n", n, standby, check, before, after);
        plat::device_close(h);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The driver and the libraries it binds live in the program's folder.
    setenv("VSLDIAG_MODULE_PATH", VSL_BIN_DIR, 0);
    // Must succeed before any fact is read, since the facts call into this library. The exit codes
    // tell the cases apart: 3 for a failed start, 2 for a bad argument, 0 otherwise.
    if (InitializeZvxUtilityDLL(2, 0) != 0) {
        std::fprintf(stderr, "bed_probe: the utility library did not start\n");
        return 3;
    }
    InitializeSMBiosInfo();
    // Facts run in the order given, so those before a bad argument have already printed. Facts
    // with operands skip them by adding 2: in "scsi-read 0:0:1:0 5 pci", i goes from 1 to 3 and
    // the loop moves it to pci.
    for (int i = 1; i < argc; ++i) {
        const std::string what = argv[i];
        if (what == "processors") processors();
        else if (what == "rtc") rtc();
        else if (what == "pci") pci();
        else if (what == "smbios") smbios();
        else if (what == "devices") devices();
        else if (what == "cmos") cmos();
        else if (what == "scsi") scsi_units();
        else if (what == "optical") optical_units();
        else if (what == "scsi-read" && i + 2 < argc && scsi_read(argv[i + 1], argv[i + 2])) i += 2;
        else if (what == "display") display();
        else if (what == "input") input();
        else if (what == "disk") disks();
        else if (what == "selftest") selftests();
        else if (what == "disk-power") disk_power();
        else if (what == "comm") comm_ports();
        else if (what == "comm-lines") comm_lines();
        else if (what == "comm-send" && i + 2 < argc && comm_send(argv[i + 1], argv[i + 2])) i += 2;
        else {
            // Also reached when scsi-read or comm-send lacks operands or rejects them, as their
            // conditions then fail and fall through to here.
            std::fprintf(stderr,
                         "bed_probe: unknown fact \"%s\" (processors, rtc, cmos, pci, smbios, devices, scsi, "
                         "scsi-read A:B:T:L LBA, optical, display, input, disk, selftest, disk-power, comm, comm-lines, "
                         "comm-send COMn COMm)\n",
                         argv[i]);
            return 2;
        }
    }
    UninitializeSMBiosInfo();
    UninitializeZvxUtilityDLL();
    return 0;
}
