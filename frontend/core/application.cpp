/*
 * Carries a diagnostic session from window creation to exit code. Run calls InitMainWindow, which
 * makes the window and identifies the test modules, then stays in the host's message loop until a
 * quit message or a cancel signal ends it. Command turns command ids into calls of the Cm methods,
 * and the first idle pass can post a begin-testing command, so an unattended session takes the
 * same path as an operator's command. testing_ marks a run in progress and holds back exits and
 * second runs; currentCategory_ and infoLevel_ together pick the category text on show.
 */
#include "application.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/error_stream.h"
#include "error_event_list.h"
#include "error_record.h"
#include "inventory.h"
#include "module_table.h"
#include "outside_libs.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/gdi.h"
#include "platform/paths.h"
#include "process_hooks.h"
#include "report.h"
#include "run_host.h"
#include "session_status.h"
#include "system_id.h"
#include "front_end_session.h"
#include "zvx_eng.h"
#include "fe_text.h"
#include "zvx_util.h"

namespace fe {

// The position of an entry is its row number, and for a category that row is also the index handed
// to GetDataBufferEx, so reordering entries would pair buttons with the wrong data. Command 6023,
// for example, stands third and is row 2. A bitmap of -1 marks a gap between button groups.
const CategoryButton kCategoryButtons[kCategoryButtonRows] = {
    {5005, 6021, 20261}, {5006, 6022, 20262}, {5007, 6023, 20263}, {5008, 6024, 20264}, {5009, 6025, 20265},
    {5010, 6026, 20266}, {5011, 6027, 20267}, {5012, 6028, 20268}, {5013, 6029, 20291}, {5015, 6031, 20269},
    {5016, 6032, 20270}, {5017, 6033, 20271}, {5018, 6034, 20272}, {5020, 6036, 20273}, {-1, 0, 0},
    {5022, CM_PREVIOUS_CATEGORY, 0}, {5021, CM_NEXT_CATEGORY, 0}, {-1, 0, 0}, {5032, CM_PROFILE_TESTING, 0},
};

}  // namespace fe

namespace {

constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr uint32_t kIdsNothingMarked = 20135;
constexpr uint32_t kIdsAbortFirst = 20136;
constexpr uint32_t kIdsError = 20236;
constexpr uint32_t kIdsGeneralProtection = 20237;
constexpr uint32_t kIdsInvalidPageFault = 20238;
constexpr uint32_t kUnreleasedNoticeMs = 10000;

// The comparison is exact, so "yes" or "YES" counts as no. The zeroed buffer is one byte longer
// than the size passed, which keeps the text terminated even when ten characters are written.
bool factory_prompts_yes() {
    char text[11] = {};
    GetSavedZVXItemEx("Diagnostics", "FactoryPrompts", text, 10);
    return std::strcmp(text, "Yes") == 0;
}

// The row of a category command, -1 for any other id.
int32_t category_row_of(uint32_t id) {
    // Stopping at kCategoryRows keeps the previous, next and profile buttons from being taken for
    // categories; their commands are handled further down in Command.
    for (int32_t r = 0; r < fe::kCategoryRows; ++r)
        if (fe::kCategoryButtons[r].command == id) return r;
    return -1;
}

}  // namespace

// parts_ holds a default object from the start and SetRunParts never stores null, so the other
// methods use it without a check.
ZVXApplication::ZVXApplication(FrontEndSession& session, const std::string& title, RunHost& host)
    : session_(session), title_(title), host_(host), parts_(std::make_unique<fe::ZVXRunParts>()) {
    factoryPrompts_ = factory_prompts_yes();
}

ZVXApplication::~ZVXApplication() {
    // The list was given the client window, which parts_ destroys after this body has run.
    // Clearing it first keeps the list from holding a dead handle.
    if (errors_) errors_->SetWindow(0);
    // A window that the host created stays the host's to destroy; ownFrame_ tells the two cases
    // apart.
    if (mainFrame_ && ownFrame_) plat::destroy_window(mainFrame_);
}

