/*
 * Carries the common work of a diagnostic module: it sets the module up, finds the device and test
 * a request names, and turns string ids into log lines, messages and status texts. The constructor
 * reads the user level, language and log setting that the later calls depend on. Requests go
 * through FindDevice to the devices_ table and on to the device's test, which does the launching,
 * validating and timing. Identify opens the window that status messages go to, and LaunchTest
 * closes that path again. Texts are sought in the configured language and then in English, and are
 * cut to the buffer they are loaded into.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "dl_device.h"
#include "dl_library.h"
#include "dl_test_base.h"
#include "dl_text.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/resources.h"
#include "platform/sync.h"

namespace {

constexpr uint32_t kUtilityVersion = 2;
constexpr uint32_t kStatusTextSize = 256;
constexpr uint32_t kModuleMessageSize = 512;
constexpr size_t kStringTableMax = 511;  // bytes of one converted string

}  // namespace

// --- low-arena objects ---------------------------------------------------------

void* LowArenaObject::operator new(size_t size) noexcept { return plat::low_alloc(size); }
// Memory must go back to the arena it came from. The matching operator new is noexcept, so when it
// returns null the new expression yields null and runs no constructor.
void LowArenaObject::operator delete(void* p) noexcept { plat::low_free(p); }

// --- construction --------------------------------------------------------------

DiagnosticLibrary::DiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                     DLRequest* request, DLReply* reply, uint32_t areaUnits)
    : entryPoint_(entryPoint), instance_(instance), request_(request), reply_(reply) {
    // The name comes first because the user level lookup and each log line below use the stored
    // copy.
    dlfw::copy_text(name_, sizeof name_, name);
    parameterMutex_ = plat::create_mutex(false, kParameterMutexName);
    SetParameterMutex(parameterMutex_);
    // LogMessage tests its mask against this level, so it must be known before the first log line.
    userLevel_ = GetUserLevelEx(name_);
    InitializeZvxUtilityDLL(kUtilityVersion, 0);
    statusDetail_ = userLevel_ == kFactoryLineLevel ? 0 : 1;
    language_ = GetConfiguredLanguage();
    AllocateTestParameterArea(areaUnits);
    // LogMessage also checks this flag, which is why the two opening log lines come after it is
    // set.
    logEnabled_ = IsZVXItemSetToYes("Diagnostics", "CreateLogFile") ? 1 : 0;
    if (logEnabled_) {
        LogMessage("creating DL", kDLStepLevel);
        char line[64];
        std::snprintf(line, sizeof line, "UserLevel: %x", userLevel_);
        LogMessage(line, kDLAllLevels);
    }
}

// Tests are stopped first because a running one may still use the parameter area and its device.
// The devices are deleted last: the library owns whatever SetDevice put in the table.
DiagnosticLibrary::~DiagnosticLibrary() {
    StopAllTests();
    FreeTestParameterArea();
    // The shared mutex is withdrawn before its handle is closed, so nobody is handed a closed
    // handle through it.
    SetParameterMutex(0);
    if (parameterMutex_) plat::close_handle(parameterMutex_);
    for (DiagnosticDevice*& device : devices_) {
        delete device;
        device = nullptr;
    }
}

// --- virtual operations --------------------------------------------------------

bool DiagnosticLibrary::Initialize() { return LogMessage("initializing DL", kDLStepLevel); }

bool DiagnosticLibrary::Uninitialize() { return LogMessage("uninitializing DL", kDLStepLevel); }

// Without a request the window becomes 0, and the status message methods then return without
// sending.
bool DiagnosticLibrary::Identify() {
    identifyWindow_ = request_ ? request_->window : 0;
    return LogMessage("ID DL", kDLStepLevel);
}

DiagnosticDevice* DiagnosticLibrary::FindDevice(const DLRequest* request) const {
    return request ? GetDevice(request->deviceId) : nullptr;
}

// A missing request is logged with the ids -1 and -1. With the log off the answer is true, so
// callers can use the result as their own.
bool DiagnosticLibrary::LogDeviceTestStep(const DLRequest* request, const char* what) const {
    if (!logEnabled_) return true;
    char line[128];
    std::snprintf(line, sizeof line, "Device Id: %d, Test Id: %d, %s", request ? request->deviceId : -1,
                  request ? request->testId : -1, what);
    return LogMessage(line, kDLStepLevel);
}

// The test decides when it is found. For an unknown device or test the result of the log line
// stands, which is true while logging is off.
bool DiagnosticLibrary::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    bool result = LogMessage("validating test parameters", kDLStepLevel);
    DiagnosticDevice* device = FindDevice(request);
    DiagnosticTest* test = device ? device->GetTest(request->testId) : nullptr;
    return test ? test->ValidateTestParameters(request, reply) : result;
}

bool DiagnosticLibrary::LaunchTest(DLRequest* request, DLReply* reply) {
    LogDeviceTestStep(request, "launching DL test");
    // From here on status messages have no window to go to, until the next Identify.
    identifyWindow_ = 0;
    DiagnosticDevice* device = FindDevice(request);
    DiagnosticTest* test = device ? device->GetTest(request->testId) : nullptr;
    // Answering success without thread data would leave the run waiting for
    // a thread that never comes.
    if (!test) return false;
    // A withheld test is a handled request: the call succeeds, and the reply carries the
    // not-started status with the setting as its message.
    if (const char* setting = test->WithheldBy()) {
        char line[96];
        // The limit of 60 keeps the whole line within the 128 bytes of LogDeviceTestStep: 19 + 60
        // characters here, at most 46 for the two ids and their labels, and the NUL make 126.
        std::snprintf(line, sizeof line, "not started: needs %.60s", setting);
        LogDeviceTestStep(request, line);
        if (reply) {
            reply->status = DL_STATUS_NOT_STARTED;
            reply->message = AddMsgEx(setting);
        }
        return true;
    }
    return test->Launch(request, reply);
}

bool DiagnosticLibrary::TerminateTest(DLRequest* request, DLReply*) {
    // The front end stops a test through its thread data block.
    return LogDeviceTestStep(request, "terminating DL test");
}

bool DiagnosticLibrary::ShutdownAllDevices(DLRequest* request, DLReply* reply) {
    LogMessage("shutting down all devices", kDLStepLevel);
    bool result = true;
    // A device that fails to shut down does not keep the others from being asked; one failure is
    // enough to make the result false.
    for (DiagnosticDevice* device : devices_) {
        if (device && !device->Shutdown(request, reply)) result = false;
    }
    return result;
}

bool DiagnosticLibrary::GetTestTime(DLRequest* request, DLReply* reply) {
    bool result = LogDeviceTestStep(request, "getting test time");
    DiagnosticDevice* device = FindDevice(request);
    DiagnosticTest* test = device ? device->GetTest(request->testId) : nullptr;
    // The reply's time is left as it was when the ids name no test.
    if (test && reply) reply->testTime = test->GetTestTime();
    return result;
}

// Only the pointers are stored, so both blocks must outlive their use here; Identify reads its
// window from this request.
void DiagnosticLibrary::RefreshRequest(DLRequest* request, DLReply* reply) {
    request_ = request;
    reply_ = reply;
}

void DiagnosticLibrary::StopAllTests() {
    for (DiagnosticDevice* device : devices_) {
        if (device) device->StopAllTests();
    }
}

// --- log -------------------------------------------------------------------------

bool DiagnosticLibrary::LogMessage(const char* text, int32_t levelMask) const {
    // A line that is filtered out counts as success. One common bit is enough: mask 6 passes at
    // user level 2, mask 4 does not.
    if ((static_cast<uint32_t>(levelMask) & userLevel_) == 0 || !logEnabled_) return true;
    return LogMessageEx(text ? text : "", name_, levelMask) != 0;
}

bool DiagnosticLibrary::LogStringResource(uint32_t id, int32_t levelMask) const {
    char text[dlfw::kLogStringSize];
    LoadModuleString(id, text, sizeof text);
    return LogMessage(text, levelMask);
}

// --- devices ---------------------------------------------------------------------

int32_t DiagnosticLibrary::GetNextDeviceId() {
    // Ids run from 0 to kDLMaxDevices - 1, and -1 means the table is full. The counter only goes
    // up, so this method does not hand out an id twice.
    if (nextDeviceId_ >= kDLMaxDevices) return -1;
    return nextDeviceId_++;
}

void DiagnosticLibrary::SetDevice(DiagnosticDevice* device, int32_t id) {
    // This also swallows the -1 that GetNextDeviceId gives when it has run out; the device is then
    // not in the table and not owned by it.
    if (id < 0 || id >= kDLMaxDevices) return;
    devices_[id] = device;
}

DiagnosticDevice* DiagnosticLibrary::GetDevice(int32_t id) const {
    // The casts let one comparison catch both ends: -1 becomes 4294967295, far above the limit.
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kDLMaxDevices)) return nullptr;
    return devices_[id];
}

// The preferred number wins if it is free, and a negative one means no preference. Otherwise
// counting starts at 1: with stem "COM", preferred 3, and COM1 and COM3 in use, the result is
// COM2. Case is ignored, so "com1" also blocks COM1. The count ends because the table is finite.
std::string DiagnosticLibrary::NumberedKeyword(const char* stem, int preferred) const {
    const auto taken = [this](const std::string& keyword) {
        for (const DiagnosticDevice* d : devices_)
            if (d && d->GetKeyword() && strcasecmp(d->GetKeyword(), keyword.c_str()) == 0) return true;
        return false;
    };
    const std::string base = stem ? stem : "";
    if (preferred >= 0 && !taken(base + std::to_string(preferred))) return base + std::to_string(preferred);
    for (int n = 1;; ++n)
        if (!taken(base + std::to_string(n))) return base + std::to_string(n);
}

// --- strings and status messages ---------------------------------------------------

int LoadStringFromTable(const DiagnosticLibrary*, uint32_t id, uint16_t language, plat::Instance instance,
                        char* buffer, uint32_t length) {
    // Results are 0 for a loaded string, 1 for one not found, and 4 for no buffer or an empty
    // string.
    if (!buffer || length == 0) return 4;
    buffer[0] = '\0';
    std::string text;
    if (!plat::find_string(instance, id, language, &text)) return 1;
    // The text is cut twice, first to 511 bytes and then to the caller's length, each time at a
    // whole UTF-8 character.
    char converted[kStringTableMax + 1];
    if (dlfw::copy_text(converted, sizeof converted, text.c_str()) == 0) return 4;
    dlfw::copy_text(buffer, length, converted);
    return 0;
}

uint16_t GetConfiguredLanguage() { return GetRegistryLangId(); }

int DiagnosticLibrary::LoadModuleString(uint32_t id, char* buffer, uint32_t length) const {
    if (!buffer || length == 0) return 4;
    buffer[0] = '\0';
    int result = LoadStringFromTable(this, id, language_, instance_, buffer, length);
    // An empty buffer covers both a missing and an empty translation. The result is then that of
    // the English attempt alone.
    if (buffer[0] == '\0') result = LoadStringFromTable(this, id, plat::kLangEnglish, instance_, buffer, length);
    return result;
}

MessageHandle DiagnosticLibrary::AddModuleMessage(uint32_t id, const char* extra) {
    char text[kModuleMessageSize] = {};
    LoadModuleString(id, text, sizeof text);
    // The addition goes in whole or not at all. Of the 512 bytes one is for the NUL, so 500 + 11
    // characters fit and 500 + 12 leave the text without its addition.
    if (extra && std::strlen(text) + std::strlen(extra) < sizeof text) std::strcat(text, extra);
    return AddMsgEx(text);
}

void DiagnosticLibrary::SendStatusMessageId(uint32_t id, int32_t levelMask) {
    // The same test as in SendStatusMessage, made early to spare loading a string that would not
    // be sent.
    if (!identifyWindow_ || (static_cast<uint32_t>(levelMask) & userLevel_) == 0) return;
    char text[kStatusTextSize];
    LoadModuleString(id, text, sizeof text);
    SendStatusMessage(text, levelMask);
}

void DiagnosticLibrary::SendStatusMessage(const char* text, int32_t levelMask) {
    if (!identifyWindow_ || (static_cast<uint32_t>(levelMask) & userLevel_) == 0) return;
    MessageHandle handle = AddMsgEx(text ? text : "");
    plat::send_message(identifyWindow_, WM_DL_IDENTIFY_STATUS, 0, handle);
}

// --- small helpers -------------------------------------------------------------------

uint8_t ReadParallelBusyStatus(uint16_t basePort) {
    // The status register is one above the base port, so 0x378 is read at 0x379. Bit 7 is returned
    // as it stands, and the port's hardware inverts that line: 1 means the printer is not busy.
    return static_cast<uint8_t>((Zvx_InportByte(static_cast<uint16_t>(basePort + 1)) >> 7) & 1);
}

void ZeroBuffer(void* buffer, size_t count) {
    if (buffer && count) std::memset(buffer, 0, count);
}

void ShowExceptionBox() {
    plat::message_box(0, "Exception in test module.", "Program Error", plat::kMbIconWarning);
    // The process ends here once the box is closed; callers do not get control back.
    std::abort();
}
