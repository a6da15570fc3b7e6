/*
 * Runs the front end without windows: messages, prompts and test progress become lines on one
 * output stream, and questions are answered without a user. BeginRun sets up the slots and a
 * timer, the slot calls record which test runs where, and RunEnded closes what is still open and
 * prints the result. A slot with an empty name is free, and the slot methods and the timer rely on
 * that. Output is flushed after each message, so a reader can follow a run as it goes.
 */
#include "headless_host.h"

#include <algorithm>

#include "dispatcher.h"
#include "front_end_session.h"
#include "log_page_model.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/windows.h"
#include "zvx_util.h"

namespace {

// One line, however the text is broken: a box's text or a prompt that spans
// several lines would read as several messages.
std::string one_line(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        // Dropped, not blanked, so that a "\r\n" pair gives one blank instead of two.
        if (c == '\r') continue;
        line += (c == '\n' || c == '\t') ? ' ' : c;
    }
    // A text that begins or ends with a line break has no blank there.
    const size_t first = line.find_first_not_of(' ');
    // Nothing but blanks: substr would throw on npos.
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}
}  // namespace

// A text of several lines (an error's description, action and details)
// keeps its lines: the first as it is, each further one indented, so that a
// reader of the output sees where one message ends.
void HeadlessHost::StatusLine(const std::string& text) {
    if (text.empty()) return;
    bool first = true;
    size_t start = 0;
    // The bound includes size() so that a last line without a break is handled too; the step past
    // it then ends the loop. "a\n\nb" prints "a" and an indented "b", as blank lines are left out.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = one_line(text.substr(start, end - start));
        if (!line.empty()) {
            std::fprintf(out_, "%s%s\n", first ? "" : "   ", line.c_str());
            first = false;
        }
        start = end + 1;
    }
    std::fflush(out_);
}

void HeadlessHost::SplashText(const std::string& text) { StatusLine(text); }

void HeadlessHost::SplashProgress(int32_t percent) {
    // Repeats of the same percentage print nothing.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    std::fprintf(out_, "Loading: %d%%\n", percent);
    std::fflush(out_);
}

int HeadlessHost::MessageBox(uint32_t, const std::string& text, const std::string& caption, uint32_t flags) {
    int answer = script_ ? script_(text, caption, flags) : 0;
    // 0 stands for no answer, from the script or for lack of one, and the default for the box's
    // flags is taken.
    if (answer == 0) answer = plat::default_answer(flags);
    std::fprintf(out_, "[%s] %s\n", one_line(caption).c_str(), one_line(text).c_str());
    std::fflush(out_);
    return answer;
}

bool HeadlessHost::SaveLogPage(const std::string& path) { return fe::SaveLogPageFile(path); }

void HeadlessHost::ShowText(const std::string&, const std::string& text) {
    std::fputs(text.c_str(), out_);
    // Ends the text with a line break if it has none, so the next message starts on its own line.
    if (!text.empty() && text.back() != '\n') std::fputc('\n', out_);
    std::fflush(out_);
}

// Only the line of a finished pass: the count moves with every test.
void HeadlessHost::SetOverallStatus(const std::string& text) {
    int done = 0, total = 0;
    // "5 of 5" passes; "3 of 5", "0 of 0" and texts of another form do not.
    if (std::sscanf(text.c_str(), "%d of %d", &done, &total) != 2 || done != total || total == 0) return;
    if (text == lastOverall_) return;
    lastOverall_ = text;
    StatusLine(text);
}

HeadlessHost::~HeadlessHost() {
    // The timer's callback holds this object's pointer, so it must not outlive the object.
    if (progressTimer_) plat::kill_timer(progressTimer_);
}

void HeadlessHost::BeginRun(int32_t slotCount) {
    // Makes at least one slot and clears those left from an earlier run.
    running_.assign(static_cast<size_t>(std::max(slotCount, 1)), RunningTest{});
    // Ticks each second, but ShowProgress prints a test only once kProgressEveryMs has passed
    // since its last line.
    if (!progressTimer_) progressTimer_ = plat::set_timer(1000, [this](uint32_t) { ShowProgress(); });
}

namespace {

std::string elapsed_text(uint32_t ms) {
    char text[32] = {};
    ZVXFormatTime(text, ms);
    return text;
}

// The texts a slot's status takes when its test has ended.
bool is_outcome(const std::string& status) {
    return status == "Passed" || status == "Failed" || status == "Canceled" || status == "Aborted" ||
           status == "Terminated";
}
}  // namespace

