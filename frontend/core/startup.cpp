/*
 * Takes the front end from its command line through a report or a test run to an orderly end.
 * OwlMain first passes a series of gates: help, the service, a single instance, the command line
 * and the settings. InitializeFrontEnd then starts the libraries and fills in language, title and
 * version, after which modules are loaded and the application runs. The FrontEndSession local to
 * OwlMain is the shared state; it lends out plain pointers to objects OwlMain owns. Apart from the
 * early help answer, exits lead to the finish label, which withdraws those pointers before
 * destroying the objects.
 */
#include "startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "application.h"
#include "cfg_verify.h"
#include "data_collection.h"
#include "error_event_list.h"
#include "error_page.h"
#include "module_table.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "platform/windows.h"
#include "outside_libs.h"
#include "process_hooks.h"
#include "report.h"
#include "run_host.h"
#include "run_parts.h"
#include "session_status.h"
#include "settings_check.h"
#include "system_id.h"
#include "td_fact.h"
#include "zvx_eng.h"
#include "fe_text.h"
#include "zvx_util.h"

namespace {

constexpr const char* kInstanceName = "Vastel Velmoria";
constexpr const char* kWindowClass = "VSL.Velmoria";
constexpr const char* kRegistryKey = "Software\\Vastel\\ZVX";
constexpr uint32_t kIdsAnotherSession = 20353;

const char* util_init_error(int32_t result) {
    static const char* const texts[] = {"MAJOR_VERSION_ERROR",          "MINOR_VERSION_ERROR",
                                        "UNSUPPORTED_OPERATING_SYSTEM", "ERROR_LOADING_VSLDIAG_VXD",
                                        "ERROR_LOADING_VSLDIAG_SYS",    "ERROR_LOADING_ZVX_TH32_DLL",
                                        "ERROR_MISSING_FN_ZVX_TH32_DLL"};
    // Results count from 1, the table from 0: 1 gives the first text and 7 the last. Any other
    // result gives null, and the caller then shows its message without a detail.
    return result >= 1 && result <= 7 ? texts[result - 1] : nullptr;
}

// The file that says the front end is no longer running, written even after
// a refused start.
void mark_not_running() {
    // The array has one byte more than the size passed and starts zeroed, so the text stays
    // terminated. Without a saved folder the file is addressed by its bare name.
    char dir[257] = {};
    GetSavedZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir, 256);
    std::string file = dir[0] ? std::string(dir) + "\\DIAGCPL.INI" : std::string("DIAGCPL.INI");
    WriteIniString("Settings", "ZVXStart", "0", file.c_str());
    WriteIniString("Settings", "ZVXStartTickCount", "0", file.c_str());
}

// The program file's date and time, local; false when it cannot be had.
bool program_file_time(std::tm* out) {
    const std::string path = plat::module_path(plat::module_find("VSLDIAG.EXE"));
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::time_t t = st.st_mtime;
    return localtime_r(&t, out) != nullptr;
}

struct HelpFile {
    uint16_t primary;
    const char* file;
};
// The position in this table matters: SetupLanguageAndHelp returns it plus one, so 7 in the second
// entry gives 2, while 0 is left for the default file. An entry inserted in the middle renumbers
// the ones after it.
constexpr HelpFile kHelpFiles[] = {
    {12, "vsldgfr.hlp"}, {7, "vsldggr.hlp"},  {16, "vsldgit.hlp"}, {10, "vsldgsp.hlp"},
    {6, "vsldgdk.hlp"},  {19, "vsldgnl.hlp"}, {11, "vsldgfi.hlp"}, {20, "vsldgno.hlp"},
    {22, "vsldgpt.hlp"}, {29, "vsldgse.hlp"}, {17, "vsldgjp.hlp"},
};

// A folder the run must write its files in; "" when it can, else why not.
std::string unwritable(const std::string& folder, const char* what) {
    // A real file is created, since permission bits alone do not reveal a read-only file system.
    // mkstemp replaces the X's in place, so the string must be writable and afterwards holds the
    // name to delete.
    std::string probe = folder + "/.vsldiag-write-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return {};
    }
    return "the " + std::string(what) + " " + folder + " is not writable (" + std::strerror(errno) +
           "): the run's settings, status and error files could not be written";
}

