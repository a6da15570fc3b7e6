// Test hook of the log file. The log is off in every build (its switch always
// reads as not set); the library's tests turn it on here to exercise the
// enabled paths.
#pragma once

namespace zvx {

// Applies to the current log object and to every object created later.
void force_log_enabled_for_test(bool enabled);
// Forgets the device-test trace's first-call decision and its lock.
void reset_device_trace_for_test();

}  // namespace zvx
