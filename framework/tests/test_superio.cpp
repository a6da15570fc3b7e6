// Super I/O detection and the controllers' sequences on the simulated
// machines with one chip each (sim/machines/superio-*).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_grant.h"
#include "forwarding_machine.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "superio.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

// Forwards to a simulated machine and records every port and PCI write.
class Recording : public vsltest::ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;
    // Both logs are filled before the call is forwarded, so a write the machine refuses is
    // recorded too. Ports keep address and value in order; PCI writes keep the register offset
    // alone.
    std::vector<std::pair<uint16_t, uint32_t>> ports;
    std::vector<unsigned> pci_offsets;
    bool port_write(uint16_t p, unsigned w, uint32_t v) override {
        ports.emplace_back(p, v);
        return ForwardingMachine::port_write(p, w, v);
    }
    bool pci_write(unsigned b, unsigned d, unsigned f, unsigned o, unsigned w, uint32_t v) override {
        pci_offsets.push_back(o);
        return ForwardingMachine::pci_write(b, d, f, o, w, v);
    }
};

// Fixture around process-wide platform state: the OS profile, services, devices, clock and
// installed machine. SetUp puts the first four in a known state and bind() adds the machine. A
// test that never calls bind() has a null recording_ and must not use it.
class SuperIoTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::services_reset();
        plat::devices_reset();
        // With a manual clock, waits while the driver starts or a chip sequence runs need no real
        // time.
        plat::set_clock(clock_);
    }
    void TearDown() override {
        // The library is closed first, while the driver service and the simulated machine it was
        // bound to are still there; only then are those taken away.
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::services_reset();
        plat::devices_reset();
        plat::install_machine(nullptr);
        plat::set_device_admin_check(nullptr);
        plat::set_clock(nullptr);
        plat::reset_os_profile();
    }
    // Binds the library to the driver on a simulated machine.
    sim::SimMachine* bind(const std::string& machine) {
        std::string error;
        auto m = plat::make_machine("sim:" + machine, &error);
        // The cast gives null both when no machine was made and when it is of another type, so one
        // check covers both. The raw pointer has to be taken before m is moved into the recorder.
        auto* raw = dynamic_cast<sim::SimMachine*>(m.get());
        if (!raw) {
            ADD_FAILURE() << machine << ": " << error;
            return nullptr;
        }
        auto rec = std::make_unique<Recording>(std::move(m));
        recording_ = rec.get();
        // Ownership passes to the platform layer here. The returned pointer and recording_ are
        // therefore usable only while this machine stays installed, not after
        // install_machine(nullptr) or another bind().
        plat::install_machine(std::move(rec));
        vsltest::GrantHardwareDriver();
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // this function returns a pointer. Callers test that pointer themselves.
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        EXPECT_TRUE(Zvx_IsVslzvxLoaded());
        return raw;
    }
    // at(0) throws when the machine has no chip, so a test that may run on such a machine has to
    // check superio().empty() first.
    sim::SuperIoChip& chip(sim::SimMachine* m) { return *m->superio().at(0); }
    Recording* recording_ = nullptr;
    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
};

