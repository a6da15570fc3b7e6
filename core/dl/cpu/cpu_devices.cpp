#include "cpu_devices.h"

#include <cpuid.h>

#include "clock_tests.h"
#include "cmos_tests.h"
#include "cpu_ids.h"
#include "cpu_state.h"
#include "mca_tests.h"
#include "ncpu_test.h"
#include "reg_tests.h"
#include "speaker_tests.h"
#include "speed_test.h"
#include "zvx_eng.h"

namespace {

constexpr uint8_t kTimeStampCounterPresent = 0x10;
constexpr uint32_t kCpuTypeMmxFirst = 19;
constexpr uint32_t kCpuTypeNoMmx = 20, kCpuTypeNoMmx2 = 21;
constexpr uint32_t kCpuidMca = 1u << 14;

int32_t RegisterNode(DiagnosticDevice& device, int32_t parent) {
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kCpuSystemCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = device.GetTitleHandle();
    record.DataItem = device.GetDescriptionHandle();
    record.Parent = parent;
    return AddTestItemEx(sizeof record, record);
}

template <class T>
bool AddTest(DiagnosticDevice& device, uint32_t nameId, uint32_t keywordId) {
    const int32_t id = device.GetNextTestId();
    if (id < 0) return true;
    auto* test = new T(nameId, keywordId, id, &device);
    if (!test) return true;
    device.SetTest(test, id);
    return device.CreateTestRecord(id);
}

}  // namespace

bool CpuOffersSpeedTest() { return CpuSystemInfo().Processors[0].TimeStampCounter == kTimeStampCounterPresent; }

bool CpuOffersMmxTest() {
    const uint32_t type = CpuSystemInfo().CpuType & 0xFFFF;
    return type == kCpuTypeMmxFirst || type > kCpuTypeNoMmx2;
}

bool CpuOffersMcaTests() {
    if (CpuSystemInfo().CpuType == kCpuTypeNoMmx) return false;
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & kCpuidMca);
}

c_CpuDevice::c_CpuDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex) {
    SetRecordIndex(RegisterNode(*this, parentRecordIndex));
}

c_CpuRootDevice::c_CpuRootDevice(const char* title, const char* description, const char* keyword,
                                 int32_t deviceId, DiagnosticLibrary* library)
    : DiagnosticDevice(title, description, keyword, deviceId, library, -1) {
    SetRecordIndex(RegisterNode(*this, -1));
}

bool c_IntelCpuDevice::Identify() {
    bool result = DiagnosticDevice::Identify();
    result = AddTest<c_NcpuTest>(*this, IDS_NCPU_TEST, IDS_KEY_NCPU) && result;
    if (CpuOffersSpeedTest()) result = AddTest<c_SpeedTest>(*this, IDS_SPEED_TEST, IDS_KEY_SPEED) && result;
    result = AddTest<c_RegTest>(*this, IDS_REG_TEST, IDS_KEY_REG) && result;
    if (CpuOffersMmxTest()) result = AddTest<c_MMX_RegTest>(*this, IDS_MMX_TEST, IDS_KEY_MMX) && result;
    if (CpuOffersMcaTests()) {
        result = AddTest<c_MCA_ID_Test>(*this, IDS_MCA_ID_TEST, IDS_KEY_MCA_ID) && result;
        result = AddTest<c_MCA_FillCache_Test>(*this, IDS_MCA_FILL_TEST, IDS_KEY_MCA_FILL) && result;
    }
    return result;
}

bool c_RefreshTimerDevice::Identify() {
    bool result = DiagnosticDevice::Identify();
    if (OffersRefreshTimerTest())
        result = AddTest<c_RefreshTimerTest>(*this, IDS_REFRESH_TIMER_TEST, IDS_KEY_REFRESH_TEST) && result;
    return result;
}

bool c_RTCDevice::Identify() {
    bool result = DiagnosticDevice::Identify();
    result = AddTest<c_RTCTimeUpdateTest>(*this, IDS_TIME_UPDATE_TEST, IDS_KEY_TIME_UPDATE) && result;
    if (OffersDateRollOverTest())
        result = AddTest<c_RTCDateRollOverTest>(*this, IDS_DATE_ROLLOVER_TEST, IDS_KEY_DATE_ROLLOVER) && result;
    return result;
}

bool c_SpkrDevice::Identify() {
    bool result = DiagnosticDevice::Identify();
    result = AddTest<c_SpkrTest>(*this, IDS_SPKR_TEST, IDS_KEY_SPKR_TEST) && result;
    result = AddTest<c_SpkrRandTest>(*this, IDS_SPKR_RAND_TEST, IDS_KEY_SPKR_RAND) && result;
    result = AddTest<c_SpkrAlertTest>(*this, IDS_SPKR_ALERT_TEST, IDS_KEY_SPKR_ALERT) && result;
    return result;
}

bool c_IfCmosMemDevice::Identify() {
    bool result = DiagnosticDevice::Identify();
    return AddTest<c_CmosRandPattTest>(*this, IDS_CMOS_PATTERN_TEST, IDS_KEY_CMOS_PATTERN) && result;
}

bool c_NvsDevice::Identify() {
    bool result = DiagnosticDevice::Identify();
    return AddTest<c_NvsRandPattTest>(*this, IDS_NVS_PATTERN_TEST, IDS_KEY_NVS_PATTERN) && result;
}
