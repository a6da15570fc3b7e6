/*
 * Switches NMI reporting on or off in two port steps: first the mask in the CMOS index port, then
 * the report port.
 */
#include "kernel_context.h"

namespace memk {

void SetNmiEnable(PortIo& ports, uint16_t rawSystemId, int32_t on) {
    // Only exactly 1 unmasks; 2 or -1 masks just as 0 does.
    if (on != 1) {
        ports.OutByte(kCmosIndexPort, kCmosNmiMasked);
        return;
    }
    if (rawSystemId == kNmiGateSystemA || rawSystemId == kNmiGateSystemB) {
        uint8_t saved = ports.InByte(kNmiGatePort);
        // The gate stays 0 only while NMI is unmasked, then gets its saved byte back.
        ports.OutByte(kNmiGatePort, 0);
        ports.OutByte(kCmosIndexPort, kCmosNmiAllowed);
        ports.InByte(kCmosDataPort);
        ports.OutByte(kNmiGatePort, saved);
        return;
    }
    ports.OutByte(kCmosIndexPort, kCmosNmiAllowed);
    ports.InByte(kCmosDataPort);
}

void EnableNmiReporting(PortIo& ports, uint16_t rawSystemId) {
    SetNmiEnable(ports, rawSystemId, 1);
    ports.OutByte(kNmiReportPort, kNmiReportOn);
}

void DisableNmiReporting(PortIo& ports, uint16_t rawSystemId) {
    // Masking returns before the system id is looked at.
    SetNmiEnable(ports, rawSystemId, 0);
    ports.OutByte(kNmiReportPort, kNmiReportOff);
}

}  // namespace memk
