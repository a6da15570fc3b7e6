// The network module's tests on the module fixture: a machine of
// sim/machines by name, identification at a Windows family and a user
// level, the adapters by interface name and launches in interactive mode.
// They run on the real clock: the helpers send and wait for packets in real
// time (the broadcast check sends for a second of the clock).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "module_fixture.h"
#include "net_device.h"
#include "net_ids.h"
#include "net_library.h"
#include "net_state.h"
#include "net_test_base.h"
#include "platform/system.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace nettest {

class NetFixture : public fwtest::ModuleFixture<NetDiagnosticLibrary, NetDevice> {
protected:
    NetFixture() : ModuleFixture(kNetModuleName) {}
    void SetUp() override {
        ModuleFixture::SetUp();
        plat::set_clock(nullptr);
    }
    // The machine of sim/machines of that name and the lines given after it.
    void use_machine(const std::string& name, const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(use_machine_lines("include " + fwtest::sim_machine_path(name) + "\n" + lines));
        plat::set_clock(nullptr);
    }
    // The module identified on that machine as the family and user level find it.
    void identify_on(const std::string& machine, plat::OsProfile os = plat::OsProfile::WinXp, uint32_t level = 4,
                     const std::string& lines = "") {
        ASSERT_NO_FATAL_FAILURE(use_machine(machine, lines));
        plat::set_os_profile(os);
        SetUserLevelEx(kNetModuleName, level);
        identify();
    }
    NetDevice* device_named(const char* interface_name) const {
        for (NetDevice* d : devices())
            if (std::string(d->GetAdapter()->ndis_name) == interface_name) return d;
        return nullptr;
    }
    static constexpr LaunchAs kInteractive{kDLModeInteractive};
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front, LaunchAs as = kInteractive) {
        return ModuleFixture::launch(test, front, as);
    }
    Outcome launch(DiagnosticTest& test, LaunchAs as = kInteractive) {
        fwtest::FrontEndDouble front;
        return launch(test, front, as);
    }
};

// The simulated machine with network adapters, for the pieces below the
// library.
class NetSim : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(use_machine("network"));
    }
};

}  // namespace nettest
