/*
 * Routes message boxes raised through the platform layer to the run's current host, and holds the
 * host's message loop and its stock answers to test prompts.
 */
#include "run_host.h"

#include "platform/debug.h"
#include "platform/windows.h"

namespace {
RunHost* g_host = nullptr;
}  // namespace

void InstallRunHost(RunHost* host) {
    // Kept without ownership, and the hook captures the same pointer, so the host must outlive its
    // installation; OwlMain installs null before it returns.
    g_host = host;
    if (!host) {
        plat::set_message_box_hook(nullptr);
        return;
    }
    plat::set_message_box_hook([host](uint32_t owner, const std::string& text, const std::string& caption,
                                      uint32_t flags) { return host->MessageBox(owner, text, caption, flags); });
}

RunHost* CurrentRunHost() { return g_host; }

void RunHost::MessageLoop(const std::function<bool()>& finished, const std::function<bool()>& idle,
                          const std::function<void()>& nothingLeft) {
    while (!finished()) {
        if (plat::pump_messages() > 0) continue;
        if (idle && idle()) continue;
        // The idle callback may have finished the run or queued a message, so both are looked at
        // again before the loop decides that nothing is left.
        if (finished() || plat::queued_messages() > 0) continue;
        if (nothingLeft) nothingLeft();
        // A session that cannot end here must still not spin.
        if (!finished() && plat::queued_messages() == 0) plat::wait_message(100);
    }
}

void RunHost::ShowText(const std::string& caption, const std::string& text) {
    MessageBox(0, text, caption, plat::kMbOk);
}

void RunHost::ShowFatalError(const std::string& text) {
    MessageBox(0, text, "Error", plat::kMbOk | plat::kMbIconError);
}

int32_t UnattendedPromptAnswer(uint32_t message) {
    switch (message) {
    case 9053: return 10;  // No
    case 9054: return 12;  // Cancel
    case 9071: return 0;   // no digit
    default: return 16;    // OK
    }
}

int32_t RunHost::AnswerTestPrompt(uint32_t message, const std::string&) { return UnattendedPromptAnswer(message); }
