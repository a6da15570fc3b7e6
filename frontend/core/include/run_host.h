// The run host: the one way the front end's core reaches whatever is visible
// (status lines, the splash texts, message boxes). A window host and the
// headless host implement it; the core never knows which one it has.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class RunHost {
public:
    virtual ~RunHost() = default;
    // A line of progress the operator may follow.
    virtual void StatusLine(const std::string& text) = 0;
    // The splash window's text and its load progress (0-100).
    virtual void SplashText(const std::string& text) = 0;
    virtual void SplashProgress(int32_t percent) = 0;
    // A message box; the answer is one of plat::kId*.
    virtual int MessageBox(uint32_t owner, const std::string& text, const std::string& caption,
                           uint32_t flags) = 0;
};

// Routes every plat::message_box to the host (null restores the default).
// The host must outlive its installation.
void InstallRunHost(RunHost* host);
RunHost* CurrentRunHost();

// Runs without a window: prints status and box texts, never blocks. A box
// takes its default answer unless a scripted answer is queued.
class HeadlessHost : public RunHost {
public:
    explicit HeadlessHost(std::FILE* out = stdout) : out_(out) {}
    void StatusLine(const std::string& text) override;
    void SplashText(const std::string& text) override;
    void SplashProgress(int32_t percent) override;
    int MessageBox(uint32_t owner, const std::string& text, const std::string& caption,
                   uint32_t flags) override;

    // Answers for the next boxes, in order; 0 takes the default.
    void Script(std::function<int(const std::string& text, const std::string& caption, uint32_t flags)> answer) {
        script_ = std::move(answer);
    }

private:
    std::FILE* out_;
    int32_t lastPercent_ = -1;
    std::function<int(const std::string&, const std::string&, uint32_t)> script_;
};
