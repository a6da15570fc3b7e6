// The module table and the calling side of DLEntryPoint.
#include "module_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/windows.h"
#include "process_hooks.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// One built-in module: its file name, the section its LoadDL setting is read from, and the string
// id shown while it is being identified.
struct BuiltInKind {
    const char* file;
    const char* section;
    int32_t splash;
};

// ResetModuleTable copies entry i into row i of the module table, so this order is also the order
// of loading and identifying.
constexpr BuiltInKind kBuiltIn[kDLBuiltInRows] = {
    {"MOD_INSP.DLL", "Inspect", 20294},
    {"MOD_SCSI.DLL", "SCSI", 20295},
    {"MOD_DISK.DLL", "Disk", 20296},
    {"MOD_PAR.DLL", "Parallel", 20297},
    {"MOD_SER.DLL", "Serial", 20298},
    {"MOD_AUDIO.DLL", "Audio", 20299},
    {"MOD_CPU.DLL", "CPU", 20300},
    {"MOD_INPUT.DLL", "Input", 20301},
    {"MOD_USB.DLL", "USB", 20302},
    {"MOD_MODEM.DLL", "Modem", 20303},
    {"MOD_NET.DLL", "Network", 20304},
    {"MOD_SUPER.DLL", "Super", 20305},
    {"MOD_VIDEO.DLL", "Video", 20306},
    {"MOD_MEM.DLL", "Memory", 20307},
    {"MOD_HLTH.DLL", "Health", 20308},
    {"MOD_FIREW.DLL", "Firewire", 20309},
    {"MOD_MISC.DLL", "Misc", 20310},
    {"MOD_PC.DLL", "Power Cycle", 20311},
    {"MOD_PROC.DLL", "Process", 20312},
    {"MOD_SPAWN.DLL", "Spawn", 20313},
    {"MOD_PRINT.DLL", "Printer", 20317},
    {"MOD_ARRAY.DLL", "Drive Array", 20333},
    {"MOD_TV.DLL", "TV Tuner", 20341},
    {"MOD_BATT.DLL", "Battery", 20351},
    {"MOD_SCTRL.DLL", "SCSI Controller", 20340},
    {"MOD_CTO.DLL", "Config To Order", 20342},
    {"MOD_COMDT.DLL", "Commercial Desktop", 20343},
    {"MOD_COMWK.DLL", "Commercial Workstation", 20357},
    {"MOD_FAN.DLL", "Fan", 20344},
    {"MOD_ASM.DLL", "Adv Server Management", 20345},
    {"MOD_I2CSV.DLL", "I2C Server", 20346},
    {"MOD_HOTPL.DLL", "Hot Plug", 20347},
    {"MOD_PS.DLL", "Power Supply", 20348},
    {"MOD_RACK.DLL", "Rack", 20349},
    {"MOD_RTB.DLL", "Remote Tavvel Board", 20350},
};

constexpr const char* kEntryName = "_DLEntryPoint";
constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr int32_t kLevelLoad = -1;
constexpr int32_t kLevelDetail = -2;

// Lives in low memory, since a row's address is sent to the module as a 32-bit value in the
// DL_CREATE request.
DLTableEntry* g_table = nullptr;
uint32_t g_errorList = 0;
std::string g_folderOverride;

char g_unreleased[kUnreleasedListMax + 1] = {};
bool g_anyUnreleased = false;
bool g_firstName = true;

template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

// A missing resource gives an empty text, so callers can pass the result on without a null check.
const char* fe(uint32_t id) {
    const char* s = GetFEResourceString(id);
    return s ? s : "";
}

void log(const std::string& text, const char* source, int32_t level) {
    LogMessageEx(text.c_str(), source, level);
}

std::string format1(const char* pattern, const char* arg) {
    std::string fmt = pattern;
    std::string out;
    // Only the first "%s" takes the argument; any other '%' is kept literally,
    // so a resource text can never make the formatting read beyond it.
    size_t at = fmt.find("%s");
    if (at == std::string::npos) return fmt;
    return fmt.substr(0, at) + (arg ? arg : "") + fmt.substr(at + 2);
}

