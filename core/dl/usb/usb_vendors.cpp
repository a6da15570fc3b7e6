#include "usb_vendors.h"

#include "usb_ids.h"

namespace {

struct Vendor {
    uint16_t id;
    const char* name;
};
// In alphabetical order of name; the maker's entries, then the end mark.
constexpr Vendor kVendors[] = {
    {0x04B4, "Cypress Semiconductor"},
    {0x046D, "Logitech Inc."},
    {0x045E, "Microsoft Corporation"},
    {0x0409, "NEC"},
    {0x0627, "QEMU"},
    {kMakerUsbVendorId, "Vastel Computer Corporation"},
    {kTestBoardVendorId, "Vastel Diagnostics"},
    {0, "Unknown"},
};

}  // namespace

const char* UsbVendorName(uint16_t vendor) {
    for (const Vendor& v : kVendors)
        if (v.id == vendor) return v.name;
    return "Unknown";
}
