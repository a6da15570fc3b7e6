/*
 * Compares three raw SMART counters with limits set by the user. Execute copies the limits from
 * the controls, or takes fixed values where a control is absent, and then calls Check. Check works
 * out the capacity, scales two of the limits by it, reads the attribute page and reports one
 * result for all three counters.
 */
#include "disk_sac.h"

#include <cstdio>

#include "disk_smart_page.h"

namespace {

enum : uint32_t {
    kStrEventRateTitle = 2226,
    kStrSectorRateTitle = 2227,
    kStrCrcErrorsTitle = 2228,
    kKeyEventRate = 7214,
    kKeySectorRate = 7215,
    kKeyCrcErrors = 7216,
};

}  // namespace

// The raw value is stored low byte first from byte 5 of the entry; the low four bytes are used.
// Bytes 12 01 00 00 in hex give 0x0112, which is 274.
uint32_t DiskSACTest::GetRawValue(const uint8_t* e) {
    return uint32_t(e[5]) | uint32_t(e[6]) << 8 | uint32_t(e[7]) << 16 | uint32_t(e[8]) << 24;
}

uint32_t DiskSACTest::CapacityGb(uint64_t sectors) {
    // 64-bit: sectors x 8 leaves 32 bits from 2^29 sectors (256 GiB) on.
    const uint64_t s8 = sectors * 8u;
    // Eight times the sector count over 15625000 is sectors x 512 over 10^9, so a GB is decimal
    // here. For 156301488 sectors the first quotient is 80 and the second 80026 MB; the 26 MB left
    // over add one, giving 81. Less than one whole MB left over adds nothing.
    return static_cast<uint32_t>(s8 / 15625000u + ((s8 / 15625u) % 1000u ? 1u : 0u));
}

uint32_t DiskSACTest::ScaledLimit(uint32_t rate, uint32_t gb) {
    const uint32_t n = rate * gb;
    // Rate 5 at 81 GB gives 405, then 406 / 10 = 40.
    return (n + (n % 10 ? 1 : 0)) / 10;
}

void DiskSACTest::Check() {
    uint64_t sectors = disk_->GetTotalSectors();
    // Zero counts as unknown, so the sources are tried in turn: total sectors, highest block
    // address, then geometry. Addresses start at 0, hence the added 1.
    if (sectors == 0) sectors = disk_->GetHighestLba() ? uint64_t(disk_->GetHighestLba()) + 1 : 0;
    if (sectors == 0)
        sectors = (uint64_t(highestCylinder_) + 1) * (uint64_t(highestHead_) + 1) * sectorsPerTrack_;
    const uint32_t gb = CapacityGb(sectors);
    uint8_t page[kDiskSectorBytes] = {};
    const bool read = disk_->DoReadAttributeBuffer(page);
    char line[96];
    std::snprintf(line, sizeof line, "retcode: %d", read ? 1 : 0);
    PostStatusTty(line, kDiskDetail);
    if (!read) {
        PostStatusLineId(kStrSmartUnreadable, kDLAllLevels, true);
        ReportPlainError(0, kDeviceTypeHardDrive, kDiskKeyAttributes, 3, kStrSmartUnreadable);
        return;
    }
    struct Rule {
        uint8_t id;
        uint32_t limit;
        unsigned bit;
    } const rules[] = {
        {196, ScaledLimit(static_cast<uint32_t>(eventRate_), gb), 1},
        {5, ScaledLimit(static_cast<uint32_t>(sectorRate_), gb), 2},
        {199, static_cast<uint32_t>(crcErrors_), 4},
    };
    unsigned failures = 0;
    // Each counter is checked and logged even after one has failed. An attribute missing from the
    // page counts as no failure.
    for (const Rule& r : rules) {
        for (int i = 0; i < kSmartEntries; ++i) {
            const uint8_t* e = SmartEntry(page, i);
            if (e[0] != r.id) continue;
            const uint32_t raw = GetRawValue(e);
            std::snprintf(line, sizeof line, "raw %u is %08x, limit is %lu", r.id, raw, (unsigned long)r.limit);
            disk_->LogMessage(line, kDLAllLevels);
            // A count equal to its limit still passes; with the default CRC limit of 0, a single
            // error fails.
            if (r.limit < raw) failures |= r.bit;
            break;
        }
    }
    if (failures) ReportPlainError(0, kDeviceTypeHardDrive, kDiskKeyAttributes, 99);
    else ReportPassed();
}

DiskSACTest::~DiskSACTest() {
    delete block_;
    for (ZVXSpinButton* s : spins_) delete s;
}

bool DiskSACTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    block_ = new ZVXTestParametersRecord(GetLibrary());
    const uint32_t keys[3] = {kKeyEventRate, kKeySectorRate, kKeyCrcErrors};
    for (int i = 0; i < 3; ++i) spins_[i] = new ZVXSpinButton(GetLibrary(), keys[i]);
    if (!block_ || !spins_[0] || !spins_[1] || !spins_[2]) return base;
    bool ok = block_->Begin(GetTestId());
    // The values 5, 10 and 0 in these three calls match the fallbacks in Execute and should be
    // changed together with them.
    ok = spins_[0]->Add(kStrEventRateTitle, 0, 0, 30, 5, 5, 10, kDLAllLevels) && ok;
    ok = spins_[1]->Add(kStrSectorRateTitle, 0, 0, 60, 10, 10, 10, kDLAllLevels) && ok;
    ok = spins_[2]->Add(kStrCrcErrorsTitle, 0, 0, 10, 0, 0, 10, kDLAllLevels) && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = kDiskFactoryLevels, .multiTaskMask = kDiskMultitask}) && ok;
}

bool DiskSACTest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        eventRate_ = spins_[0] ? spins_[0]->GetValue() : 5;
        sectorRate_ = spins_[1] ? spins_[1]->GetValue() : 10;
        crcErrors_ = spins_[2] ? spins_[2]->GetValue() : 0;
        Check();
    }
    FreeMessageArea();
    return base != 0;
}
