// Steps of initialisation served elsewhere in the library: the charting
// library's binding (helpers/charting.cpp) and the dump of the health
// driver's environment strings (hw/health.cpp).
#pragma once

namespace zvx::hw {

void bind_charting_library();
void release_charting_library();
void dump_health_environment_strings();

}  // namespace zvx::hw
