// Registers the simulated machine with the platform: a setting
// "sim:<description file>" builds one. A bare name without '/'
// ("sim:reference") is looked for in $VSLDIAG_SIM_DIR, else in the source
// tree's sim/machines.
#include <string>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "sim/sim_machine.h"

#ifndef VSL_SIM_MACHINES_DIR
#define VSL_SIM_MACHINES_DIR "sim/machines"
#endif

namespace sim {

namespace {

std::string description_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    bool found = false;
    std::string dir = plat::env("VSLDIAG_SIM_DIR", &found);
    if (!found || dir.empty()) dir = VSL_SIM_MACHINES_DIR;
    return dir + "/" + name;
}

struct Registration {
    Registration() {
        plat::register_machine_loader("sim:", "sim:<description file>",
                                      [](const std::string& name, std::string* error) {
                                          std::unique_ptr<SimMachine> m = SimMachine::load(description_path(name), error);
                                          // A machine whose long waits are short runs the clock faster.
                                          if (m && m->description().clock_rate > 1)
                                              plat::set_clock(plat::make_fast_clock(m->description().clock_rate));
                                          return std::unique_ptr<plat::Machine>(std::move(m));
                                      });
    }
};

// Runs when the library is loaded, with the program, before main; ahead of
// the library's other initialisers, so none of them can choose the machine
// before the loader is known.
[[maybe_unused]] __attribute__((init_priority(101))) const Registration registration;

}  // namespace

}  // namespace sim
