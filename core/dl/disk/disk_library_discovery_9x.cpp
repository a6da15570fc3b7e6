// Identification of the IDE hard drives on Windows 9x: the disk driver's
// IDENTIFY of each IDE slot, the BIOS's drive parameters to accept a
// drive, and the device, its information nodes, saved, configuration and
// inventory items.
#include <cstdio>
#include <cstring>
#include <string>

#include "disk_device.h"
#include "disk_drive_commands.h"
#include "disk_ids.h"
#include "disk_library.h"
#include "disk_roster.h"
#include "disk_variants.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr int kIdeSlots = 8;
// One less than the product, which is 16,514,064, so the greater-than test in BuildIdeHddDevices
// takes the LBA count from exactly that product upward.
constexpr uint32_t kChsSectorLimit = 16'514'063;  // 16,383 x 16 x 63
constexpr uint16_t kIntelIde = 0x244A, kIntel = 0x8086;
constexpr uint16_t kIntelIdeConfig = 0x54;
// Cleared in the configuration register while the slots are queried, then put back from the saved
// value after the loop.
constexpr uint32_t kIntelIdeBits = (1u << 18) | (1u << 19);
constexpr const char* kMainIni = "VSLDIAG.INI";
constexpr const char* kDpsSection = "IDE DPS Test";

// IDENTIFY stores 32-bit counts low word first. With word 60 at 0x0000 and word 61 at 0x0100 the
// result is 0x01000000, or 16,777,216 sectors.
uint32_t id_dword(const uint8_t* id, size_t word) {
    return IdentifyWord(id, word) | uint32_t(IdentifyWord(id, word + 1)) << 16;
}

// The mode is a one-bit mask, not a number: 0x20 matches at i = 5 and gives kStrUdma16 + 5. The
// seven string ids must therefore stay consecutive. Zero, or more than one bit set, falls through
// to the "not enabled" text.
uint32_t udma_text(uint8_t mode) {
    for (unsigned i = 0; i < 7; ++i)
        if (mode == 1u << i) return kStrUdma16 + i;
    return kStrUdmaNotEnabled;
}

// INT 13h function 08h for a BIOS drive through the driver.
bool bios_drive_answers(plat::Handle driver, uint8_t number) {
    BiosRegisterBlock r{};
    r.eax = 0x0800;
    r.edx = number;
    // Bit 0 is the carry flag, which the BIOS sets on error. Setting it beforehand makes a block
    // that comes back unchanged count as "no drive".
    r.flags = 1;
    if (!plat::device_control(driver, kVnDiskBiosData, &r, sizeof r, &r, sizeof r, nullptr)) return false;
    return (r.flags & 1) == 0;
}

// The SMART attribute data (at most three tries; a try counts when the
// 512 bytes sum to 0 modulo 256, else they are zeroed).
bool read_smart_data(plat::Handle driver, uint8_t slot, uint8_t* data) {
    for (int tries = 0; tries < 3; ++tries) {
        uint32_t index = slot;
        // A failed call uses up one of the three tries and goes on without zeroing the buffer, so
        // the caller may use the data only when the function returns true.
        if (!plat::device_control(driver, kVnDiskAttributes, data, kSector, &index, sizeof index, nullptr)) continue;
        uint8_t sum = 0;
        for (uint32_t i = 0; i < kSector; ++i) sum = static_cast<uint8_t>(sum + data[i]);
        // A buffer of all zeros also passes this sum; the caller's revision check turns that case
        // away.
        if (sum == 0) return true;
        std::memset(data, 0, kSector);
    }
    return false;
}

}  // namespace

