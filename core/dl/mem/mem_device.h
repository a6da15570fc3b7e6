// The memory device: the machine's memory, one node of the test tree, made
// with the module's state and its table of tests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dl_framework.h"
#include "mem_state.h"
#include "memory_model.h"

class MemoryDevice : public DiagnosticDevice {
public:
    // Registers the device node (a root of the Memory category).
    MemoryDevice(const char* name, const char* description, const char* keyword, int32_t id,
                 DiagnosticLibrary* library, int32_t parentRecordIndex, MemoryModuleState& state, DLTestTable tests);
    // Adds the tests of its table that this machine has.
    bool Identify() override;

    MemoryModuleState& State() const { return state_; }
    // What Identify found: DIMMs with SPD EEPROMs, the maker's LED controller.
    bool HasSpdEeproms() const { return spd_; }
    bool HasLedController() const { return led_; }

private:
    MemoryModuleState& state_;
    DLTestTable tests_;
    bool spd_ = false;
    bool led_ = false;
};

// The maker's memory LED controller at PCI bus 0, device 16, function 0:
// its device id in the high half, the maker's PCI vendor id in the low half.
inline constexpr uint16_t kLedControllerDeviceId = 0xA0F7;
inline constexpr uint32_t kLedControllerPciId = uint32_t{kLedControllerDeviceId} << 16 | memmodel::kMakerPciVendorId;
bool IsLedControllerPresent();

// The device title split at its first byte that is not a letter, a blank or
// a Japanese character: name (cut at its first pair of blanks) and the
// description from that byte on. At most the first 81 bytes are scanned.
void SplitDeviceTitle(const char* title, char* name, size_t nameSize, char* description, size_t descriptionSize);
