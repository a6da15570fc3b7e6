// PCI configuration space, routed; the status byte of the request is the
// result, preset to "function not supported" so that an unanswered call
// reads as not done.
#include "hw/binding.h"
#include "hw/routes.h"
#include "vslzvx_ioctl.h"
#include "zvx_util.h"

namespace {

// Each entry point fills a zeroed PciConfigRequest, sends it through routed_request with that
// struct as both input and output, and turns the answer into a status byte. Reads, writes and
// searches differ only in the fields they fill and in which status field they check, so
// read_config, write_config and search hold that logic once. Values go back through optional
// pointers, which receive 0 when the call fails. Zvx_PCIGetAddress asks for no driver search: it
// scans the buses itself with Zvx_PCIReadWord and compares ids.
constexpr unsigned kGetAddressBuses = 16;
constexpr unsigned kDevices = 32;
constexpr unsigned kFunctions = 8;
constexpr uint16_t kRegVendor = 0x00;
constexpr uint16_t kRegDevice = 0x02;
constexpr uint16_t kRegSubsystemVendor = 0x2C;
constexpr uint16_t kRegSubsystem = 0x2E;

// The access layout: on success the data field, else 0.
uint8_t read_config(uint32_t code, uint16_t location, uint16_t reg, uint32_t* data, const char* name) {
    vslzvx::PciConfigRequest request{};
    request.location = location;
    request.reg = reg;
    request.status = vslzvx::kPciNotSupported;
    *data = 0;
    // The driver answers into the request itself, so a field it leaves alone still holds what was
    // sent; the status therefore has to be preset before this call.
    if (!zvx::hw::routed_request(code, &request, sizeof request, &request, sizeof request, name))
        return vslzvx::kPciNotSupported;
    // A reply with another status may still carry bits in its data field; they are dropped here so
    // that a failed read gives 0.
    if (request.status == vslzvx::kPciSuccessful) *data = request.data;
    return request.status;
}

// The value is widened to 32 bits by the callers; the width of the write is set by the control
// code alone.
uint8_t write_config(uint32_t code, uint16_t location, uint16_t reg, uint32_t value, const char* name) {
    vslzvx::PciConfigRequest request{};
    request.data = value;
    request.location = location;
    request.reg = reg;
    request.status = vslzvx::kPciNotSupported;
    if (!zvx::hw::routed_request(code, &request, sizeof request, &request, sizeof request, name))
        return vslzvx::kPciNotSupported;
    return request.status;
}

// The search layout: class code, vendor and device ids are in the request.
uint8_t search(uint32_t code, vslzvx::PciConfigRequest& request, uint16_t* location, const char* name) {
    // Searches answer in search_status, not in the status field that reads and writes use, so this
    // is the one to preset and test.
    request.search_status = vslzvx::kPciNotSupported;
    // Cleared before the request so that a failed search leaves no old address behind. 0 is also
    // the address of bus 0, device 0, function 0, so callers must go by the returned status and
    // not by the location.
    if (location) *location = 0;
    if (!zvx::hw::routed_request(code, &request, sizeof request, &request, sizeof request, name))
        return vslzvx::kPciNotSupported;
    if (request.search_status == vslzvx::kPciSuccessful && location) *location = request.match;
    return request.search_status;
}

}  // namespace