// The pattern must hold exactly one conversion, and it must take an int, as the literals in
// LoadModule do.
std::string format_code(const char* pattern, uint32_t code) {
    char buf[160];
    std::snprintf(buf, sizeof buf, pattern, static_cast<int>(code));
    return buf;
}

bool equals_nocase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// Looks at the group and other write bits: mode 0775 gives true, 0755 gives false.
bool others_can_write(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// "/a/b.so" gives "/a", "/b.so" gives "/" and a plain "b.so" gives ".".
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The absolute file of a row: a name with a folder keeps it, a plain name
// lives in the module folder.
std::string g_rowPath[kDLTableRows];
// Set when LoadModule tried a row and failed, and cleared only by ResetModuleTable. A row that was
// switched off or declined stays false, which is how the reports below tell it from a failure.
bool g_loadFailed[kDLTableRows] = {};

std::string file_for_name(const char* name) {
    std::string n = name;
    if (!n.empty() && n[0] == '/') return n;
    return ModuleFolder() + "/" + plat::module_file_for(n);
}

// Extra modules have a stored path because they come from the working directory; looking up their
// plain name would lead to the module folder.
std::string file_for_row(int32_t row) {
    return g_rowPath[row].empty() ? file_for_name(ModuleTable()[row].fileName) : g_rowPath[row];
}

// The system's spelling of a module file found on disk ("mod_x.so" ->
// "MOD_X.DLL").
std::string system_name_of(const std::string& file) {
    std::string up = base_of(file);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up.size() > 3 && up.compare(up.size() - 3, 3, ".SO") == 0) up = up.substr(0, up.size() - 3) + ".DLL";
    return up;
}

// Any value other than "No", ignoring case, gives false, an empty one included, so a module is
// loaded unless its section switches it off.
bool read_no(const char* section, const char* key) {
    char value[5] = {};
    GetSavedZVXItemEx(section, key, value, sizeof value);
    return strcasecmp(value, "No") == 0;
}

std::string reply_text(const DLReply& reply) {
    const char* t = reply.message ? GetMsgEx(reply.message) : nullptr;
    return t ? t : "";
}

// Used rows lie together from row 0, and the first empty name ends them. LoadModules keeps this
// true by putting extra modules into the first free row.
int32_t count_used_rows() {
    int32_t n = 0;
    while (n < kDLTableRows && ModuleTable()[n].fileName[0]) ++n;
    return n;
}

}  // namespace

DLTableEntry* ModuleTable() {
    if (!g_table) {
        void* p = plat::low_alloc(sizeof(DLTableEntry) * kDLTableRows);
        if (!p) throw std::bad_alloc();
        // Must be set before ResetModuleTable runs, because that function calls back here for as
        // long as the pointer is null.
        g_table = static_cast<DLTableEntry*>(p);
        ResetModuleTable();
    }
    return g_table;
}

// Puts every row back to its initial state, module handles included, without freeing a library.
// Call UnloadModules first if modules are loaded, or their handles are lost.
void ResetModuleTable() {
    if (!g_table) {
        ModuleTable();  // allocates and comes back here
        return;
    }
    DLTableEntry* t = g_table;
    std::memset(static_cast<void*>(t), 0, sizeof(DLTableEntry) * kDLTableRows);
    // The last row is left all zero as the end mark. Rows after the built-in ones get a section,
    // splash text and entry name but no file name, so they count as free until LoadModules fills
    // them.
    for (int r = 0; r < kDLTableRows - 1; ++r) {
        DLTableEntry& e = t[r];
        if (r < kDLBuiltInRows) {
            copy_text(e.fileName, kBuiltIn[r].file);
            copy_text(e.section, kBuiltIn[r].section);
            e.splashTextId = kBuiltIn[r].splash;
        } else {
            copy_text(e.section, "3rd Party");
            e.splashTextId = 20314;
        }
        e.entryName = kEntryName;
    }
    for (auto& p : g_rowPath) p.clear();
    for (bool& f : g_loadFailed) f = false;
    g_unreleased[0] = '\0';
    g_anyUnreleased = false;
    g_firstName = true;
}

