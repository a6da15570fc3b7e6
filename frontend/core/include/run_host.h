// The run host: the one way the front end's core reaches whatever is visible
// (status lines, the splash texts, message boxes). A window host and the
// headless host implement it; the core never knows which one it has.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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

    // --- the main window (empty where there is none) ---------------------
    // Shows or hides the main frame (hidden in remote mode).
    virtual void ShowMainWindow(bool /*visible*/) {}
    // The control bar's category buttons: the rows shown, in order (-1 a
    // separator, 15/16 previous/next, 18 the profile-run button).
    virtual void SetCategoryButtons(const std::vector<int32_t>& /*rows*/) {}
    virtual void PressCategoryButton(int32_t /*row*/) {}
    // The category window's caption and text.
    virtual void ShowCategoryWindow(const std::string& /*caption*/, const std::string& /*text*/) {}
    virtual void CloseCategoryWindow() {}
    // Selects a tab page (command ids 9010-9014) and shows it.
    virtual void SelectPage(uint32_t /*command*/) {}
    virtual void ShowAbout() {}
    // Opens a help file with a help command; true when the help system took it.
    virtual bool OpenHelp(const std::string& /*path*/, uint32_t /*command*/) { return false; }
    // A text file shown read-only in a child window.
    virtual void ShowTextFile(const std::string& /*path*/) {}

    // Runs the main window's message loop until `finished` says so. `idle`
    // is called whenever the queue is empty; it returns true when it may be
    // called again before a message arrives. This default pumps the
    // platform queue of the calling thread and never waits for an operator:
    // when nothing is queued and `idle` has nothing more to do, it calls
    // `nothingLeft` (which ends the session) instead of blocking.
    virtual void MessageLoop(const std::function<bool()>& finished, const std::function<bool()>& idle,
                             const std::function<void()>& nothingLeft);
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
