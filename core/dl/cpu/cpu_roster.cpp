/*
 * Lists, for each kind of device, the tests it can offer. A row joins a key and a title to the
 * function that makes the test and, where needed, to a condition on the device or a need for
 * hardware writes. The conditions only pass the question on: to the state of the processor module,
 * or to the function that belongs to the test itself.
 */
#include "cpu_roster.h"

#include "cpu_cmos_pattern.h"
#include "cpu_date_roll_over.h"
#include "cpu_ids.h"
#include "cpu_mca_fill_cache.h"
#include "cpu_mca_id.h"
#include "cpu_mmx_reg.h"
#include "cpu_ncpu.h"
#include "cpu_nvs_pattern.h"
#include "cpu_refresh_timer.h"
#include "cpu_reg.h"
#include "cpu_speaker_alert.h"
#include "cpu_speaker_count.h"
#include "cpu_speaker_tone.h"
#include "cpu_speed.h"
#include "cpu_time_update.h"

namespace {

// Yields a maker for one test class, bound to c_CpuDevice, so a new test needs only a row below
// and no function of its own.
template <class Test>
constexpr DLMakeTest kMake = MakeTest<Test, c_CpuDevice>;

// The processor tests follow the module's record and the identifying
// processor's CPUID.
const CpuState& state_of(const DiagnosticDevice& device) { return static_cast<const c_CpuDevice&>(device).State(); }
// state_of casts without a check, so this condition and the two after it belong only in tables
// whose devices are c_CpuDevice objects.
bool speed_offered(const DiagnosticDevice& device) { return state_of(device).OffersSpeedTest(); }
bool mmx_offered(const DiagnosticDevice& device) { return state_of(device).OffersMmxTest(); }
bool mca_offered(const DiagnosticDevice& device) { return state_of(device).OffersMcaTests(); }
// This condition and the next ignore the device they are given, as the functions behind them take
// none.
bool refresh_offered(const DiagnosticDevice&) { return OffersRefreshTimerTest(); }
bool roll_over_offered(const DiagnosticDevice&) { return OffersDateRollOverTest(); }

// The two machine-check rows share one condition, so they are offered or left out together.
const DLTestRow kProcessor[] = {
    {IDS_KEY_NCPU, IDS_NCPU_TEST, true, true, kMake<c_NcpuTest>},
    {IDS_KEY_SPEED, IDS_SPEED_TEST, true, true, kMake<c_SpeedTest>, speed_offered},
    {IDS_KEY_REG, IDS_REG_TEST, true, true, kMake<c_RegTest>},
    {IDS_KEY_MMX, IDS_MMX_TEST, false, false, kMake<c_MMX_RegTest>, mmx_offered},
    {IDS_KEY_MCA_ID, IDS_MCA_ID_TEST, false, false, kMake<c_MCA_ID_Test>, mca_offered},
    {IDS_KEY_MCA_FILL, IDS_MCA_FILL_TEST, false, false, kMake<c_MCA_FillCache_Test>, mca_offered},
};
const DLTestRow kRefreshTimer[] = {
    {IDS_KEY_REFRESH_TEST, IDS_REFRESH_TIMER_TEST, true, true, kMake<c_RefreshTimerTest>, refresh_offered},
};
// The null fills the place of the condition, meaning there is none. It has to be written out
// because the write requirement comes after it in the row.
const DLTestRow kCmos[] = {
    {IDS_KEY_CMOS_PATTERN, IDS_CMOS_PATTERN_TEST, true, true, kMake<c_CmosRandPattTest>, nullptr, DLNeedsHardwareWrites},
};
const DLTestRow kSpeaker[] = {
    {IDS_KEY_SPKR_TEST, IDS_SPKR_TEST, false, false, kMake<c_SpkrTest>, nullptr, DLNeedsHardwareWrites},
    {IDS_KEY_SPKR_RAND, IDS_SPKR_RAND_TEST, false, false, kMake<c_SpkrRandTest>},
    {IDS_KEY_SPKR_ALERT, IDS_SPKR_ALERT_TEST, false, false, kMake<c_SpkrAlertTest>},
};
const DLTestRow kNvs[] = {
    {IDS_KEY_NVS_PATTERN, IDS_NVS_PATTERN_TEST, true, true, kMake<c_NvsRandPattTest>},
};
const DLTestRow kClock[] = {
    {IDS_KEY_TIME_UPDATE, IDS_TIME_UPDATE_TEST, false, false, kMake<c_RTCTimeUpdateTest>},
    {IDS_KEY_DATE_ROLLOVER, IDS_DATE_ROLLOVER_TEST, false, false, kMake<c_RTCDateRollOverTest>, roll_over_offered,
     DLNeedsHardwareWrites},
};

}  // namespace

// The row arrays are private to this source, and these are the names other code links to. A const
// object at namespace scope is local by default; the extern declarations in cpu_roster.h give
// these external linkage, so that include must stay.
const DLTestTable kCpuProcessorTests = kProcessor;
const DLTestTable kCpuRefreshTimerTests = kRefreshTimer;
const DLTestTable kCpuCmosTests = kCmos;
const DLTestTable kCpuSpeakerTests = kSpeaker;
const DLTestTable kCpuNvsTests = kNvs;
const DLTestTable kCpuClockTests = kClock;
