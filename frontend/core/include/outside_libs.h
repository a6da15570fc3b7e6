// The optional test-profile, tree-window and debug-window libraries. Each is
// reached through one interface; when a library is absent (or refused) a
// built-in null object answers as if there were no profile, no window.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "contract/error_list.h"
#include "platform/debug.h"
#include "platform/modules.h"

// Text buffers handed to a profile library hold this many characters.
inline constexpr size_t kProfileTextSize = 256;

// The versions the front end accepts.
inline constexpr const char* kTestProfileVersion = "2.2";
inline constexpr int32_t kProfileProxyMajor = 1;
inline constexpr int32_t kProfileProxyMinor = 0;

// A profile loader; the virtual functions are declared in the order of the
// table both sides of the library boundary agree on.
class TransDLLTestProfileLoader {
public:
    virtual const char* Version() = 0;
    // `text` holds kProfileTextSize characters; `unused` is not passed on.
    virtual int32_t LoadDiagExecModule(char* text, uint32_t unused) = 0;
    virtual int32_t IsDiagExecModuleLoaded() = 0;
    virtual int32_t GetNextProfiledTest(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual int32_t SetProfileStatus(uint32_t status) = 0;
    // `number` and `text` (kProfileTextSize characters) may be null.
    virtual int32_t GetDXMParameter(const char* name, int32_t* number, char* text) = 0;
    virtual bool SetProfiledTestParameters(uint32_t a, uint32_t b) = 0;
    virtual void InitProfileMask(uint32_t mask) = 0;
    virtual int32_t GetStationParameterBool(const char* name, uint8_t* answer) = 0;
    virtual int32_t GetStationParameterString(const char* name, char* text) = 0;
    virtual void SetErrorEventList(VErrorEventList* list) = 0;
    virtual int32_t GetTDF() = 0;
    virtual ~TransDLLTestProfileLoader() = default;
    virtual int32_t GetStationParameterULong(const char* name, uint32_t* answer) = 0;
};

// The null loader: no profile is there.
class TransDLLTestProfileLoaderProxy : public TransDLLTestProfileLoader {
public:
    const char* Version() override { return nullptr; }
    int32_t LoadDiagExecModule(char*, uint32_t) override { return 0; }
    int32_t IsDiagExecModuleLoaded() override { return 0; }
    int32_t GetNextProfiledTest(uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }
    int32_t SetProfileStatus(uint32_t) override { return 0; }
    int32_t GetDXMParameter(const char*, int32_t*, char*) override { return 0; }
    bool SetProfiledTestParameters(uint32_t, uint32_t) override { return false; }
    void InitProfileMask(uint32_t) override {}
    int32_t GetStationParameterBool(const char*, uint8_t*) override { return 0; }
    int32_t GetStationParameterString(const char*, char*) override { return 0; }
    void SetErrorEventList(VErrorEventList*) override {}
    int32_t GetTDF() override { return 0; }
    int32_t GetStationParameterULong(const char*, uint32_t*) override { return 0; }
};

// The loader over the profile-proxy library's exported functions.
class DxlmTestProfileLoaderProxy : public TransDLLTestProfileLoader {
public:
    const char* Version() override { return kTestProfileVersion; }
    int32_t LoadDiagExecModule(char* text, uint32_t unused) override;
    int32_t IsDiagExecModuleLoaded() override;
    int32_t GetNextProfiledTest(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    int32_t SetProfileStatus(uint32_t status) override;
    int32_t GetDXMParameter(const char* name, int32_t* number, char* text) override;
    bool SetProfiledTestParameters(uint32_t a, uint32_t b) override;
    void InitProfileMask(uint32_t mask) override;
    int32_t GetStationParameterBool(const char* name, uint8_t* answer) override;
    int32_t GetStationParameterString(const char* name, char* text) override;
    void SetErrorEventList(VErrorEventList* list) override;
    int32_t GetTDF() override;
    int32_t GetStationParameterULong(const char* name, uint32_t* answer) override;
};

// The device-selection window of the factory clearance mode.
class TreeWindow {
public:
    // 2 ready, 0 missing, anything else a wrong revision.
    virtual int32_t RevisionState() = 0;
    // True when the user confirmed the selection.
    virtual bool SelectDevices(void* maskItems) = 0;
    virtual ~TreeWindow() = default;
};

class NullTreeWindow : public TreeWindow {
public:
    int32_t RevisionState() override { return 0; }
    bool SelectDevices(void*) override { return false; }
};

// The debug window that can start a profile run.
class VDebugWindow {
public:
    virtual ~VDebugWindow() = default;
    virtual int32_t Reserved1() { return 0; }
    virtual int32_t Reserved2() { return 0; }
    // 1: start a profile run.
    virtual int32_t Run() = 0;
    virtual int32_t Reserved4() { return 0; }
    virtual int32_t Reserved5() { return 0; }
    virtual void TakeProfileLoader(TransDLLTestProfileLoader* loader) = 0;
};

class NullDebugWindow : public VDebugWindow {
public:
    int32_t Run() override { return 0; }
    void TakeProfileLoader(TransDLLTestProfileLoader*) override {}
};

// What an outside library may throw from "Create".
class Exception {
public:
    explicit Exception(const char* message) : message_(message ? message : ""), caption_("Program Exception") {}
    virtual ~Exception() = default;
    // A task-modal error box with the message. Inline, so a library that
    // throws one needs nothing of the program's.
    virtual void Report() const {
        plat::message_box(0, message_.c_str(), caption_.c_str(), plat::kMbOk | plat::kMbIconError);
    }
    const std::string& Message() const { return message_; }
    const std::string& Caption() const { return caption_; }

private:
    std::string message_;
    std::string caption_;
};

// Logs a line of the outside libraries (source, level -1).
void LogOutsideLibraryLine(const std::string& text, const char* source);
// Tests see every such line.
void SetOutsideLibraryLogCapture(std::function<void(const std::string& text, const std::string& source)> sink);
// "Yes" (any case) in VSLDIAG.INI [Test Profiler] LoadDLL, read with the
// given room (the debug window reads 10 characters).
bool OutsideLibrariesWanted(uint32_t room = kProfileTextSize);

// Loads a library on first use and asks its "Create" for the object.
template <typename T>
class TClassDllLoader {
public:
    using CreateFn = T* (*)();
    using GetFn = int32_t (*)();

