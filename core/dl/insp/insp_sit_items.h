// The records of the maker's system information table, as inspect items.
#pragma once
#include "insp_items.h"

namespace insp {

// A field past its record's length is left out; nothing past it is read.
void add_sit_records(ItemSink& sink);

}  // namespace insp