void HeadlessHost::SetSlotDescription(int32_t slot, const std::string& text) {
    if (slot < 0) return;
    // Slots beyond the count given to BeginRun are added on demand. The reference below is taken
    // after this, since resizing can move the elements.
    if (static_cast<size_t>(slot) >= running_.size()) running_.resize(static_cast<size_t>(slot) + 1);
    RunningTest& test = running_[static_cast<size_t>(slot)];
    // Another name, or an empty one, means the old test is over even if no outcome came. The same
    // name again changes nothing, so the start time is kept.
    if (!test.name.empty() && text != test.name) EndTest(test, "ended");
    if (text.empty() || text == test.name) return;
    test.name = text;
    test.started = test.lastShown = plat::tick_count();
    // -1 means that no gauge value has come yet, and ShowProgress then leaves out the percentage.
    test.percent = -1;
    StatusLine("Started: " + text);
}

void HeadlessHost::SetSlotStatus(int32_t slot, const std::string& text) {
    if (slot < 0 || static_cast<size_t>(slot) >= running_.size()) return;
    RunningTest& test = running_[static_cast<size_t>(slot)];
    // EndTest frees the slot, so a second outcome for the same test prints nothing.
    if (!test.name.empty() && is_outcome(text)) EndTest(test, text);
}

void HeadlessHost::SetSlotGauge(int32_t slot, int32_t percent, uint32_t) {
    if (slot < 0 || static_cast<size_t>(slot) >= running_.size() || percent < 0) return;
    RunningTest& test = running_[static_cast<size_t>(slot)];
    if (!test.name.empty()) test.percent = percent;
}

void HeadlessHost::ShowProgress() {
    const uint32_t now = plat::tick_count();
    for (RunningTest& test : running_) {
        if (test.name.empty() || now - test.lastShown < kProgressEveryMs) continue;
        test.lastShown = now;
        std::string line = "Progress: " + test.name;
        if (test.percent >= 0) line += " " + std::to_string(test.percent) + "%";
        StatusLine(line + " (" + elapsed_text(now - test.started) + ")");
    }
}

void HeadlessHost::EndTest(RunningTest& test, const std::string& outcome) {
    StatusLine("Ended: " + test.name + " " + outcome + " (" + elapsed_text(plat::tick_count() - test.started) + ")");
    // Cleared only after the line is printed, which needs the name and the start time.
    test = RunningTest{};
}

void HeadlessHost::RunEnded(int32_t runResult) {
    if (progressTimer_) plat::kill_timer(progressTimer_);
    // Zero lets the next BeginRun set a new timer.
    progressTimer_ = 0;
    for (RunningTest& test : running_)
        if (!test.name.empty()) EndTest(test, "ended");
    // Otherwise a next run with the same count, again "5 of 5", would not get its line.
    lastOverall_.clear();
    const FrontEndSession* session = Session();
    const ZVXTestDispatcher* d = session ? session->dispatcher : nullptr;
    const int32_t abortedTests = d ? d->AbortedCount() : 0;
    // Aborted tests count as tested; without a dispatcher there are no counts, and runResult alone
    // decides.
    const bool tested = !d || d->OutcomeCount() > 0 || abortedTests > 0;
    std::string result;
    // The order matters: a run that tested nothing is named before 0 is read as failed, and failed
    // goes before incomplete. With runResult 1 and 2 aborted tests the line says "incomplete (2
    // aborted)"; with 0 it says "failed".
    if (runResult == -1) result = d && d->TestFailedInRun() ? "aborted after a test failed" : "aborted";
    else if (!tested) result = "nothing tested";
    else if (runResult == 0) result = "failed";
    else if (abortedTests > 0) result = "incomplete (" + std::to_string(abortedTests) + " aborted)";
    else result = "passed";
    StatusLine("Run result: " + result);
}

int32_t HeadlessHost::AnswerTestPrompt(uint32_t message, const std::string& text) {
    // The answer depends on the message number alone; the text is only printed.
    const int32_t answer = UnattendedPromptAnswer(message);
    std::fprintf(out_, "[Prompt] %s (answered unattended)\n", one_line(text).c_str());
    std::fflush(out_);
    return answer;
}
