// In-process modem tests: the module's library on a simulated machine with
// serial ports and modems of the test's own description
// (comm_module_fixture.h).
#pragma once
#include "comm_module_fixture.h"
#include "modem_device.h"
#include "modem_ids.h"
#include "modem_library.h"
#include "modem_tests.h"

namespace modemtest {

class ModemFixture : public fwtest::CommModuleFixture<ModemDiagnosticLibrary, ModemDevice> {
protected:
    ModemFixture() : CommModuleFixture(kModemModuleName) {}
};

}  // namespace modemtest