// The handle is kept here and SendModuleRequest copies it into each request.
void SetModuleErrorList(uint32_t handle) { g_errorList = handle; }

// A folder set with SetModuleFolder wins, then the program's own folder, then the working
// directory if the program's path is not known.
std::string ModuleFolder() {
    if (!g_folderOverride.empty()) return g_folderOverride;
    std::string program = plat::module_path(plat::module_find(kProgram));
    return program.empty() ? plat::working_directory() : folder_of(program);
}

void SetModuleFolder(const std::string& folder) { g_folderOverride = folder; }

// The result is true if the module was loaded and also if the user declined it, so test the row's
// usable flag to learn whether it can be called. A row out of range, the end row and a row without
// a file name give false without being marked as failed.
bool LoadModule(int32_t row, bool ask) {
    if (row < 0 || row >= kDLTableRows - 1) return false;
    DLTableEntry& e = ModuleTable()[row];
    if (!e.fileName[0]) return false;
    if (ask) {
        std::string text = format1(fe(20144), e.fileName);
        if (plat::message_box(0, text.c_str(), fe(20143), plat::kMbIconQuestion | plat::kMbYesNo) != plat::kIdYes)
            return true;
    }
    log("attempting to load", e.fileName, kLevelLoad);
    std::string file = file_for_row(row);
    plat::Instance inst = 0;
    // A missing or refused file sets the last error itself, so both cases run through the same
    // failure report as a failed module_load.
    if (!plat::file_exists(file)) {
        plat::set_last_error(plat::kErrModNotFound);
    } else if (others_can_write(file) || others_can_write(folder_of(file))) {
        // Loading a library runs its code with this program's rights, so a file that others could
        // change, or replace through its folder, is not loaded.
        log("refused: other users can write " + file, e.fileName, kLevelLoad);
        plat::set_last_error(plat::kErrAccessDenied);
    } else {
        inst = plat::module_load(file.c_str());
    }
    // Stored before the entry point is looked up, so that UnloadModules also frees a library that
    // lacks it.
    e.module = inst;
    if (inst) {
        log("successfully loaded", e.fileName, kLevelLoad);
        e.entry = reinterpret_cast<DLEntryPointFn>(plat::module_symbol(inst, e.entryName));
        if (!e.entry) {
            log(fe(25009), e.fileName, kLevelLoad);
            g_loadFailed[row] = true;
            return false;
        }
        e.usable = true;
        e.loaded = true;
        return true;
    }
    g_loadFailed[row] = true;
    // Fetched before the log calls below, so that nothing they do can replace the code.
    uint32_t code = plat::last_error();
    if (code == 31) {
        log(format_code("Error while loading DLL; possible entry point missing?  ErrorCode: %d", code), e.fileName,
            kLevelLoad);
    } else if (code == plat::kErrModNotFound || code == 1157) {
        log(format_code("The DLL could not be found.  ErrorCode: %d", code), e.fileName, kLevelLoad);
    } else {
        log(format_code("Unknown error while loading DLL; see system message that follows.  ErrorCode: %d", code),
            e.fileName, kLevelLoad);
    }
    std::string sys = plat::error_text(code);
    log(sys, e.fileName, kLevelLoad);
    // A module that could not be found is just logged; other errors are shown to the user as well.
    if (code != plat::kErrModNotFound && code != 1157)
        plat::message_box(0, sys.c_str(), e.fileName, plat::kMbOk);
    return false;
}

