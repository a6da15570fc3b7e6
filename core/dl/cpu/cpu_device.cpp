#include "cpu_device.h"

c_CpuDevice::c_CpuDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                         DiagnosticLibrary* library, int32_t parentRecordIndex, CpuState& state, DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      state_(state),
      tests_(tests) {
    AddOutlineNode(kCpuSystemCategory);
}

bool c_CpuDevice::Identify() {
    const bool result = DiagnosticDevice::Identify();
    return AddTests(tests_) && result;
}