// The first quit decides the exit code. A later one is ignored, so several exits may be posted for
// the same session.
void ZVXApplication::QuitReceived(int32_t code) {
    if (finished_) return;
    finished_ = true;
    exitCode_ = code;
}

// Null selects the default parts. The old parts take their client window with them, so the stored
// handle is cleared; it stays 0 until InitMainWindow asks the new parts for theirs.
void ZVXApplication::SetRunParts(std::unique_ptr<fe::ZVXRunParts> parts) {
    parts_ = parts ? std::move(parts) : std::make_unique<fe::ZVXRunParts>();
    mdiClient_ = 0;
}

// testing_ has to be cleared before CmExit, which would otherwise show the abort-first message and
// refuse to leave in the middle of a run.
void ZVXApplication::PowerCycleExit() {
    testing_ = false;
    quitRequested_ = true;
    CmExit();
}

// The whole field is zeroed first, so a shorter label leaves no rest of a longer one behind. A
// null label leaves it empty.
void ZVXApplication::SetRunLabel(const char* label) {
    std::memset(runLabel_, 0, sizeof runLabel_);
    if (label) dlerr::copy_text(runLabel_, sizeof runLabel_, label);
}

// Quitting goes through the message queue: the loop ends after the message has been delivered and
// QuitReceived has set finished_. Without a main window nothing is posted.
void ZVXApplication::PostQuit(uint32_t code) {
    if (mainFrame_) plat::post_message(mainFrame_, fe::kWmQuit, code, 0);
}

// The returned code is the one QuitReceived stored. When a cancel signal ends the loop without a
// quit message, exitCode_ keeps the value it had.
int32_t ZVXApplication::Run() {
    InitMainWindow();
    int32_t idleCount = 0;
    // A cancel signal between runs ends the session; during a run the
    // dispatcher stops the run first.
    host_.MessageLoop([this] { return finished_ || (!testing_ && fe::CancelSignal() != 0); },
                      [this, &idleCount] { return IdleAction(idleCount++); },
                      [this] {
                          // Nothing is queued and no operator will act: an
                          // interactive session without a window ends here.
                          if (!testing_ && !finished_) PostQuit(kNormalQuitCode);
                      });
    return exitCode_;
}

void ZVXApplication::InitMainWindow() {
    const FrontEndSettings& s = session_.settings;
    // The client window comes first because the host needs it to build the main window around it.
    mdiClient_ = parts_->ClientWindow();
    if (mainFrame_ && ownFrame_) plat::destroy_window(mainFrame_);
    mainFrame_ = host_.CreateMainWindow(sink_, title_, s.options.remoteMode, mdiClient_);
    // A host that returns 0 has no window of its own. A plain one is then created here, so that
    // posted commands and quits still have a target and reach Command and QuitReceived.
    ownFrame_ = mainFrame_ == 0;
    if (ownFrame_)
        mainFrame_ = plat::create_window([this](const plat::WindowMessage& m) -> int32_t {
            if (m.message == fe::kWmCommand) return Command(m.wparam) ? 1 : 0;
            if (m.message == fe::kWmQuit) QuitReceived(static_cast<int32_t>(m.wparam));
            return 0;
        });
    host_.ShowMainWindow(!s.options.remoteMode);
    if (errors_) errors_->SetWindow(mdiClient_);
    RefreshCategoryButtons();

    // A configuration file of an earlier session is not this one's, unless
    // the user keeps it. The path is never cut: a cut one names another file.
    char keep[81] = {};
    // A missing or empty setting counts as not given and removes the file, as does exactly "No".
    // Any other text, even "no", keeps it.
    const bool keepGiven = GetSavedZVXItemEx("Diagnostics", "KeepConfig", keep, 80) && keep[0];
    if (!keepGiven || std::strcmp(keep, "No") == 0) {
        // The error_code form does not throw, so a file that is absent or cannot be removed does
        // not stop the start.
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(plat::windows_directory()) / "ACT_CFG.INI", ec);
    }

    // Parts and host are told that identification is over even when it failed. The quit posted in
    // that case takes effect once Run has entered the message loop.
    const bool identified = IdentifyModules();
    parts_->ModulesIdentified();
    host_.ModulesIdentified();
    if (!identified) PostQuit(kNormalQuitCode);
}

