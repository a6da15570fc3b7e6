/*
 * Measures the processor's clock rate from the driver's counters and compares it with the rated
 * speed. Execute fills the shared speed family, then measures on its own thread when there is one
 * processor, or through SpeedThreadProc on a thread bound to the device's processor. There a twin
 * runs MeasureSpeed and leaves the figures of a failed run in the family, from which the launched
 * test's error is built. A processor whose name starts with the calibration number is judged by a
 * raw count and a table of windows instead.
 */
#include "cpu_speed.h"

#include <cstdio>
#include <cstdlib>

#include "cpu_ids.h"
#include "cpu_vncpu.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "zvx_util.h"

namespace {

constexpr uint8_t kSmbiosProcessor = 4;
constexpr uint8_t kCurrentSpeedOffset = 0x16;
constexpr long kCalibrationName = 20;
constexpr int32_t kPercentMin = 1, kPercentMax = 10, kPercentDefault = 2;
constexpr size_t kItemSize = 81;

constexpr CalibrationWindow kWindows[] = {
    {133, 22000, 315200},
    {166, 16000, 272000},
    {180, 33000, 180000},
    {200, 3200, 190000},
};

long leading_number(const char* text) { return std::strtol(text, nullptr, 10); }

// The current speed of the first SMBIOS processor structure, 0 without one.
uint32_t smbios_current_speed() {
    const uint8_t* s = FindFirstSMBiosStructure(kSmbiosProcessor);
    // The speed word fills offsets 0x16 and 0x17, so the length byte must be at least 0x18; a
    // shorter structure states no speed.
    if (!s || s[1] < kCurrentSpeedOffset + 2) return 0;
    // The low byte comes first: 0x20, 0x03 reads as 0x0320, which is 800.
    return static_cast<uint32_t>(s[kCurrentSpeedOffset] | s[kCurrentSpeedOffset + 1] << 8);
}

// Both ends count as inside: 200 with a tolerance of 4 accepts 196 to 204.
bool within(int64_t rated, int64_t tolerance, int64_t value) {
    return value >= rated - tolerance && value <= rated + tolerance;
}

}  // namespace

CalibrationWindow CalibrationWindowOf(uint32_t rated) {
    // Only an exact match counts: 167 finds no entry and gets {167, 0, 0}, whose zero maximum
    // tells MeasureSpeed that there is no window.
    for (const CalibrationWindow& w : kWindows)
        if (w.rated == rated) return w;
    return {rated, 0, 0};
}

uint32_t SpeedDivisor(uint32_t time) {
    // The terms add up to 51/512 of the time, close to a tenth, which turns 100 ns units into
    // microseconds. One second is 10000000 units and gives 1250000 - 156250 - 78125 - 19531 =
    // 996094. A time below 8 gives 0, which would break the caller's division.
    const uint32_t d = time / 8 - time / 64 - time / 128 - time / 512;
    return d == 0 ? 1 : d;
}

void RecordRawSpeedCount(int32_t count) {
    char text[kItemSize] = {};
    GetSavedZVXItemEx("CPU", "Debug", text, sizeof text);
    text[sizeof text - 1] = '\0';
    if (std::atoi(text) == 0) return;
    char index[kItemSize] = {};
    GetSavedZVXItemEx("CPU", "CpuFreqIndex", index, sizeof index);
    index[sizeof index - 1] = '\0';
    // An empty index counts as 0, so the first count is kept as CpuFreq1; a saved 4 leads to
    // CpuFreq5.
    const int next = std::atoi(index) + 1;
    char value[32], key[32];
    std::snprintf(value, sizeof value, "%d", next);
    SaveZVXItemEx("CPU", "CpuFreqIndex", value);
    std::snprintf(key, sizeof key, "CpuFreq%d", next);
    std::snprintf(value, sizeof value, "%ld", static_cast<long>(count));
    SaveZVXItemEx("CPU", key, value);
}

bool c_SpeedTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    percent_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_PERCENT_ERR);
    bool result = parameters_->Begin(GetTestId());
    result = percent_->Add(IDS_PARAM_PERCENT_ERR, 0, kPercentMin, kPercentMax, kPercentDefault, kPercentDefault, 10,
                           kCpuMaskHiddenFromUsers) &&
             result;
    result = parameters_->End() && result;
    Register({.userLevels = kCpuUserLevelsTechnical,
              .remote = true,
              .multiTaskMask = 1,
              .parameterOffset = parameters_->GetOffset()});
    ReleaseFamily(State().speed);
    return result;
}

