// mod_par loaded as the front end loads it: its exports, and its device,
// inventory and configuration items on the reference machine.
#include <memory>
#include <string>

#include "front_end_stub.h"
#include "platform/hardware.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

constexpr const char* kModule = "MOD_PAR.DLL";

class ParModule : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        use_machine("sim:reference");
    }
    // The buffer starts zeroed, so an item that writes nothing into it reads as an empty string.
    static std::string cfg(const char* section, const char* key) {
        char text[128] = {};
        GetSavedCfgVerificationItemEx(section, key, text, sizeof text);
        return text;
    }
};

TEST_F(ParModule, ExportsOnlyItsEntryFunctions) {
    Module& m = load(kModule);
    expect_exports(m, {}, {"FindParallelPortBase"});
}

// The order matters: the module is created, then identified, and only then are there items and
// inventory lines to read. The ASSERTs end the test early if either step fails, as nothing after
// them would mean anything.
TEST_F(ParModule, IdentifiesTheReferenceMachinesPort) {
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    EXPECT_EQ(cfg("Parallel", "Number Of Ports"), "1");
    EXPECT_EQ(cfg("Parallel Port Cable", "CableConnect"), "1");
    BuildBuffersEx();
    const char* page = GetDataBufferEx(3, 1);
    ASSERT_NE(page, nullptr);
    // The page is copied into a string of its own, so the searches do not depend on the engine's
    // buffer.
    const std::string text = page;
    for (const char* line : {"LPT Ports", "LPT 1 (Address 0x0378)"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Destroying comes last, once all results have been read.
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
}

}  // namespace