// Fills a set of callbacks and passes them to the free function of the same name; the leading ::
// is needed there because the member would hide it.
bool ZVXApplication::IdentifyModules() {
    const FrontEndSettings& s = session_.settings;
    ModuleIdentifyHost id;
    id.silent = s.options.silent;
    id.progress = [this](int32_t percent, int32_t) { host_.SplashProgress(percent); };
    id.statusText = [this](const char* text) { host_.SplashText(text ? text : ""); };
    const bool japanese = s.languageIndex == 11;
    id.beforeRequests = [japanese] { fe::IdentifySystem(japanese); };
    profileActive_ = TestProfileLoaded();
    id.profileActive = profileActive_;
    id.profileFlag = profileActive_ ? 1 : 0;
    id.versionInventory = [] {
        std::vector<std::string> files;
        // The first row with an empty file name ends the table, and rows that are not usable are
        // left out of the version block.
        const DLTableEntry* t = ModuleTable();
        for (int32_t r = 0; r < kDLTableRows && t[r].fileName[0]; ++r)
            if (t[r].usable) files.emplace_back(t[r].fileName);
        fe::AddVersionBlock(files);
    };
    // In report-only mode the callback stays unset, so identification has no category buttons to
    // rebuild.
    if (!s.options.reportOnly) id.rebuildCategories = [this] { RefreshCategoryButtons(); };
    // The pause holds the notice for 10 seconds and blocks identification meanwhile. A null list
    // is shown as an empty one.
    id.unreleasedNotice = [this](const char* list) {
        host_.StatusLine(std::string("The following DL's are unreleased versions: ") + (list ? list : ""));
        plat::sleep_ms(kUnreleasedNoticeMs);
    };
    // The splash window must exist before the call because its handle travels in id.
    // EndIdentification follows on failure as well.
    id.splashWindow = host_.BeginIdentification(s.options.silent);
    const bool identified = ::IdentifyModules(hooks_, id);
    host_.EndIdentification();
    return identified;
}

// Does its work on the first call and returns false from every path. Waiting for the idle pass
// means the message loop is already running when the automatic start is posted.
bool ZVXApplication::IdleAction(int32_t) {
    if (!firstIdle_) return false;
    firstIdle_ = false;
    if (errors_) errors_->SetWindow(mdiClient_);
    const FrontEndSettings& s = session_.settings;
    // firstIdle_ is already cleared, so a session cancelled this early is not started
    // automatically later on.
    if (fe::CancelSignal()) return false;
    if (TestProfileLoaded()) {
        fe::NoteRunRequested();
        autoRun_ = true;
        parts_->DisableTestControls();
        TransDLLTestProfileLoader* loader = ActiveProfileLoader();
        session_.settings.programTitle = fe::AddProfileItems(
            [loader](const char* name, char* text, uint32_t size) -> int32_t {
                // GetDXMParameter is given no size, so it writes into a full profile buffer. The
                // text is then cut to the size the caller of this function allows.
                char buffer[kProfileTextSize] = {};
                const int32_t r = loader->GetDXMParameter(name, nullptr, buffer);
                buffer[sizeof buffer - 1] = '\0';
                dlerr::copy_text(text, size, buffer);
                return r;
            },
            fe::Text(static_cast<uint32_t>(s.titleStringId)), s.buildDateText);
        host_.StatusLine(session_.settings.programTitle);
        // Posted rather than called, so this idle pass returns before the run begins in Command.
        plat::post_message(mainFrame_, fe::kWmCommand, fe::CM_BEGIN_TESTING, 0);
    } else if (s.options.remoteMode || s.options.audit.startOnLoad) {
        fe::NoteRunRequested();
        autoRun_ = true;
        parts_->DisableTestControls();
        plat::post_message(mainFrame_, fe::kWmCommand, fe::CM_BEGIN_TESTING, 0);
    }
    return false;
}

