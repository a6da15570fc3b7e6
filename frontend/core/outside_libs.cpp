/*
 * Loads the optional profiler and window libraries and gives the process one active profile
 * loader, one tree window and one debug window, all kept in State. LoadOutsideLibraries tries the
 * proxy library first and turns to the class library for a profile loader only when that leaves
 * none active; static null objects fill the places still empty. Version mismatches go to the error
 * list, and their indexes wait in a queue while no page takes the notice. At shutdown
 * DestroyLoaderObjects must run before UnloadClassLibraries, while the code behind the objects is
 * still loaded.
 */
#include "outside_libs.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "error_record.h"
#include "platform/debug.h"
#include "session_status.h"
#include "zvx_util.h"

namespace {

constexpr const char* kProxyFile = "ZVX_XPRO.DLL";
constexpr const char* kProxyName = "VN_DXPRO.DLL";  // the name its version messages use
constexpr const char* kProfileFile = "VN_TPROF.DLL";
constexpr const char* kTreeWindowFile = "VN_TRWIN.DLL";
constexpr const char* kDebugWindowFile = "VN_DBWIN.DLL";
// Resource string appended after the names of the functions that a class library lacks.
constexpr uint32_t kReinstallString = 20248;

// The proxy library's exports.
struct ProxyTable {
    // Each slot stays null until LoadProfileProxyLibrary binds it, and may stay null afterwards
    // when the export is absent, so test a slot before calling through it.
    int32_t (*Initialize)() = nullptr;
    int32_t (*Uninitialize)() = nullptr;
    int32_t (*GetMajorVersion)() = nullptr;
    int32_t (*GetMinorVersion)() = nullptr;
    int32_t (*SetProfileStatus)(uint32_t) = nullptr;
    int32_t (*LoadDiagExecModule)(char*) = nullptr;
    int32_t (*IsDiagExecModuleLoaded)() = nullptr;
    int32_t (*GetNextProfiledTest)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t (*CheckProfileMask)(uint32_t, uint32_t) = nullptr;
    uint8_t (*SetProfiledTestParameters)(uint32_t, uint32_t) = nullptr;
    int32_t (*GetDXMParameter)(const char*, int32_t*, char*) = nullptr;
    int32_t (*GetStationParameterULong)(const char*, uint32_t*) = nullptr;
    int32_t (*GetStationParameterBool)(const char*, uint8_t*) = nullptr;
    int32_t (*GetStationParameterString)(const char*, char*) = nullptr;
    void (*InitProfileMask)(uint32_t) = nullptr;
    void (*SetErrorEventList)(VErrorEventList*) = nullptr;
    int32_t (*GetTDF)() = nullptr;
};

// The active pointer can hold three kinds of object: the static proxy, the static null loader, or
// an object made by g_profile_loader. Just the last kind may be deleted, which is why the teardown
// code compares addresses first.
struct State {
    TransDLLTestProfileLoader* active = nullptr;
    TreeWindow* treeWindow = nullptr;
    VDebugWindow* debugWindow = nullptr;
    plat::Instance proxyModule = 0;
    ProxyTable proxy;
    // Borrowed, not owned. While it is null, version errors are dropped and queued notices stay
    // where they are.
    VErrorEventList* errors = nullptr;
    // Indexes into the error list, not pointers, of records whose notice has not been taken yet.
    std::vector<uint32_t> queued;
    // Overrides the program's own folder when not empty.
    std::string folder;
    std::function<void(const std::string&, const std::string&)> logCapture;
};

// Built on first use, so it also works when another static object's constructor calls in here.
State& state() {
    static State s;
    return s;
}

DxlmTestProfileLoaderProxy& proxy_loader() {
    static DxlmTestProfileLoaderProxy proxy;  // never destroyed before exit
    return proxy;
}

// Stand in when a library gives no object, so callers can use the pointers after loading without a
// null test.
TransDLLTestProfileLoaderProxy g_null_loader;
NullTreeWindow g_null_tree;
NullDebugWindow g_null_debug;

// The null objects are static: "destroying" one only forgets it.
template <typename T>
void destroy(T* object, T* null_object) {
    if (object && object != null_object) delete object;
}

TClassDllLoader<TreeWindow> g_tree_loader(kTreeWindowFile);
TClassDllLoader<VDebugWindow> g_debug_loader(kDebugWindowFile);
TClassDllLoader<TransDLLTestProfileLoader> g_profile_loader(kProfileFile);

// "/opt/diag/VSLDIAG.EXE" gives "/opt/diag". A path without a slash gives "", which library_path
// treats as no folder at all.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A path that stat cannot read answers false, so false does not prove that the file exists;
// library_path tests that separately.
bool writable_by_others(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) != 0;
}

