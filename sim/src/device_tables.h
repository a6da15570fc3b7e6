// The devices a machine description names. Each has a file of its own
// (src/<device>_lines.cpp) holding the table of the lines it parses and
// the step that wires its models into a machine; device_tables.cpp lists
// the devices in the order a machine is wired.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "description_grammar.h"

namespace sim {

struct Description;
struct FcLoopDesc;
struct MachineModels;
struct PciFunctionDesc;
class SimMachine;

// Parses one line into d; key is its setting name in lower case. A bad
// line throws (fail()).
using ParseLine = void (*)(const std::string& key, const std::vector<Token>& t, Description& d);

struct LineParser {
    std::string_view key;
    ParseLine parse;
    // For a line that opens a block closed by "end" ("structure"): the
    // block's lines come here, each first word lowered into key; true for
    // the line that closes it.
    bool (*block)(const std::string& key, const std::vector<Token>& t, Description& d) = nullptr;
};

// What a wiring step works on: the machine being built, the slots of its
// models, and the machine's own copy of the description, which the models
// may keep references into.
struct MachineBuild {
    SimMachine& machine;
    MachineModels& models;
    const Description& d;
    std::string* error;  // may be null

    // For a step that refuses the machine.
    bool refuse(const std::string& message) const {
        if (error) *error = message;
        return false;
    }
};

struct DeviceTable {
    std::span<const LineParser> lines;
    // Makes the device's models and claims their ports and memory; false
    // (*error set) when the machine cannot be built. Null: no models.
    bool (*wire)(const MachineBuild& b) = nullptr;
    // Runs once the whole description has been read.
    void (*finish)(Description& d) = nullptr;
};

// One per device file, in wiring order (device_tables.cpp).
extern const DeviceTable kMachineDevice, kMemoryDevice, kProcessorDevice, kCmosDevice, kTimerDevice, kScsiDevice,
    kDriveDevice, kLptDevice, kPowerDevice, kPrinterDevice, kSoundDevice, kDisplayDevice, kScratchDevice, kPciDevice,
    kOhci1394Device, kSuperIoDevice, kEisaIdDevice, kAcpiPmDevice, kChipsetDevice, kDescriptorTableDevice,
    kRomImageDevice, kArrayDevice, kFcLoopDevice, kFcChipDevice, kRomServicesDevice, kInputDevice, kCommDevice,
    kNetDevice;

std::span<const DeviceTable* const> device_tables();
// The parser of a setting; null for a name no device knows.
const LineParser* line_parser(std::string_view key);

// Lookups that lines of several devices make.
// The PCI function at "bb:dd.f", declared by a line before (pci_lines.cpp).
PciFunctionDesc& pci_at(Description& d, const std::string& where);
// The loop of a new Fibre Channel port (made when first named), refusing
// a second port with the same id (fc_loop_lines.cpp).
FcLoopDesc& fc_port_known(Description& d, unsigned loop, uint32_t id);

}  // namespace sim