// Walks the IDE slots and registers a device for each drive that answers IDENTIFY and passes the
// BIOS check. Returns 1 when no device is registered, otherwise the outcome of Identify on the
// last one registered.
int DiskDiagnosticLibrary::BuildIdeHddDevices() {
    LogMessage("BuildIdeHddDevices entered", kDLAllLevels);
    WriteIniString(kDpsSection, nullptr, nullptr, kMainIni);

    uint16_t intel = 0;
    uint32_t intelSaved = 0;
    // True only when the controller was found and its register read, so both later writes have a
    // valid unit and a real saved value.
    const bool intelIde = Zvx_PCIUnitSearch(kIntel, kIntelIde, 0, &intel) == ZVX_PCI_SUCCESSFUL &&
                          Zvx_PCIReadLong(intel, kIntelIdeConfig, &intelSaved) == ZVX_PCI_SUCCESSFUL;
    if (intelIde) Zvx_PCIWriteLong(intel, kIntelIdeConfig, intelSaved & ~kIntelIdeBits);
    const bool promise = PciPresent(0x105A, 0x4D30);

    int result = 1, n = 0;
    int32_t parent = -1;
    bool parentMade = false;
    for (int slot = 0; slot < kIdeSlots; ++slot) {
        // Bit 0 of the slot is master or slave and bit 1 the channel; slot 6 gives channel 1,
        // position 0, the same pair as slot 2.
        const uint8_t channel = (slot >> 1) & 1, position = slot & 1;
        uint8_t id[kSector] = {};
        uint32_t index = static_cast<uint32_t>(slot);
        if (!plat::device_control(state_.Driver(), kVnDiskIdentify, id, sizeof id, &index, sizeof index, nullptr)) {
            LogStringResource(kStrDriverControlFailed, kDLAllLevels);
            LogStringResource(kStrGetIdBufferFailed, kDLAllLevels);
            continue;
        }
        if (promise) SaveCfgVerificationItemEx("IDE Controller 1", "Controller", "Promise ATA 100 IDE Controller");

        char serial[21], firmware[9], model[41];
        // Offsets are IDENTIFY word numbers times two: serial in words 10 to 19, firmware in 23 to
        // 26, model in 27 to 46. Each array has one byte more than its field for the terminator.
        CopyAtaString(serial, id + 2 * 10, 20);
        CopyAtaString(firmware, id + 2 * 23, 8);
        CopyAtaString(model, id + 2 * 27, 40);
        // The low byte of word 88 flags the supported UDMA modes, the high byte the selected one.
        const bool udma = (IdentifyWord(id, 88) & 0x3F) != 0;
        const uint8_t udmaMode = static_cast<uint8_t>(IdentifyWord(id, 88) >> 8);

        LogMessage("INT13 to check for SyQuest SparQ started", kDLAllLevels);
        // BIOS numbers follow the registered drives, not the slots: with drives in slots 0 and 2
        // only, they are tried as 0x80 and 0x81. This relies on n moving only at the end of a full
        // pass.
        const uint8_t number = static_cast<uint8_t>(0x80 + n);
        if (!bios_drive_answers(state_.Driver(), number) && std::strncmp(model, "SyQuest SparQ", 13) != 0) continue;

        // Made on the first accepted drive, so a machine without one gets no empty parent node.
        if (!parentMade) {
            parent = AddParentNode(kStrHardDrives);
            parentMade = true;
        }
        const uint32_t lba = id_dword(id, 60);
        // Words 60 and 61 hold the LBA sector count, words 57 and 58 the capacity of the current
        // CHS translation, used for smaller drives.
        const uint32_t sectors = lba > kChsSectorLimit ? lba : id_dword(id, 57);
        // 512 / 1,000,000 reduces to 8 / 15,625, giving decimal megabytes: 78,165,360 sectors
        // become 40,020. The product needs 64 bits, because it passes 32 bits from 536,870,912
        // sectors on.
        const uint32_t capacity = static_cast<uint32_t>(uint64_t(sectors) * 8 / 15625);

        const int32_t deviceId = GetNextDeviceId();
        if (deviceId < 0) continue;
        char title[160], keyword[160];
        std::snprintf(title, sizeof title, "%s %d", Text(kStrIdeHardDrive), n + 1);
        std::snprintf(keyword, sizeof keyword, "%s%d", Text(kStrKeyHdIde), n + 1);
        auto* device = new IdeDiskDevice(title, model, keyword, deviceId, this, parent, state_, kIdeDiskTests);
        SetDevice(device, deviceId);
        device->SetDriveNumber(number);
        device->SetPhysicalIndex(static_cast<uint8_t>(slot));
        device->SetTotalSectors(sectors);
        device->SetChannel(channel);
        device->SetPosition(position);

        uint8_t smart[kSector] = {};
        const bool smartRead = read_smart_data(state_.Driver(), static_cast<uint8_t>(slot), smart);
        const uint16_t revision = IdentifyWord(smart, 0);
        // The lower bound also rejects a zero revision, as in a zeroed buffer.
        const bool smartValid = smartRead && revision >= 1 && revision <= 24;
        device->SetSmartReadable(smartValid);
        // Bit 4 of byte 367, the offline collection capability, tells whether the drive implements
        // self-tests.
        device->SetSelfTestSupported(smartValid && (smart[367] & 0x10));
        device->SetUdmaMode(udmaMode);

        char text[160];
        std::snprintf(text, sizeof text, "%d", n + 1);
        SaveZVXItemEx("Super LED Test", "IdeHardDrive", text);
        const int32_t rec = device->GetRecordIndex();
        AddInfoNode(rec, kStrSerialNumber, serial);
        AddInfoNode(rec, kStrFirmwareRevision, firmware);
        AddInfoNode(rec, kStrController, Text(channel ? kStrSecondary : kStrPrimary));
        AddInfoNode(rec, kStrPosition, Text(position ? kStrSlave : kStrMaster));
        std::snprintf(text, sizeof text, " %lu %s", static_cast<unsigned long>(capacity), Text(kStrMByte));
        AddInfoNode(rec, kStrStorageCapacity, text);

        // Keyed by slot, unlike the titles, which count registered drives.
        const std::string key = "IdeHardDrive" + std::to_string(slot);
        SaveZVXItemEx(kDpsSection, (key + "Serial").c_str(), serial);
        SaveZVXItemEx(kDpsSection, (key + "FW").c_str(), firmware);
        SaveZVXItemEx(kDpsSection, (key + "Model").c_str(), model);

        std::snprintf(text, sizeof text, "IDE Hard Drive %d", NextFreeCfgSectionNumber("IDE Hard Drive", n + 1));
        // Copied because text is reused for the size and the model/firmware pair while the section
        // name is still needed.
        const std::string cfg = text;
        SaveCfgVerificationItemEx(cfg.c_str(), "Controller", Text(channel ? kStrCfgSecondary : kStrCfgPrimary));
        SaveCfgVerificationItemEx(cfg.c_str(), "Position", Text(position ? kStrCfgSlave : kStrCfgMaster));
        if (udma) SaveCfgVerificationItemEx(cfg.c_str(), "UDMASpeed", Text(udma_text(udmaMode)));
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(capacity));
        SaveCfgVerificationItemEx(cfg.c_str(), "Size", text);
        SaveCfgVerificationItemEx(cfg.c_str(), "Model", model);
        SaveCfgVerificationItemEx(cfg.c_str(), "Firmware", firmware);
        std::snprintf(text, 80, "%s/%s", model, firmware);
        SaveCfgVerificationItemEx(cfg.c_str(), "ModelFirmware", text);
        SaveCfgVerificationItemEx(cfg.c_str(), "PrimaryHDCable", (Zvx_InportByte(0x44C) & 1) ? "40" : "80");
        SaveCfgVerificationItemEx(cfg.c_str(), "DMA", DiskDevice::IsDmaCurrentlyUsed(channel, position) ? "Yes" : "No");

        AddDriveInspectItems({kStrHardDrive, model, serial, firmware, capacity, static_cast<uint8_t>(slot), channel,
                              position, 1, false});
        result = device->Identify() ? 1 : 0;
        ++n;
    }
    // The loop skips slots with continue and never returns, so this restore is always reached; a
    // return added inside it would leave the bits cleared.
    if (intelIde) Zvx_PCIWriteLong(intel, kIntelIdeConfig, intelSaved);
    LogMessage("BuildIdeHddDevices completed", kDLAllLevels);
    return result;
}