// The absolute path of an outside library, "" when it is missing or a file
// or folder that other users can write (never loaded).
std::string library_path(const char* fileName) {
    const std::string folder = OutsideLibraryFolder();
    if (folder.empty()) return "";
    const std::string path = folder + "/" + plat::module_file_for(fileName);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "";
    // Kept in a variable because the message below has to say whether the file or its folder is
    // the cause. The folder counts too: whoever can write there can replace the file.
    const bool self = writable_by_others(path);
    if (self || writable_by_others(folder)) {
        const std::string why = std::string(fileName) + " " + path + ": not loaded, " +
                                (self ? "it is" : "its folder " + folder + " is") + " writable by other users";
        fe::Warning(why);
        if (state().logCapture) state().logCapture(why, fileName);
        return "";
    }
    return path;
}

plat::Instance load_library(const char* fileName) { return LoadOutsideLibrary(fileName); }

// Tells an absent file from one that was refused or failed to load, so the "is not in" warning is
// given just for the first case.
bool library_missing(const char* fileName) {
    const std::string folder = OutsideLibraryFolder();
    struct stat info {};
    return folder.empty() || ::stat((folder + "/" + plat::module_file_for(fileName)).c_str(), &info) != 0;
}

// A front-end error 99,99,99 with the texts, added and notified; a notice
// that finds no Error page yet is queued.
void report_version_error(const std::vector<std::string>& texts) {
    State& s = state();
    if (!s.errors) return;
    // The record belongs to this function until Add accepts it. A negative index means the list
    // did not take it, so it is deleted here; after a successful Add it must not be.
    VErrorClass* record = s.errors->NewError(99, 99, 99);
    if (!record) return;
    for (const std::string& text : texts) record->AddTextItem(text.c_str());
    const int32_t index = s.errors->Add(record);
    if (index < 0) {
        delete record;
        return;
    }
    // The record is already in the list at this point; the queue only remembers that its notice is
    // still due.
    if (!s.errors->Notify(static_cast<uint32_t>(index))) s.queued.push_back(static_cast<uint32_t>(index));
}

// Longer results are cut to kProfileTextSize - 1 characters, since snprintf keeps the last byte
// for the terminator.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[kProfileTextSize];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// The slot's own type decides the cast, so the signature written in ProxyTable must match the
// export exactly; nothing checks it at run time.
template <typename Fn>
void bind(plat::Instance module, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(plat::module_symbol(module, name));
}

}  // namespace

// --- helpers -----------------------------------------------------------------

plat::Instance LoadOutsideLibrary(const char* fileName) {
    if (!fileName) return 0;
    const std::string path = library_path(fileName);
    return path.empty() ? 0 : plat::module_load(path.c_str());
}

void ReportLibraryText(const char* text) {
    plat::message_box(0, text ? text : "", "Program Error", plat::kMbOk | plat::kMbIconError);
}

void LogOutsideLibraryLine(const std::string& text, const char* source) {
    LogMessageEx(text.c_str(), source, -1);
    if (state().logCapture) state().logCapture(text, source);
}

void SetOutsideLibraryLogCapture(std::function<void(const std::string&, const std::string&)> sink) {
    state().logCapture = std::move(sink);
}

// Only the word "Yes", in upper or lower case, turns the libraries on; a missing item or a value
// such as "1" leaves them off. The room limits how much of the value is read, and 0 or a size
// beyond the buffer means the whole buffer.
bool OutsideLibrariesWanted(uint32_t room) {
    char value[kProfileTextSize] = {};
    if (room == 0 || room > sizeof value) room = sizeof value;
    if (!GetSavedZVXItemEx("Test Profiler", "LoadDLL", value, room)) return false;
    value[sizeof value - 1] = '\0';
    return strcasecmp(value, "Yes") == 0;
}

