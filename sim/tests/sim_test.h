// Shared by the simulated machine's tests: the description files and a
// machine built from one.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sim/sim_machine.h"

namespace simtest {

// Without the variable the path is relative, so the tests must then run from the folder that holds
// sim.
inline std::string machines_dir() {
    const char* src = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(src ? src : "sim/tests") + "/../machines/";
}

// A failure is recorded but does not stop the caller, who gets null and must check it.
inline std::unique_ptr<sim::SimMachine> load(const std::string& name) {
    std::string error;
    auto m = sim::SimMachine::load(machines_dir() + name, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

// A caller that passes error expects to judge the result itself, so a refusal is then no test
// failure. Without it, a null machine fails the test.
inline std::unique_ptr<sim::SimMachine> build(const std::string& text, std::string* error = nullptr) {
    sim::Description d;
    std::string err;
    std::unique_ptr<sim::SimMachine> m;
    if (sim::parse_description(text, "test", &d, &err)) m = sim::SimMachine::build(d, &err);
    if (error) *error = err;
    else EXPECT_TRUE(m) << err;
    return m;
}

}  // namespace simtest
