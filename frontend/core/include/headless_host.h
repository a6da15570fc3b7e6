// The headless host: the run host of a session without a window. It prints
// the status lines, the box texts and each test's start, progress and end,
// and never blocks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "run_host.h"

// Runs without a window: prints status and box texts, never blocks. A box
// takes its default answer unless a scripted answer is queued.
class HeadlessHost : public RunHost {
public:
    explicit HeadlessHost(std::FILE* out = stdout) : out_(out) {}
    ~HeadlessHost() override;
    void StatusLine(const std::string& text) override;
    void SplashText(const std::string& text) override;
    void SplashProgress(int32_t percent) override;
    int MessageBox(uint32_t owner, const std::string& text, const std::string& caption,
                   uint32_t flags) override;
    // Printed as it is, line by line.
    void ShowText(const std::string& caption, const std::string& text) override;
    void ShowFatalError(const std::string&) override {}
    // The Log page's file from the engine's counters, as the window saves it.
    bool SaveLogPage(const std::string& path) override;
    void SetOverallStatus(const std::string& text) override;
    void AddStatusLine(const std::string& text) override { StatusLine(text); }
    // A line when a test starts ("Started: <test>"), its progress at most
    // every 10 s of its run ("Progress: <test> 45% (0:00:20)"), and a line
    // when it ends ("Ended: <test> Passed (0:01:02)").
    void BeginRun(int32_t slotCount) override;
    void SetSlotDescription(int32_t slot, const std::string& text) override;
    void SetSlotStatus(int32_t slot, const std::string& text) override;
    void SetSlotGauge(int32_t slot, int32_t percent, uint32_t colour) override;
    void RunEnded(int32_t runResult) override;
    int32_t AnswerTestPrompt(uint32_t message, const std::string& text) override;
    static constexpr uint32_t kProgressEveryMs = 10000;

    // Answers for the next boxes, in order; 0 takes the default.
    void Script(std::function<int(const std::string& text, const std::string& caption, uint32_t flags)> answer) {
        script_ = std::move(answer);
    }

private:
    struct RunningTest {
        std::string name;  // empty: the slot is free
        uint32_t started = 0, lastShown = 0;
        int32_t percent = -1;
    };
    void ShowProgress();
    void EndTest(RunningTest& test, const std::string& outcome);

    std::FILE* out_;
    std::vector<RunningTest> running_;
    uint32_t progressTimer_ = 0;
    int32_t lastPercent_ = -1;
    std::string lastOverall_;
    std::function<int(const std::string&, const std::string&, uint32_t)> script_;
};