// An explicitly set folder wins; otherwise the libraries are looked for beside the running
// program.
std::string OutsideLibraryFolder() {
    if (!state().folder.empty()) return state().folder;
    return folder_of(plat::module_path(plat::module_find("VSLDIAG.EXE")));
}

void SetOutsideLibraryFolder(const std::string& folder) { state().folder = folder; }

// Looks up the two entry points of a class library. Both results are cleared first, so a failed
// load leaves them null. When just one export is missing the module stays loaded and the other
// pointer stays set, so the caller has to test both pointers, not only the module.
void BindClassLibrary(const char* fileName, plat::Instance* module, void** create, void** get) {
    *create = *get = nullptr;
    *module = load_library(fileName);
    if (!*module) return;
    *create = plat::module_symbol(*module, "Create");
    *get = plat::module_symbol(*module, "Get");
    if (*create && *get) return;
    // Names just the missing exports: a library with Create but no Get logs one extra line, "Get".
    std::string text = format("The following function(s) could not be loaded from %s: ", fileName);
    if (!*create) text += "\nCreate";
    if (!*get) text += "\nGet";
    text += GetFEResourceString(kReinstallString);
    LogOutsideLibraryLine(text, fileName);
}

// --- the proxy loader --------------------------------------------------------

int32_t DxlmTestProfileLoaderProxy::LoadDiagExecModule(char* text, uint32_t) {
    // This and the wrappers below read their slot at each call, so after the proxy library is
    // unloaded they answer 0 or false instead of jumping into freed code. The size argument is not
    // passed on, because the export has no parameter for it.
    auto fn = state().proxy.LoadDiagExecModule;
    return fn ? fn(text) : 0;
}
int32_t DxlmTestProfileLoaderProxy::IsDiagExecModuleLoaded() {
    auto fn = state().proxy.IsDiagExecModuleLoaded;
    return fn ? fn() : 0;
}
int32_t DxlmTestProfileLoaderProxy::GetNextProfiledTest(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    auto fn = state().proxy.GetNextProfiledTest;
    return fn ? fn(a, b, c, d) : 0;
}
int32_t DxlmTestProfileLoaderProxy::SetProfileStatus(uint32_t status) {
    auto fn = state().proxy.SetProfileStatus;
    return fn ? fn(status) : 0;
}
int32_t DxlmTestProfileLoaderProxy::GetDXMParameter(const char* name, int32_t* number, char* text) {
    auto fn = state().proxy.GetDXMParameter;
    return fn ? fn(name, number, text) : 0;
}
bool DxlmTestProfileLoaderProxy::SetProfiledTestParameters(uint32_t a, uint32_t b) {
    auto fn = state().proxy.SetProfiledTestParameters;
    // The export answers with a byte, and any nonzero value counts as true.
    return fn ? fn(a, b) != 0 : false;
}
void DxlmTestProfileLoaderProxy::InitProfileMask(uint32_t mask) {
    if (auto fn = state().proxy.InitProfileMask) fn(mask);
}
int32_t DxlmTestProfileLoaderProxy::GetStationParameterBool(const char* name, uint8_t* answer) {
    auto fn = state().proxy.GetStationParameterBool;
    return fn ? fn(name, answer) : 0;
}
int32_t DxlmTestProfileLoaderProxy::GetStationParameterString(const char* name, char* text) {
    auto fn = state().proxy.GetStationParameterString;
    return fn ? fn(name, text) : 0;
}
void DxlmTestProfileLoaderProxy::SetErrorEventList(VErrorEventList* list) {
    if (auto fn = state().proxy.SetErrorEventList) fn(list);
}
int32_t DxlmTestProfileLoaderProxy::GetTDF() {
    auto fn = state().proxy.GetTDF;
    return fn ? fn() : 0;
}
int32_t DxlmTestProfileLoaderProxy::GetStationParameterULong(const char* name, uint32_t* answer) {
    auto fn = state().proxy.GetStationParameterULong;
    return fn ? fn(name, answer) : 0;
}

