// A simulated machine with drive-array controllers (sim/machines/array and
// the lines a test adds), the library loaded on it and a manual clock, so
// time-outs pass without waiting.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "sim/sim_machine.h"
#include "slots.h"

namespace arraytest {

using namespace krab;

class ArrayMachine : public ::testing::Test {
public:
    void TearDown() override {
        unload();
        plat::install_machine(nullptr);
        plat::set_clock(nullptr);
    }
    // Builds the machine; `wrap` may put it behind a machine of the test's.
    bool start(const std::string& extra = "",
               std::function<std::unique_ptr<plat::Machine>(std::unique_ptr<plat::Machine>)> wrap = {}) {
        std::ofstream("machine.txt") << "include " << VSL_SIM_MACHINES << "/array\n" << extra;
        std::string error;
        auto m = plat::make_machine("sim:" + std::filesystem::absolute("machine.txt").string(), &error);
        if (!m) {
            ADD_FAILURE() << error;
            return false;
        }
        sim_ = dynamic_cast<sim::SimMachine*>(m.get());
        plat::install_machine(wrap ? wrap(std::move(m)) : std::move(m));
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
        if (!load()) {
            ADD_FAILURE() << "the library did not load";
            return false;
        }
        HostContext host{};
        host.signature = kHostSignature;
        host.version = kRecordVersion;
        client_ = uint16_t(register_client(&host));
        return client_ != 0;
    }
    // A fresh context of this client, completed by discovery of the kind
    // asked for and registered; 0 when discovery found nothing.
    uint16_t eisa(uint8_t slot, bool active = true) {
        ControllerContext c = fresh();
        if (slots::InitEisaController(client_, &c, slot) != 1) return 0;
        return finish(c, kKindEisaMailbox, active);
    }
    uint16_t pci(uint32_t class_code, uint32_t identity, uint32_t kind, uint8_t index = 0) {
        ControllerContext c = fresh();
        if (slots::FindPciController(client_, &c, index, class_code, identity) != 1) return 0;
        return finish(c, kind, true);
    }
    ControllerContext fresh() {
        ControllerContext c{};
        c.signature = kControllerSignature;
        c.version = kRecordVersion;
        return c;
    }
    uint16_t finish(ControllerContext& c, uint32_t kind, bool active) {
        slots::SetControllerInterface(client_, &c, int32_t(kind));
        c.active = active ? 1 : 0;
        context_ = c;
        return uint16_t(add_controller(&c));
    }
    // The array machine's own controllers, after the reference machine's two.
    static constexpr size_t kReferenceArrays = 2;
    sim::ArrayController& model(size_t n) { return sim_->arrays().controller(kReferenceArrays + n); }
    // The controllers of sim/machines/array, in its order.
    uint16_t eisa_controller() { return eisa(3); }
    uint16_t port_controller() { return pci(0x018000, maker_id(0x0010), kKindPciPorts); }
    uint16_t window_controller() { return pci(0x010400, maker_id(0x4050), kKindPciPorts); }

    sim::SimMachine* sim_ = nullptr;
    std::shared_ptr<plat::ManualClock> clock_;
    uint16_t client_ = 0;
    ControllerContext context_{};  // the last one completed
};

}  // namespace arraytest
