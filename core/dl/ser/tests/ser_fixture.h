// In-process serial tests: the module's library on a simulated machine with
// serial ports of the test's own description (serial_module_fixture.h).
#pragma once
#include "ser_device.h"
#include "ser_external_loopback.h"
#include "ser_ids.h"
#include "ser_infrared.h"
#include "ser_internal_loopback.h"
#include "ser_library.h"
#include "ser_register.h"
#include "serial_module_fixture.h"

namespace sertest {

using fwtest::source_path;

class SerFixture : public fwtest::SerialModuleFixture<SerialDiagnosticLibrary, SerialPort> {
protected:
    SerFixture() : SerialModuleFixture(kSerModuleName) {}
};

}  // namespace sertest