// The user levels read from "VSLDIAG.INI"; "" when every word is one.
std::string user_level_problem() {
    char section[96] = {}, value[256] = {};
    if (!GetUserLevelErrorEx(section, sizeof section, value, sizeof value)) return {};
    return std::string("VSLDIAG.INI [") + section + "] UserLevel=" + value +
           ": not a list of user levels (EndUser, AdvancedUser, FactoryLine, FactoryDebug, Developer, "
           "Internal_Debug, Auditor, PreliminaryUser, NoUser)";
}

// What start-up cannot run with; "" when there is nothing. Found before the
// start clears the last session's status files, so a refused start keeps them.
std::string settings_problem(const CommandLineOptions& options) {
    const std::string machine = plat::machine_error();
    if (!machine.empty()) return machine;
    // Both folders are tried before any settings file is looked at, and the first that fails
    // supplies the reason.
    for (const auto& [folder, what] : {std::pair{plat::working_directory(), "working folder"},
                                       std::pair{plat::windows_directory(), "Windows directory ($windir)"}})
        if (std::string why = unwritable(folder, what); !why.empty()) return why;
    if (std::string files = fe::SettingsFileProblem(); !files.empty()) return files;
    // Read once; the start's own reading later finds them read.
    ExtractUserLevelsFromINIfileEx();
    if (std::string levels = user_level_problem(); !levels.empty()) return levels;
    if (std::string value = fe::SettingValueProblem(); !value.empty()) return value;
    if (!options.reportOnly)
        if (std::string modules = NoModuleFileReason(); !modules.empty()) return modules;
    return {};
}

}  // namespace

// Returns false and saves nothing when there is no loader, when either value cannot be had, or
// when both are zero. A single zero is fine: the other value then gives the whole time.
bool ApplyProfileRunInTime() {
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    if (!loader) return false;
    int32_t minutes = 0, hours = 0;
    if (!loader->GetDXMParameter("RunInMins", &minutes, nullptr)) return false;
    if (!loader->GetDXMParameter("RunInHrs", &hours, nullptr)) return false;
    if (!hours && !minutes) return false;
    char text[24];
    // Widened before the multiplication, since hours times 60 could overflow 32 bits. Two hours
    // and 30 minutes are saved as "150".
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(hours) * 60 + minutes);
    return SaveZVXItemEx("Vastel Manufacturing", "RunInTimeOut", text);
}

bool IsDiagnosticsServiceRunning() {
    const uint32_t state = GetServiceStatus("qxdiags");
    // States outside 2 to 7, such as 0 or 1, count as not running.
    return state >= 2 && state <= 7;
}

// Uses up one cycle per successful call: a stored "3" is written back as "2". A missing,
// unreadable, zero or negative count returns false, with both outputs 0 and nothing written.
bool ReadPowerCycleCounter(int32_t* offSeconds, int32_t* delaySeconds) {
    *offSeconds = *delaySeconds = 0;
    char text[21] = {};
    if (!GetSavedFactoryItem("Power Cycle", "NumberOfPowerCyclesLeft", text, sizeof text)) return false;
    char* end = nullptr;
    const long left = std::strtol(text, &end, 10);
    // end still equal to text means that no digits were converted, which a result of 0 alone would
    // not tell apart from a stored "0".
    if (end == text || left <= 0) return false;
    char next[24];
    std::snprintf(next, sizeof next, "%ld", left - 1);
    SaveFactoryItem("Power Cycle", "NumberOfPowerCyclesLeft", next);
    // A missing entry shows a box and leaves the 0 set at the top; it does not make the function
    // fail, and the count has already been lowered by then.
    const auto read = [](const char* key, int32_t* out, uint32_t captionId) {
        char value[21] = {};
        if (GetSavedFactoryItem("Power Cycle", key, value, sizeof value))
            *out = static_cast<int32_t>(std::strtol(value, nullptr, 10));
        else
            plat::message_box(0, "", fe::Text(captionId).c_str(), plat::kMbOk);
    };
    read("OffSeconds", offSeconds, 25016);
    read("DelaySeconds", delaySeconds, 25015);
    return true;
}