TEST_F(SuperIoTest, DetectsEachModelledChip) {
    struct Case {
        const char* machine;
        uint8_t chip_id;
        uint16_t index;
        const char* name;
    };
    // The last row is the fallback: with no chip found, detection still returns a controller, with
    // id 0x33, index port 0xEA, hence data port 0xEB, and an empty name.
    const Case cases[] = {
        {"reference", 0x45, 0x2E, "SMC  LPC47B27x"},
        {"superio-national", 0x02, 0x2E, "National Semiconductor  PC87307VUL"},
        {"superio-national-legacy", 0x05, 0x398, "National Semiconductor  PC87332V"},
        {"superio-smc669", 0x3F, 0x3F0, "SMC  FDC37C669"},
        {"superio-winbond", 0x71, 0x2E, "WINBOND  83627HF"},
        {"superio-sis", 0x50, 0x3F0, "SIS  680x"},
        {"superio-via", 0x60, 0x3F0, "VIA  82C686A"},
        {"superio-none", 0x33, 0xEA, ""},
    };
    for (const auto& c : cases) {
        sim::SimMachine* m = bind(c.machine);
        ASSERT_NE(m, nullptr);
        std::unique_ptr<IOController> io(DetectIOController());
        ASSERT_NE(io, nullptr) << c.machine;
        EXPECT_EQ(io->GetChipId(), c.chip_id) << c.machine;
        EXPECT_EQ(io->GetIndexPort(), c.index) << c.machine;
        EXPECT_EQ(io->GetDataPort(), c.index + 1) << c.machine;
        EXPECT_STREQ(io->GetName(), c.name) << c.machine;
        EXPECT_EQ(io->GetParallelBase(), 0x378);
        EXPECT_EQ(io->GetSerialBase(), 0x3F8);
        // Detection leaves every keyed chip closed.
        if (!m->superio().empty() && std::string(c.machine) != "superio-via" &&
            std::string(c.machine).find("national") == std::string::npos) {
            EXPECT_FALSE(chip(m).open()) << c.machine;
        }
        // Each row gets a fresh library and machine. The controller is destroyed only at the end
        // of the loop body, after the machine has been removed.
        UninitializeZvxUtilityDLL();
        plat::install_machine(nullptr);
    }
}

TEST_F(SuperIoTest, NationalAnswerEndsTheSearch) {
    sim::SimMachine* m = bind("superio-national");
    ASSERT_NE(m, nullptr);
    std::unique_ptr<IOController> io(DetectIOController());
    ASSERT_NE(dynamic_cast<NationalIOController*>(io.get()), nullptr);
    // Only the first row's register select reached the chip: no entry keys.
    const auto& trace = chip(m).trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], (std::pair<uint16_t, uint8_t>{0x2E, 0x20}));
}

TEST_F(SuperIoTest, ModeSaveSetAndRestoreLeaveTheChipAsItWas) {
    struct Case {
        const char* machine;
        uint8_t device, reg;  // the register the modes change
        uint8_t mode2;        // its value in mode 2
    };
    const Case cases[] = {
        {"reference", 3, 0xF0, 0x3B},
        {"superio-smc669", 0xFF, 0x04, 0x0B},
        {"superio-winbond", 1, 0xF0, 0x3B},
        {"superio-sis", 3, 0xF0, 0x4B},
        {"superio-via", 0xFF, 0xF0, 0xA0},
        {"superio-national-legacy", 0xFF, 0x04, 0x04},
    };
    for (const auto& c : cases) {
        sim::SimMachine* m = bind(c.machine);
        ASSERT_NE(m, nullptr);
        std::unique_ptr<IOController> io(DetectIOController());
        sim::SuperIoChip& ch = chip(m);
        const uint8_t before = ch.reg(c.device, c.reg);
        // These two registers are compared for every chip, whichever register its row names, so a
        // mode that alters them on the side must also have them restored.
        const uint8_t e2 = ch.reg(0xFF, 0xE2), reg2 = ch.reg(0xFF, 0x02);
        io->SaveConfiguration();
        io->SetPortMode(2);
        EXPECT_EQ(ch.reg(c.device, c.reg), c.mode2) << c.machine;
        io->SetPortMode(5);
        // The standard value is read from the chip instead of being listed: mode 0 has to produce
        // whatever mode 5 just did.
        const uint8_t standard = ch.reg(c.device, c.reg);
        io->SetPortMode(0);
        EXPECT_EQ(ch.reg(c.device, c.reg), standard) << c.machine << ": mode 5 is the standard mode";
        io->RestoreConfiguration();
        EXPECT_EQ(ch.reg(c.device, c.reg), before) << c.machine;
        EXPECT_EQ(ch.reg(0xFF, 0xE2), e2) << c.machine;
        EXPECT_EQ(ch.reg(0xFF, 0x02), reg2) << c.machine;
        UninitializeZvxUtilityDLL();
        plat::install_machine(nullptr);
    }
}

