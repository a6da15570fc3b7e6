/*
 * Samples the refresh toggle bit of the system control port and judges the timer by how often the
 * bit is found set. A trial read of the port decides whether the test is offered at all. Execute
 * repeats that read and ends as aborted, with no timer error, when the port cannot be read.
 */
#include "cpu_refresh_timer.h"

#include <cstdio>
#include <cstdlib>

#include "cpu_ids.h"
#include "platform/hardware.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kSystemControlPort = 0x61;
constexpr uint8_t kRefreshToggle = 0x10;
constexpr int kRefreshReads = 16000;
// Both limits are exclusive: counts of 2,000 and 14,000 fail, 2,001 and 13,999 pass.
constexpr int kRefreshLow = 2000, kRefreshHigh = 14000;

}  // namespace

bool OffersRefreshTimerTest() {
    // A machine that keeps port 61h from this process has no timer to test
    // here, as one without the driver has none.
    uint32_t probe = 0;
    if (!plat::hw_port_read(kSystemControlPort, 1, &probe)) return false;
    // The one system the product leaves out: [CPU] NoRefreshTimerSystemId
    // of VSLDIAG.INI, in hexadecimal.
    char text[16] = {};
    GetSavedZVXItemEx("CPU", "NoRefreshTimerSystemId", text, sizeof text);
    // Ends the text within the buffer, whatever the call left in the last byte.
    text[sizeof text - 1] = '\0';
    if (!text[0]) return true;
    char* end = nullptr;
    const unsigned long excluded = std::strtoul(text, &end, 16);
    // Text that does not start with a hexadecimal number, or a number wider than the 16-bit system
    // id, excludes nothing: "1A2B" is compared as 0x1A2B, while "12345" is ignored.
    if (end == text || excluded > 0xFFFF) return true;
    uint16_t id = 0;
    Zvx_GetSystemID(&id);
    return id != excluded;
}

bool c_RefreshTimerTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    seed_ = std::make_unique<ZVXSpinButton>(library, 0);
    gather_ = std::make_unique<ZVXCheckBox>(library, 0);
    bool result = parameters_->Begin(GetTestId());
    result = seed_->Add(TitleMessage(IDS_RANDOM_SEED), 0, 0, 1700, 0, 0, 10, kCpuMaskDeveloper) && result;
    result = gather_->Add(TitleMessage(IDS_GATHER_DATA), 0, 0, kCpuMaskDeveloper) && result;
    result = parameters_->End() && result;
    Register({.remote = true, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_RefreshTimerTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostHeadlineId(IDS_STARTING_TEST);
    // A port this process may not read is no timer fault.
    uint32_t probe = 0;
    if (!plat::hw_port_read(kSystemControlPort, 1, &probe)) {
        PostHeadlineId(IDS_PORT_UNREADABLE);
        PostTestAborted();
        FreeMessageArea();
        return false;
    }
    int count = 0;
    // The loop is bounded by reads, not by time. A bit stuck at 0 ends with a count of 0 and one
    // stuck at 1 with 16,000, so both fall outside the limits.
    for (int i = 0; i < kRefreshReads; ++i)
        if (Zvx_InportByte(kSystemControlPort) & kRefreshToggle) ++count;
    const bool passed = count > kRefreshLow && count < kRefreshHigh;
    if (passed) {
        PostCompleted();
    } else {
        char text[kCpuTextSize];
        std::snprintf(text, sizeof text, "ref_count =  %d", count);
        PostStatusTty(text, kCpuMaskHiddenFromUsers);
        PostHeadlineId(IDS_REFRESH_FREQUENCY_ERROR);
        PostErrorWithLines(kRefreshFamily, kKeyRefresh, kErrRefresh, {});
    }
    FreeMessageArea();
    return passed;
}