// A language already chosen in the options wins; otherwise the registry and then the system supply
// one. The choice is applied to the resources, saved for the user and used to pick the help file.
int32_t SetupLanguageAndHelp(FrontEndSettings& s) {
    if (s.options.languageId == 0) {
        char text[41] = {};
        const bool nt = IsWindowsVersion(3) || IsWindowsVersion(1) || IsWindowsVersion(16);
        if (nt)
            GetRegistryStringEx(plat::kHkeyUsers, ".Default\\Control Panel\\International", "Locale", text, 40);
        else
            GetRegistryStringEx(plat::kHkeyUsers, ".Default\\Control Panel\\desktop\\ResourceLocale", "", text, 40);
        // The registry text is hexadecimal: "0000040c" becomes 0x40c.
        s.options.languageId = static_cast<uint16_t>(std::strtoul(text, nullptr, 16));
        // No locale stored, or none readable: the system's, never 0, which
        // would be saved as the user's language.
        if (s.options.languageId == 0) s.options.languageId = plat::system_language();
    }
    SetResourceLanguage(s.options.languageId);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", s.options.languageId);
    ZVXWriteRegistryString(plat::kHkeyCurrentUser, kRegistryKey, "Language", hex);
    // The low ten bits are the primary language, without the regional variant: 0x40c gives 12, the
    // first entry of kHelpFiles, and so languageIndex 1.
    const uint16_t primary = s.options.languageId & 0x3FF;
    // These defaults stand when no entry matches; a primary language of 9, for instance, keeps
    // this file and index 0.
    s.helpFileName = "vsldgus.hlp";
    s.languageIndex = 0;
    for (size_t i = 0; i < std::size(kHelpFiles); ++i) {
        if (kHelpFiles[i].primary == primary) {
            s.helpFileName = kHelpFiles[i].file;
            s.languageIndex = static_cast<int32_t>(i) + 1;
        }
    }
    return s.languageIndex;
}

void FrontEndTerminateHandler() {
    plat::beep(2048, 1000);
    plat::message_box(0, "Exception in FE.", "Program Error", plat::kMbOk | plat::kMbIconWarning);
    // A terminate handler must not return to its caller, so the process ends here once the box is
    // answered.
    std::abort();
}

int ExitStatus(int32_t code) { return fe::SessionExitStatus(code); }

// The result reads the other way round from the name: true means that the caller must not go on,
// because the mutex exists or could not be created. False means that this process holds it, now or
// from an earlier call.
bool CreateInstanceMutex(FrontEndSettings& s, const char* name, bool global) {
    if (s.instanceMutex) return false;
    // The prefix makes the name visible across all login sessions, and is added only where
    // terminal services run.
    std::string full = (global && s.terminalServices) ? "Global\\" : "";
    full += name;
    full += " is running";
    plat::Handle h = plat::create_mutex(false, full.c_str());
    if (h == 0 || h == plat::kInvalidHandle) return true;
    // Creating a mutex whose name is taken still yields a valid handle and tells of it only
    // through the last error. That error must be read before another platform call can change it,
    // and the extra handle closed so that this process does not keep the name alive.
    if (plat::last_error() == plat::kErrAlreadyExists) {
        plat::close_handle(h);
        return true;
    }
    s.instanceMutex = h;
    return false;
}

void CloseInstanceMutex(FrontEndSettings& s) {
    if (s.instanceMutex) plat::close_handle(s.instanceMutex);
    // Zeroed so that a second call does nothing and CreateInstanceMutex can create a mutex again.
    s.instanceMutex = 0;
}

bool ProductSuiteContains(const char* suite) {
    plat::HKey key = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Control\\ProductOptions", &key) != 0)
        return false;
    uint32_t type = 0, size = 0;
    bool found = false;
    // The first query passes no buffer and only learns the size; the second fetches the data. The
    // type is checked after the second, because the loop below relies on a list of NUL-terminated
    // strings.
    if (plat::reg_query_value(key, "ProductSuite", &type, nullptr, &size) == 0 && size > 0) {
        std::vector<uint8_t> data(size + 2, 0);  // two spare NULs end the last string whatever was stored
        if (plat::reg_query_value(key, "ProductSuite", &type, data.data(), &size) == 0 && type == plat::kRegMultiSz) {
            const char* p = reinterpret_cast<const char*>(data.data());
            const char* end = p + size;
            // Each step passes one string and its NUL: in "AB", "CD" the pointer moves three bytes
            // each time. An empty string or the end of the data stops the walk. Whole strings are
            // compared, so a longer name that merely contains the suite does not match.
            while (p < end && *p) {
                const size_t n = strnlen(p, static_cast<size_t>(end - p));
                if (std::string_view(p, n) == suite) found = true;
                p += n + 1;
            }
        }
    }
    plat::reg_close_key(key);
    return found;
}

bool IsTerminalServices() {
    const plat::OsVersion v = plat::os_version();
    if (v.platform_id != 2) return false;
    if (v.major < 5) return ProductSuiteContains("Terminal Server");
    // From version 5 on the answer comes from the version-verification
    // calls, which this platform does not have: as when either is missing.
    return false;
}

