/*
 * Sets up an adapter device under its outline category and attaches its tests on identification.
 */
#include "firew_adapter.h"

#include "firew_ids.h"

FirewireAdapter::FirewireAdapter(const char* title, const char* description, const char* keyword, int32_t deviceId,
                                 DiagnosticLibrary* library, int32_t parent, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parent), tests_(tests) {
    AddOutlineNode(kFirewCategory);
}

bool FirewireAdapter::Identify() {
    const bool result = DiagnosticDevice::Identify();
    // AddTests stands first so that && cannot skip it when the base identification failed.
    return AddTests(tests_) && result;
}
