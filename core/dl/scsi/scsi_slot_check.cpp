// The hot-plug slot check of a backplane's drive slot: the operator puts a
// test drive in, blocks on it are checked, the slot's LEDs blink in a
// pattern the operator names, and the drive comes out again.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "block_random.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "scsi_array_device.h"
#include "scsi_key_prompt.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint8_t kEnclosureType = 3;
constexpr uint32_t kLastCheckedBlock = 128;
constexpr uint32_t kBlock = 512;
constexpr int32_t kNoAnswer = 50;
constexpr unsigned char kAllSlots = 255;

std::string slot_text(const char* format, uint8_t slot) {
    char text[96];
    std::snprintf(text, sizeof text, format, slot);
    return text;
}

bool occupied(const unsigned char* page) { return page[2] & 0x01; }

}  // namespace

void CissPhysicalDevice::RestoreDriveAddress(const uint8_t* saved_address, uint8_t saved_lun) {
    SlotDrive* drive = Slot();
    // Bound again as it was found: the slot, with the backplane's target as
    // lun, every command through the array miniport.
    drive->Init(adapter_, bus_, drive->Target(), saved_lun, kSlotType);
    drive->SetArrayAddress(saved_address);
    drive->SetCiss();
    drive_address_[6] = saved_lun;
    drive->SetLun(saved_lun);
}

int CissPhysicalDevice::WaitForDriveInserted(uint8_t slot, const uint8_t* address) {
    SlotDrive* drive = Slot();
    int result = 0;
    {
        AddressedUnit enclosure(adapter_, bus_, backplane_target_, 0, kEnclosureType, address);
        unsigned char page[8] = {};
        if (enclosure.ReceivePage(slot, page, sizeof page, nullptr) != ZVX_SCSI_DONE) return 0;
        if (occupied(page)) drive_present_ = 1;
        for (int asked = 0; !occupied(page); ++asked) {
            if (Stop(asked)) return 0;
            const std::string text = slot_text("Please insert a test drive into slot %d", slot);
            if (plat::message_box(0, text.c_str(), "Insert disk", plat::kMbOkCancel) == plat::kIdCancel) return 0;
            unsigned char again[8] = {};
            if (enclosure.ReceivePage(slot, again, sizeof again, nullptr) == ZVX_SCSI_DONE)
                std::memcpy(page, again, sizeof page);
        }
        result = 1;
    }
    DEVICE_DATA unit{};
    unit.adapter = adapter_;
    unit.bus = bus_;
    unit.target = slot;
    GetArrayDriveInformation(&unit, 1);
    if (slot_addressable_) drive_address_[6] = slot;
    drive->SetArrayAddress(drive_address_);
    drive->Init(adapter_, bus_, slot, 0, 0);
    drive->SetLun(0);
    drive->SetTarget(slot);
    return result;
}

int CissPhysicalDevice::WaitForDriveRemoved(uint8_t slot, const uint8_t* address) {
    AddressedUnit enclosure(adapter_, bus_, backplane_target_, 0, kEnclosureType, address);
    unsigned char page[8] = {};
    if (enclosure.ReceivePage(slot, page, sizeof page, nullptr) != ZVX_SCSI_DONE) return 0;
    for (int asked = 0; occupied(page); ++asked) {
        if (Stop(asked)) return 0;
        const std::string text = slot_text("Please remove the test drive from slot %d", slot);
        if (plat::message_box(0, text.c_str(), "Remove disk", plat::kMbOkCancel) == plat::kIdCancel) return 0;
        unsigned char again[8] = {};
        if (enclosure.ReceivePage(slot, again, sizeof again, nullptr) == ZVX_SCSI_DONE)
            std::memcpy(page, again, sizeof page);
    }
    return 1;
}