// Works in two stages: first the rows that already have a name, then the MOD_* files of the
// working directory, which are added in the free rows behind them. With PromptOnLoad=Yes in the
// Diagnostics section the user is asked before each one.
bool LoadModules() {
    bool result = true;
    bool ask = false;
    {
        char value[5] = {};
        GetSavedZVXItemEx("Diagnostics", "PromptOnLoad", value, sizeof value);
        ask = strcasecmp(value, "Yes") == 0;
    }
    // The list of unreleased modules starts afresh, so a second call does not add to the names of
    // the first.
    g_firstName = true;
    g_anyUnreleased = false;
    g_unreleased[0] = '\0';

    DLTableEntry* t = ModuleTable();
    int32_t row = 0;
    for (; row < kDLTableRows - 1 && t[row].fileName[0]; ++row) {
        plat::pump_messages();
        // A row switched off keeps its name but is neither usable nor marked as failed.
        if (read_no(t[row].section, "LoadDL")) {
            log(fe(25013), t[row].fileName, kLevelLoad);
            continue;
        }
        result |= LoadModule(row, ask);
        if (t[row].usable && IsUnreleasedModule(t[row].fileName)) AddUnreleasedModule(t[row].fileName);
    }

    if (read_no("3rd Party", "LoadDL")) {
        log(fe(25014), kProgram, kLevelLoad);
        return result;
    }
    const std::string folder = plat::working_directory();
    // The folder is checked before the search, so if others can write to it no extra module is
    // even considered.
    if (others_can_write(folder)) {
        log("extra modules refused: other users can write " + folder, kProgram, kLevelLoad);
        return result;
    }
    std::vector<std::string> found = plat::find_files(folder + "/" + plat::module_file_for("MOD_*.DLL"));
    for (const std::string& file : found) {
        std::string name = system_name_of(file);
        bool known = false;
        // File names are compared in the system's spelling, so "mod_cpu.so" meets the row
        // "MOD_CPU.DLL" and is skipped. Rows switched off count as known too, so a copy in the
        // working directory does not bring such a module back.
        for (int32_t r = 0; r < row && !known; ++r) known = equals_nocase(t[r].fileName, name.c_str());
        if (known) continue;
        // The last row must stay empty, because loops over the table stop at the first row without
        // a name.
        if (row >= kDLTableRows - 1) {
            log("not loaded: no free row in the module table", name.c_str(), kLevelLoad);
            continue;
        }
        copy_text(t[row].fileName, name.c_str());
        g_rowPath[row] = file;  // loaded by its absolute path
        result |= LoadModule(row, ask);
        if (t[row].usable) log("extra module loaded from " + file, name.c_str(), kLevelLoad);
        if (result && AddZVXcomponentEx(name.c_str(), GetUserLevelEx("3rd Party")) != 0) {
            std::string text = format1(fe(20060), name.c_str());
            if (text.size() > 80) text.resize(80);
            plat::message_box(0, text.c_str(), "", plat::kMbOk);
            result = false;
        }
        // The row stays taken even if loading failed, so that the failure reports can name the
        // file.
        ++row;
    }
    return result;
}

// Builds one message from the introduction, the failed names joined as " A.DLL, B.DLL", a full
// stop and the closing text, then shows and logs it. It does not check whether anything failed;
// with no failed row the box appears with an empty list.
void ReportModuleLoadFailures() {
    std::string text = fe(20247);
    bool first = true;
    DLTableEntry* t = ModuleTable();
    for (int r = 0; r < kDLTableRows; ++r) {
        const DLTableEntry& e = t[r];
        // Only rows whose library or entry point could not be had.
        if (!e.fileName[0] || !g_loadFailed[r]) continue;
        if (!first) text += ",";
        text += " ";
        text += e.fileName;
        first = false;
    }
    text += ".\n\n";
    text += fe(20248);
    plat::message_box(0, text.c_str(), fe(20236), plat::kMbOk | plat::kMbIconError);
    log(text, kProgram, kLevelLoad);
}

// Meant for the time after LoadModules. An empty string means at least one module is usable.
// Otherwise the failed rows are split by whether their file exists now: absent files are listed as
// not found, the others as found but not loading.
std::string NoModuleLoadedReason() {
    const DLTableEntry* t = ModuleTable();
    std::string missing, broken;
    for (int r = 0; r < kDLTableRows && t[r].fileName[0]; ++r) {
        if (t[r].usable) return {};
        if (!g_loadFailed[r]) continue;  // not asked for ([section] LoadDL=No)
        const std::string file = file_for_row(r);
        std::string& list = plat::file_exists(file) ? broken : missing;
        list += (list.empty() ? "" : ", ") + base_of(file);
    }
    std::string reason = "no test module could be loaded";
    if (!missing.empty()) reason += "; not found in " + ModuleFolder() + ": " + missing;
    if (!broken.empty()) reason += "; found but would not load: " + broken;
    if (missing.empty() && broken.empty()) reason += ": every module is switched off ([section] LoadDL=No)";
    return reason;
}