// --- process-wide objects ------------------------------------------------------

TransDLLTestProfileLoader* ActiveProfileLoader() { return state().active; }
// An active loader alone is not enough: the null loader is active too when no library was found,
// so the object itself is asked.
bool TestProfileLoaded() { return state().active && state().active->IsDiagExecModuleLoaded() != 0; }
void SetActiveProfileLoader(TransDLLTestProfileLoader* loader) { state().active = loader; }
TreeWindow* GetTreeWindow() { return state().treeWindow; }
void SetTreeWindow(TreeWindow* window) { state().treeWindow = window; }
VDebugWindow* GetDebugWindow() { return state().debugWindow; }
bool ProfileProxyLoaded() { return state().proxyModule != 0; }

void SetOutsideLibrariesErrorList(VErrorEventList* list) { state().errors = list; }

std::vector<uint32_t> QueuedOutsideLibraryErrors() { return state().queued; }

// Retries the notices that found no page. Those refused again stay queued in their old order, so
// this can be called as often as needed.
void NotifyQueuedOutsideLibraryErrors() {
    State& s = state();
    if (!s.errors) return;
    std::vector<uint32_t> still;
    for (uint32_t index : s.queued)
        if (!s.errors->Notify(index)) still.push_back(index);
    s.queued = std::move(still);
}

void LoadProfileProxyLibrary() {
    State& s = state();
    // A second call, or one with the libraries switched off, changes nothing.
    if (s.proxyModule || !OutsideLibrariesWanted()) return;
    s.proxyModule = load_library(kProxyFile);
    if (!s.proxyModule) return;

    ProxyTable& t = s.proxy;
    const plat::Instance m = s.proxyModule;
    bind(m, "Initialize", &t.Initialize);
    bind(m, "Uninitialize", &t.Uninitialize);
    bind(m, "GetMajorVersion", &t.GetMajorVersion);
    bind(m, "GetMinorVersion", &t.GetMinorVersion);
    bind(m, "SetProfileStatus", &t.SetProfileStatus);
    bind(m, "LoadDiagExecModule", &t.LoadDiagExecModule);
    bind(m, "IsDiagExecModuleLoaded", &t.IsDiagExecModuleLoaded);
    bind(m, "GetNextProfiledTest", &t.GetNextProfiledTest);
    bind(m, "CheckProfileMask", &t.CheckProfileMask);
    bind(m, "SetProfiledTestParameters", &t.SetProfiledTestParameters);
    bind(m, "GetDXMParameter", &t.GetDXMParameter);
    bind(m, "GetStationParameterULong", &t.GetStationParameterULong);
    bind(m, "GetStationParameterBool", &t.GetStationParameterBool);
    bind(m, "GetStationParameterString", &t.GetStationParameterString);
    bind(m, "InitProfileMask", &t.InitProfileMask);
    bind(m, "SetErrorEventList", &t.SetErrorEventList);
    bind(m, "GetTDF", &t.GetTDF);

    // Without an Initialize export the proxy never becomes active, and LoadOutsideLibraries then
    // goes on to the class library.
    if (t.Initialize) {
        t.Initialize();
        s.active = &proxy_loader();
    }
    // A version function that is not exported counts as 0.
    const int32_t major = t.GetMajorVersion ? t.GetMajorVersion() : 0;
    const int32_t minor = t.GetMinorVersion ? t.GetMinorVersion() : 0;
    // The major number must be equal, while the minor may be higher. If 2.1 were expected, 2.3
    // would pass, but 2.0 and 3.1 would be reported. A mismatch does not withdraw the loader made
    // active above; it just keeps the error list from being handed over.
    if (major != kProfileProxyMajor || minor < kProfileProxyMinor) {
        report_version_error({format("%s version mismatch.", kProxyName),
                              format("  VSLDIAG.EXE expects version %d.%d", kProfileProxyMajor, kProfileProxyMinor),
                              format("  %s reports version %d.%d", kProxyName, static_cast<int>(major),
                                     static_cast<int>(minor))});
    } else if (t.SetErrorEventList) {
        t.SetErrorEventList(s.errors);
    }
}

