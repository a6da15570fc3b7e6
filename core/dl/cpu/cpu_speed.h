// The processor speed test: two samples of the processor driver's counters
// one second apart give the clock rate, which passes when it lies within a
// percentage of the rated speed. It runs on its device's processor.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_run.h"
#include "dl_params_classes.h"

inline constexpr int kSpeedAttempts = 4;
inline constexpr int kCalibrationReadings = 5;
inline constexpr uint32_t kSpeedSampleMs = 1000;

struct CalibrationWindow {
    uint32_t rated, minimum, maximum;
};
// The window of a rated speed; {0, 0} for a speed the table lacks.
CalibrationWindow CalibrationWindowOf(uint32_t rated);
// The divisor that turns the time difference (100 ns units) into the cycle
// count's MHz: T/8 - T/64 - T/128 - T/512, 1 when that is 0.
uint32_t SpeedDivisor(uint32_t time);

class c_SpeedTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // One measurement on the calling processor: a BodyResult.
    int32_t MeasureSpeed();
    const ZVXSpinButton* PercentErr() const { return percent_.get(); }

private:
    uint32_t RatedSpeed() const;

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> percent_;
};
using c_SpeedTestX = ProcessorTwin<c_SpeedTest>;

uint32_t SpeedThreadProc(c_SpeedTest* launched);
// Keeps a raw calibration count as [CPU] CpuFreq<n> while [CPU] Debug is set.
void RecordRawSpeedCount(int32_t count);
