// mod_input loaded as the front end loads it: its exports, and its devices,
// inventory and configuration items on the reference machine.
#include <memory>
#include <string>

#include "front_end_stub.h"
#include "platform/hardware.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

constexpr const char* kModule = "MOD_INPUT.DLL";

// Each test starts from the fixture's own set-up with the simulated reference machine already
// chosen, so a test only has to load the module and drive it.
class InputModule : public FrontEndTest {
protected:
    // The base set-up runs first, and the machine is chosen before a test calls load or sends
    // DL_IDENTIFY.
    void SetUp() override {
        FrontEndTest::SetUp();
        use_machine("sim:reference");
    }
    // The buffer starts zeroed, so an item the call leaves unwritten reads as an empty string and
    // shows up as a plain mismatch.
    static std::string cfg(const char* section, const char* key) {
        char text[128] = {};
        GetSavedCfgVerificationItemEx(section, key, text, sizeof text);
        return text;
    }
};

TEST_F(InputModule, ExportsOnlyItsEntryFunctions) {
    Module& m = load(kModule);
    expect_exports(m, {}, {"FindMouseName"});
}

TEST_F(InputModule, IdentifiesTheReferenceMachinesInputDevices) {
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    EXPECT_EQ(cfg("Keyboard", "Type"), "Standard 101/102-Key or Microsoft Natural PS/2 Keyboard (PS/2)");
    EXPECT_EQ(cfg("Mouse", "Type"), "Mouse");
    EXPECT_EQ(cfg("Game Port", "Number Of Ports"), "1");
    BuildBuffersEx();
    const char* page = GetDataBufferEx(2, 0);
    ASSERT_NE(page, nullptr);
    // Kept as a string so that it can be searched for each line and printed whole when one is
    // missing; the order of the lines is not checked.
    const std::string text = page;
    for (const char* line : {"Keyboard", "USB Keyboard", "Mouse", "PS/2 Compatible Mouse (PS/2)", "USB Mouse",
                             "Joystick(s)", "Gameport Joystick"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
}

}  // namespace