    explicit TClassDllLoader(const char* fileName) {
        std::strncpy(fileName_, fileName, sizeof fileName_ - 1);
        fileName_[sizeof fileName_ - 1] = '\0';
    }
    TClassDllLoader(const TClassDllLoader&) = delete;
    TClassDllLoader& operator=(const TClassDllLoader&) = delete;

    void Load();
    T* Create();
    // Frees the library; objects it made must be gone.
    void Unload();

    const char* FileName() const { return fileName_; }
    plat::Instance Module() const { return module_; }
    bool HasGet() const { return get_ != nullptr; }

private:
    char fileName_[128] = {};
    plat::Instance module_ = 0;
    CreateFn create_ = nullptr;
    GetFn get_ = nullptr;
};

// A text thrown by a library's "Create": an error box "Program Error".
void ReportLibraryText(const char* text);

// The folder the outside libraries are loaded from: the program's own,
// unless overridden (tests); "" restores the default.
std::string OutsideLibraryFolder();
void SetOutsideLibraryFolder(const std::string& folder);

// Loads an outside library by its system name from OutsideLibraryFolder(),
// by absolute path; 0 when it is missing or a file or folder other users can
// write (refused and logged, never loaded).
plat::Instance LoadOutsideLibrary(const char* fileName);

// Loads the file and binds "Create" and "Get", logging the missing ones.
void BindClassLibrary(const char* fileName, plat::Instance* module, void** create, void** get);

template <typename T>
void TClassDllLoader<T>::Load() {
    void* create = nullptr;
    void* get = nullptr;
    BindClassLibrary(fileName_, &module_, &create, &get);
    create_ = reinterpret_cast<CreateFn>(create);
    get_ = reinterpret_cast<GetFn>(get);
}

template <typename T>
T* TClassDllLoader<T>::Create() {
    if (!module_) Load();
    if (!create_) return nullptr;
    try {
        return create_();
    } catch (const Exception& e) {
        e.Report();
    } catch (const char* text) {
        ReportLibraryText(text);
    }
    return nullptr;
}

template <typename T>
void TClassDllLoader<T>::Unload() {
    if (module_) plat::module_free(module_);
    module_ = 0;
    create_ = nullptr;
    get_ = nullptr;
}

// --- the process-wide objects ------------------------------------------------
TransDLLTestProfileLoader* ActiveProfileLoader();
// The active loader has a test profile loaded.
bool TestProfileLoaded();
// Puts a loader of the caller's in place of the libraries' (tests; the caller
// keeps it and removes it with null before it goes).
void SetActiveProfileLoader(TransDLLTestProfileLoader* loader);
TreeWindow* GetTreeWindow();
// A tree window of the caller's in place of the library's (tests; null
// removes it).
void SetTreeWindow(TreeWindow* window);
VDebugWindow* GetDebugWindow();
bool ProfileProxyLoaded();

// The error event list the version checks report to (null: none yet).
void SetOutsideLibrariesErrorList(VErrorEventList* list);
// Version errors whose notice found no Error page yet, oldest first; each
// is notified again by NotifyQueuedOutsideLibraryErrors.
std::vector<uint32_t> QueuedOutsideLibraryErrors();
void NotifyQueuedOutsideLibraryErrors();

void LoadProfileProxyLibrary();
void UnloadProfileProxyLibrary();
void LoadDebugWindowLibrary();
void LoadTestProfileLibraries();
void DestroyLoaderObjects();
// Frees the three class libraries (after DestroyLoaderObjects).
void UnloadClassLibraries();
// The start-up step: the proxy, the debug window, the profile libraries when
// no loader is active yet; afterwards a loader, a tree window and a debug
// window exist (real or null).
void LoadOutsideLibraries();
