// The front end's table of test modules: loading, the release-stamp check and
// the requests the front end sends through each module's DLEntryPoint.
//
// Files are loaded by absolute path: the built-in rows from the program's own
// folder, the extra "MOD_*.DLL" modules from the working directory. A file, or
// a folder holding it, that other users can write is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "contract/module_records.h"
#include "platform/modules.h"

using DLEntryPointFn = int32_t (*)(DLRequest*, DLReply*);

struct DLTableEntry {
    char fileName[256];  // empty marks the end of the used rows
    char section[25];    // VSLDIAG.INI section with this kind's LoadDL switch
    int32_t splashTextId;
    plat::Instance module;
    bool loaded;
    bool usable;
    int32_t initResult;  // result of request 0, 0 until then
    const char* entryName;
    DLEntryPointFn entry;
};

inline constexpr int kDLTableRows = 50;
inline constexpr int kDLBuiltInRows = 35;
// Rows 35..48 take extra modules; row 49 stays empty as every walk's end.
inline constexpr int kDLMaxExtraModules = kDLTableRows - 1 - kDLBuiltInRows;
inline constexpr size_t kUnreleasedListMax = 300;

// The table lives in the low arena: request 0 hands a row's address over in
// a 32-bit field.
DLTableEntry* ModuleTable();
// Puts the table back to its built-in state (frees nothing; for a new session
// or a test).
void ResetModuleTable();

// The error event list handle every request carries.
void SetModuleErrorList(uint32_t handle);

// The folder the built-in modules are loaded from: the program's own, unless
// overridden (tests); "" restores the default.
std::string ModuleFolder();
void SetModuleFolder(const std::string& folder);

bool LoadModules();
bool LoadModule(int32_t row, bool ask);
void UnloadModules();
// The failure report after an unsuccessful LoadModules (lists only rows whose
// load or entry look-up failed).
void ReportModuleLoadFailures();
// After LoadModules: "" when a module is usable, else why none is (the
// module files looked for and not found, the ones that would not load).
std::string NoModuleLoadedReason();
// Before LoadModules: "" when a module file to load is there, else why
// nothing could load (the files looked for).
std::string NoModuleFileReason();

// Sends one request to a row, both records zero-filled before `prepare`
// fills the request's fields; errorList is set. The entry's result, or 0 when
// the row has no entry.
int32_t SendModuleRequest(int32_t row, int32_t type, DLReply* reply,
                          const std::function<void(DLRequest&)>& prepare = {});

// Request 0 and request 2 to every usable row; the window parts of the
// application (splash, warning, notice) reach it through these callbacks.
struct ModuleIdentifyHost {
    bool silent = false;
    uint32_t splashWindow = 0;  // request 2's window field
    int32_t profileFlag = 0;    // request 0's profileFlag
    std::function<void(int32_t percent, int32_t messageHandle)> progress;
    std::function<void(const char* text)> statusText;
    // Runs after the first log line, before the first request (system
    // identification).
    std::function<void()> beforeRequests;
    // The rest of IdentifyModules: version inventory, category buttons, and
    // the unreleased-module notice (only asked for when profileActive).
    bool profileActive = false;
    std::function<void()> versionInventory;
    std::function<void()> rebuildCategories;
    std::function<void(const char* unreleasedList)> unreleasedNotice;
};
void IdentifyModuleRows(const ModuleIdentifyHost& host);

class ZVXProcessDLL;
// The whole identification between the hooks BeforeID and AfterID (hooks may
// be null). False when either hook refused: the caller ends the message loop
// (quit with wParam 6021).
bool IdentifyModules(ZVXProcessDLL* hooks, const ModuleIdentifyHost& host);
// Request 6 to every usable row, or to the first one named (ignoring case).
void ShutdownModuleDevices(const char* fileName, uint32_t owner = 0);

// Writes [Overall] LoadPercentComplete of "VN_RSTAT.INI".
void ReportLoadPercent(int32_t percent);

// --- release stamp -----------------------------------------------------------
int32_t ReleaseStampStep(int32_t byte, int32_t reg);
// The stamp a released module's file version carries in its low 32 bits:
// the checksum of the file's size and its upper-cased name.
uint32_t ReleaseStamp(uint32_t fileSize, const std::string& fileName);
// Version information of a module file: the bytes of its ELF section
// ".vsl_version". False when the file cannot be read; true with an empty
// block when it has no version information.
bool ReadModuleVersionBlock(const std::string& path, std::string* block);
// The check on a version block already read: true when unreleased.
bool IsUnreleasedVersionBlock(std::span<const uint8_t> block, uint32_t stamp);
// Looks the file up by name in the module folder (a path is used as given).
bool IsUnreleasedModule(const char* fileName);
void AddUnreleasedModule(const char* fileName);
const char* UnreleasedModuleList();
bool AnyModuleUnreleased();

// The fixed file information's signature and pre-release flag.
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr uint32_t kFileFlagPrerelease = 0x2;
