// Machine descriptions: a text that parses builds a machine or is refused
// with a message, and the utility library's firmware-table readers walk the
// machine it builds without leaving their copies.
#include <string>

#include "fuzz_support.h"
#include "fuzz_tables.h"
#include "platform/hardware.h"
#include "sim/description.h"
#include "sim/sim_machine.h"

// An input reaches thousands of the parser's features, and the entropic
// schedule's bookkeeping of them took three quarters of the time: the plain
// schedule runs the target three times as fast.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::default_flags(argc, argv, {"-entropic=0"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::Description d;
    std::string error;
    // As a file of the machines' folder, so that it may include the others.
    if (!sim::parse_description(text, VSL_SIM_MACHINES_DIR "/fuzz-input", &d, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    auto machine = sim::SimMachine::build(d, &error);
    if (!machine) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    fuzz::walk_firmware_tables(std::move(machine));
    return 0;
}
