// The built-in names of PCI vendors, devices and classes.
#pragma once
#include <cstdint>

namespace insp {

// The full vendor name, null when the table does not know the vendor.
const char* pci_vendor_name(uint16_t vendor);
// The device name, null when the table does not know the pair.
const char* pci_device_name(uint16_t vendor, uint16_t device);
// The string id of the sub-class (base class << 8 | sub-class), 0 when unknown.
uint32_t pci_subclass_text(uint16_t class_word);
// The string id of the base class 0 to 12, 0 above.
uint32_t pci_base_class_text(uint8_t base_class);

}  // namespace insp