bool CheckSingleInstance(FrontEndSettings& settings, const char* windowClass) {
    // Must be set before the mutex is created, since it decides whether the name gets its global
    // prefix.
    settings.terminalServices = IsTerminalServices();
    if (!CreateInstanceMutex(settings, kInstanceName, true)) return false;
    // Told on standard error only: a box would keep this start waiting for
    // an answer while the first instance runs.
    if (windowClass && plat::raise_window_of_class(windowClass)) {
        fe::CouldNotStart("another instance runs in this login session; its window was brought forward");
        return true;
    }
    // No window to bring forward (the first one runs without one).
    fe::CouldNotStart(fe::Text(kIdsAnotherSession));
    return true;
}

// A library that fails to initialise only turns the result false; the remaining steps still run,
// so language, title and version are set in either case.
bool InitializeFrontEnd(FrontEndSettings& s) {
    bool result = true;
    std::string cwd = plat::working_directory();
    if (cwd.size() > 256) cwd.resize(256);
    // Saved for mark_not_running, which reads this entry back at the end to find the folder of
    // DIAGCPL.INI.
    WriteIniString("Diagnostics", "CurrentWorkingDirectory", cwd.c_str(), "VSLDIAG.INI");
    WriteIniString(nullptr, nullptr, nullptr, nullptr);

    if (int32_t r = InitializeZvxUtilityDLL(2, 0); r != 0) {
        result = false;
        std::string text = "Error initializing ZVX_UTIL.DLL";
        if (const char* detail = util_init_error(r)) text += std::string("\n\n") + detail;
        plat::message_box(0, text.c_str(), "ERROR", plat::kMbOk | plat::kMbIconError);
    }
    LogMessageEx((s.programTitle + " Log File").c_str(), "VSLDIAG.EXE", -1);
    if (InitializeEngineDLL(2, 0) != 0) {
        result = false;
        plat::message_box(0, "Error initializing ZVX_ENG.DLL", "ERROR", plat::kMbOk);
    }
    s.languageIndex = SetupLanguageAndHelp(s);

    char version[32];
    // Gives "4.15 A", the text that goes into the title, the registry and the saved version items
    // below.
    std::snprintf(version, sizeof version, "%d.%02d %s", 4, 15, "A");
    s.versionText = version;
    const std::string title = fe::Text(static_cast<uint32_t>(s.titleStringId));
    s.programTitle = title + " " + s.versionText;
    std::tm file{};
    const bool haveFile = program_file_time(&file);
    // With factory prompts on, the program file's date takes the version's place in the title.
    // versionText itself is unchanged, so the version saved further down stays the same.
    if (haveFile && IsZVXItemSetToYes("Diagnostics", "FactoryPrompts")) {
        char stamp[64];
        // tm_mon counts from 0 and tm_year from 1900, so 2 and 124 are printed as 03 and 2024.
        std::snprintf(stamp, sizeof stamp, "(%02d/%02d/%04d %02d:%02d:%02d)", file.tm_mon + 1, file.tm_mday,
                      file.tm_year + 1900, file.tm_hour, file.tm_min, file.tm_sec);
        s.buildDateText = stamp;
        s.programTitle = title + " " + s.buildDateText;
    }

    // Has to come before the SaveRemoteItem calls below, which write to VN_REM.INI and would
    // otherwise lose their values. The error code keeps a failed removal from throwing, and
    // start-up goes on regardless.
    for (const char* stale : {"VN_REM.INI", "VN_RSTAT.INI", "VN_RERR.INI"}) {
        std::error_code ec;
        std::filesystem::remove(plat::map_path(stale), ec);
    }
    ExtractUserLevelsFromINIfileEx();
    fe::ReadSerialAndOrderNumber();

    ZVXWriteRegistryString(plat::kHkeyCurrentUser, kRegistryKey, "Version", s.versionText.c_str());
    SaveZVXItemEx("Diagnostics", "ZVXFrontEndVersion", s.versionText.c_str());
    SaveRemoteItem("Diagnostics", "ZVXFrontEndVersion", s.versionText.c_str(), "VN_REM.INI");
    // Without the file's time, the date and time items are left out instead of being written with
    // zeros.
    if (haveFile) {
        char date[64] = {}, time[64] = {};
        FormatShortDate(date, file.tm_mon + 1, file.tm_mday, file.tm_year + 1900);
        FormatTime(time, file.tm_hour, file.tm_min, file.tm_sec);
        SaveRemoteItem("Diagnostics", "ZVXFrontEndDate", date, "VN_REM.INI");
        SaveRemoteItem("Diagnostics", "ZVXFrontEndTime", time, "VN_REM.INI");
    }
    return result;
}

