// The application object: the session's decisions (when a run starts by
// itself, when the program may close), the information categories with their
// level, and the command table of the main window. Everything visible goes
// through the run host; the run itself through the run parts below.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows.h"
#include "run_host.h"

class RunHost;
struct FrontEndSession;
class ZVXProcessDLL;
class ZVXErrorEventList;
class ZVXErrorClass;
class ZVXApplication;

namespace fe {

// Window messages of the main frame.
inline constexpr uint32_t kWmCommand = 0x0111;
inline constexpr uint32_t kWmQuit = 0x0012;

// Command ids of the main window.
enum ZVXCommand : uint32_t {
    CM_SAVE_REPORT = 6001,
    CM_PRINT = 6002,
    CM_PRINTER_SETUP = 6003,
    CM_EXIT = 6004,
    CM_KEY_NEXT_CATEGORY = 4001,
    CM_KEY_PREVIOUS_CATEGORY = 4002,
    CM_PREVIOUS_CATEGORY = 6041,
    CM_NEXT_CATEGORY = 6042,
    CM_LESS_INFO = 6051,
    CM_MORE_INFO = 6052,
    CM_HELP_CONTENTS = 6061,
    CM_ABOUT = 6062,
    CM_HELP_ON_HELP = 6063,
    CM_REFRESH_CATEGORY = 8000,
    CM_BEGIN_TESTING = 9002,
    CM_TAB_OVERVIEW = 9010,
    CM_TAB_TEST = 9011,
    CM_TAB_STATUS = 9012,
    CM_TAB_LOG = 9013,
    CM_TAB_ERROR = 9014,
    CM_PROFILE_TESTING = 9085,
    CM_IGNORED = 9089,
    CM_SIMULATE_FAULT_FIRST = 9300,
    CM_SIMULATE_FAULT_LAST = 9304,
};

// Help commands handed to the help system.
inline constexpr uint32_t kHelpContents = 3;
inline constexpr uint32_t kHelpHelpOnHelp = 4;
inline constexpr uint32_t kHelpQuit = 2;

// One row of the control bar: a separator has bitmap -1.
struct CategoryButton {
    int32_t bitmap;
    uint32_t command;
    uint32_t captionId;
};
inline constexpr int32_t kCategoryButtonRows = 19;
inline constexpr int32_t kCategoryRows = 14;       // rows 0-13 are categories
inline constexpr int32_t kLastCategoryRow = 14;    // categories wrap at 14
inline constexpr int32_t kPreviousButtonRow = 15;
inline constexpr int32_t kNextButtonRow = 16;
inline constexpr int32_t kProfileButtonRow = 18;
extern const CategoryButton kCategoryButtons[kCategoryButtonRows];

// What Begin Testing drives: the Test page's selection, the Status page's
// cancel button, the dispatcher and the pages that save their text after a
// run. The front end's own parts are the default; tests put doubles in.
class ZVXRunParts {
public:
    virtual ~ZVXRunParts();
    // The window test messages are sent to (the MDI client), made once on
    // the user-interface thread and destroyed with the parts.
    virtual plat::Window ClientWindow();
    // Identification is over: the engine holds every module's tests.
    virtual void ModulesIdentified() {}
    virtual void SelectAllTests() {}
    // Marks the checked tests in the engine; how many were marked.
    virtual int32_t MarkSelectedTests() { return 0; }
    virtual void DisableTestControls() {}
    virtual void EnableTestControls() {}
    virtual void SetTestType(int32_t /*type*/) {}
    virtual void SetTestMode(int32_t /*mode*/) {}
    virtual void EnableCancelButton() {}
    virtual void DisableCancelButton() {}
    // One whole run; returns when it is over.
    virtual void LaunchTests(plat::Window /*client*/) {}
    // 1 passed, 0 failed or not run.
    virtual int32_t RunResult() { return 0; }
    virtual bool SaveLogPage(const std::string& /*path*/) { return false; }
    virtual bool SaveErrorPage(const std::string& /*path*/) { return false; }
    // An error the front end found itself, for the Error page.
    virtual void ReportError(std::unique_ptr<ZVXErrorClass> record);

protected:
    virtual plat::Window CreateClientWindow();
    void DestroyClientWindow();

private:
    plat::Window client_ = 0;
};

}  // namespace fe

class ZVXApplication {
public:
    static constexpr size_t kRunLabelSize = 19;

    ZVXApplication(FrontEndSession& session, const std::string& title, RunHost& host);
    ~ZVXApplication();
    ZVXApplication(const ZVXApplication&) = delete;
    ZVXApplication& operator=(const ZVXApplication&) = delete;

