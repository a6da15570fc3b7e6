// Where a COM port's UART is and whether the port is an infrared port, as
// the registry tells through the hardware resource viewer: the serial
// module's readers per Windows family, the agent that builds them, and the
// lookups identification makes (each builds the agent afresh).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hrv.h"

namespace serdl {

// Windows 2000/XP: the devices of "System\CurrentControlSet\Enum" whose
// "Service" is the filter, named by manufacturer, friendly name and
// hardware id run together.
class SerialWin2KHardwareResourceViewer : public VHardwareResourceViewer {
public:
    explicit SerialWin2KHardwareResourceViewer(const char* serviceFilter);
    void ReadValue(const char* keyPath, const char* valueName, const uint8_t* data, uint32_t length,
                   uint32_t type) override;

private:
    const char* filter_;
};

// Windows 9x: the shared reader, with an "Infrared" device named by its
// virtual COM port ("-DNF-" without one).
class SerialWin95HardwareResourceViewer : public Win95HardwareResourceViewer {
public:
    explicit SerialWin95HardwareResourceViewer(const char* classFilter);
};

// Up to four readers by family (viewer 1 never null).
class SerialViewAgent {
public:
    SerialViewAgent();
    ~SerialViewAgent();
    SerialViewAgent(const SerialViewAgent&) = delete;
    SerialViewAgent& operator=(const SerialViewAgent&) = delete;
    VHardwareResourceViewer* Viewers[4] = {};
};

// The start of a device's first I/O range; 0 without one.
uint32_t DeviceBase(const HrvDevice& device);
// One registry text (a multi-string's first); "" when missing.
std::string RegistryText(const std::string& keyPath, const char* name);

uint32_t FindComPortInViewer(VHardwareResourceViewer* viewer, int index, int32_t* kind);
bool FindInfraredComName(VHardwareResourceViewer* viewer, int index);
uint32_t FindInfraredPortInViewer(VHardwareResourceViewer* viewer, int32_t* kind);

// Descriptions of the devices of setup class "Infrared", in registry order.
std::vector<std::string> InfraredDevicesByClass();

}  // namespace serdl

uint32_t GetComPortBase(int index, int32_t* kind);
bool IsInfraredComPort(int index);
uint32_t GetInfraredPortBase(int32_t* kind);
