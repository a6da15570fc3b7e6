#include "run_host.h"

#include "platform/debug.h"
#include "platform/windows.h"

namespace {
RunHost* g_host = nullptr;

// One line per call, however the text is broken: a status line that spans
// several would read as several messages.
std::string one_line(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\r') continue;
        line += (c == '\n' || c == '\t') ? ' ' : c;
    }
    return line;
}
}  // namespace

void InstallRunHost(RunHost* host) {
    g_host = host;
    if (!host) {
        plat::set_message_box_hook(nullptr);
        return;
    }
    plat::set_message_box_hook([host](uint32_t owner, const std::string& text, const std::string& caption,
                                      uint32_t flags) { return host->MessageBox(owner, text, caption, flags); });
}

RunHost* CurrentRunHost() { return g_host; }

void HeadlessHost::StatusLine(const std::string& text) {
    if (text.empty()) return;
    std::fprintf(out_, "%s\n", one_line(text).c_str());
    std::fflush(out_);
}

void HeadlessHost::SplashText(const std::string& text) { StatusLine(text); }

void HeadlessHost::SplashProgress(int32_t percent) {
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    std::fprintf(out_, "Loading: %d%%\n", percent);
    std::fflush(out_);
}

int HeadlessHost::MessageBox(uint32_t, const std::string& text, const std::string& caption, uint32_t flags) {
    int answer = script_ ? script_(text, caption, flags) : 0;
    if (answer == 0) answer = plat::default_answer(flags);
    std::fprintf(out_, "[%s] %s\n", one_line(caption).c_str(), one_line(text).c_str());
    std::fflush(out_);
    return answer;
}

void RunHost::MessageLoop(const std::function<bool()>& finished, const std::function<bool()>& idle,
                          const std::function<void()>& nothingLeft) {
    while (!finished()) {
        if (plat::pump_messages() > 0) continue;
        if (idle && idle()) continue;
        if (finished() || plat::queued_messages() > 0) continue;
        if (nothingLeft) nothingLeft();
        // A session that cannot end here must still not spin.
        if (!finished() && plat::queued_messages() == 0) plat::wait_message(100);
    }
}
