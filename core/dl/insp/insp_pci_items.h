// The PCI inventory of buses 0 to 15 with the slot and rule items of factory
// configuration verification.
#pragma once
#include <cstdint>

#include "insp_items.h"

namespace insp {

inline constexpr const char* kPciRuleFile = "./MISCPCI.INI";

// Factory levels (bits 2 and 3 of the user level) also get the slots.
void add_pci_devices(ItemSink& sink, uint32_t user_level);

}  // namespace insp
