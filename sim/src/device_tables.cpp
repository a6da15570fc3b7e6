#include "device_tables.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace sim {

namespace {

// The order machines are wired in. It matters where models meet: a later
// port claim takes over an earlier one (the sound fixture's plug takes the
// first LPT port's registers), memory is written in this order (the ROM
// image before the bytes array lines place in it, the BIOS data area before
// the keyboard's lock states), and a step may use models made before it
// (the drive bay the SCSI bus, the sound codec the CD drives, the Fibre
// Channel loops the array controllers, the ROM services all of the board).
constexpr const DeviceTable* kDevices[] = {
    &kMachineDevice, &kMemoryDevice, &kProcessorDevice, &kCmosDevice, &kTimerDevice,
    &kScsiDevice, &kDriveDevice, &kLptDevice, &kPowerDevice, &kPrinterDevice,
    &kSoundDevice, &kDisplayDevice, &kScratchDevice, &kPciDevice, &kOhci1394Device,
    &kSuperIoDevice, &kEisaIdDevice, &kAcpiPmDevice, &kChipsetDevice, &kDescriptorTableDevice,
    &kRomImageDevice, &kArrayDevice, &kFcLoopDevice, &kFcChipDevice, &kRomServicesDevice,
    &kInputDevice, &kCommDevice, &kNetDevice,
};

}  // namespace

std::span<const DeviceTable* const> device_tables() { return kDevices; }

const LineParser* line_parser(std::string_view key) {
    static const std::map<std::string_view, const LineParser*> by_key = [] {
        std::map<std::string_view, const LineParser*> m;
        for (const DeviceTable* dev : kDevices)
            for (const LineParser& p : dev->lines)
                if (!m.emplace(p.key, &p).second) {
                    // Two files parsing one setting is a fault of the tables, not of a description.
                    std::fprintf(stderr, "sim: the setting '%.*s' has two parsers\n", int(p.key.size()), p.key.data());
                    std::abort();
                }
        return m;
    }();
    auto it = by_key.find(key);
    return it == by_key.end() ? nullptr : it->second;
}

}  // namespace sim
