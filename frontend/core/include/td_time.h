// Run-in times of the dispatcher: the run's start, the run-in length and end
// kept in factory.ini so a run-in resumes across a power cycle, the elapsed
// and remaining time shown on the Status page, and the pass counter.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

class ZVXErrorClass;

// What the run-in times show and whom they tell; every part is optional.
struct ZVXRunInOutlets {
    std::function<void(int32_t hours, int32_t minutes, int32_t seconds)> setEndTime;
    std::function<void(int32_t hours, int32_t minutes, int32_t seconds)> setElapsedTime;
    std::function<void(int32_t hours, int32_t minutes, int32_t seconds)> setRemainingTime;
    std::function<void(int32_t passes)> setPassCount;
    std::function<void(const std::string& text)> statusLine;
    // The data-collection library's run-in length (minutes).
    std::function<void(uint16_t minutes)> setTestTime;
    std::function<void(std::unique_ptr<ZVXErrorClass> record)> reportError;
};

class ZVXTestDispatcherTime {
public:
    // Refreshes of the displays closer together than this are skipped.
    static constexpr uint32_t kUpdateIntervalMs = 10000;

    ZVXTestDispatcherTime();
    ~ZVXTestDispatcherTime();

    void SetOutlets(ZVXRunInOutlets outlets) { outlets_ = std::move(outlets); }

    void ResetTime(int32_t first);
    void StartRunIn();
    bool IsRunInTimed();
    bool IsRunInExpired();
    void UpdateTestTimes(int32_t force, int32_t seconds);
    int32_t GetElapsedSeconds();
    int32_t ShowTotalTestTime();
    void CountPass(int32_t force);
    void ClearRunInTimes();
    // At the end of a run-in whose time expired; may turn the result to 0.
    void EndRunIn(int32_t* runResult);

    int32_t RunInHours() const { return runInHours_; }
    int32_t RunInMinutes() const { return runInMinutes_; }
    int32_t RunInSeconds() const { return runInSeconds_; }
    const plat::LocalTime& End() const { return end_; }
    const plat::LocalTime& Start() const { return start_; }

    // Calendar seconds of a local date and time (days since 1970 x 86400 +
    // the time of day; no time zone or daylight-saving shift).
    static int64_t CalendarSeconds(const plat::LocalTime& t);
    // The calendar date and time `seconds` after `t`, with its day of week.
    static plat::LocalTime AddSeconds(const plat::LocalTime& t, int64_t seconds);

private:
    bool ReadRunInWindow();
    void ComputeEndTime();
    void SaveRunInTimes();
    void ReadRunInTimes();
    void ShowEndTime();

    uint32_t lastUpdate_ = 0;
    int32_t runInHours_ = 0;
    int32_t runInMinutes_ = 0;
    int32_t runInSeconds_ = 0;
    bool runInTimed_ = false;
    bool runInExpired_ = false;
    plat::LocalTime start_{};
    uint32_t startTick_ = 0;  // the total test time is shown as the tests' own times are
    plat::LocalTime end_{};
    plat::LocalTime now_{};
    ZVXRunInOutlets outlets_;
};
