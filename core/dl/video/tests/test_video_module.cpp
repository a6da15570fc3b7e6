// mod_video loaded as the front end loads it: its exports, its refusal of a
// 16-colour display and its device on the reference machine.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "front_end_stub.h"
#include "platform/debug.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/hardware.h"
#include "platform/services.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

// Loads the video library by its file name on a simulated machine and checks its exports and its
// answers to DL_IDENTIFY. A test first describes its machine, then loads the module and, where it
// sends messages, creates it beforehand. Message boxes are gathered in boxes_ instead of being
// shown, so an unexpected one is reported with its text.
constexpr const char* kModule = "MOD_VIDEO.DLL";

std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class VideoModule : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        FrontEndTest::TearDown();
        // The hook captures this fixture, so it is taken out before the fixture goes.
        plat::set_message_box_hook(nullptr);
        plat::install_machine(nullptr);
        plat::gdi_reset();
    }
    void use_reference_with(const std::string& lines) {
        const std::string description = file("machine");
        // The stream is a temporary that ends with this statement, so the file is written and
        // closed before make_machine opens it.
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/reference") << "\n"
                                   << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        // The utility library is stopped and started again after the machine changes, so that its
        // start runs on the new machine.
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        start_utility_library();
        plat::gdi_reset();
        plat::fill_display_keys();
    }
    std::vector<std::string> boxes_;
};

TEST_F(VideoModule, ExportsOnlyTheEntryFunctions) {
    use_reference_with("");
    Module& m = load(kModule);
    expect_exports(m, {}, {});
}

TEST_F(VideoModule, ASixteenColourDisplayIsRefused) {
    use_reference_with("display-mode 640x480x4\ndisplay-current 640x480x4\n");
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    DLReply reply{};
    EXPECT_EQ(send(m, DL_IDENTIFY, 0, 0, &reply), kDLFailed);
    EXPECT_EQ(reply.status, 4);
    const std::string text = GetMsgEx(static_cast<MessageHandle>(reply.message));
    EXPECT_EQ(text.rfind("Video testing not supported in 16 color mode ", 0), 0u) << text;
    // The prefix ends in a blank; a longer text shows that something follows it.
    EXPECT_GT(text.size(), std::strlen("Video testing not supported in 16 color mode "));
}

TEST_F(VideoModule, EightBitsPerPixelIdentify) {
    use_reference_with("display-current 640x480x8\n");
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    EXPECT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    // front() runs only when the check fails, that is, with at least one box recorded.
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

}  // namespace
