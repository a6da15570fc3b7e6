// The module's entry point: one switch over the request types, compiled into
// every module. Each step fills the reply's status and message when it fails.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "dl_library.h"
#include "dl_module.h"
#include "dl_text.h"
#include "platform/memory.h"
#include "platform/resources.h"

namespace {

constexpr uint32_t kFailureTextSize = 256;

// Module-global: one of each per module.
DiagnosticLibrary* g_library = nullptr;
plat::Instance g_instance = 0;

// Records the module's instance when the module is loaded, and gives the
// registration back when it is unloaded.
struct DLLEntryHook {
    DLLEntryHook() {
        if (g_instance == 0) g_instance = plat::module_register_image_at(DLModuleFileName(), &g_instance);
    }
    ~DLLEntryHook() {
        if (g_instance != 0) plat::module_unregister_image_at(&g_instance);
    }
} g_entry_hook;

bool log_entry_line(const char* text) { return LogMessageEx(text, DLModuleFileName(), kDLStepLevel) != 0; }

// A failure text of the module's string table, as the library would load it
// (also when there is no library object).
MessageHandle failure_message(uint32_t id, std::initializer_list<dlfw::FormatArg> args) {
    char text[kFailureTextSize];
    if (g_library) {
        g_library->LoadModuleString(id, text, sizeof text);
    } else {
        LoadStringFromTable(nullptr, id, GetConfiguredLanguage(), g_instance, text, sizeof text);
        if (text[0] == '\0') LoadStringFromTable(nullptr, id, plat::kLangEnglish, g_instance, text, sizeof text);
    }
    if (args.size() == 0) return AddMsgEx(text);
    char formatted[kFailureTextSize];
    dlfw::format_text(formatted, sizeof formatted, text, args);
    return AddMsgEx(formatted);
}

int32_t fail(DLReply* reply, int32_t status, uint32_t id, std::initializer_list<dlfw::FormatArg> args = {}) {
    reply->status = status;
    reply->message = failure_message(id, args);
    return kDLFailed;
}

// The texts that name the library, the device and the test.
int32_t fail_test(DLReply* reply, int32_t status, uint32_t id, const DLRequest* request) {
    return fail(reply, status, id, {g_library ? g_library->GetName() : "", request->deviceId, request->testId});
}

int32_t ValidateEntryPointArguments(const DLRequest* request, DLReply* reply) {
    if (!request) {
        log_entry_line("Invalid DL input parameter pointer, set to NULL");
        return kDLNullRequest;
    }
    if (!reply) {
        log_entry_line("Invalid DL output parameter pointer, set to NULL");
        return kDLNullReply;
    }
    char line[64];
    std::snprintf(line, sizeof line, "DL parameters valid, process command: %d", request->type);
    log_entry_line(line);
    reply->status = DL_STATUS_OK;
    reply->message = 0;
    return kDLSucceeded;
}

bool CheckLibraryExists(const DLRequest* request, DLReply* reply) {
    if (g_library) return true;
    fail(reply, DL_STATUS_NO_LIBRARY, DL_STR_NO_LIBRARY, {request->type});
    return false;
}

int32_t CheckLibraryVersion(const DLRequest* request, DLReply* reply) {
    reply->versionMajor = kDLVersionMajor;
    reply->versionMinor = kDLVersionMinor;
    if (request->versionMajor != kDLVersionMajor || request->versionMinor != kDLVersionMinor)
        return fail(reply, DL_STATUS_VERSION, DL_STR_WRONG_VERSION);
    return kDLSucceeded;
}

void destroy_library() {
    if (!g_library) return;
    // No object goes while one of its test threads still runs.
    g_library->StopAllTests();
    delete g_library;
    g_library = nullptr;
}

int32_t create_library(DLRequest* request, DLReply* reply) {
    // A second creation replaces the object; the old one is not leaked.
    destroy_library();
    char name[kDLNameSize];
    dlfw::copy_text(name, sizeof name, plat::from_low_addr<const char>(request->moduleName));
    g_library = CreateDiagnosticLibrary(name, request->entryPoint, g_instance, request, reply);
    if (!g_library) return fail(reply, DL_STATUS_NO_LIBRARY, DL_STR_ALLOCATION_FAILED);
    if (!g_library->Initialize()) return fail(reply, DL_STATUS_INITIALIZE, DL_STR_INITIALIZE_FAILED);
    return CheckLibraryVersion(request, reply);
}

int32_t uninitialize_library(DLReply* reply) {
    g_library->StopAllTests();
    int32_t result = kDLSucceeded;
    if (!g_library->Uninitialize()) result = fail(reply, DL_STATUS_UNINITIALIZE, DL_STR_UNINITIALIZE_FAILED);
    destroy_library();
    return result;
}

}  // namespace