    void SetRunParts(std::unique_ptr<fe::ZVXRunParts> parts);
    void SetProcessHooks(ZVXProcessDLL* hooks) { hooks_ = hooks; }
    void SetErrorList(ZVXErrorEventList* errors) { errors_ = errors; }

    // Builds the main window, runs the message loop until the quit message
    // and returns its code.
    int32_t Run();
    void InitMainWindow();
    // count: idle calls since the last message. True when it wants more.
    bool IdleAction(int32_t count);
    bool CanClose();
    // The command table; false for an id it does not know.
    bool Command(uint32_t id);
    // Posts the quit message with `code` to the main frame.
    void PostQuit(uint32_t code);
    bool Finished() const { return finished_; }
    int32_t ExitCode() const { return exitCode_; }

    // Request 0 and 2 to every module under the splash (report-only runs
    // call it without a main window).
    bool IdentifyModules();
    void CmSaveReport();
    void CmExit();
    void CmBeginTesting();
    void CmProfileTesting();
    void CmLessInfo();
    void CmMoreInfo();
    void CmNextCategory();
    void CmPreviousCategory();
    void CmSelectTab(uint32_t command);
    void CmHelp(uint32_t helpCommand);
    void CmSimulateFault(uint32_t command);

    // Categories.
    bool CategoryHasData(int32_t row = -1) const;
    // Move to the next or previous row with data; nothing when none has any.
    void NextCategory();
    void PreviousCategory();
    void SetInfoLevel(int32_t level);
    void ShowCategory(int32_t row, bool force);
    void PressCategoryButton(int32_t row);
    void ClearCategoryButton(int32_t row = -1);
    void RefreshCategoryButtons();
    std::string GetCategoryCaption(int32_t row = -1) const;
    // The rows the control bar shows now.
    const std::vector<int32_t>& VisibleButtons() const { return visibleButtons_; }
    void ShowBomFile();

    // Accessors.
    plat::Window GetMDIClient() const { return mdiClient_; }
    plat::Window GetMainFrame() const { return mainFrame_; }
    int32_t GetCategory() const { return currentCategory_; }
    void SetCategory(int32_t row) { currentCategory_ = row; }
    int32_t GetInfoLevel() const { return infoLevel_; }
    bool IsAutoRun() const { return autoRun_; }
    bool IsProfileRun() const { return profileRun_; }
    bool IsProfileActive() const { return profileActive_; }
    bool IsFactoryPrompts() const { return factoryPrompts_; }
    bool IsTesting() const { return testing_; }
    bool IsQuitRequested() const { return quitRequested_; }
    void RequestQuit() { quitRequested_ = true; }
    // A test asked the front end to end for a power cycle.
    void PowerCycleExit();
    const char* GetRunLabel() const { return runLabel_; }
    void SetRunLabel(const char* label);
    bool HasCategoryWindow() const { return categoryWindowShown_; }
    // The category window was closed from inside (its OK or close button).
    void CategoryWindowClosed() { categoryWindowShown_ = false; }
    const std::string& Title() const { return title_; }
    FrontEndSession& Session() const { return session_; }

private:
    // The main window's side of the application.
    class WindowSink : public MainWindowSink {
    public:
        explicit WindowSink(ZVXApplication& app) : app_(app) {}
        bool Command(uint32_t id) override { return app_.Command(id); }
        bool CanClose() override { return app_.CanClose(); }
        bool CategoryHasData(int32_t row) override { return app_.CategoryHasData(row); }
        void Quit(int32_t code) override { app_.QuitReceived(code); }

    private:
        ZVXApplication& app_;
    };
    void QuitReceived(int32_t code);
    void StartTesting(bool profile);
    void ApplyStationTestSettings();

    FrontEndSession& session_;
    std::string title_;
    RunHost& host_;
    std::unique_ptr<fe::ZVXRunParts> parts_;
    ZVXProcessDLL* hooks_ = nullptr;
    ZVXErrorEventList* errors_ = nullptr;

    WindowSink sink_{*this};
    plat::Window mainFrame_ = 0;
    bool ownFrame_ = false;
    plat::Window mdiClient_ = 0;
    bool finished_ = false;
    int32_t exitCode_ = 0;

    bool quitRequested_ = false;
    int32_t currentCategory_ = 0;
    int32_t infoLevel_ = 0;
    bool helpOpened_ = false;
    bool categoryBusy_ = false;
    bool categoryWindowShown_ = false;
    bool firstIdle_ = true;
    bool testing_ = false;
    bool autoRun_ = false;
    char runLabel_[kRunLabelSize + 1] = {};
    bool profileActive_ = false;
    bool profileRun_ = false;
    bool factoryPrompts_ = false;
    std::vector<int32_t> visibleButtons_;
};
