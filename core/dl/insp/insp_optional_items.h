// Configuration-verification items of devices no other module reports: the
// power supply and security card rules, and the rules of "./MISCREG.INI".
#pragma once
#include "insp_items.h"

namespace insp {

inline constexpr const char* kRegistryRuleFile = "./MISCREG.INI";

void add_optional_devices(ItemSink& sink);

}  // namespace insp
