/*
 * Offers seven Ultra-DMA speeds in a combo box and checks the drive against the one selected.
 * CreateTestRecord builds the controls, ChosenMhz maps the selected item to MHz by its index, and
 * Execute hands that speed to CheckUdmaSpeed once StartTest has succeeded.
 */
#include "disk_udma.h"

namespace {

enum : uint32_t {
    kStrUdmaNotExpected = 8051,
    kStrUdmaModeTitle = 8054,
    kStrUdmaItemTitle = 8055,  // to 8061, 16 to 133 MHz
    kKeyUdmaMode = 8080,
    kKeyUdmaItem = 8081,  // to 8087
};

constexpr uint32_t kUdmaMhz[7] = {16, 25, 33, 44, 66, 100, 133};

}  // namespace

HddUDMATest::~HddUDMATest() {
    for (ZVXItemText*& i : items_) delete i;
    delete combo_;
    delete block_;
}

bool HddUDMATest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    block_ = new ZVXTestParametersRecord(lib);
    combo_ = new ZVXComboBox(lib, kKeyUdmaMode);
    for (int i = 0; i < 7; ++i) items_[i] = new ZVXItemText(lib, kKeyUdmaItem + i);
    bool ok = block_->Begin(GetTestId());
    // Each call stands before && ok, so a failed step does not skip the later ones and the combo
    // box and block are still ended.
    ok = combo_->Begin(kStrUdmaModeTitle, kDLAllLevels) && ok;
    for (int i = 0; i < 7; ++i) {
        const uint8_t on = i == 0 ? 1 : 0;
        ok = items_[i]->Add(static_cast<int32_t>(kStrUdmaItemTitle + i), on, on, kDLAllLevels) && ok;
    }
    ok = combo_->End() && ok;
    ok = block_->End() && ok;
    return Register(block_, {.userLevels = ZVX_UL_ALL, .multiTaskMask = kDiskMultitask}) && ok && base;
}

uint32_t HddUDMATest::ChosenMhz() const {
    for (int i = 0; i < 7; ++i)
        if (items_[i] && items_[i]->IsSelected() > 0) return kUdmaMhz[i];
    return 0;
}

bool HddUDMATest::Execute(plat::Window window, int32_t recordNumber) {
    const int32_t base = StartTest(window, recordNumber);
    if (base) {
        const bool fast = disk_->CheckUdmaSpeed(ChosenMhz());
        // A stop asked for during the check wins over its answer, so the test ends aborted rather
        // than passed or failed.
        if (CheckTerminate()) {
            PostTestAborted();
        } else if (fast) {
            ReportPassed();
        } else {
            PostStatusBoth(kStrUdmaNotExpected);
            ReportPlainError(0, disk_->GetDeviceType(), 23, 20);
        }
    }
    FreeMessageArea();
    return base != 0;
}