// Closing is refused while tests run. Help is told to quit if the last attempt to open it
// succeeded.
bool ZVXApplication::CanClose() {
    if (testing_) {
        plat::message_box(mainFrame_, fe::Text(kIdsAbortFirst).c_str(), fe::Text(kIdsError).c_str(), plat::kMbOk);
        return false;
    }
    if (helpOpened_) host_.OpenHelp(session_.settings.helpFileName, fe::kHelpQuit);
    return true;
}

void ZVXApplication::CmExit() {
    if (testing_) {
        plat::message_box(mainFrame_, fe::Text(kIdsAbortFirst).c_str(), fe::Text(kIdsError).c_str(),
                          plat::kMbOk | plat::kMbIconError);
        return;
    }
    PostQuit(kNormalQuitCode);
}

// Returns true when the id was dealt with and false to leave it to the caller. Categories are
// looked up in the button table first; the two range checks after the switch rely on consecutive
// ids.
bool ZVXApplication::Command(uint32_t id) {
    using namespace fe;
    if (const int32_t row = category_row_of(id); row >= 0) {
        ShowCategory(row, false);
        return true;
    }
    switch (id) {
    case CM_SAVE_REPORT: CmSaveReport(); return true;
    case CM_PRINT:
    case CM_PRINTER_SETUP: return true;  // the window layer prints
    case CM_EXIT: CmExit(); return true;
    case CM_KEY_NEXT_CATEGORY:
    case CM_NEXT_CATEGORY: CmNextCategory(); return true;
    case CM_KEY_PREVIOUS_CATEGORY:
    case CM_PREVIOUS_CATEGORY: CmPreviousCategory(); return true;
    case CM_LESS_INFO: CmLessInfo(); return true;
    case CM_MORE_INFO: CmMoreInfo(); return true;
    case CM_HELP_CONTENTS: CmHelp(kHelpContents); return true;
    case CM_HELP_ON_HELP: CmHelp(kHelpHelpOnHelp); return true;
    case CM_ABOUT: host_.ShowAbout(); return true;
    case CM_REFRESH_CATEGORY: ShowCategory(currentCategory_, false); return true;
    case CM_BEGIN_TESTING: CmBeginTesting(); return true;
    case CM_PROFILE_TESTING: CmProfileTesting(); return true;
    case CM_IGNORED: return true;
    default: break;
    }
    if (id >= CM_TAB_OVERVIEW && id <= CM_TAB_ERROR) {
        CmSelectTab(id);
        return true;
    }
    if (id >= CM_SIMULATE_FAULT_FIRST && id <= CM_SIMULATE_FAULT_LAST) {
        CmSimulateFault(id);
        return true;
    }
    return false;
}

// The two modes differ in how failure counts: a report-only session exists to write the file, so
// failure goes to CouldNotRun, while otherwise a status line is enough.
void ZVXApplication::CmSaveReport() {
    const FrontEndSettings& s = session_.settings;
    ZVXReportSettings report;
    report.reportOnly = s.options.reportOnly;
    report.infoLevel = infoLevel_;
    report.currentCategory = currentCategory_;
    report.programTitle = s.programTitle;
    report.reportDirectory = s.options.reportDirectory;
    report.reportFileName = s.options.reportFileName;
    ZVXPrintout printout(report);
    if (!s.options.reportOnly) {
        // Without a window there is no file dialog to ask.
        if (!SaveReport(report, {}, {})) host_.StatusLine("The report was not saved");
        return;
    }
    const std::string path = printout.ReportOnlyPath();
    // A drive folder of a fresh run folder does not exist yet.
    std::error_code ec;
    // An error in creating the folder is not acted on here; the result of SaveReport decides what
    // is reported.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (SaveReport(report, {}, {})) host_.StatusLine("Report written to " + path);
    else fe::CouldNotRun("The report could not be written to " + path);
}