plat::Instance DLModuleInstance() { return g_instance; }

extern "C" {

int32_t DLDispatchRequest(DLRequest* request, DLReply* reply, uint32_t accepted) {
    const int32_t valid = ValidateEntryPointArguments(request, reply);
    if (valid != kDLSucceeded) return valid;

    const uint32_t type = static_cast<uint32_t>(request->type);
    if (type > DL_NOP || !(accepted >> type & 1)) {
        reply->message = failure_message(DL_STR_UNSUPPORTED, {request->type});
        return kDLUnsupported;
    }
    if (type == DL_NOP) return kDLSucceeded;
    if (type == DL_CREATE) return create_library(request, reply);
    if (!CheckLibraryExists(request, reply)) return kDLFailed;
    g_library->RefreshRequest(request, reply);

    switch (type) {
    case DL_DESTROY:
        return uninitialize_library(reply);
    case DL_IDENTIFY:
        if (!g_library->Identify()) {
            fail(reply, DL_STATUS_IDENTIFY, DL_STR_IDENTIFY_FAILED);
            g_library->AmendIdentifyFailure(reply);
            return kDLFailed;
        }
        break;
    case DL_LAUNCH_TEST:
        if (!g_library->LaunchTest(request, reply))
            return fail_test(reply, DL_STATUS_LAUNCH, DL_STR_LAUNCH_FAILED, request);
        if (reply->status == DL_STATUS_NOT_STARTED) return kDLNotStarted;
        break;
    case DL_TERMINATE_TEST:
        if (!g_library->TerminateTest(request, reply))
            return fail_test(reply, DL_STATUS_TERMINATE, DL_STR_TERMINATE_FAILED, request);
        break;
    case DL_GET_TEST_TIME:
        if (!g_library->GetTestTime(request, reply))
            return fail_test(reply, DL_STATUS_TEST_TIME, DL_STR_TEST_TIME_FAILED, request);
        break;
    case DL_SHUTDOWN:
        if (!g_library->ShutdownAllDevices(request, reply))
            return fail(reply, DL_STATUS_SHUTDOWN, DL_STR_SHUTDOWN_FAILED);
        break;
    case DL_VALIDATE_PARAMETERS:
        if (!g_library->ValidateTestParameters(request, reply))
            return fail(reply, DL_STATUS_SHUTDOWN, DL_STR_VALIDATE_FAILED);
        break;
    default:
        break;
    }
    return kDLSucceeded;
}

// Every request the framework knows; a module with an entry point of its own
// defines DLEntryPoint and narrows them.
__attribute__((weak)) int32_t DLEntryPoint(DLRequest* request, DLReply* reply) {
    return DLDispatchRequest(request, reply, ~0u);
}

// The name the front end binds; a module with its own entry point names it
// again (DL_ENTRY_POINT_ALIAS).
int32_t DLEntryPointAlias(DLRequest* request, DLReply* reply) __asm__("_DLEntryPoint")
    __attribute__((weak, alias("DLEntryPoint"), visibility("default")));

int32_t GetPassNumber(void) { return kDLPassNumber; }

}  // extern "C"