// The order matters: the proxy stops being active, Uninitialize runs while its code is still
// loaded, and the table is emptied before the module is freed so no slot points into it.
void UnloadProfileProxyLibrary() {
    State& s = state();
    if (!s.proxyModule) return;
    if (s.active == &proxy_loader()) s.active = nullptr;
    if (s.proxy.Uninitialize) s.proxy.Uninitialize();
    s.proxy = ProxyTable{};
    plat::module_free(s.proxyModule);
    s.proxyModule = 0;
}

void LoadDebugWindowLibrary() {
    State& s = state();
    if (s.debugWindow) return;
    // Ten bytes are enough for "Yes" and its terminator.
    if (OutsideLibrariesWanted(10)) s.debugWindow = g_debug_loader.Create();
    if (!s.debugWindow) s.debugWindow = &g_null_debug;
}

void LoadTestProfileLibraries() {
    State& s = state();
    if (!OutsideLibrariesWanted()) {
        LogOutsideLibraryLine(format("VSLDIAG.INI Flag indicates do not load profiler: %s", kProfileFile),
                              kProfileFile);
    } else {
        s.active = g_profile_loader.Create();
        // LoadDLL=Yes is a request for the profiler, so an absent file gets a visible warning
        // here.
        if (!s.active && library_missing(kProfileFile))
            fe::Warning(std::string("[Test Profiler] LoadDLL=Yes, but the test-profile library ") + kProfileFile +
                        " (" + plat::module_file_for(kProfileFile) + ") is not in " + OutsideLibraryFolder() +
                        ": no profile run");
        // Created even when the profile loader failed; an existing window, such as one given to
        // SetTreeWindow, is kept.
        if (!s.treeWindow) s.treeWindow = g_tree_loader.Create();
        if (s.active) {
            const char* version = s.active->Version();
            // Unlike the proxy's numbers, this version text must match exactly, and a null version
            // counts as a mismatch that is reported as empty text.
            if (!version || std::strcmp(version, kTestProfileVersion) != 0) {
                // The library's text is read no further than a buffer's room.
                char reported[kProfileTextSize] = {};
                if (version)
                    std::snprintf(reported, sizeof reported, "%.*s",
                                  static_cast<int>(strnlen(version, sizeof reported - 1)), version);
                report_version_error({format("%s version mismatch.", kProfileFile),
                                      format("  VSLDIAG.EXE expects version %s", kTestProfileVersion),
                                      format("  %s reports version %s", kProfileFile, reported)});
                // The mismatched object was made by Create and is owned here, so it is deleted;
                // the null loader takes its place below.
                delete s.active;
                s.active = nullptr;
            } else {
                s.active->SetErrorEventList(s.errors);
            }
        }
    }
    if (!s.active) s.active = &g_null_loader;
    if (!s.treeWindow) s.treeWindow = &g_null_tree;
}

void DestroyLoaderObjects() {
    State& s = state();
    // The proxy is a static object and must not be deleted. The null loader is static too, and
    // destroy() leaves it alone.
    if (s.active != &proxy_loader()) destroy<TransDLLTestProfileLoader>(s.active, &g_null_loader);
    destroy<TreeWindow>(s.treeWindow, &g_null_tree);
    destroy<VDebugWindow>(s.debugWindow, &g_null_debug);
    s.active = nullptr;
    s.treeWindow = nullptr;
    s.debugWindow = nullptr;
}

// Call this after DestroyLoaderObjects, since deleting an object may run a destructor that lives
// in its library.
void UnloadClassLibraries() {
    g_profile_loader.Unload();
    g_tree_loader.Unload();
    g_debug_loader.Unload();
}

void LoadOutsideLibraries() {
    LoadProfileProxyLibrary();
    LoadDebugWindowLibrary();
    if (!ActiveProfileLoader()) LoadTestProfileLibraries();
    // LoadTestProfileLibraries is skipped when the proxy is active, so the tree window may still
    // be null here.
    if (!state().treeWindow) state().treeWindow = &g_null_tree;
}
