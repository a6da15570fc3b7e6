// The built-in names of PCI classes (the vendors' and devices' names are the
// utility library's).
#pragma once
#include <cstdint>

namespace insp {

// The string id of the sub-class (base class << 8 | sub-class), 0 when unknown.
uint32_t pci_subclass_text(uint16_t class_word);
// The string id of the base class 0 to 12, 0 above.
uint32_t pci_base_class_text(uint8_t base_class);

}  // namespace insp
