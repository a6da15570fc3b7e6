/*
 * Makes a port from the table of tests it is handed, and can report a failed shut-down for the
 * device with id 1.
 */
#include "sample_device.h"

SamplePort::SamplePort(const char* title, const char* description, const char* keyword, int32_t id,
                       DiagnosticLibrary* library, const SampleState& state, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, id, library, -1), state_(state), tests_(tests) {
    AddOutlineNode(kSampleCategory);
}

bool SamplePort::Identify() {
    DiagnosticDevice::Identify();
    return AddTests(tests_);
}

bool SamplePort::Shutdown(DLRequest* request, DLReply* reply) {
    DiagnosticDevice::Shutdown(request, reply);
    // The base shut-down has already run, so a scripted failure changes the result alone.
    return !(GetDeviceId() == 1 && state_.StepFails("Shutdown"));
}
