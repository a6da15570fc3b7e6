// SMBIOS lookups shared inside the utility library.
#pragma once
#include <string>

namespace zvx {

// The vendor string of the BIOS information structure (type 0); false when
// the table or the structure is missing.
bool smbios_bios_vendor(std::string* vendor);

namespace hw {
// True while a copy of the SMBIOS table is held.
bool smbios_table_held();
}  // namespace hw

}  // namespace zvx