TEST_F(SuperIoTest, NationalModeRegisters) {
    sim::SimMachine* m = bind("superio-national");
    ASSERT_NE(m, nullptr);
    std::unique_ptr<IOController> io(DetectIOController());
    sim::SuperIoChip& ch = chip(m);
    // Only bits 7-5 differ between the modes: 0x32, 0x72 and 0xF2 carry 001, 011 and 111 there,
    // over the same low five bits 0x12.
    const std::pair<int, uint8_t> modes[] = {{0, 0x32}, {1, 0x72}, {2, 0xF2}, {5, 0x32}};
    for (auto [mode, value] : modes) {
        io->SetPortMode(mode);
        EXPECT_EQ(ch.reg(4, 0xF0), value) << mode;  // bits 4-0 kept
    }
    // Infrared on the logical device of the serial channel.
    io->SetInfraredMode();
    // Register 7 selects the logical device, so the 5 left in it shows which device was addressed
    // last.
    EXPECT_EQ(ch.reg(0xFF, 7), 5);
}

TEST_F(SuperIoTest, NationalModeTwoTouchesTheControlPortFirst) {
    sim::SimMachine* m = bind("superio-national");
    ASSERT_NE(m, nullptr);
    std::unique_ptr<IOController> io(DetectIOController());
    // Drops the writes made by binding and detection, so the front entry is the first write of
    // SetPortMode itself.
    recording_->ports.clear();
    io->SetPortMode(2);
    ASSERT_FALSE(recording_->ports.empty());
    EXPECT_EQ(recording_->ports.front(), (std::pair<uint16_t, uint32_t>{0x37A, 4}));
}

TEST_F(SuperIoTest, NationalLegacyModeTwo) {
    sim::SimMachine* m = bind("superio-national-legacy");
    ASSERT_NE(m, nullptr);
    std::unique_ptr<IOController> io(DetectIOController());
    recording_->ports.clear();
    io->SetPortMode(2);
    // 0x37A is the parallel control port, base 0x378 plus 2. Then register 4 and register 2 are
    // selected through 0x398, and each data byte goes to 0x399 twice. The whole list is compared,
    // so a missing repeat or an extra write fails.
    const std::vector<std::pair<uint16_t, uint32_t>> expected = {
        {0x37A, 4}, {0x398, 4}, {0x399, 0x04}, {0x399, 0x04}, {0x398, 2}, {0x399, 0x84}, {0x399, 0x84}};
    EXPECT_EQ(recording_->ports, expected);
}

TEST_F(SuperIoTest, NoViaBridgeNoConfigurationWrite) {
    sim::SimMachine* m = bind("superio-none");
    ASSERT_NE(m, nullptr);
    recording_->pci_offsets.clear();
    std::unique_ptr<IOController> io(DetectIOController());
    EXPECT_TRUE(recording_->pci_offsets.empty());
    UninitializeZvxUtilityDLL();
    sim::SimMachine* via = bind("superio-via");
    ASSERT_NE(via, nullptr);
    std::unique_ptr<IOController> found(DetectIOController());
    // bind() installed a new recorder, so this list starts empty without a clear and also covers
    // the PCI writes made while binding.
    EXPECT_EQ(recording_->pci_offsets, (std::vector<unsigned>{0x85}));
}