// Without a profile the type and mode already set in the parts remain untouched.
void ZVXApplication::ApplyStationTestSettings() {
    if (!TestProfileLoaded()) return;
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    char type[kProfileTextSize] = {};
    loader->GetStationParameterString("TestType", type);
    // Keeps at most 80 characters. The comparison ignores case, so "LONG" gives type 1, and any
    // other text, or none, gives type 0.
    type[80] = '\0';
    parts_->SetTestType(strcasecmp(type, "Long") == 0 ? 1 : 0);
    uint8_t interact = 0;
    loader->GetStationParameterBool("Interact", &interact);
    parts_->SetTestMode(interact ? 1 : 0);
}

void ZVXApplication::StartTesting(bool /*profile*/) {
    // The one decision whether a test's window or prompt can be answered:
    // nobody answers a run without a window, a remote list or an unattended
    // run that exits when done.
    const CommandLineOptions& o = session_.settings.options;
    plat::set_operator_present(plat::surfaces_shown() && !o.remoteMode && !o.audit.exitWhenDone);
    RewindToMarkInLogFileEx();
    MarkLogFileEx();
    ApplyStationTestSettings();
    // The flag spans just LaunchTests, which returns when the run is over. Commands arriving
    // meanwhile find it set, and CmBeginTesting, CmExit and CanClose turn them away.
    testing_ = true;
    parts_->LaunchTests(mdiClient_);
    testing_ = false;
}

void ZVXApplication::CmBeginTesting() {
    const FrontEndSettings& s = session_.settings;
    if (testing_) return;
    // Selecting has to come before marking, since the marked count decides whether there is
    // anything to run.
    if (s.options.audit.selectAll) parts_->SelectAllTests();
    const int32_t marked = parts_->MarkSelectedTests();
    // A remote run takes its list from the remote test file, not the marks.
    if (marked == 0 && !TestProfileLoaded() && !s.options.remoteMode) {
        plat::message_box(mainFrame_, fe::Text(kIdsNothingMarked).c_str(), fe::Text(kIdsError).c_str(),
                          plat::kMbOk | plat::kMbIconError);
        return;
    }
    // The controls stay off and the cancel button on for the length of StartTesting; the reverse
    // pair below restores them whatever the result was.
    parts_->DisableTestControls();
    parts_->EnableCancelButton();
    host_.SelectPage(fe::CM_TAB_STATUS);
    StartTesting(false);
    parts_->EnableTestControls();
    parts_->DisableCancelButton();

    // A page the command line asked for and that could not be written
    // leaves the run without its record: the program could not do its job.
    if (!s.options.logSaveFile.empty() && !parts_->SaveLogPage(s.options.auditPath + s.options.logSaveFile))
        fe::CouldNotRun("The Log page could not be saved to " + plat::map_path(s.options.auditPath + s.options.logSaveFile));
    if (!s.options.errorSaveFile.empty() && !parts_->SaveErrorPage(s.options.auditPath + s.options.errorSaveFile))
        fe::CouldNotRun("The Error page could not be saved to " +
                        plat::map_path(s.options.auditPath + s.options.errorSaveFile));
    // The Log and Error pages have been written by now, so a cancelled run leaves them too.
    if (fe::CancelSignal()) {
        CmExit();
        return;
    }

    // Without a profile loader exitOnPass stays 0 and the session remains open after result 1.
    if (parts_->RunResult() == 1) {
        uint8_t exitOnPass = 0;
        if (TransDLLTestProfileLoader* loader = ActiveProfileLoader())
            loader->GetStationParameterBool("ExitOnPass", &exitOnPass);
        if (exitOnPass) CmExit();
    }
    // May post a second quit after ExitOnPass; QuitReceived ignores it.
    if (s.options.remoteMode || s.options.audit.exitWhenDone) CmExit();
}

