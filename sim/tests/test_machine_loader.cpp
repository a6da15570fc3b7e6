// The simulated machine through the platform's machine seam: the loader it
// registers, the settings that name it, what it offers.
#include <fstream>

#include "platform/hardware.h"
#include "sim_test.h"
#include "vsl_testing.h"

namespace {

// The machines folder as a setting names it (no trailing '/').
std::string machines_folder() {
    std::string dir = simtest::machines_dir();
    // Exactly one character is dropped, so machines_dir() has to return a non-empty path that ends
    // in a single '/'.
    dir.pop_back();
    return dir;
}

struct LoaderTest : vsltest::IsolatedTest {
    // The installed machine outlives a single test. Resetting it in the destructor also covers a
    // test that an ASSERT ended early, so the next one starts with no machine chosen.
    ~LoaderTest() override { plat::install_machine(nullptr); }
};

TEST_F(LoaderTest, TheSettingChoosesTheMachineOnce) {
    // A bare name after "sim:" is looked up in this folder, so "sim:reference" becomes
    // "sim:<folder>/reference" in the machine's name.
    vsltest::ScopedEnv dir("VSLDIAG_SIM_DIR", machines_folder());
    {
        vsltest::ScopedEnv m("VSLDIAG_MACHINE", "sim:reference");
        // Installing nullptr drops the current choice, and the next plat::machine() call reads the
        // setting afresh.
        plat::install_machine(nullptr);
        EXPECT_EQ(plat::machine().name(), "sim:" + machines_folder() + "/reference");
        EXPECT_EQ(plat::machine_error(), "");
        EXPECT_EQ(plat::hw_processor_count(), 1u);
        uint32_t v = 0;
        ASSERT_TRUE(plat::hw_pci_read(0, 3, 0, 0, 4, &v));
        // The first configuration dword holds the vendor id in its low half and the device id in
        // its high half: 0x1D5A and 0x0300 here.
        EXPECT_EQ(v, 0x03001D5Au);
    }
    // Chosen once: a changed setting counts only after a reset.
    vsltest::ScopedEnv host("VSLDIAG_MACHINE", "host");
    EXPECT_EQ(plat::machine().name().substr(0, 4), "sim:");
    plat::install_machine(nullptr);
    EXPECT_EQ(plat::machine().name(), "host");

    // A setting that already carries a path is used as it stands.
    vsltest::ScopedEnv path("VSLDIAG_MACHINE", "sim:" + machines_folder() + "/no-smbios");
    plat::install_machine(nullptr);
    EXPECT_EQ(plat::machine().name(), "sim:" + machines_folder() + "/no-smbios");
}

TEST_F(LoaderTest, AMachineThatCannotBeBuiltFailsEveryCall) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded. Its bad size sits on the second line, hence ":2:" in the expected error.
    std::ofstream("broken") << "processors 1\nmemory lots\n";
    struct Case {
        const char* setting;
        std::string error;
    } cases[] = {
        {"sim:./broken", "./broken:2: bad size 'lots'"},
        {"sim:./missing", "./missing: cannot read the machine description"},
        {"emulated", "VSLDIAG_MACHINE: \"emulated\" is neither host nor sim:<description file>"},
        {"sim:", "VSLDIAG_MACHINE: \"sim:\" is neither host nor sim:<description file>"},
    };
    for (const Case& c : cases) {
        vsltest::ScopedEnv m("VSLDIAG_MACHINE", c.setting);
        // Without this reset the first case's machine and error would stay in force for the later
        // ones.
        plat::install_machine(nullptr);
        EXPECT_EQ(plat::machine_error(), c.error) << c.setting;
        uint32_t v = 0;
        uint8_t b = 0;
        EXPECT_FALSE(plat::hw_port_read(0x70, 1, &v));
        EXPECT_FALSE(plat::hw_cmos_read(0, &b));
        EXPECT_EQ(plat::hw_mem_map(0xF0000, 16), nullptr);
        plat::BiosRegs r;
        EXPECT_FALSE(plat::machine().bios_call32(0xFD010, r));
    }
}

TEST_F(LoaderTest, InstalledMachineServesTheShorthands) {
    std::string error;
    auto m = sim::SimMachine::load(machines_folder() + "/reference", &error);
    ASSERT_TRUE(m) << error;
    // Ownership moves to the platform below, so this pointer is valid only until another machine
    // is installed.
    sim::SimMachine* raw = m.get();
    plat::install_machine(std::move(m));
    // Port 0x70 selects the CMOS index and port 0x71 carries the data, so this pair stores 0x99 at
    // index 0x40, where the shorthand must find it.
    ASSERT_TRUE(plat::hw_port_write(0x70, 1, 0x40));
    ASSERT_TRUE(plat::hw_port_write(0x71, 1, 0x99));
    uint8_t b = 0;
    ASSERT_TRUE(plat::hw_cmos_read(0x40, &b));
    EXPECT_EQ(b, 0x99);
    ASSERT_TRUE(plat::hw_cmos_write(0x41, 0x11));
    // The opposite direction: a write through the shorthand must show up in the model itself.
    EXPECT_TRUE(raw->cmos().read(0x41, &b));
    EXPECT_EQ(b, 0x11);
    char sig[4];
    ASSERT_TRUE(plat::hw_mem_read(0xF0800, sig, 4));
    // The four bytes have no terminating zero, so the string is built with an explicit length.
    EXPECT_EQ(std::string(sig, 4), "_SM_");
    ASSERT_TRUE(plat::hw_pci_write(0, 2, 0, 0x3C, 1, 7));
    uint32_t v = 0;
    ASSERT_TRUE(plat::hw_pci_read(0, 2, 0, 0x3C, 1, &v));
    EXPECT_EQ(v, 7u);
}

// What callers ask in place of the machine's name: everything is a model of
// the description, nothing of this computer's.
TEST_F(LoaderTest, TheSimulatedMachineOffersItsModelsOnly) {
    auto m = simtest::load("reference");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->device_source(), plat::DeviceSource::machine);
    EXPECT_TRUE(m->models_chipset());
    EXPECT_TRUE(m->writes_allowed());
    EXPECT_FALSE(m->may_shut_down());
    EXPECT_FALSE(m->on_host_desktop());
    // The expectation follows the description, so the test holds whether or not the reference
    // machine has sound.
    EXPECT_EQ(m->sound(), m->description().sound.present ? static_cast<plat::SoundBackend*>(&m->codec()) : nullptr);
}

}  // namespace
