#include "hw/pending_services.h"

namespace zvx::hw {

// No charting exports exist yet, so there is nothing to bind or release.
void bind_charting_library() {}
void release_charting_library() {}

// The health driver's environment-string reads come with its exports.
void dump_health_environment_strings() {}

}  // namespace zvx::hw