bool c_SpeedTest::Execute(plat::Window window, int32_t recordNumber) {
    SpeedFamily& family = State().speed;
    // The family's fields are shared by the speed tests of the whole module, so it must be taken
    // before they are filled. Window and record number are kept there because the twin needs them
    // to start its own run.
    TakeFamily(*this, family);
    family.window = window;
    family.recordNumber = recordNumber;
    const int32_t percent = percent_ ? percent_->GetValue() : kPercentDefault;
    family.percent = static_cast<uint16_t>(percent < 0 ? 0 : percent > kPercentMax ? kPercentMax : percent);
    DiagnosticTest::Execute(window, recordNumber);
    // Sets the count and mask that choose the path below.
    ResolveProcessor(family, State().SystemCounts().numberOfProcessors, *GetDevice());
    bool result;
    if (family.processorCount < 2) {
        ReleaseFamily(family);
        result = MeasureSpeed() == kBodyPassed;
    } else {
        if (State().ProcessorIsActive(family.mask)) {
            result = RunOnProcessorThread(*this, family, [this] { return SpeedThreadProc(this); });
        } else {
            // No thread can be bound to an inactive processor, so the run ends here as failed
            // without a measurement.
            PostNotRecognized(*this, IDS_SPEED_TEST_ERROR, kKeySpeedTest);
            result = false;
        }
        // The family stays held during this pause, so a waiting run cannot start before it is
        // over.
        Sleep(kFamilySettleMs);
        ReleaseFamily(family);
    }
    FreeMessageArea();
    return result;
}

// The firmware's current speed where it states one, else the identified
// speed text: a stated 0 says nothing about the processor.
uint32_t c_SpeedTest::RatedSpeed() const {
    const uint32_t smbios = smbios_current_speed();
    if (smbios != 0) return smbios;
    const long text = leading_number(State().SystemInfo().SpeedText);
    return text > 0 ? static_cast<uint32_t>(text) : 0;
}

