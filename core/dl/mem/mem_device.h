// The memory device and the module's roster of tests.
#pragma once
#include <cstdint>

#include "dl_framework.h"
#include "memory_model.h"

class MemoryDevice : public DiagnosticDevice {
public:
    // Registers the device node (a root of the Memory category).
    MemoryDevice(const char* name, const char* description, const char* keyword, int32_t id,
                 DiagnosticLibrary* library, int32_t parentRecordIndex);
    // Creates and registers the tests of the roster that this machine has.
    bool Identify() override;
};

// When a roster entry exists on this machine.
enum class RosterCondition { Always, SpdEeprom, LedController };

struct MemoryRosterEntry {
    uint32_t nameId;
    uint32_t keywordId;
    RosterCondition condition;
    DiagnosticTest* (*make)(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
};

// The roster, in registration order.
extern const MemoryRosterEntry kMemoryRoster[];
extern const int kMemoryRosterSize;

// The maker's memory LED controller at PCI bus 0, device 16, function 0:
// its device id in the high half, the maker's PCI vendor id in the low half.
inline constexpr uint16_t kLedControllerDeviceId = 0xA0F7;
inline constexpr uint32_t kLedControllerPciId = uint32_t{kLedControllerDeviceId} << 16 | memmodel::kMakerPciVendorId;
bool IsLedControllerPresent();
