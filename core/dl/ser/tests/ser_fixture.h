// In-process serial tests: the module's library on a simulated machine with
// serial ports of the test's own description (comm_module_fixture.h).
#pragma once
#include "comm_module_fixture.h"
#include "ser_ids.h"
#include "ser_library.h"
#include "ser_port.h"
#include "ser_tests.h"

namespace sertest {

using fwtest::source_path;

class SerFixture : public fwtest::CommModuleFixture<SerialDiagnosticLibrary, SerialPort> {
protected:
    SerFixture() : CommModuleFixture(kSerModuleName) {}
};

}  // namespace sertest
