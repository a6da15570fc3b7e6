// The run host: the one way the front end's core reaches whatever is visible
// (status lines, the splash texts, message boxes). A window host and the
// headless host implement it; the core never knows which one it has.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class VErrorClass;
struct FrontEndSession;

// What the main window hands to the application: its commands, close
// requests, the category menu's enable rule and the quit message.
class MainWindowSink {
public:
    virtual ~MainWindowSink() = default;
    virtual bool Command(uint32_t id) = 0;
    virtual bool CanClose() = 0;
    virtual bool CategoryHasData(int32_t row) = 0;
    // The quit message reached the main window with `code`.
    virtual void Quit(int32_t code) = 0;
};

// Gauge colours of the Status page, 0x00RRGGBB.
enum RunColour : uint32_t {
    kColourNormal = 0x0000FF,
    kColourPassed = 0x00FF00,
    kColourFailed = 0xFF0000,
    kColourAborted = 0xFFFF00,
    kColourCritical = 0x808080,
    kColourDeathBed = 0x000000,
    kColourKeep = 0xFFFFFFFF,  // the gauge keeps its colour
};

class RunHost {
public:
    virtual ~RunHost() = default;
    // A line of progress the operator may follow.
    virtual void StatusLine(const std::string& text) = 0;
    // Module identification begins: the splash window shows (unless silent)
    // and its window handle goes to the modules; 0 when there is none.
    virtual uint32_t BeginIdentification(bool /*silent*/) { return 0; }
    virtual void EndIdentification() {}
    // The splash window's text and its load progress (0-100).
    virtual void SplashText(const std::string& text) = 0;
    virtual void SplashProgress(int32_t percent) = 0;
    // A message box; the answer is one of plat::kId*.
    virtual int MessageBox(uint32_t owner, const std::string& text, const std::string& caption,
                           uint32_t flags) = 0;
    // A text of several lines for the operator to read (the command-line
    // help): a box with an OK button unless the host shows it otherwise.
    virtual void ShowText(const std::string& caption, const std::string& text);
    // Why the program cannot go on; standard error has it already.
    virtual void ShowFatalError(const std::string& text);

    // --- the main window (empty where there is none) ---------------------
    // Builds the main frame and its client. The frame's platform window (the
    // result) takes WM_COMMAND and WM_QUIT to the sink; the client hands the
    // test messages 9051-9091 it receives to `testMessages`. 0 without a
    // window: the application then makes a window of its own.
    virtual uint32_t CreateMainWindow(MainWindowSink& /*sink*/, const std::string& /*title*/, bool /*remote*/,
                                      uint32_t /*testMessages*/) {
        return 0;
    }
    // The modules have identified their devices: the engine lists every test.
    virtual void ModulesIdentified() {}
    // Writes the Log page's table; false where there is none.
    virtual bool SaveLogPage(const std::string& /*path*/) { return false; }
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

    // --- a test run --------------------------------------------------------
    // The core keeps the run's state; these only show it. A host that has
    // nothing to show leaves them as they are.

    // Status page: the overall row.
    virtual void BeginRun(int32_t /*slotCount*/) {}     // slots 0..slotCount-1 shown, all emptied
    virtual void ResetAfterPass() {}                    // overall row emptied for the next pass
    virtual void SetOverallStatus(const std::string& /*text*/) {}  // "n of m tests complete ..."
    virtual void SetOverallGauge(int32_t /*percent*/, uint32_t /*colour*/) {}
    virtual void SetRunLine(const std::string& /*text*/) {}  // "n tests currently executing"
    // Status page: the text area; a line per outcome, error and run step.
    virtual void AddStatusLine(const std::string& /*text*/) {}
    // Status page: the test slots 0-24. A percent of -1 keeps the gauge's value.
    virtual void SetSlotDescription(int32_t /*slot*/, const std::string& /*text*/) {}
    virtual void SetSlotStatus(int32_t /*slot*/, const std::string& /*text*/) {}
    virtual void SetSlotGauge(int32_t /*slot*/, int32_t /*percent*/, uint32_t /*colour*/) {}
    virtual void SetCancelEnabled(bool /*enabled*/) {}
    // The run has ended: 1 passed, 0 failed, -1 aborted.
    virtual void RunEnded(int32_t /*runResult*/) {}

    // Status page: the run information rows.
    virtual void SetElapsedTime(int32_t /*hours*/, int32_t /*minutes*/, int32_t /*seconds*/) {}
    virtual void SetRemainingTime(int32_t /*hours*/, int32_t /*minutes*/, int32_t /*seconds*/) {}
    virtual void SetRunInTime(int32_t /*hours*/, int32_t /*minutes*/, int32_t /*seconds*/) {}
    virtual void SetPassCount(int32_t /*passes*/) {}
    virtual void ShowClearanceLogos() {}
    // Factory: the clearance window (1 accepted) and the result prompt
    // (false when it could not be shown; the caller then shows a box).
    virtual int32_t RunClearanceWindow() { return 0; }
    // colour is 0x00BBGGRR; a failure's prompt fills the screen and always
    // has its OK button.
    virtual bool ShowResultPrompt(const std::string& /*text*/, uint32_t /*colour*/, bool /*failed*/) { return false; }

    // Log page: the engine record's row changed (runs, errors, time).
    virtual void UpdateTestRow(int32_t /*engineRecord*/) {}
    // Error page: an error reported for a dispatcher record (-1: none).
    virtual void AddError(int32_t /*record*/, VErrorClass* /*error*/) {}
    // The abort dialog, open while running tests are asked to stop.
    virtual void ShowAbortDialog(const std::string& /*text*/) {}
    virtual void CloseAbortDialog() {}
    // The main window is repainted (a test gave back the test window).
    virtual void Repaint() {}

    // A test's prompt (messages 9053 Yes/No, 9054 Cancel/Retry/Abort, 9071
    // number, 9072 OK): the answer code written into its slot. Without an
    // operator: No, Cancel, 0 or OK, never Yes.
    virtual int32_t AnswerTestPrompt(uint32_t message, const std::string& text);
    // Whether a person answers the prompts and input boxes now; false where
    // the host answers them itself (no window, or a window nobody watches:
    // a remote run, or one that exits when done). A test whose question got
    // such an answer and then fails has no verdict: it ends aborted.
    virtual bool OperatorAnswers() const { return false; }
    // A test's input box: the text typed, at most maxChars characters.
    virtual std::string AnswerInputBox(const std::string& /*prompt*/, size_t /*maxChars*/) { return {}; }

    // The session this host shows, from start-up to its end; null outside
    // one. What the windows show of it (titles, fonts, the pages' models)
    // comes from here.
    void AttachSession(FrontEndSession* session) { session_ = session; }
    FrontEndSession* Session() const { return session_; }

private:
    FrontEndSession* session_ = nullptr;
};

// The answer a test's prompt gets when nobody is there to answer it.
int32_t UnattendedPromptAnswer(uint32_t message);

// Routes every plat::message_box to the host (null restores the default).
// The host must outlive its installation.
void InstallRunHost(RunHost* host);
RunHost* CurrentRunHost();
