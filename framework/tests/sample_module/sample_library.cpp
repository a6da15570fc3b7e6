/*
 * Brings up two ports from the roster's tables and lets a setting fail a step on purpose. Identify
 * locks the parameter area, and AddPort numbers, registers and identifies one port at a time. Both
 * ports refer to the library's one state_ rather than holding a copy.
 */
#include "sample_library.h"

#include <cstdio>

#include "sample_device.h"
#include "sample_ids.h"
#include "sample_roster.h"

namespace {

constexpr uint32_t kAreaUnits = 2;

}  // namespace

SampleLibrary::SampleLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                             DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kAreaUnits) {}

// The base step comes first, so its work is done even when the setting then turns the result to
// false.
bool SampleLibrary::Initialize() { return DiagnosticLibrary::Initialize() && !state_.StepFails("Initialize"); }

bool SampleLibrary::Uninitialize() { return DiagnosticLibrary::Uninitialize() && !state_.StepFails("Uninitialize"); }

bool SampleLibrary::TerminateTest(DLRequest* request, DLReply* reply) {
    return DiagnosticLibrary::TerminateTest(request, reply) && !state_.StepFails("Terminate");
}

bool SampleLibrary::Identify() {
    DiagnosticLibrary::Identify();
    if (state_.StepFails("Identify")) return false;
    SendStatusMessageId(IDS_IDENTIFYING, kDLAllLevels);
    if (!LockTestParameterArea()) return false;
    const bool ok = AddPort(kFirstPortTests) && AddPort(kSecondPortTests);
    UnlockTestParameterArea();
    return ok;
}

bool SampleLibrary::AddPort(DLTestTable tests) {
    const int32_t id = GetNextDeviceId();
    // A negative id counts as success: the port is left out and identification goes on.
    if (id < 0) return true;
    char text[kDLNameSize];
    char title[kDLNameSize + 16];
    char description[kDLNameSize];
    char keyword[24];
    LoadModuleString(IDS_DEVICE_TITLE, text, sizeof text);
    std::snprintf(title, sizeof title, "%s %d", text, id);
    LoadModuleString(IDS_DEVICE_DESCRIPTION, description, sizeof description);
    std::snprintf(keyword, sizeof keyword, "SMPPORT%d", id);

    auto* port = new SamplePort(title, description, keyword, id, this, state_, tests);
    if (!port) return false;
    // Registered before identifying, so the library already has the port while its tests are being
    // added.
    SetDevice(port, id);
    return port->Identify();
}