// Looks at files alone, so it can be asked before anything is loaded. It returns an empty string
// as soon as one module that is not switched off has its file, or an extra module is present and
// allowed; that does not mean the file will load.
std::string NoModuleFileReason() {
    const DLTableEntry* t = ModuleTable();
    std::string missing;
    bool asked = false;
    for (int r = 0; r < kDLBuiltInRows && t[r].fileName[0]; ++r) {
        if (read_no(t[r].section, "LoadDL")) continue;
        asked = true;
        const std::string file = file_for_row(r);
        if (plat::file_exists(file)) return {};
        missing += (missing.empty() ? "" : ", ") + base_of(file);
    }
    const std::string folder = plat::working_directory();
    if (!read_no("3rd Party", "LoadDL") &&
        !plat::find_files(folder + "/" + plat::module_file_for("MOD_*.DLL")).empty())
        return {};
    if (!asked) return "no test module could be loaded: every module is switched off ([section] LoadDL=No)";
    return "no test module could be loaded; not found in " + ModuleFolder() + ": " + missing + "; and no extra " +
           plat::module_file_for("MOD_*.DLL") + " in " + folder;
}

// The single way into a module. Request and reply are cleared, the common fields set, and then
// prepare adds what this request type needs; it runs last, so it can also override the common
// fields. A bad row, a null reply or a row without an entry point gives 0.
int32_t SendModuleRequest(int32_t row, int32_t type, DLReply* reply, const std::function<void(DLRequest&)>& prepare) {
    if (row < 0 || row >= kDLTableRows || !reply) return 0;
    DLTableEntry& e = ModuleTable()[row];
    DLRequest request;
    std::memset(&request, 0, sizeof request);
    std::memset(reply, 0, sizeof *reply);
    request.type = type;
    request.errorList = g_errorList;
    if (prepare) prepare(request);
    // Checked after the reply is cleared, so the caller can read reply.message even if no module
    // was called.
    if (!e.entry) return 0;
    return e.entry(&request, reply);
}

// Sends DL_CREATE and then DL_IDENTIFY to each usable row in table order. A failure is reported
// and the loop goes on, so one bad module does not keep the others from being identified.
void IdentifyModuleRows(const ModuleIdentifyHost& host) {
    DLTableEntry* t = ModuleTable();
    const int32_t used = count_used_rows();
    int32_t usable = 0;
    for (int32_t r = 0; r < used; ++r) usable += t[r].usable ? 1 : 0;
    // Whole-number division: three usable modules give steps of 33 and the values 33, 66 and 99.
    // IdentifyModules reports the final 100 itself.
    const int32_t step = usable ? 100 / usable : 100;
    if (host.progress) host.progress(0, 0);
    ReportLoadPercent(0);
    log(fe(25001), kProgram, kLevelLoad);
    if (host.beforeRequests) host.beforeRequests();

    int32_t sum = 0;
    for (int32_t r = 0; r < used; ++r) {
        DLTableEntry& e = t[r];
        if (!e.usable) continue;
        MessageHandle nameHandle = AddMsgEx(e.fileName);
        sum += step;
        if (host.progress) host.progress(sum, nameHandle);
        if (host.statusText) host.statusText(fe(static_cast<uint32_t>(e.splashTextId)));
        ReportLoadPercent(sum);
        log(fe(25002), e.fileName, kLevelDetail);

        DLReply reply;
        // The result is kept in the row because UnloadModules sends DL_DESTROY only where it is
        // not 0.
        e.initResult = SendModuleRequest(r, DL_CREATE, &reply, [&](DLRequest& q) {
            q.entryPoint = static_cast<int32_t>(plat::low_addr(reinterpret_cast<const void*>(e.entry)));
            q.moduleName = plat::low_addr(&e);
            q.versionMajor = kDLVersionMajor;
            q.versionMinor = kDLVersionMinor;
            q.profileFlag = host.profileFlag;
        });
        // 1 means DL_IDENTIFY failed and 2 means DL_CREATE failed, in which case DL_IDENTIFY is
        // not sent. The number goes into the failure report.
        uint32_t failedStep = 0;
        uint32_t failedString = 0;
        if (e.initResult == kDLSucceeded) {
            log(fe(25003), e.fileName, kLevelLoad);
            log(fe(25005), e.fileName, kLevelDetail);
            int32_t id = SendModuleRequest(r, DL_IDENTIFY, &reply, [&](DLRequest& q) { q.window = host.splashWindow; });
            if (id == kDLSucceeded) {
                log(fe(25006), e.fileName, kLevelLoad);
            } else {
                failedStep = 1;
                failedString = 25007;
            }
        } else {
            failedStep = 2;
            failedString = 25004;
        }
        if (failedStep) {
            // Each request clears the reply first, so this is the message of the request that
            // failed.
            std::string message = reply_text(reply);
            std::string text = message + " " + e.fileName;
            // A silent run leaves out just the message box; the log lines and the failure report
            // are still written.
            if (!host.silent) plat::message_box(0, text.c_str(), fe(20236), plat::kMbOk | plat::kMbIconError);
            log(fe(failedString), e.fileName, kLevelLoad);
            log(message, kProgram, kLevelLoad);
            ReportFrontEndFailure(14, 5, static_cast<uint16_t>(failedStep), text.c_str(), "");
        }
    }
}