// The debug window gets the active profile loader before it runs. Any answer from it other than 1
// drops the run.
void ZVXApplication::CmProfileTesting() {
    VDebugWindow* debug = GetDebugWindow();
    if (!debug || testing_) return;
    debug->TakeProfileLoader(ActiveProfileLoader());
    if (debug->Run() != 1) return;
    profileRun_ = true;
    host_.SelectPage(fe::CM_TAB_STATUS);
    StartTesting(true);
}

void ZVXApplication::CmSelectTab(uint32_t command) {
    host_.SelectPage(command);
    // The flag must be cleared with the window, or ShowCategory would take the current row as
    // still on show and not reopen it.
    if (categoryWindowShown_) {
        host_.CloseCategoryWindow();
        categoryWindowShown_ = false;
    }
}

void ZVXApplication::CmHelp(uint32_t helpCommand) {
    char dir[257] = {};
    GetSavedZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir, 256);
    helpOpened_ = host_.OpenHelp(std::string(dir) + "\\" + session_.settings.helpFileName, helpCommand);
}

// The last command of the range logs the page fault text, the ones before it the general
// protection text. The third number of the record is 20 plus the distance from 9300, so 9301 gives
// 21.
void ZVXApplication::CmSimulateFault(uint32_t command) {
    const uint32_t text = command < fe::CM_SIMULATE_FAULT_LAST ? kIdsGeneralProtection : kIdsInvalidPageFault;
    LogMessageEx(fe::Text(text).c_str(), kProgram, -1);
    auto record = std::make_unique<ZVXErrorClass>(14, 3, static_cast<uint16_t>(20 + (command - 9300)));
    parts_->ReportError(std::move(record));
}

fe::ZVXRunParts::~ZVXRunParts() { DestroyClientWindow(); }

// Clearing the handle makes a second call do nothing, so the destructor may follow an explicit
// call.
void fe::ZVXRunParts::DestroyClientWindow() {
    if (client_) plat::destroy_window(client_);
    client_ = 0;
}

// Created on the first request and kept, so repeated calls share one window. If creation gave 0,
// the next call tries again.
plat::Window fe::ZVXRunParts::ClientWindow() {
    if (!client_) client_ = CreateClientWindow();
    return client_;
}

plat::Window fe::ZVXRunParts::CreateClientWindow() {
    return plat::create_window([](const plat::WindowMessage&) { return 0; });
}

// The record is owned here and ends with the call; this version just logs its description, and
// null is ignored.
void fe::ZVXRunParts::ReportError(std::unique_ptr<ZVXErrorClass> record) {
    if (record) LogMessageEx(record->GetDescription(), kProgram, -1);
}

// --- categories ----------------------------------------------------------------

bool ZVXApplication::CategoryHasData(int32_t row) const {
    // A negative row stands for the current category. The answer depends on infoLevel_, so it can
    // change when the level does.
    const int32_t r = row < 0 ? currentCategory_ : row;
    return GetDataBufferEx(r, infoLevel_) != nullptr;
}

void ZVXApplication::NextCategory() {
    // One round at most: with no data anywhere the row comes back to itself.
    for (int32_t i = 0; i <= fe::kLastCategoryRow; ++i) {
        currentCategory_ = currentCategory_ >= fe::kLastCategoryRow ? 0 : currentCategory_ + 1;
        if (CategoryHasData()) return;
    }
}

void ZVXApplication::PreviousCategory() {
    for (int32_t i = 0; i <= fe::kLastCategoryRow; ++i) {
        // Mirrors NextCategory: stepping back from row 0 wraps to the last row.
        currentCategory_ = currentCategory_ <= 0 ? fe::kLastCategoryRow : currentCategory_ - 1;
        if (CategoryHasData()) return;
    }
}

