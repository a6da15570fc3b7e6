/*
 * Lists the tests a serial port can have, each row pairing a test's strings and factory with a
 * condition on the port. The conditions look at whether the port is in use, its kind, whether it
 * has UART registers, and whether the testing interface is on.
 */
#include "ser_roster.h"

#include "ser_device.h"
#include "ser_external_loopback.h"
#include "ser_ids.h"
#include "ser_infrared.h"
#include "ser_internal_loopback.h"
#include "ser_register.h"
#include "zvx_util.h"

namespace {

// The cast is unchecked, so these conditions may only be given a SerialPort.
const SerialPort& port_of(const DiagnosticDevice& device) { return static_cast<const SerialPort&>(device); }

// Tests that address the UART's registers only where the port has them; a
// port in use gets no test that writes it.
bool registers_free(const DiagnosticDevice& device) {
    return !port_of(device).IsInUse() && port_of(device).HasUartRegisters();
}
bool factory_line(const DiagnosticDevice&) { return GetTestingInterface(); }
bool free_serial(const DiagnosticDevice& device) {
    return !port_of(device).IsInUse() && port_of(device).GetKind() == 0;
}
bool free_serial_registers(const DiagnosticDevice& device) {
    return free_serial(device) && port_of(device).HasUartRegisters();
}

// A free port of kind 0 without UART registers meets only the external loop-back's condition, plus
// the infrared one when the testing interface is on.
const DLTestRow kPort[] = {
    {IDS_KEY_REGISTER_TEST, IDS_REGISTER_TEST, true, true, MakeTest<RegisterTest, SerialPort>, registers_free,
     DLNeedsHardwareWrites},
    {IDS_KEY_INFRARED_TEST, IDS_INFRARED_TEST, false, false, MakeTest<InfraredTest, SerialPort>, factory_line},
    {IDS_KEY_INTERNAL_LOOPBACK, IDS_INTERNAL_LOOPBACK, true, true, MakeTest<InternalLoopbackTest, SerialPort>,
     free_serial_registers},
    {IDS_KEY_EXTERNAL_LOOPBACK, IDS_EXTERNAL_LOOPBACK, false, false, MakeTest<ExternalLoopbackTest, SerialPort>,
     free_serial},
};

}  // namespace

const DLTestTable kSerPortTests = kPort;
