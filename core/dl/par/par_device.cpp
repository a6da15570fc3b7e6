#include "par_device.h"

#include "dl_module.h"
#include "par_ids.h"

ParallelDevice::ParallelDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                               DiagnosticLibrary* library, int32_t parentRecordIndex, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex), tests_(tests) {
    AddOutlineNode(kParCategory);
}

bool ParallelDevice::Identify() {
    DiagnosticDevice::Identify();
    // Port 1 is asked for every device: the data-collection setting names
    // the first parallel port only.
    if (GetPortAvailability(2, 1) == 1) return true;
    return AddTests(tests_);
}
