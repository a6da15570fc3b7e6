/*
 * Tests debug output and message boxes, which share a capture hook. Debug lines go to the file
 * named by an environment variable, looked up again on each call, and to the capture if one is
 * set. A message box asks its own hook if there is one, and otherwise leaves a debug line and
 * answers with its default button.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/debug.h"
#include "vsl_testing.h"

namespace {

class DebugTest : public vsltest::IsolatedTest {
protected:
    // The hooks are global and hold references to locals of the test body, so they must be removed
    // before another test runs.
    ~DebugTest() override {
        plat::set_debug_capture(nullptr);
        plat::set_message_box_hook(nullptr);
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(DebugTest, OutputIsAppendedOneLinePerCall) {
    std::string path = file("debug.txt");
    std::ofstream(path) << "earlier\n";
    vsltest::ScopedEnv dest("VSLDIAG_DEBUG_OUTPUT", path);
    plat::debug_output("first");
    plat::debug_output("second\n");
    // An empty string and a null pointer each add a bare newline, while "second\n" above does not
    // get another one.
    plat::debug_output("");
    plat::debug_output(nullptr);
    EXPECT_EQ(slurp(path), "earlier\nfirst\nsecond\n\n\n");

    // A destination changed while running takes the next line.
    std::string other = file("other.txt");
    vsltest::ScopedEnv moved("VSLDIAG_DEBUG_OUTPUT", other);
    plat::debug_output("third");
    EXPECT_EQ(slurp(other), "third\n");
    EXPECT_EQ(slurp(path), "earlier\nfirst\nsecond\n\n\n");
}

// The capture works without any destination and gets the text without an added newline. The empty
// directory shows that no file was written.
TEST_F(DebugTest, SilentWithoutDestinationButCaptured) {
    unsetenv("VSLDIAG_DEBUG_OUTPUT");
    std::vector<std::string> seen;
    plat::set_debug_capture([&](const std::string& s) { seen.push_back(s); });
    plat::debug_output("to nobody");
    EXPECT_EQ(seen, std::vector<std::string>{"to nobody"});
    EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

// The default-button flag picks a button by position, and icon flags do not change the answer. A
// position beyond the last button falls back to the first: OK alone with the second as default
// still gives OK.
TEST(MessageBoxDefaults, DefaultButtonAnswers) {
    struct Case {
        uint32_t flags;
        int want;
    } cases[] = {
        {plat::kMbOk, plat::kIdOk},
        {plat::kMbOk | plat::kMbDefButton2, plat::kIdOk},
        {plat::kMbOkCancel, plat::kIdOk},
        {plat::kMbOkCancel | plat::kMbDefButton2 | plat::kMbIconQuestion, plat::kIdCancel},
        {plat::kMbYesNo | plat::kMbIconWarning, plat::kIdYes},
        {plat::kMbYesNo | plat::kMbDefButton2, plat::kIdNo},
        {plat::kMbYesNoCancel, plat::kIdYes},
        {plat::kMbYesNoCancel | plat::kMbDefButton2, plat::kIdNo},
        {plat::kMbYesNoCancel | plat::kMbDefButton3, plat::kIdCancel},
        {plat::kMbRetryCancel, plat::kIdRetry},
        {plat::kMbRetryCancel | plat::kMbDefButton2, plat::kIdCancel},
        {plat::kMbRetryCancel | plat::kMbDefButton3, plat::kIdRetry},  // no third button
        {plat::kMbAbortRetryIgnore, plat::kIdAbort},
        {plat::kMbAbortRetryIgnore | plat::kMbDefButton2, plat::kIdRetry},
        {plat::kMbAbortRetryIgnore | plat::kMbDefButton3 | plat::kMbIconError, plat::kIdIgnore},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::default_answer(c.flags), c.want) << std::hex << c.flags;
}

TEST_F(DebugTest, MessageBoxGoesToHookElseDefaultAndDebugLine) {
    std::vector<std::string> seen;
    plat::set_debug_capture([&](const std::string& s) { seen.push_back(s); });
    EXPECT_EQ(plat::message_box(0, "Unable to open health driver.", "ERROR", plat::kMbOk | plat::kMbIconError),
              plat::kIdOk);
    // A null caption is accepted and appears as empty brackets in the debug line.
    EXPECT_EQ(plat::message_box(0, "Continue?", nullptr, plat::kMbYesNo | plat::kMbDefButton2), plat::kIdNo);
    EXPECT_EQ(seen, (std::vector<std::string>{"MessageBox [ERROR] Unable to open health driver.",
                                              "MessageBox [] Continue?"}));

    uint32_t got_owner = 0, got_flags = 0;
    std::string got_text, got_caption;
    plat::set_message_box_hook([&](uint32_t owner, const std::string& text, const std::string& caption, uint32_t flags) {
        got_owner = owner;
        got_text = text;
        got_caption = caption;
        got_flags = flags;
        return plat::kIdRetry;
    });
    // Emptied so that the final check shows that a hooked box writes no debug line.
    seen.clear();
    // Retry is also the default answer for these flags, so it is the recorded arguments that prove
    // the hook was called.
    EXPECT_EQ(plat::message_box(77, "Insert media", "Drive", plat::kMbRetryCancel), plat::kIdRetry);
    EXPECT_EQ(got_owner, 77u);
    EXPECT_EQ(got_text, "Insert media");
    EXPECT_EQ(got_caption, "Drive");
    EXPECT_EQ(got_flags, plat::kMbRetryCancel);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