int32_t OwlMain(int32_t count, const char* const* arguments, RunHost& host) {
    FrontEndSession session;
    FrontEndSettings& s = session.settings;
    session.host = &host;
    int32_t code = 0;
    InstallRunHost(&host);
    host.AttachSession(&session);
    // Declared ahead of the first goto finish, because a goto may not jump forward over an
    // initialised variable in the same scope. Later locals sit in their own braces for the same
    // reason. An empty pointer also tells the finish code that the object was never made.
    std::unique_ptr<ZVXProcessDLL> hooks;
    std::unique_ptr<ZVXErrorEventList> errors;
    std::unique_ptr<ZVXApplication> application;
    std::unique_ptr<ZVXErrorTabItem> errorPage;
    char profileName[kProfileTextSize] = {};
    // With no handler installed, a failed new throws bad_alloc.
    std::set_new_handler(nullptr);
    std::set_terminate(FrontEndTerminateHandler);

    // Help needs no lock, no library and no module, and leaves nothing
    // behind: it is answered before start-up touches any of them.
    if (fe::HelpRequested(count, arguments, &s.options.extendedHelp)) {
        s.options.helpRequested = true;
        fe::ShowCommandLineHelp(s.options);
        // Returns directly instead of going to finish, where DIAGCPL.INI would be written.
        host.AttachSession(nullptr);
        InstallRunHost(nullptr);
        return code;
    }
    if (const std::string limits = plat::machine().user_limits(); !limits.empty()) fe::Warning(limits);
    if (IsDiagnosticsServiceRunning()) {
        // code stays 0 on a refusal; the note made by CouldNotRun is what SessionExitStatus later
        // turns into the exit status.
        fe::CouldNotRun(fe::Text(20372));
        goto finish;
    }
    // Comes before the power cycle counter is read, so that a start refused for a running instance
    // does not use up a cycle.
    if (CheckSingleInstance(s, kWindowClass)) goto finish;
    {
        int32_t off = 0, delay = 0;
        ReadPowerCycleCounter(&off, &delay);
    }
    LoadOutsideLibraries();
    if (TransDLLTestProfileLoader* loader = ActiveProfileLoader()) {
        // The loader may name the profile: the run label.
        loader->LoadDiagExecModule(profileName, 0);
        // Ensures a terminator inside the array whatever the loader stored, since the name is
        // later passed on as the run label.
        profileName[sizeof profileName - 1] = '\0';
    }
    ApplyProfileRunInTime();
    session.dataCollection.Load();

    hooks = std::make_unique<ZVXProcessDLL>();
    // hooks is already set here, so EndOfRevolution is called at finish even when this start is
    // refused.
    if (!hooks->StartOfRevolution()) goto finish;

    {
        const bool accepted = fe::ParseCommandLine(s.options, count, arguments, &s.titleStringId);
        // A signal that closed a box of the start (-p's) ends it cancelled,
        // whatever that box then answered.
        if (fe::CancelSignal()) goto finish;
        // Mistakes are reported ahead of a help request on the same command line. An unknown -q
        // alone gives "unknown option -q"; bad values follow on lines of their own, with no
        // leading line break when there is no unknown option.
        if (!s.options.unknownArguments.empty() || !s.options.badValues.empty()) {
            std::string text;
            if (!s.options.unknownArguments.empty()) text = "unknown option";
            for (const std::string& a : s.options.unknownArguments) text += " " + a;
            for (const std::string& b : s.options.badValues) text += (text.empty() ? "" : "\n") + b;
            fe::CouldNotRun(text + "\n\n" + fe::CommandLineHelpText());
            goto finish;
        }
        if (s.options.helpRequested) {
            fe::ShowCommandLineHelp(s.options);
            goto finish;
        }
        // The parser's own reason is preferred; the general text covers a refusal that came
        // without one.
        if (!s.options.refusal.empty() || !accepted) {
            fe::CouldNotRun(s.options.refusal.empty() ? "the command line was refused" : s.options.refusal);
            goto finish;
        }
        if (!s.options.mayContinue) {
            fe::CouldNotRun("-p: not confirmed, so nothing runs");
            goto finish;
        }
        if (const std::string problem = settings_problem(s.options); !problem.empty()) {
            fe::CouldNotRun(problem);
            goto finish;
        }
        fe::WarnOddSettingsLines(s.options.remoteMode);
        // LoadDLL=Yes asks for a profile run: a session in which none can
        // start (its library missing or refused) tested nothing.
        if (OutsideLibrariesWanted() && !s.options.reportOnly) fe::NoteRunRequested();
    }

    // A failure does not jump to finish: control goes on past the else branch, so the unload and
    // uninitialise calls after it run in that case too.
    if (!InitializeFrontEnd(s)) {
        fe::CouldNotRun("the utility or the engine library could not be initialised");
    } else {
        errors = std::make_unique<ZVXErrorEventList>();
        // The Error page's model shows the errors of earlier sessions too.
        errorPage = std::make_unique<ZVXErrorTabItem>(session);
        // The session and the data collection only borrow the page; finish clears both pointers
        // before the page is destroyed.
        session.errorPage = errorPage.get();
        session.dataCollection.SetErrorPage(errorPage.get());
        errorPage->Build();
        // The hooks and the module table receive the error list before any module is loaded, so
        // errors raised during loading have somewhere to go.
        hooks->SetVerrorListPtr(errors->RequestHandle());
        SetModuleErrorList(errors->RequestHandle());
        session.configurationVerification.SetErrorEventList(errors.get());
        // If either hook declines, no application is created, but UnloadModules below still runs,
        // including after a load that had already taken place.
        if (hooks->BeforeLoadingDLs()) {
            host.StatusLine("Loading test modules");
            s.modulesLoaded = LoadModules();
            if (hooks->AfterLoadingDLs()) {
                LogUserLevelExtractionStatusEx();
                // A report needs no module; a run does.
                const std::string noModule = s.options.reportOnly ? std::string() : NoModuleLoadedReason();
                // A failed load refuses a report-only session as well. noModule is empty there, so
                // the general text is used.
                if (!s.modulesLoaded) {
                    ReportModuleLoadFailures();
                    fe::CouldNotRun(noModule.empty() ? "a test module could not be loaded" : noModule);
                } else if (!noModule.empty()) {
                    fe::CouldNotRun(noModule);
                } else {
                    application = std::make_unique<ZVXApplication>(session, s.programTitle, host);
                    application->SetProcessHooks(hooks.get());
                    application->SetErrorList(errors.get());
                    session.application = application.get();
                    if (s.options.reportOnly) {
                        // A refused identification still ends as a report-only
                        // run does, without a report.
                        if (application->IdentifyModules()) {
                            BuildBuffersEx();
                            application->CmSaveReport();
                        }
                        code = kReportOnlyExitCode;
                    } else {
                        // The parts borrow the error list and the hooks, both of which live until
                        // finish. They must be set before Run.
                        application->SetRunParts(fe::MakeFrontEndRunParts(*application, errors.get(), hooks.get()));
                        application->SetRunLabel(profileName);
                        code = application->Run();
                        // The dispatcher and its window end before the modules do.
                        application->SetRunParts(nullptr);
                    }
                }
            }
        }
        UnloadModules();
        FreeGetMsgResourcesEx();
    }
    UnloadProfileProxyLibrary();
    DestroyLoaderObjects();
    // The reverse of InitializeFrontEnd, which starts the utility library first and the engine
    // second.
    UninitializeEngineDLL();
    UninitializeZvxUtilityDLL();
    // Cleared before the object is destroyed, so that nothing reaches a dead application through
    // the session.
    session.application = nullptr;
    application.reset();

// Reached from the early refusals as well as from a full run, so each step below has to cope with
// objects that were never created.
finish:
    if (hooks) {
        // Runs while the error list still exists, because the hooks were given its handle.
        hooks->EndOfRevolution();
        hooks.reset();
    }
    // The borrowed pointers are withdrawn first; only then are the page and the error list
    // destroyed.
    session.configurationVerification.SetErrorEventList(nullptr);
    session.dataCollection.SetErrorPage(nullptr);
    session.errorPage = nullptr;
    errorPage.reset();
    if (errors) errors->DestroyRecords();
    errors.reset();
    session.dataCollection.Unload();
    fe::FreeFactoryStatusLibrary();
    mark_not_running();
    // Released after the files are marked, so a new start that finds the name still taken is
    // turned away until this session's state has been written.
    CloseInstanceMutex(s);
    // The session is a local of this function, so the host must let go of it before the return.
    host.AttachSession(nullptr);
    InstallRunHost(nullptr);
    return code;
}
