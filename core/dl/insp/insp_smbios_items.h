// The SMBIOS structures the utility library copied, as inspect items.
#pragma once
#include "insp_items.h"

namespace insp {

// Every field is read inside its structure's formatted area; one beyond it
// reads "Not Available".
void add_smbios_records(ItemSink& sink);

}  // namespace insp