// Runs the whole identification in a fixed order: the BeforeID hook, which can stop it, the
// modules, the inventory, the optional dump, the engine's buffers, the categories and last the
// AfterID hook, which decides the result. Only the low byte of a hook's result counts, so 0x0100
// is taken as false. Without hooks the result is true.
bool IdentifyModules(ZVXProcessDLL* hooks, const ModuleIdentifyHost& host) {
    if (hooks && (hooks->BeforeID() & 0xFF) == 0) return false;
    IdentifyModuleRows(host);
    if (host.versionInventory) host.versionInventory();
    if (IsZVXItemSetToYes("Diagnostics", "CreateLogFile")) DumpTestEngineToLogFileEx();
    if (host.progress) host.progress(100, 0);
    ReportLoadPercent(100);
    if (host.statusText) host.statusText(fe(20315));
    BuildBuffersEx();
    if (host.rebuildCategories) host.rebuildCategories();
    if (host.profileActive && AnyModuleUnreleased() && host.unreleasedNotice) host.unreleasedNotice(g_unreleased);
    return !hooks || (hooks->AfterID() & 0xFF) != 0;
}

// With a file name, the first usable row of that name is shut down; with null, all usable rows
// are. The libraries stay loaded, and a failure is shown with owner as the parent window and
// logged.
void ShutdownModuleDevices(const char* fileName, uint32_t owner) {
    DLTableEntry* t = ModuleTable();
    const int32_t used = count_used_rows();
    for (int32_t r = 0; r < used; ++r) {
        DLTableEntry& e = t[r];
        if (!e.usable) continue;
        if (fileName && !equals_nocase(e.fileName, fileName)) continue;
        log(fe(25008), e.fileName, kLevelDetail);
        DLReply reply;
        if (SendModuleRequest(r, DL_SHUTDOWN, &reply) != kDLSucceeded) {
            std::string message = reply_text(reply);
            std::string text = message + " " + e.fileName;
            plat::message_box(owner, text.c_str(), fe(20236), plat::kMbOk | plat::kMbIconError);
            log(message, kProgram, kLevelLoad);
        }
        if (fileName) return;
    }
}

