// Shared by the memory model's tests: the reference machine with a memory
// chipset, bound through the hardware access driver and the utility
// library as the module binds them; a memory driver double that keeps CR0
// and acts on the chipset's cache registers; and the test's texts.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver_grant.h"
#include "memory_model.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace modeltest {

using namespace memmodel;

// The English texts of the module strings these operations load.
class TextReporter : public ModelReporter {
public:
    std::string LoadString(uint16_t id) override {
        static const std::map<uint16_t, std::string> kTexts = {
            {2016, "ECC Fault"},
            {2017, "EDC CERR Bank A Memory Fault"},
            {2018, "EDC NCERR Bank A Memory Fault"},
            {2019, "EDC CERR Bank B Memory Fault"},
            {2020, "EDC NCERR Bank B Memory Fault"},
            {2021, "OMC Correctable Memory Error"},
            {2022, "OMC Uncorrectable Memory Error"},
            {2023, "OMC Correctable P6 Data Bus Error"},
            {2024, "OMC Uncorrectable P6 Data Bus Error"},
            {2025, "Error on "},
            {2026, "Undetermined"},
            {2027, "Syndrome"},
            {2028, "SIMM Slot"},
            {2029, "Expansion Board"},
            {2031, "Bank"},
            {2032, "SIMM Bank"},
            {2035, "DIMM Slot"},
            {2039, ", Cache = OFF"},
            {2040, ", Cache = ON"},
            {2087, "Use Generic Memory Model"},
            {2088, "Use Generic Cache Model"},
            {2092, "Current State"},
            {2093, "New State"},
            {2094, "Restore Previous State"},
            {2114, "Single-Bit ECC Memory Error"},
            {2115, "Multi-Bit ECC Memory Error"},
            {2132, "Memory Slot"},
            {2136, "Card"},
            {2138, "Correctable ECC Memory Error"},
            {2139, "Uncorrectable ECC Memory Error"},
            {3001, "System Board"},
            {3002, "Memory Board"},
        };
        auto it = kTexts.find(id);
        return it == kTexts.end() ? std::string() : it->second;
    }
    void PostStatusTty(const char* text, uint32_t mask) override {
        lines.push_back(text);
        masks.push_back(mask);
    }
    std::vector<std::string> lines;
    std::vector<uint32_t> masks;
};

// The memory driver: CR0 in a variable; a chipset cache-off command clears
// the chipset's cache enables (register 50h bit 2, 52h bit 0 of device 0).
class DriverDouble : public MemoryDriverRequests {
public:
    uint32_t ReadCr0() override { return cr0; }
    void WriteCr0(uint32_t value) override { cr0 = value; }
    void DriverCommand(uint32_t code) override {
        commands.push_back(code);
        if (!act_on_chipset) return;
        uint32_t v = 0;
        plat::hw_pci_read(0, 0, 0, 0x50, 1, &v);
        plat::hw_pci_write(0, 0, 0, 0x50, 1, v & ~0x04u);
        plat::hw_pci_read(0, 0, 0, 0x52, 1, &v);
        plat::hw_pci_write(0, 0, 0, 0x52, 1, v & ~0x01u);
    }
    uint32_t cr0 = 0x00000011;  // cache on
    bool act_on_chipset = true;
    std::vector<uint32_t> commands;
};

inline std::string reference_path() {
    const char* src = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(src ? src : ".") + "/../../../../../sim/machines/reference";
}

// The reference machine plus `extra` description lines, bound as the module
// binds it; fields, driver and reporter for the operations.
class ModelRig : public vsltest::IsolatedTest {
public:
    void TearDown() override { unbind(); }
    void unbind() {
        sim_ = nullptr;
        bound_ = false;
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::services_reset();
        plat::devices_reset();
        plat::install_machine(nullptr);
        plat::set_device_admin_check(nullptr);
        plat::reset_os_profile();
    }

    // False (with a test failure) when the machine or the library does not bind.
    bool bind(const std::string& extra) {
        if (bound_) unbind();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::services_reset();
        plat::devices_reset();
        return bind_description("include " + reference_path() + "\n" + extra + "\n");
    }

    // A machine of its own description.
    bool bind_description(const std::string& text) {
        if (bound_) unbind();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::services_reset();
        plat::devices_reset();
        const std::string path = file("machine.txt");
        std::ofstream(path) << text;
        std::string error;
        auto m = plat::make_machine("sim:" + path, &error);
        if (!m) {
            ADD_FAILURE() << error;
            return false;
        }
        sim_ = dynamic_cast<sim::SimMachine*>(m.get());
        return bind_machine(std::move(m)) && sim_;
    }

    // Any machine (the host's, say), bound the same way.
    bool bind_machine(std::unique_ptr<plat::Machine> m) {
        plat::install_machine(std::move(m));
        vsltest::GrantHardwareDriver();
        plat::set_clock(std::make_shared<plat::ManualClock>());
        const bool bound = InitializeZvxUtilityDLL(2, 0) == 0 && Zvx_IsVslzvxLoaded();
        plat::set_clock(nullptr);
        EXPECT_TRUE(bound);
        bound_ = bound;
        return bound;
    }

    sim::ChipsetPorts& ports() { return *sim_->chipset_ports(); }
    sim::ChipsetErrors& errors() { return *sim_->chipset_errors(); }
    uint8_t* block(uint32_t phys, size_t len) { return sim_->chipset_block()->at(phys, len); }
    uint32_t pci(uint8_t dev, uint8_t reg, unsigned width) {
        uint32_t v = 0;
        sim_->pci_read(0, dev, 0, reg, width, &v);
        return v;
    }

    sim::SimMachine* sim_ = nullptr;
    bool bound_ = false;
    MemoryModelFields fields_;
    UtilModelHardware hw_;
    DriverDouble driver_;
    TextReporter reporter_;
    MemoryModelControl control_{fields_, hw_, driver_, reporter_};
};

}  // namespace modeltest
