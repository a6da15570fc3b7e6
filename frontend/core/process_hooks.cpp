// The process-hook libraries: every call prepares the records afresh.
#include "process_hooks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/memory.h"
#include "platform/paths.h"
#include "zvx_util.h"

namespace {

using StepHook = int32_t (*)(uint32_t, uint32_t);
using OneArgHook = int32_t (*)(uint32_t);
using ProcessHook = int32_t (*)(uint32_t, uint32_t, uint32_t);

// Takes the size from the array itself, cuts text that is too long, always terminates it, and
// turns a null source into "".
template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

// Group write permission counts as well as write permission for everyone.
bool others_can_write(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Gives 0 unless the name is a regular file that, like its folder, only its owner can write. A
// library left at 0 makes the hook calls below answer 1.
plat::Instance load_outside(const std::string& folder, const char* name) {
    std::string file = folder + "/" + plat::module_file_for(name);
    struct stat st{};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (others_can_write(file) || others_can_write(folder)) return 0;
    return plat::module_load(file.c_str());
}

std::string program_folder() {
    std::string p = plat::module_path(plat::module_find("VSLDIAG.EXE"));
    size_t slash = p.rfind('/');
    // A bare file name has no folder, so the working directory is used. A program directly under
    // the root keeps "/" instead of becoming an empty string.
    if (slash == std::string::npos) return plat::working_directory();
    return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

ZVXProcessDLL::ZVXProcessDLL(const std::string& folder) {
    // The hooks take addresses as 32-bit numbers, so every record and text buffer they are given
    // lives in this one low block. It is allocated before any library is loaded, so a failure here
    // has nothing to release.
    void* p = plat::low_alloc(sizeof(LowBlock));
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, sizeof(LowBlock));
    low_ = static_cast<LowBlock*>(p);
    const std::string where = folder.empty() ? program_folder() : folder;
    revolutionLibrary_ = load_outside(where, "zvx_proc.dll");
    processLibrary_ = load_outside(where, "vn_proc.dll");
    reserved1_ = 0;
    reserved2_ = 0;
    low_->tdfName[0] = '\0';
    copy_text(low_->statusText, "Started");
}

// The block goes last, because a library could still hold addresses into it while it is being
// unloaded.
ZVXProcessDLL::~ZVXProcessDLL() {
    if (revolutionLibrary_) plat::module_free(revolutionLibrary_);
    if (processLibrary_) plat::module_free(processLibrary_);
    plat::low_free(low_);
}

// Clears what an earlier hook may have left in both records and the work area. The name and status
// texts are kept, as the step record only points to them.
void ZVXProcessDLL::Prepare() {
    RevolutionRecord& r = low_->stepRecord;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof(RevolutionRecord);
    r.reserved1 = reserved1_;
    r.name = plat::low_addr(low_->tdfName);
    r.status = plat::low_addr(low_->statusText);
    r.reserved2 = reserved2_;
    std::memset(low_->workArea, 0, sizeof low_->workArea);
    TestCompletedRecord& c = low_->completedRecord;
    std::memset(&c, 0, sizeof c);
    c.size = sizeof(TestCompletedRecord);
    c.reserved1 = reserved1_;
}

// Answers 1 when the library or the export is absent, which a caller cannot tell apart from a hook
// that itself returns 1.
int32_t ZVXProcessDLL::Step(const char* name) {
    if (!revolutionLibrary_) return 1;
    auto fn = reinterpret_cast<StepHook>(plat::module_symbol(revolutionLibrary_, name));
    if (!fn) return 1;
    Prepare();
    return fn(plat::low_addr(&low_->stepRecord), plat::low_addr(low_->workArea));
}

int32_t ZVXProcessDLL::ATestHasCompleted(const char* device, const char* test, int32_t status, int32_t records,
                                         int32_t completed) {
    if (!revolutionLibrary_) return 1;
    auto fn = reinterpret_cast<OneArgHook>(plat::module_symbol(revolutionLibrary_, "_ATestHasCompleted"));
    if (!fn) return 1;
    // Must come before the fields below are filled, because it zeroes the completed record.
    Prepare();
    copy_text(low_->device, device);
    copy_text(low_->test, test);
    TestCompletedRecord& c = low_->completedRecord;
    c.device = plat::low_addr(low_->device);
    c.test = plat::low_addr(low_->test);
    c.status = status;
    c.records = records;
    c.completed = completed;
    return fn(plat::low_addr(&c));
}

int32_t ZVXProcessDLL::SetVerrorListPtr(uint32_t errorList) {
    if (!processLibrary_) return 1;
    auto fn = reinterpret_cast<OneArgHook>(plat::module_symbol(processLibrary_, "_SetVerrorListPtr"));
    return fn ? fn(errorList) : 1;
}

// Uses the other library and passes texts instead of records, so Prepare is not needed.
int32_t ZVXProcessDLL::Process(const char* name) {
    if (!processLibrary_) return 1;
    auto fn = reinterpret_cast<ProcessHook>(plat::module_symbol(processLibrary_, name));
    if (!fn) return 1;
    // Cleared so that no text from an earlier call remains, then terminated below whatever length
    // was read.
    std::memset(low_->station, 0, sizeof low_->station);
    std::memset(low_->stationStatus, 0, sizeof low_->stationStatus);
    GetSavedFactoryItem("Vastel Manufacturing", "TestStation", low_->station, sizeof low_->station);
    GetSavedFactoryItem("Vastel Manufacturing", "TestStatus", low_->stationStatus, sizeof low_->stationStatus);
    low_->station[sizeof low_->station - 1] = '\0';
    low_->stationStatus[sizeof low_->stationStatus - 1] = '\0';
    return fn(0, plat::low_addr(low_->station), plat::low_addr(low_->stationStatus));
}
