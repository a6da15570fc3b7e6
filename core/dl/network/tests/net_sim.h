// The simulated machine with network adapters, installed for a test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/system.h"

namespace nettest {

inline std::string machine_file(const char* name = "network") {
    return std::string(VSL_SIM_MACHINES) + "/" + name;
}

class NetSim : public ::testing::Test {
protected:
    void SetUp() override { install("network"); }
    void TearDown() override {
        plat::install_machine(nullptr);
        plat::reset_os_profile();
    }
    // ASSERT_TRUE leaves only this function, so a machine that fails to load is reported with its
    // error text and the one installed before stays in place. A test that calls this itself runs
    // on unless it checks for the failure.
    void install(const char* name) {
        std::string error;
        auto m = plat::make_machine("sim:" + machine_file(name), &error);
        ASSERT_TRUE(m) << error;
        plat::install_machine(std::move(m));
    }
};

}  // namespace nettest
