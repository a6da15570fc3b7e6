#include "hw/smbios_lookup.h"

namespace zvx {

// No SMBIOS copy is made yet, so there is no BIOS structure to read.
bool smbios_bios_vendor(std::string* vendor) {
    if (vendor) vendor->clear();
    return false;
}

}  // namespace zvx