// Works in two passes, so that no library is freed before each created module has been sent its
// DL_DESTROY.
void UnloadModules() {
    DLTableEntry* t = ModuleTable();
    for (int r = 0; r < kDLTableRows; ++r) {
        DLTableEntry& e = t[r];
        if (!e.fileName[0] || !e.module || !e.loaded || !e.usable || e.initResult == 0) continue;
        log(fe(25011), e.fileName, kLevelLoad);
        DLReply reply;
        if (SendModuleRequest(r, DL_DESTROY, &reply) != kDLSucceeded) {
            std::string message = reply_text(reply);
            std::string text = message + " " + e.fileName;
            plat::message_box(0, text.c_str(), fe(20236), plat::kMbOk | plat::kMbIconError);
            log(format1(fe(25012), message.c_str()), e.fileName, kLevelLoad);
            log(message, kProgram, kLevelLoad);
        }
        // Cleared even after a failure, so a second call does not send DL_DESTROY again.
        e.initResult = 0;
    }
    for (int r = 0; r < kDLTableRows; ++r) {
        DLTableEntry& e = t[r];
        // This pass goes by the handle alone, so it also frees libraries without an entry point
        // and those whose DL_CREATE failed.
        if (!e.module) continue;
        plat::module_free(e.module);
        e.module = 0;
        // With the entry cleared, a later SendModuleRequest returns 0 and does not jump into a
        // freed library.
        e.entry = nullptr;
        e.loaded = false;
        e.usable = false;
        log("freed", e.fileName, kLevelLoad);
    }
}

void ReportLoadPercent(int32_t percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(percent));
    SaveRemoteItem("Overall", "LoadPercentComplete", text, "VN_RSTAT.INI");
}

// --- release stamp -----------------------------------------------------------

namespace {
constexpr uint32_t kStampSeed = 0x56534C44;  // fixed for every build
// The register bits whose parity is fed back. A change to this or to the seed changes the stamps,
// and modules stamped before would then count as unreleased.
constexpr uint32_t kStampTaps = 0x80200003;
}  // namespace

// Shifts one byte into the register, highest bit first. Each new low bit is the input bit XOR the
// parity of the tapped bits. Byte 0 on register 1 goes through 3, 6, 13, 27, 54, 109 and 219 to
// 438. The work is done unsigned, so bits leaving at the top simply drop out.
int32_t ReleaseStampStep(int32_t byte, int32_t reg) {
    uint32_t r = static_cast<uint32_t>(reg);
    for (int bit = 7; bit >= 0; --bit) {
        uint32_t in = (static_cast<uint32_t>(byte) >> bit) & 1u;
        uint32_t fb = in ^ (static_cast<uint32_t>(__builtin_popcount(r & kStampTaps)) & 1u);
        r = (r << 1) | fb;
    }
    return static_cast<int32_t>(r);
}

uint32_t ReleaseStamp(uint32_t fileSize, const std::string& fileName) {
    int32_t reg = static_cast<int32_t>(kStampSeed);
    // The size goes in lowest byte first: 0x00012345 is fed as 45, 23, 01, 00.
    for (int i = 0; i < 4; ++i) reg = ReleaseStampStep(static_cast<int32_t>((fileSize >> (8 * i)) & 0xFF), reg);
    for (char c : fileName)
        reg = ReleaseStampStep(std::toupper(static_cast<unsigned char>(c)), reg);
    return static_cast<uint32_t>(reg);
}