extern "C" {

bool Zvx_PCIAvailable(void) {
    uint8_t present = 0;
    if (!zvx::hw::routed_request(vslzvx::IOCTL_VSLZVX_PCI_AVAILABLE, nullptr, 0, &present, sizeof present,
                                 "Zvx_PCIAvailable"))
        return false;
    return present != 0;
}

uint8_t Zvx_PCIUnitSearch(uint16_t vendor_id, uint16_t device_id, uint16_t index, uint16_t* location) {
    vslzvx::PciConfigRequest request{};
    request.vendor_id = vendor_id;
    request.device_id = device_id;
    request.index = index;
    return search(vslzvx::IOCTL_VSLZVX_PCI_UNIT_SEARCH, request, location, "Zvx_PCIUnitSearch");
}

uint8_t Zvx_PCIClassCodeSearch(uint32_t class_code, uint16_t index, uint16_t* location) {
    vslzvx::PciConfigRequest request{};
    request.class_code = class_code;
    request.index = index;
    return search(vslzvx::IOCTL_VSLZVX_PCI_CLASS_SEARCH, request, location, "Zvx_PCIClassCodeSearch");
}

uint8_t Zvx_PCIReadByte(uint16_t location, uint16_t reg, uint8_t* value) {
    uint32_t data = 0;
    uint8_t status = read_config(vslzvx::IOCTL_VSLZVX_PCI_READ_BYTE, location, reg, &data, "Zvx_PCIReadByte");
    // The narrow readers keep the low bits of the 32-bit data field: 0x12345678 would give 0x78
    // here and 0x5678 in the word reader. A null pointer is accepted when only the status is
    // wanted.
    if (value) *value = static_cast<uint8_t>(data);
    return status;
}

uint8_t Zvx_PCIReadWord(uint16_t location, uint16_t reg, uint16_t* value) {
    uint32_t data = 0;
    uint8_t status = read_config(vslzvx::IOCTL_VSLZVX_PCI_READ_WORD, location, reg, &data, "Zvx_PCIReadWord");
    if (value) *value = static_cast<uint16_t>(data);
    return status;
}

uint8_t Zvx_PCIReadLong(uint16_t location, uint16_t reg, uint32_t* value) {
    uint32_t data = 0;
    uint8_t status = read_config(vslzvx::IOCTL_VSLZVX_PCI_READ_LONG, location, reg, &data, "Zvx_PCIReadLong");
    if (value) *value = data;
    return status;
}

uint8_t Zvx_PCIWriteByte(uint16_t location, uint16_t reg, uint8_t value) {
    return write_config(vslzvx::IOCTL_VSLZVX_PCI_WRITE_BYTE, location, reg, value, "Zvx_PCIWriteByte");
}

uint8_t Zvx_PCIWriteWord(uint16_t location, uint16_t reg, uint16_t value) {
    return write_config(vslzvx::IOCTL_VSLZVX_PCI_WRITE_WORD, location, reg, value, "Zvx_PCIWriteWord");
}

uint8_t Zvx_PCIWriteLong(uint16_t location, uint16_t reg, uint32_t value) {
    return write_config(vslzvx::IOCTL_VSLZVX_PCI_WRITE_LONG, location, reg, value, "Zvx_PCIWriteLong");
}

// Walks only the first 16 buses, reading ids one register at a time and
// stopping at the first that differs.
int32_t Zvx_PCIGetAddress(uint16_t vendor_id, uint16_t device_id, uint16_t subsystem_vendor_id,
                          uint16_t subsystem_id, uint16_t index) {
    // With neither driver open the answer is -1 at once, before any of the 16 * 32 * 8 = 4096
    // functions is tried.
    if (zvx::hw::nt_driver() == plat::kInvalidHandle && zvx::hw::w9x_device() == plat::kInvalidHandle) return -1;
    const struct {
        uint16_t reg;
        uint16_t wanted;
    } ids[] = {{kRegVendor, vendor_id},
               {kRegDevice, device_id},
               {kRegSubsystemVendor, subsystem_vendor_id},
               {kRegSubsystem, subsystem_id}};
    uint32_t matches = 0;
    for (unsigned bus = 0; bus < kGetAddressBuses; ++bus)
        for (unsigned device = 0; device < kDevices; ++device)
            for (unsigned function = 0; function < kFunctions; ++function) {
                const uint16_t location = vslzvx::pci_location(bus, device, function);
                bool match = true;
                // The vendor id comes first, so a function of another vendor costs one read
                // instead of four.
                for (const auto& id : ids) {
                    uint16_t value = 0;
                    Zvx_PCIReadWord(location, id.reg, &value);
                    if (value != id.wanted) {
                        match = false;
                        break;
                    }
                }
                if (!match) continue;
                // index counts matches from 0 in bus, device, function order: with index 1 the
                // first match only raises the counter and the second is returned.
                if (matches == index) return location;
                ++matches;
            }
    return -1;
}

}  // extern "C"
