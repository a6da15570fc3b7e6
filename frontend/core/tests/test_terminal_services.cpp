// Terminal Services detection and the instance mutex's name.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "startup.h"
#include "vsl_testing.h"

namespace {

// Runs the checks against a simulated OS profile and registry, with the lock directory set through
// the environment for as long as the fixture lives.
class TerminalServices : public vsltest::IsolatedTest {
protected:
    TerminalServices() : locks_("VSLDIAG_LOCK_DIR", file("")) {}
    // The profile and the registry are shared by the whole process, so they are put back for later
    // tests. The body runs before the members are destroyed, so the mutex is closed while the lock
    // directory is still set.
    ~TerminalServices() override {
        plat::reset_os_profile();
        plat::reg_reset();
        CloseInstanceMutex(settings_);
    }
    // Exactly strings.size() bytes are stored, without an added NUL, so a case decides for itself
    // how its list ends.
    void Suite(const std::string& strings, uint32_t type = plat::kRegMultiSz) {
        plat::HKey key = 0;
        ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Control\\ProductOptions",
                                       &key), 0u);
        ASSERT_EQ(plat::reg_set_value(key, "ProductSuite", type, strings.data(), uint32_t(strings.size())), 0u);
        plat::reg_close_key(key);
    }
    vsltest::ScopedEnv locks_;
    FrontEndSettings settings_;
};

TEST_F(TerminalServices, SuiteIsReadOnNt4Only) {
    using namespace std::string_literals;
    struct Case {
        plat::OsProfile os;
        std::string suite;
        uint32_t type;
        bool expected;
    };
    // The s suffix keeps the embedded NULs that separate list entries. An entry must match as a
    // whole and in case: "Terminal Server Extra" and "terminal server" do not count.
    for (const Case& c : {Case{plat::OsProfile::Nt4, "Small Business\0Terminal Server\0\0"s, plat::kRegMultiSz, true},
                          Case{plat::OsProfile::Nt4, "Terminal Server Extra\0\0"s, plat::kRegMultiSz, false},
                          Case{plat::OsProfile::Nt4, "terminal server\0\0"s, plat::kRegMultiSz, false},
                          Case{plat::OsProfile::Nt4, "Terminal Server"s, plat::kRegMultiSz, true},  // no final NULs
                          Case{plat::OsProfile::Nt4, "Terminal Server"s, plat::kRegSz, false},
                          Case{plat::OsProfile::Win98, "Terminal Server\0\0"s, plat::kRegMultiSz, false},
                          Case{plat::OsProfile::WinXp, "Terminal Server\0\0"s, plat::kRegMultiSz, false}}) {
        SCOPED_TRACE(c.suite + " " + std::to_string(int(c.os)));
        plat::set_os_profile(c.os);
        Suite(c.suite, c.type);
        EXPECT_EQ(IsTerminalServices(), c.expected);
    }
    plat::reg_reset();
    plat::set_os_profile(plat::OsProfile::Nt4);
    EXPECT_FALSE(IsTerminalServices());  // no key at all
}

TEST_F(TerminalServices, GlobalMutexNameWithTerminalServices) {
    using namespace std::string_literals;
    plat::set_os_profile(plat::OsProfile::Nt4);
    Suite("Terminal Server\0\0"s);
    // Another session holds the global name.
    plat::Handle other = plat::create_mutex(false, "Global\\Vastel Velmoria is running");
    ASSERT_NE(other, 0u);
    // True means that the name was already taken; once the other handle is closed, the same call
    // returns false.
    EXPECT_TRUE(CheckSingleInstance(settings_, "VSL.Velmoria"));
    EXPECT_TRUE(settings_.terminalServices);
    plat::close_handle(other);
    EXPECT_FALSE(CheckSingleInstance(settings_, "VSL.Velmoria"));
}

}  // namespace
