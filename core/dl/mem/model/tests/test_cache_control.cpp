// The nine cache mechanisms on the reference machine's chipset ports, the
// configuration window, the cache options of a run and the repeat of a
// failed block with the cache off.
#include <cstring>
#include <functional>

#include "forwarding_machine.h"
#include "model_rig.h"

namespace {

using namespace modeltest;

class CacheControl : public ModelRig {
public:
    void SetUp() override { ASSERT_TRUE(bind("chipset ports")); }
    static MemoryModel with(uint32_t mechanisms, uint32_t flags = 0) {
        MemoryModel m;
        m.CacheControl = mechanisms;
        m.ChipsetFlags = flags;
        m.LevelSizeKB[1] = 256;
        return m;
    }
    uint8_t port(uint16_t p) {
        uint32_t v = 0;
        sim_->port_read(p, 1, &v);
        return static_cast<uint8_t>(v);
    }
};

TEST_F(CacheControl, EachMechanismSwitchesAndReadsItsRegister) {
    struct Case {
        const char* what;
        uint32_t mechanism, flags;
        std::function<bool(CacheControl&)> on_in_hardware;
    } cases[] = {
        {"0: port 87Ah bit 6", kCachePort87A, 0, [](CacheControl& t) { return (t.port(0x87A) & 0x40) != 0; }},
        {"1: ports C78h and 87Ah", kCachePortsC78, 0,
         [](CacheControl& t) { return (t.port(0x87A) & 0x40) && (t.port(0xC78) & 0x08); }},
        {"2: the mapped byte", kCacheMappedByte, 0,
         [](CacheControl& t) { return (*t.block(0x80C00002, 1) & 0x40) != 0; }},
        {"3: CR0", kCacheCr0, 0, [](CacheControl& t) { return (t.driver_.cr0 & 0x60000000) == 0; }},
        {"4: port C6Ah", kCachePortC6A, 0, [](CacheControl& t) { return (t.port(0xC6A) & 0x04) != 0; }},
        {"5: port 301h behind the window", kCachePort301, 0,
         [](CacheControl& t) { return (t.ports().reg(0x301) & 0x80) != 0; }},
        {"6: port CD8h bits 0 and 1", kCachePortCD8Both, 0, [](CacheControl& t) { return (t.port(0xCD8) & 3) == 3; }},
        {"7: port CD8h bit 0", kCachePortCD8, 0, [](CacheControl& t) { return (t.port(0xCD8) & 1) != 0; }},
        {"8: chipset registers 50h/52h", kCacheChipset, kChipSizeS2,
         [](CacheControl& t) { return (t.pci(0, 0x50, 1) & 0x04) || (t.pci(0, 0x52, 1) & 0x01); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MemoryModel m = with(c.mechanism, c.flags);
        EXPECT_EQ(control_.EnableCache(m), 1);
        EXPECT_TRUE(c.on_in_hardware(*this));
        EXPECT_EQ(control_.IsCacheEnabled(m), 1);
        EXPECT_TRUE(control_.DisableCache(m));
        EXPECT_FALSE(c.on_in_hardware(*this));
        EXPECT_EQ(control_.IsCacheEnabled(m), 0);
    }
    EXPECT_EQ(driver_.commands, std::vector<uint32_t>{kCacheOffCommand30});
    EXPECT_FALSE(ports().config_mode());
    EXPECT_EQ(ports().window() & 0x02, 0);  // the window is closed again
}

TEST_F(CacheControl, NoMechanismNamed) {
    const MemoryModel m = with(0);
    EXPECT_EQ(control_.IsCacheEnabled(m), 0);
    EXPECT_EQ(control_.EnableCache(m), 0);
    EXPECT_FALSE(control_.DisableCache(m));
    EXPECT_TRUE(control_.TurnCacheOff(m));
    fields_.L2CacheInstalled = 1;
    fields_.CacheSizeKB = 256;
    EXPECT_FALSE(control_.ShouldRetryWithCacheOff(m));
}

TEST_F(CacheControl, CpuControlRegisterIsTheLastResort) {
    const MemoryModel m = with(kCachePortC6A | kCacheCr0);
    driver_.cr0 = 0x60000011;
    EXPECT_EQ(control_.EnableCache(m), 1);
    EXPECT_EQ(driver_.cr0, 0x00000011u);
    EXPECT_TRUE(control_.DisableCache(m));
    EXPECT_EQ(port(0xC6A) & 0x04, 0);
    EXPECT_EQ(driver_.cr0, 0x00000011u);

    // CR0 alone is switched; a closed driver reads 0 and so always "on".
    EXPECT_TRUE(control_.DisableCache(with(kCacheCr0)));
    EXPECT_EQ(driver_.cr0, 0x40000011u);
    ClosedMemoryDriver closed;
    MemoryModelControl without(fields_, hw_, closed, reporter_);
    EXPECT_FALSE(without.DisableCache(with(kCacheCr0)));
    EXPECT_EQ(without.IsCacheEnabled(with(kCacheCr0)), 1);
}

TEST_F(CacheControl, ChipsetMechanismWithClosedGate) {
    // Bit 24 opens no gate: the registers read "off", the command still goes.
    const MemoryModel m = with(kCacheChipset, kChipErrorKindB);
    sim_->pci_write(0, 0, 0, 0x50, 1, 0x04);
    EXPECT_EQ(control_.IsCacheEnabled(m), 0);
    EXPECT_EQ(control_.EnableCache(m), 0);
    EXPECT_TRUE(control_.DisableCache(m));
    EXPECT_EQ(driver_.commands, std::vector<uint32_t>{});  // bit 24 names no command
    control_.DisableCache(with(kCacheChipset, kChipErrorKindC));
    EXPECT_EQ(driver_.commands, std::vector<uint32_t>{kCacheOffCommand20});
}

TEST_F(CacheControl, ConfigurationWindow) {
    // Already in configuration mode: not entered again, left afterwards.
    ports().set_config_mode(true);
    EXPECT_EQ(control_.SetCacheRegisterWindow(true), 0);
    EXPECT_EQ(ports().window() & 0x0A, 0x0A);
    EXPECT_FALSE(ports().config_mode());
    EXPECT_EQ(control_.IsConfigModeOff(), 1);

    // A window that does not answer stops the operation at once.
    ports().set_config_stuck(true);
    EXPECT_EQ(control_.SetCacheRegisterWindow(true), -1);
    const MemoryModel m = with(kCachePort301 | kCacheCr0);
    driver_.cr0 = 0x40000000;
    EXPECT_EQ(control_.EnableCache(m), 0);
    EXPECT_EQ(driver_.cr0, 0u);  // CR0 comes before the window
    EXPECT_FALSE(control_.DisableCache(m));
    EXPECT_EQ(control_.IsCacheEnabled(m), 0);
}

TEST_F(CacheControl, RetryWithTheCacheOff) {
    const MemoryModel m = with(kCachePortC6A);
    fields_.L2CacheInstalled = 1;
    fields_.CacheSizeKB = 256;
    control_.EnableCache(m);

    // The repeat passes: error code 12, the cache stays off.
    uint16_t code = 3;
    int runs = 0;
    EXPECT_TRUE(control_.RetryWithCacheOff(m, code, [&](uint16_t&) { return ++runs, true; }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(code, kErrorExternalCache);
    EXPECT_EQ(control_.IsCacheEnabled(m), 0);

    // With the cache off there is nothing to repeat.
    code = 3;
    EXPECT_FALSE(control_.RetryWithCacheOff(m, code, [&](uint16_t&) { return ++runs, true; }));
    EXPECT_EQ(runs, 1);

    // The repeat fails too: its code stands, the cache is on again.
    control_.EnableCache(m);
    EXPECT_TRUE(control_.RetryWithCacheOff(m, code, [&](uint16_t& c) { return c = 0x8005, false; }));
    EXPECT_EQ(code, 0x8005);
    EXPECT_EQ(control_.IsCacheEnabled(m), 1);

    // Processor type 22, or no cache size: never repeated.
    for (auto setup : {+[](MemoryModelFields& f) { f.CpuType = 22; }, +[](MemoryModelFields& f) { f.CacheSizeKB = 0; },
                       +[](MemoryModelFields& f) { f.L2CacheInstalled = 0; }}) {
        MemoryModelFields saved = fields_;
        setup(fields_);
        EXPECT_FALSE(control_.ShouldRetryWithCacheOff(m));
        fields_ = saved;
    }
    EXPECT_TRUE(control_.ShouldRetryWithCacheOff(m));
}

TEST_F(CacheControl, ToggleFromCacheOn) {
    const MemoryModel m = with(kCachePortC6A);
    control_.EnableCache(m);
    CacheRunState run;
    run.CacheOwner = run.CacheToggle = true;
    uint8_t toggle = 9;
    control_.StartPassCacheOptions(m, run, toggle);
    EXPECT_EQ(run.StartState, 1);
    EXPECT_EQ(toggle, 0);

    char text[40];
    const char* expected[] = {", Cache = ON", ", Cache = OFF", ", Cache = ON"};
    const uint8_t recordedAfter[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        control_.ToggleCacheForBlock(run.RecordedState, 0x100000, 0x40000, m, toggle, text, sizeof text, true);
        EXPECT_STREQ(text, expected[i]);
        EXPECT_EQ(control_.IsCacheEnabled(m), i != 1);
        MemoryModelControl::FlipCacheToggleState(m.HasCacheModel(), true, true, toggle, run.RecordedState);
        EXPECT_EQ(run.RecordedState, recordedAfter[i]);
    }

    // Below the threshold with recorded 1 and toggle 0: nothing switches.
    uint8_t recorded = 1, t = 0;
    control_.ToggleCacheForBlock(recorded, 0x1000, 0x40000, m, t, text, sizeof text, true);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(t, 0);
    // Another worker than the owner leaves the text as it was.
    std::strcpy(text, "kept");
    control_.ToggleCacheForBlock(recorded, 0x100000, 0x40000, m, t, text, sizeof text, false);
    EXPECT_STREQ(text, "kept");
    // The text is cut to its buffer.
    control_.ToggleCacheForBlock(recorded, 0x100000, 0x40000, m, t, text, 6, true);
    EXPECT_STREQ(text, ", Cac");
}

TEST_F(CacheControl, ToggleFromCacheOff) {
    const MemoryModel m = with(kCachePortC6A);
    control_.DisableCache(m);
    CacheRunState run;
    run.CacheOwner = run.CacheToggle = true;
    uint8_t toggle = 0;
    control_.StartPassCacheOptions(m, run, toggle);
    EXPECT_EQ(toggle, 1);
    char text[40];
    control_.ToggleCacheForBlock(run.RecordedState, 0x100000, 0x40000, m, toggle, text, sizeof text, true);
    EXPECT_STREQ(text, ", Cache = OFF");
    MemoryModelControl::FlipCacheToggleState(true, true, true, toggle, run.RecordedState);
    control_.ToggleCacheForBlock(run.RecordedState, 0x100000, 0x40000, m, toggle, text, sizeof text, true);
    EXPECT_STREQ(text, ", Cache = ON");

    // Sub-block restore goes back to the start state without a line.
    run.SubBlock = true;
    reporter_.lines.clear();
    control_.RestoreCacheState(m, run);
    EXPECT_EQ(control_.IsCacheEnabled(m), 0);
    EXPECT_EQ(run.RecordedState, 0);
    EXPECT_TRUE(reporter_.lines.empty());
}

TEST_F(CacheControl, ForceCacheOffAndRestore) {
    const MemoryModel m = with(kCachePortC6A);
    control_.EnableCache(m);
    CacheRunState run;
    run.CacheOwner = run.ForceCache = true;
    run.ForceCacheState = false;
    uint8_t toggle = 0;
    control_.StartPassCacheOptions(m, run, toggle);
    EXPECT_EQ(control_.IsCacheEnabled(m), 0);
    EXPECT_EQ(run.RecordedState, 0);
    control_.RestorePreviousCacheState(m, run);
    EXPECT_EQ(control_.IsCacheEnabled(m), 1);
    EXPECT_EQ(reporter_.lines, (std::vector<std::string>{"Current State, Cache = ON", "New State, Cache = OFF",
                                                         "Restore Previous State, Cache = ON"}));

    // Without a cache model none of the options acts.
    MemoryModel generic = m;
    generic.Generic = true;
    reporter_.lines.clear();
    control_.StartPassCacheOptions(generic, run, toggle);
    control_.RestorePreviousCacheState(generic, run);
    EXPECT_TRUE(reporter_.lines.empty());
    EXPECT_EQ(control_.IsCacheEnabled(m), 1);
}

// A machine whose ports answer as the chipset's but are not its models (the
// reference machine's models, offered as the host offers its chipset): the
// mechanisms read it, but nothing switches it, so the cache cannot be turned
// off and a failed block is not repeated.
class RealMachine final : public vsltest::ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;
    bool models_chipset() const override { return false; }
};

TEST_F(CacheControl, ARealMachineIsNeverSwitched) {
    const std::string path = file("real.txt");
    std::ofstream(path) << "include " << reference_path() << "\nchipset ports\n";
    std::string error;
    auto inner = plat::make_machine("sim:" + path, &error);
    ASSERT_TRUE(inner) << error;
    auto* sim = dynamic_cast<sim::SimMachine*>(inner.get());
    ASSERT_TRUE(sim);
    unbind();
    ASSERT_TRUE(bind_machine(std::make_unique<RealMachine>(std::move(inner))));
    sim->chipset_ports()->reg(0xC6A) = 0x04;  // cache on
    *sim->chipset_block()->at(0x80C00002, 1) = 0x40;
    for (uint32_t mechanism : {kCachePortC6A, kCacheMappedByte}) {
        const MemoryModel m = with(mechanism);
        EXPECT_EQ(control_.IsCacheEnabled(m), 1);
        EXPECT_FALSE(control_.TurnCacheOff(m));
    }
    EXPECT_EQ(sim->chipset_ports()->reg(0xC6A), 0x04);
    EXPECT_EQ(*sim->chipset_block()->at(0x80C00002, 1), 0x40);
    fields_.L2CacheInstalled = 1;
    fields_.CacheSizeKB = 256;
    uint16_t code = 3;
    EXPECT_FALSE(control_.RetryWithCacheOff(with(kCachePortC6A), code, [](uint16_t&) { return true; }));
    EXPECT_EQ(code, 3);
}

}  // namespace