TEST_F(SuperIoTest, SmcModeRegisterByChipId) {
    sim::SimMachine* m = bind("superio-smc669");
    ASSERT_NE(m, nullptr);
    sim::SuperIoChip& ch = chip(m);
    // Built by hand with ids the chip does not report, so the choice of mode register depends on
    // the id passed in and not on detection.
    SMCIOController f0(0x36, 0x3F0, 0x3F0, 0x3F0), r4(0x40, 0x3F0, 0x3F0, 0x3F0);
    f0.SetPortMode(1);
    // The mask limits the check to the low three bits; the upper bits are left open.
    EXPECT_EQ(ch.reg(0xFF, 0xF0) & 7, 1);
    EXPECT_EQ(ch.reg(0xFF, 0x04), 0x0A);
    r4.SetPortMode(2);
    EXPECT_EQ(ch.reg(0xFF, 0x04), 0x0B);
    EXPECT_FALSE(f0.BridgeFound());
    EXPECT_FALSE(ch.open());
}

// The ICH2 bridge's words are rewritten by mode 2 only, and only what mode 2
// saved is written back.
TEST_F(SuperIoTest, SmcBridgeWordsFollowModeTwo) {
    sim::SimMachine* m = bind("superio-smc-ich2");
    ASSERT_NE(m, nullptr);
    std::unique_ptr<IOController> io(DetectIOController());
    auto* smc = dynamic_cast<SMCIOController*>(io.get());
    ASSERT_NE(smc, nullptr);
    EXPECT_EQ(smc->GetChipId(), 0x3C);
    ASSERT_TRUE(smc->BridgeFound());
    // Reads a 16-bit word of the bridge at bus 0, device 0x1F, function 0. Should the read fail, v
    // stays 0, which matches none of the words expected below. Reads are not logged, so they leave
    // pci_offsets alone.
    const auto word = [](unsigned off) {
        uint32_t v = 0;
        EXPECT_TRUE(plat::hw_pci_read(0, 0x1F, 0, off, 2, &v));
        return v;
    };
    recording_->pci_offsets.clear();
    io->SaveConfiguration();
    io->SetPortMode(1);
    io->RestoreConfiguration();
    EXPECT_TRUE(recording_->pci_offsets.empty()) << "no bridge word before a mode-2 switch";
    io->SaveConfiguration();
    io->SetPortMode(2);
    EXPECT_EQ(word(0xE4), 0x0701u);
    EXPECT_EQ(word(0xE6), 0x1024u);
    EXPECT_EQ(chip(m).reg(3, 0xF0), 0x3B);
    io->RestoreConfiguration();
    // Mode 2 had turned these words into 0x0701 and 0x1024; the restore must bring back the
    // earlier ones along with the chip's own register, from 0x3B to 0x3A.
    EXPECT_EQ(word(0xE4), 0x1234u);
    EXPECT_EQ(word(0xE6), 0x0020u);
    EXPECT_EQ(chip(m).reg(3, 0xF0), 0x3A);
    EXPECT_FALSE(chip(m).open());
}

TEST_F(SuperIoTest, HostWithoutPermissionIsNotProbed) {
    plat::install_machine(plat::make_host_machine());
    vsltest::ScopedEnv no_writes("VSLDIAG_ALLOW_HW_WRITES", "0");
    std::unique_ptr<IOController> io(DetectIOController());
    // The result is the same fallback as on a machine without a chip: an SMC controller with id
    // 0x33 and no name.
    ASSERT_NE(dynamic_cast<SMCIOController*>(io.get()), nullptr);
    EXPECT_EQ(io->GetChipId(), 0x33);
    EXPECT_STREQ(io->GetName(), "");
}

// The key is a shift-register sequence: shift right and put bit 0 XOR bit 1 into bit 7. From 0x6A
// the low bits 1 and 0 give 1, so 0x35 becomes 0xB5; the same step gives 0xDA. Index 31 is the
// last of the 32 bytes.
TEST(SuperIoKey, PlugAndPlayInitiationKey) {
    const auto key = sim::SuperIoChip::pnp_key();
    EXPECT_EQ(key[0], 0x6A);
    EXPECT_EQ(key[1], 0xB5);
    EXPECT_EQ(key[2], 0xDA);
    EXPECT_EQ(key[31], 0x39);
}

}  // namespace
