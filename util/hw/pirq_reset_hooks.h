// Resets of this group's process-wide state for the library's own tests.
// Nothing in the library calls these.
#pragma once

namespace zvx::hw {

// The routing table unread and the device-slot list empty and unbuilt.
void reset_irt_for_test();
// The event-log sequence number back to 0.
void reset_klg_sequence_for_test();

}  // namespace zvx::hw
