// The front-panel display and the server-hardware lights and jumper.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "hw_test_support.h"
#include "outside/front_panel_standin.h"

namespace {

const std::string kMachines = std::string(VSL_SOURCE_DIR) + "/sim/machines/";

class FrontPanelTest : public hwtest::HwTest {
protected:
    void TearDown() override {
        HwTest::TearDown();
        outside::remove_front_panel_standin();
    }
    // Builds a machine file that includes the reference machine, with any extra lines after it,
    // then starts the utility DLL on it. ADD_FAILURE does not end the test, so callers must return
    // when this gives false.
    bool bind(const std::string& extra = "") {
        const std::string path = file("machine.txt");
        std::ofstream(path) << "include " << kMachines << "reference\n" << extra;
        std::string error;
        auto m = plat::make_machine("sim:" + path, &error);
        if (!m) {
            ADD_FAILURE() << error;
            return false;
        }
        // The machine and the driver grant must be in place before the DLL is initialised, because
        // the driver is expected to be loaded right after.
        plat::install_machine(std::move(m));
        grant_driver();
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        EXPECT_TRUE(Zvx_IsVslzvxLoaded());
        return Zvx_IsVslzvxLoaded();
    }
};

TEST_F(FrontPanelTest, TextsReachThePanelCutToWhatItShows) {
    auto panel = outside::install_front_panel_standin();
    panel->display_id = 0x12345678;
    if (!bind()) return;
    struct Case {
        const char* text;
        const char* shown;  // the request's text field and the caller's text afterwards
    } cases[] = {
        {"Testing", "Testing"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},  // 16 characters fit whole
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The buffer must be writable, as the call shortens the caller's own text. Sixteen letters
        // stay whole, but twenty come back as fifteen, not sixteen.
        char text[32];
        std::snprintf(text, sizeof text, "%s", c.text);
        panel->texts.clear();
        Zvx_SendLCDText(text);
        EXPECT_STREQ(text, c.shown);
        ASSERT_EQ(panel->texts.size(), 1u);
        // Request layout checked here: the display id in bytes 0 to 3, a 1 in byte 4, zeros in
        // bytes 5 to 8, text in bytes 9 to 24, and zeros from byte 25 on.
        const auto& r = panel->texts[0];
        uint32_t id = 0, zero = 1;
        std::memcpy(&id, r.data(), 4);
        std::memcpy(&zero, r.data() + 5, 4);
        EXPECT_EQ(id, 0x12345678u);
        EXPECT_EQ(r[4], 1);
        EXPECT_EQ(zero, 0u);
        // A 16-character text fills its field and leaves no room for a terminator, hence the
        // bounded length.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 9), strnlen(reinterpret_cast<const char*>(r.data() + 9), 16)),
                  c.shown);
        EXPECT_TRUE(std::all_of(r.begin() + 25, r.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(FrontPanelTest, WithoutThePanelNothingIsSentOrCut) {
    if (!bind()) return;
    char text[] = "ABCDEFGHIJKLMNOPQRST";
    Zvx_SendLCDText(text);
    Zvx_SendLCDText(nullptr);
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(FrontPanelTest, LightsAreWrittenAndReadBack) {
    if (!bind("qbo-jumper 5\n")) return;
    // A value no check expects, so the 0 below must have been written by the call.
    uint8_t state = 0xEE;
    EXPECT_EQ(Zvx_CruReadUidLight(&state), 0u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Zvx_CruWriteUidLight(1), 0u);
    EXPECT_EQ(Zvx_CruReadUidLight(&state), 0u);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Zvx_CruReadHealthLight(&state), 0u);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(Zvx_CruWriteHealthLight(3), 0u);
    EXPECT_EQ(Zvx_CruReadHealthLight(&state), 0u);
    EXPECT_EQ(state, 3);
    // The jumper is there, so its state is asked for next.
    EXPECT_EQ(Zvx_CruReadQboSecurityJumper(), 5u);
}

TEST_F(FrontPanelTest, AnAbsentJumperReadsZero) {
    if (!bind()) return;
    EXPECT_EQ(Zvx_CruReadQboSecurityJumper(), 0u);
}

TEST_F(FrontPanelTest, On9xTheLightCallsFindNoDriver) {
    plat::set_os_profile(plat::OsProfile::Win98);
    uint8_t state = 0;
    // The call returns 0 here as well, so only the state byte shows that no light was read.
    EXPECT_EQ(Zvx_CruReadUidLight(&state), 0u);
    EXPECT_EQ(state, 1) << "AH of the request";
    EXPECT_EQ(Zvx_CruReadHealthLight(&state), 0u);
    EXPECT_EQ(state, 6);
    EXPECT_EQ(Zvx_CruWriteUidLight(1), 0u);
}

}  // namespace