int CissPhysicalDevice::CheckBlocks(SENSE_AREA* sense) {
    VslHardDrive* drive = Drive();
    SENSE_AREA s{};
    unsigned char saved[kBlock], back[kBlock], pattern[kBlock];
    std::memset(pattern, kDefaultPattern, sizeof pattern);
    auto give = [&](int result) {
        if (sense) *sense = s;
        return result;
    };
    if (drive_present_) {
        // A drive that was in the slot already is only read.
        for (uint32_t b = 0; b <= kLastCheckedBlock; ++b)
            if (drive->ReadBlocks(saved, kBlock, b, 1, &s) != ZVX_SCSI_DONE) return give(0);
        return give(1);
    }
    if (!slot_addressable_) return give(1);
    plat::sleep_ms(wait_ms_);
    bool writable = true;
    for (uint32_t b = 0; b <= kLastCheckedBlock; ++b) {
        if (drive->ReadBlocks(saved, kBlock, b, 1, &s) != ZVX_SCSI_DONE) return give(0);
        if (!writable) continue;
        const int wrote = drive->WriteBlocks(pattern, kBlock, b, 1, &s);
        if (wrote != ZVX_SCSI_DONE && RefusedByWriteGate(s)) {
            // The gate lets no change reach this drive: nothing was written,
            // and the rest of the check only reads.
            writable = false;
            s = SENSE_AREA{};
            continue;
        }
        bool good = wrote == ZVX_SCSI_DONE && drive->ReadBlocks(back, kBlock, b, 1, &s) == ZVX_SCSI_DONE &&
                    ByteCompareBuffers(pattern, back, kBlock);
        // The block's own data goes back whatever the pattern did, so a
        // failing block keeps what the drive held.
        SENSE_AREA restore{};
        if (drive->WriteBlocks(saved, kBlock, b, 1, &restore) != ZVX_SCSI_DONE) {
            if (good) s = restore;
            good = false;
        }
        if (!good) return give(0);
    }
    return give(1);
}

int CissPhysicalDevice::CheckLeds(uint8_t slot, const uint8_t* address, SENSE_AREA* sense, plat::Window window) {
    const std::string title = slot_text("Hotplug Hard Drive %d LED Test", slot);
    answer_key_ = kNoAnswer;
    AddressedUnit enclosure(adapter_, bus_, backplane_target_, 0, kEnclosureType, address);
    blockiter::SeedRandomFromClock();
    int pattern = blockiter::Random15() % 2;
    plat::message_box(0, slot_text("Please watch the LEDs on slot %d", slot).c_str(), title.c_str(), plat::kMbOk);
    for (int round = 0; round < 2; ++round) {
        if (pattern == 0) enclosure.SetLED(slot, 3, 3, 0, sense);  // green LEDs blinking
        else enclosure.SetLED(slot, 0, 0, 3, sense);               // red LED blinking
        KeyPrompt prompt;
        prompt.title = title;
        prompt.text = "Please key 0, 1 or 2\n\n0 - Green LEDs BLINKING\n1 - Red LED BLINKING\n2 - LEDs OFF";
        prompt.stop = [this] { return Stop(INT_MAX); };
        const int32_t key = RunKeyPrompt(prompt, window);
        if (key >= 0) answer_key_ = key - '0';
        enclosure.RestoreLED(kAllSlots, sense);
        if (answer_key_ != pattern) return 0;
        pattern ^= 1;
    }
    return 1;
}

int CissPhysicalDevice::TestSlotReady(uint32_t wait_ms, SENSE_AREA* sense, plat::Window window) {
    SlotDrive* drive = Slot();
    if (!drive || type_ != kSlotType) return 0;
    drive_present_ = 0;
    wait_ms_ = wait_ms;
    backplane_target_ = drive->Lun();
    drive->SetLun(0);
    const uint8_t slot = drive->Target();
    uint8_t saved[8] = {};
    const bool had_address = drive->HasAddress();
    if (had_address) std::memcpy(saved, drive->Address(), sizeof saved);
    const uint8_t* address = had_address ? saved : nullptr;

    int result = WaitForDriveInserted(slot, address);
    if (result) {
        result = CheckBlocks(sense);
        if (result) result = CheckLeds(slot, address, sense, window);
        // A drive put in for the check comes out again, passed or failed;
        // after a failure the check still fails.
        if (!drive_present_ && WaitForDriveRemoved(slot, address) == 0) result = 0;
    }
    RestoreDriveAddress(address, backplane_target_);
    return result;
}
