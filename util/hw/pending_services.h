// Steps of initialisation whose services the library does not offer yet:
// the charting library's binding and the dump of the health driver's
// environment strings. Each is a no-op until its service arrives.
#pragma once

namespace zvx::hw {

void bind_charting_library();
void release_charting_library();
void dump_health_environment_strings();

}  // namespace zvx::hw
