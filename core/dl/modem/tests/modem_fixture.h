// In-process modem tests: the module's library on a simulated machine with
// serial ports and modems of the test's own description
// (serial_module_fixture.h).
#pragma once
#include "modem_device.h"
#include "modem_echo.h"
#include "modem_ids.h"
#include "modem_library.h"
#include "modem_loopback.h"
#include "modem_models.h"
#include "modem_ram.h"
#include "modem_ring.h"
#include "modem_rom.h"
#include "modem_talk.h"
#include "modem_transformer_lucent.h"
#include "serial_module_fixture.h"

namespace modemtest {

class ModemFixture : public fwtest::SerialModuleFixture<ModemDiagnosticLibrary, ModemDevice> {
protected:
    ModemFixture() : SerialModuleFixture(kModemModuleName) {}
};

}  // namespace modemtest
