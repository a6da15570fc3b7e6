// What the utility library and the module framework read of the machine
// they run on, one fact a line, for the PC bed's cases to check against
// the device set that made the machine.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "system_info.h"
#include "zvx_util.h"

namespace {

unsigned from_bcd(uint8_t v) { return (v >> 4) * 10u + (v & 15u); }

void processors() {
    SystemInfoRecord record{};
    GetProcessorInfo(&record);
    std::printf("processors %u\n", record.ProcessorCount);
}

void clock() {
    RtcTime t{};
    if (Zvx_ReadRTC(&t) != 0) {
        std::printf("rtc unreadable\n");
        return;
    }
    std::printf("rtc %02u%02u-%02u-%02u %02u:%02u:%02u\n", from_bcd(t.century), from_bcd(t.year), from_bcd(t.month),
                from_bcd(t.day), from_bcd(t.hours), from_bcd(t.minutes), from_bcd(t.seconds));
    std::printf("cmos 0B %02X\n", Zvx_ReadFlatCMOSByte(0x0B));
}

void pci() {
    for (unsigned bus = 0; bus < 2; ++bus)
        for (unsigned dev = 0; dev < 32; ++dev)
            for (unsigned fn = 0; fn < 8; ++fn) {
                const uint16_t location = static_cast<uint16_t>(bus << 8 | dev << 3 | fn);
                uint32_t ids = 0, cls = 0;
                if (Zvx_PCIReadLong(location, 0, &ids) != ZVX_PCI_SUCCESSFUL || ids == 0xFFFFFFFFu || ids == 0)
                    continue;
                Zvx_PCIReadLong(location, 8, &cls);
                std::printf("pci %02x:%02x.%u %04x:%04x class %06x\n", bus, dev, fn, ids & 0xFFFF, ids >> 16, cls >> 8);
            }
}

std::string quoted(const uint8_t* s, uint8_t number) { return "\"" + std::string(GetSMBiosString(s, number)) + "\""; }

void smbios() {
    if (const uint8_t* s = FindFirstSMBiosStructure(0))
        std::printf("smbios bios vendor %s version %s date %s\n", quoted(s, s[4]).c_str(), quoted(s, s[5]).c_str(),
                    quoted(s, s[8]).c_str());
    if (const uint8_t* s = FindFirstSMBiosStructure(1))
        std::printf("smbios system maker %s product %s\n", quoted(s, s[4]).c_str(), quoted(s, s[5]).c_str());
    for (const uint8_t* s = FindFirstSMBiosStructure(17); s; s = FindNextSMBiosStructure(17, s)) {
        if (s[1] < 0x1B) continue;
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
    for (uint32_t i = 0; i < GetRegDeviceCount(); ++i) {
        RegDeviceRecord d{};
        if (!GetRegDevice(i, &d)) continue;
        std::string line = "device \"" + std::string(d.Name) + "\"";
        for (uint32_t r = 0; r < GetRegResourceCount(i); ++r) {
            RegResourceRecord res{};
            if (!GetRegResource(i, r, &res)) continue;
            char part[64];
            if (res.Type == 1) std::snprintf(part, sizeof part, " irq %u", res.Start);
            else if (res.Type == 2) std::snprintf(part, sizeof part, " dma %u", res.Start);
            else std::snprintf(part, sizeof part, " %s %X-%X", GetResourceTypeDescr(res.Type), res.Start, res.End);
            line += part;
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The driver and the libraries it binds live in the program's folder.
    setenv("VSLDIAG_MODULE_PATH", VSL_BIN_DIR, 0);
    if (InitializeZvxUtilityDLL(2, 0) != 0) {
        std::fprintf(stderr, "bed_probe: the utility library did not start\n");
        return 3;
    }
    InitializeSMBiosInfo();
    for (int i = 1; i < argc; ++i) {
        const std::string what = argv[i];
        if (what == "processors") processors();
        else if (what == "rtc") clock();
        else if (what == "pci") pci();
        else if (what == "smbios") smbios();
        else if (what == "devices") devices();
        else if (what == "cmos") cmos();
        else {
            std::fprintf(stderr, "bed_probe: unknown fact \"%s\" (processors, rtc, cmos, pci, smbios, devices)\n", argv[i]);
            return 2;
        }
    }
    UninitializeSMBiosInfo();
    UninitializeZvxUtilityDLL();
    return 0;
}
