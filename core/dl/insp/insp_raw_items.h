// The preinstall file's text, the CMOS dump and the server event log.
#pragma once
#include <string>

#include "insp_items.h"

namespace insp {

// The file the preinstall tools leave, as the program's drive map finds it.
inline constexpr const char* kPreinstallFile = "C:\\SYSTEM.SAV\\INFO.BOM";
// The largest file shown; one byte more gets the "larger than" text.
inline constexpr long kPreinstallMaxBytes = 63488;

void add_preinstall_file(ItemSink& sink, const std::string& name = kPreinstallFile);
void add_cmos_dump(ItemSink& sink);
void add_event_log(ItemSink& sink);

}  // namespace insp