// Any nonzero level becomes 1. The level is stored before the data check, which reads it; a
// current row that is empty at the new level gives way to the next one with data, and the buttons
// are rebuilt because the set of filled rows may differ.
void ZVXApplication::SetInfoLevel(int32_t level) {
    infoLevel_ = level ? 1 : 0;
    if (!CategoryHasData()) NextCategory();
    RefreshCategoryButtons();
}

void ZVXApplication::CmLessInfo() {
    if (infoLevel_ == 0) return;
    SetInfoLevel(0);
    if (!categoryWindowShown_) return;
    // SetInfoLevel has already looked for a filled row, so this is true when no category has data
    // at the lower level.
    if (!CategoryHasData()) {
        ClearCategoryButton(-1);
        NextCategory();
    }
    ShowCategory(currentCategory_, true);
}

void ZVXApplication::CmMoreInfo() {
    if (infoLevel_ == 1) return;
    SetInfoLevel(1);
    if (categoryWindowShown_) ShowCategory(currentCategory_, true);
}

// The busy check comes before the step; otherwise currentCategory_ would move while ShowCategory
// refused to draw. The display is forced because the step has already stored the new row, which
// ShowCategory would take for the one on show.
void ZVXApplication::CmNextCategory() {
    if (categoryBusy_) return;
    NextCategory();
    ShowCategory(currentCategory_, true);
}

void ZVXApplication::CmPreviousCategory() {
    if (categoryBusy_) return;
    PreviousCategory();
    ShowCategory(currentCategory_, true);
}

// categoryBusy_ keeps a call that arrives through the host during drawing from starting a second
// one. Rows out of range are ignored, and a category without data shows empty text.
void ZVXApplication::ShowCategory(int32_t row, bool force) {
    if (categoryBusy_ || row < 0 || row > fe::kLastCategoryRow) return;
    if (row == currentCategory_ && categoryWindowShown_ && !force) return;
    categoryBusy_ = true;
    categoryWindowShown_ = true;
    PressCategoryButton(row);
    const char* text = GetDataBufferEx(row, infoLevel_);
    host_.ShowCategoryWindow(GetCategoryCaption(row), text ? text : "");
    currentCategory_ = row;
    categoryBusy_ = false;
}

void ZVXApplication::PressCategoryButton(int32_t row) { host_.PressCategoryButton(row); }

void ZVXApplication::ClearCategoryButton(int32_t) { host_.PressCategoryButton(-1); }

// Builds the list of visible rows, with -1 for a gap. Gaps are tested first because the later
// branches would add their row as a button. Categories need data at the current level, the profile
// button needs the FactoryPrompts setting, read afresh here, and the remaining buttons are always
// shown.
void ZVXApplication::RefreshCategoryButtons() {
    visibleButtons_.clear();
    const bool profileButton = factory_prompts_yes();
    for (int32_t r = 0; r < fe::kCategoryButtonRows; ++r) {
        const fe::CategoryButton& b = fe::kCategoryButtons[r];
        if (b.bitmap == -1) visibleButtons_.push_back(-1);
        else if (r < fe::kCategoryRows) {
            if (CategoryHasData(r)) visibleButtons_.push_back(r);
        } else if (r == fe::kProfileButtonRow) {
            if (profileButton) visibleButtons_.push_back(r);
        } else {
            visibleButtons_.push_back(r);
        }
    }
    host_.SetCategoryButtons(visibleButtons_);
}

std::string ZVXApplication::GetCategoryCaption(int32_t row) const {
    return ReportCategoryCaption(row < 0 ? currentCategory_ : row);
}

void ZVXApplication::ShowBomFile() { host_.ShowTextFile(plat::map_path("C:\\SYSTEM.SAV\\INFO.BOM")); }