int32_t c_SpeedTest::MeasureSpeed() {
    SpeedFamily& family = State().speed;
    // A twin never passes through c_SpeedTest::Execute, so it makes the base class's start here; a
    // launched test has made it already.
    if (IsTwin()) DiagnosticTest::Execute(family.window, family.recordNumber);
    const uint32_t rated = RatedSpeed();
    const int32_t percent = family.percent;
    // The division drops the fraction: 133 at 2 percent gives 2, so 131 to 135 pass.
    const int64_t tolerance = static_cast<int64_t>(rated) * percent / 100;
    c_VnCpuService& driver = c_VnCpuService::Instance();
    const bool calibration = leading_number(State().SystemInfo().Processors[0].Name) == kCalibrationName;
    const CalibrationWindow window = CalibrationWindowOf(rated);
    // A rated speed the table lacks has no window: no reading lies inside.
    auto inside = [&window](uint32_t q) { return window.maximum != 0 && q >= window.minimum && q <= window.maximum; };
    if (calibration) DisableHeartbeat();

    uint32_t measured = 0, q = 0;
    int failed = 0;
    bool passed = false;
    while (!passed && failed < kSpeedAttempts) {
        c_VnCpuSpeedCalcParams a{}, b{};
        bool read = driver.ReadSpeedCounters(&a) == 0;
        if (read && !calibration) {
            plat::sleep_ms(kSpeedSampleMs);
            read = driver.ReadSpeedCounters(&b) == 0;
            if (read) {
                // Both differences span the same interval, so a sleep longer than a second
                // lengthens cycles and time alike and leaves the rate unchanged.
                const uint32_t cycles = c_UnsignedHugeInteger::Subtract(b.First, a.First).Low();
                const uint32_t time = c_UnsignedHugeInteger::Subtract(b.Second, a.Second).Low();
                // 200000000 cycles in 10000000 time units give 200000000 / 996094 = 200.
                measured = cycles / SpeedDivisor(time);
            }
        } else if (read) {
            // Calibration needs only one sample: the count is the difference between its two
            // counters, not between two samples.
            q = c_UnsignedHugeInteger::Subtract(a.First, a.Second).Low();
            RecordRawSpeedCount(static_cast<int32_t>(q));
            bool set = false;
            if (inside(q)) {
                // A count inside the window stands for the rated speed itself, so the comparison
                // below passes.
                measured = rated;
                set = true;
            } else {
                // Takes up to five more readings and stops at the first inside the window; a
                // failed read uses up one of them.
                for (int i = 0; i < kCalibrationReadings && !set; ++i) {
                    if (driver.ReadSpeedCounters(&a) != 0) continue;
                    q = c_UnsignedHugeInteger::Subtract(a.First, a.Second).Low();
                    RecordRawSpeedCount(static_cast<int32_t>(q));
                    if (inside(q)) {
                        measured = rated;
                        set = true;
                    }
                }
                EnableHeartbeat();
            }
            // A count below the window stands for too fast a clock and one above it for too slow:
            // 20000 gives 150 and 400000 gives 120. With the default 2 percent both fail.
            if (!set && rated == 133) measured = q < window.minimum ? 150 : 120;
        }
        // The read flag matters because measured keeps its value from an earlier attempt when the
        // driver fails.
        passed = read && within(rated, tolerance, measured);
        if (!passed) ++failed;
        // The two speed lines are posted once, on the pass or after the fourth failure, not at
        // each attempt.
        if (passed || failed == kSpeedAttempts) {
            char format[kCpuTextSize], line[2 * kCpuTextSize];
            LoadText(IDS_ACTUAL_FREQUENCY, format);
            std::snprintf(line, sizeof line, format, static_cast<long>(measured));
            PostStatusTty(line, kCpuMaskHiddenFromUsers);
            LoadText(IDS_EXPECTED_FREQUENCY, format);
            std::snprintf(line, sizeof line, format, static_cast<long>(rated));
            PostStatusTty(line, kCpuMaskHiddenFromUsers);
        }
    }

    // The operating system's own reading of each processor, where it keeps one.
    if (!passed && IsTwin() && GetWindowsVersion() == 2 && family.processorCount > 1) {
        // One processor within the tolerance is enough, whichever one the twin is bound to. The
        // measured value stays as the counters gave it.
        for (int k = 0; k < family.processorCount && !passed; ++k) {
            char key[96];
            std::snprintf(key, sizeof key, "Hardware\\Description\\System\\CentralProcessor\\%d", k);
            uint32_t mhz = 0;
            if (GetRegistryData(plat::kHkeyLocalMachine, key, "~MHz", &mhz) && within(rated, tolerance, mhz))
                passed = true;
        }
    }

    int32_t result = kBodyPassed;
    if (passed) {
        PostCompleted();
    } else {
        result = kBodyFailed;
        PostHeadlineId(IDS_SPEED_TEST_ERROR);
        if (calibration) {
            char format[kCpuTextSize], line[2 * kCpuTextSize];
            LoadText(IDS_Q_FACTOR, format);
            std::snprintf(line, sizeof line, format, static_cast<long>(q));
            PostStatusTty(line, kCpuMaskAll);
        }
        if (IsTwin()) {
            // The twin posts no error itself; SpeedThreadProc reads these two values after the
            // twin is gone.
            family.rated = rated;
            family.measured = measured;
        } else {
            VErrorEventList* list = GetErrorEventList();
            if (VErrorClass* error = list ? list->NewError(kCpuFamily, kKeySpeedTest, kErrSpeedRange) : nullptr) {
                error->AddValueItemById(IDS_EXPECTED_SPEED_LABEL, IDS_EXPECTED_SPEED_TEXT, static_cast<int32_t>(rated));
                error->AddValueItemById(IDS_ACTUAL_SPEED_LABEL, IDS_ACTUAL_SPEED_TEXT, static_cast<int32_t>(measured));
                PostError(error);
            }
        }
    }
    SaveZVXItemEx("CPU", "InitState", "1");
    FreeMessageArea();
    return result;
}

// Thread procedure for a run on several processors: 1 when the body passed, otherwise 0.
// RunTwinOnProcessor has deleted the twin by the time it returns, so the figures come from the
// family, which Execute still holds.
uint32_t SpeedThreadProc(c_SpeedTest* launched) {
    SpeedFamily& family = launched->State().speed;
    family.launched = launched;
    const int32_t result = RunTwinOnProcessor<c_SpeedTestX>(family, *launched, IDS_KEY_SPEED,
                                                            [](c_SpeedTestX& twin) { return twin.MeasureSpeed(); });
    // kTwinNotRun also ends in 0, but posts no error because nothing was measured.
    if (result == kBodyFailed) {
        VErrorEventList* list = launched->GetErrorEventList();
        if (VErrorClass* error = list ? list->NewError(kCpuFamily, kKeySpeedTest, kErrSpeedRange) : nullptr) {
            error->AddValueItemById(IDS_EXPECTED_SPEED_LABEL, IDS_EXPECTED_SPEED_TEXT,
                                    static_cast<int32_t>(family.rated));
            error->AddValueItemById(IDS_ACTUAL_SPEED_LABEL, IDS_ACTUAL_SPEED_TEXT,
                                    static_cast<int32_t>(family.measured));
            launched->PostError(error);
        }
    }
    return result == kBodyPassed ? 1 : 0;
}
