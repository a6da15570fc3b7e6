// The date and time, asset tag, system board, chassis serial number and
// temperature items.
#pragma once
#include <cstdint>
#include <string>

#include "insp_items.h"

namespace insp {

// The functional revision's letters: 0 and 1 "A", 18 "Y", 19 "AA", 32 and
// above "XX".
std::string revision_letters(uint8_t revision);

void add_date_time(ItemSink& sink);
void add_asset_tag(ItemSink& sink);
void add_board_revision(ItemSink& sink);
void add_chassis_serial(ItemSink& sink);
void add_temperature(ItemSink& sink);

}  // namespace insp
