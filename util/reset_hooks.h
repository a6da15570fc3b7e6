// Resets of process-wide state for the library's own tests. Nothing in the
// library calls these.
#pragma once

namespace zvx {

// Closes the profile lock and lets the next initialisation create it again.
void reset_profile_lock_for_test();
// Back to the preset component table, not yet extracted, status text empty.
void reset_user_levels_for_test();

}  // namespace zvx