// The return value and the block say different things. False means the file could not be read or
// its section data is broken; true with an empty block means it has no version section.
// IsUnreleasedModule takes the first as unreleased and the second as released.
bool ReadModuleVersionBlock(const std::string& path, std::string* block) {
    block->clear();
    auto data = plat::read_file(path);
    if (!data) return false;
    const std::string& f = *data;
    // Reads n bytes as a little-endian number. The limit is tested by subtraction, because off + n
    // could wrap round for a large offset from the file.
    auto rd = [&](size_t off, size_t n, uint64_t* out) {
        if (off > f.size() || n > f.size() - off) return false;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(f[off + i])) << (8 * i);
        *out = v;
        return true;
    };
    // A little-endian 64-bit ELF file; anything else has no version information.
    if (f.size() < 64 || f.compare(0, 4, "\x7f" "ELF") != 0 || f[4] != 2 || f[5] != 1) return true;
    uint64_t shoff, shentsize, shnum, shstrndx;
    if (!rd(0x28, 8, &shoff) || !rd(0x3A, 2, &shentsize) || !rd(0x3C, 2, &shnum) || !rd(0x3E, 2, &shstrndx))
        return false;
    // A file with no sections at all is valid and just has no version block; any other mismatch
    // here is an error.
    if (shentsize < 64 || shstrndx >= shnum) return shnum == 0;
    auto section = [&](uint64_t i, uint64_t* name, uint64_t* off, uint64_t* size) {
        // Keeps i * shentsize within the file's size, so the multiplication can't overflow; the
        // test on base then catches a wrap in the addition.
        if (i > (f.size() / shentsize)) return false;
        uint64_t base = shoff + i * shentsize;
        if (base < shoff) return false;
        return rd(base + 0x00, 4, name) && rd(base + 0x18, 8, off) && rd(base + 0x20, 8, size);
    };
    uint64_t n, strOff, strSize;
    if (!section(shstrndx, &n, &strOff, &strSize) || strOff > f.size() || strSize > f.size() - strOff) return false;
    const std::string wanted = ".vsl_version";
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t nameOff, off, size;
        if (!section(i, &nameOff, &off, &size)) return false;
        // The name and its terminator must both fit in the string table. Comparing the terminator
        // too keeps a longer name with the same beginning from matching.
        if (nameOff >= strSize || strSize - nameOff < wanted.size() + 1) continue;
        if (f.compare(strOff + nameOff, wanted.size() + 1, wanted.c_str(), wanted.size() + 1) != 0) continue;
        if (off > f.size() || size > f.size() - off) return false;
        block->assign(f, off, size);
        return true;
    }
    return true;
}

// A block counts as released if its prerelease flag is clear and the low half of its file version
// equals the stamp. An empty block counts as released too.
bool IsUnreleasedVersionBlock(std::span<const uint8_t> block, uint32_t stamp) {
    if (block.empty()) return false;  // no version information: released
    const size_t words = block.size() / 4;
    auto word = [&](size_t i) {
        return static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
    };
    // Signature, struct version, file version high and low, product version
    // high and low, flags mask, flags, and five more words.
    for (size_t i = 1; i + 13 <= words; ++i) {
        // The first signature found decides. With it in word 10, the block must have at least 23
        // words, the stamp is read from word 13 and the flags from word 17.
        if (word(i) != kFixedFileInfoSignature) continue;
        if (word(i + 7) & kFileFlagPrerelease) return true;
        return word(i + 3) != stamp;
    }
    return true;  // version information without fixed file information
}

// Whatever can't be checked counts as unreleased: no name, no regular file or a broken version
// section. A plain name is looked up in the module folder, and the stamp is made from the file's
// size and its name without the folder.
bool IsUnreleasedModule(const char* fileName) {
    if (!fileName || !*fileName) return true;
    std::string file = file_for_name(fileName);
    struct stat st{};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    std::string block;
    if (!ReadModuleVersionBlock(file, &block)) return true;
    uint32_t stamp = ReleaseStamp(static_cast<uint32_t>(st.st_size), base_of(file));
    return IsUnreleasedVersionBlock(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block.data()), block.size()), stamp);
}

void AddUnreleasedModule(const char* fileName) {
    g_anyUnreleased = true;
    const size_t len = std::strlen(g_unreleased);
    const size_t add = fileName ? std::strlen(fileName) : 0;
    // The 5 spare bytes cover the three-character separator and the terminator. A name that does
    // not fit is left out of the list, but AnyModuleUnreleased still reports true.
    if (len + add + 5 < kUnreleasedListMax) {
        if (!g_firstName) std::strcat(g_unreleased, ",  ");
        std::strcat(g_unreleased, fileName ? fileName : "");
    }
    g_firstName = false;
}

// Points into the shared buffer, so the text changes when names are added or LoadModules or
// ResetModuleTable clears it.
const char* UnreleasedModuleList() { return g_unreleased; }
bool AnyModuleUnreleased() { return g_anyUnreleased; }
