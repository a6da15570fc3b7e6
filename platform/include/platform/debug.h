// The debugger output and the run host's message box.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Debugger output: silent unless $VSLDIAG_DEBUG_OUTPUT names a destination
// ("stderr", or a file that lines are appended to). Tests can also capture it.
void debug_output(const char* text);
void set_debug_capture(std::function<void(const std::string&)> sink);
// True when a line written now would reach someone (a destination or a
// capture), so a caller can skip formatting a line nobody reads.
bool debug_output_heard();

// A tone of the given pitch and length. There is no speaker to drive here:
// the tone is written to the debugger output and lasts its time on the
// platform clock.
void beep(uint32_t frequency_hz, uint32_t duration_ms);

// Message boxes. Flags and answers keep their original values.
enum : uint32_t {
    kMbOk = 0x0, kMbOkCancel = 0x1, kMbAbortRetryIgnore = 0x2, kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4, kMbRetryCancel = 0x5,
    kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInfo = 0x40,
    kMbDefButton2 = 0x100, kMbDefButton3 = 0x200, kMbSystemModal = 0x1000,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };

using MessageBoxHook = std::function<int(uint32_t owner, const std::string& text, const std::string& caption, uint32_t flags)>;
// The run host installs its hook; without one the box takes its default
// button at once (never blocks) and the text goes to the debugger output.
void set_message_box_hook(MessageBoxHook hook);
int message_box(uint32_t owner, const char* text, const char* caption, uint32_t flags);
// The answer a box with these flags gives unattended: its default button.
int default_answer(uint32_t flags);

}  // namespace plat
