// Choosing the memory model: table order, generic values, the presence
// checks and second-level size rules on the reference machine's chipset,
// and this processor's caches from CPUID.
#include <fstream>

#include "memory_model_tables.h"
#include "model_rig.h"

namespace {

using namespace modeltest;

// The machine's hardware with a scripted answer of CPUID function 2.
class ScriptedCpuid : public ModelHardware {
public:
    // Holds only a reference, so the wrapped hardware must outlive this object.
    explicit ScriptedCpuid(ModelHardware& inner) : in_(inner) {}
    uint8_t InByte(uint16_t p) override { return in_.InByte(p); }
    uint16_t InWord(uint16_t p) override { return in_.InWord(p); }
    uint32_t InLong(uint16_t p) override { return in_.InLong(p); }
    void OutByte(uint16_t p, uint8_t v) override { in_.OutByte(p, v); }
    void OutWord(uint16_t p, uint16_t v) override { in_.OutWord(p, v); }
    void OutLong(uint16_t p, uint32_t v) override { in_.OutLong(p, v); }
    uint8_t PciReadByte(uint16_t l, uint8_t r) override { return in_.PciReadByte(l, r); }
    uint16_t PciReadWord(uint16_t l, uint8_t r) override { return in_.PciReadWord(l, r); }
    uint32_t PciReadLong(uint16_t l, uint8_t r) override { return in_.PciReadLong(l, r); }
    void PciWriteByte(uint16_t l, uint8_t r, uint8_t v) override { in_.PciWriteByte(l, r, v); }
    void PciWriteLong(uint16_t l, uint8_t r, uint32_t v) override { in_.PciWriteLong(l, r, v); }
    uint32_t PhysRead(uint32_t a, unsigned w) override { return in_.PhysRead(a, w); }
    void PhysWrite(uint32_t a, unsigned w, uint32_t v) override { in_.PhysWrite(a, w, v); }
    // Functions 1 and 2 are answered from the fields below whatever the subleaf. Other functions,
    // like the port, PCI and memory accesses above, go to the wrapped hardware.
    void Cpuid(uint32_t leaf, uint32_t sub, uint32_t regs[4]) override {
        if (leaf == 2) {
            // regs is in the order EAX, EBX, ECX, EDX, so the script fills the outer two registers
            // and leaves the middle two without descriptors.
            regs[0] = eax2, regs[1] = 0, regs[2] = 0, regs[3] = edx2;
            return;
        }
        if (leaf == 1) {
            // The family sits in bits 8 to 11 of EAX, so the default 6 gives 600h; model and
            // stepping read as 0.
            regs[0] = family << 8, regs[1] = regs[2] = regs[3] = 0;
            return;
        }
        in_.Cpuid(leaf, sub, regs);
    }
    uint32_t eax2 = 0, edx2 = 0, family = 6;

private:
    ModelHardware& in_;
};

// Rig for the selection tests: identity() sets the keys the tables are searched by, and select()
// runs the whole choice on the bound machine. Tests that want one table alone call the lookups of
// control_ directly.
class ModelSelection : public ModelRig {
protected:
    void identity(uint16_t raw, uint16_t sys, uint16_t eisa, uint16_t cpu) {
        fields_.RawSystemId = raw;
        fields_.SystemId = sys;
        fields_.EisaCpuId = eisa;
        fields_.CpuType = cpu;
    }
    // Works on its own copy and replaces the cache control bits rather than adding to them, so the
    // caller's model keeps its own.
    static MemoryModel with_chipset(MemoryModel m) {
        m.CacheControl = kCacheChipset;
        return m;
    }
    // Makes a new control for each call, which lets a test substitute the hardware; fields, driver
    // and reporter stay shared, so their contents carry over between calls. Each call also checks
    // that the separate generic flag agrees with the one in the model.
    MemoryModel select(ModelHardware* hw = nullptr) {
        MemoryModelControl control(fields_, hw ? *hw : hw_, driver_, reporter_);
        MemoryModel m;
        bool generic = false;
        control.SelectMemoryModel(m, generic);
        EXPECT_EQ(generic, m.Generic);
        return m;
    }
};

TEST_F(ModelSelection, FirstMatchingRowInTableOrder) {
    ASSERT_TRUE(bind("chipset ports"));
    struct Case {
        const char* what;
        uint16_t raw, sys, eisa, cpu;
        uint32_t flags, flags2, cache;
        bool cacheModel;
    } cases[] = {
        {"S232: CR0 and the port-301h window", 0, 232, 0, 0, 0, 0, kCacheCr0 | kCachePort301, true},
        {"system 556 with raw 788: the first of two equal rows", 788, 556, 0, 0, kChipDevice5, 0,
         kCacheCr0 | kCacheChipset, true},
        {"R1736: kind B without a gate bit", 1736, 0, 0, 0, kChipBoardPorts | kChipErrorKindB, 0,
         kCacheCr0 | kCachePort301 | kCacheChipset, true},
        {"R2049 E148: one row per EISA CPU id", 2049, 0, 148, 0, kChipBoardPorts | kChipDevice5 | kChipErrorKindB, 0,
         kCacheCr0 | kCacheChipset, true},
        {"R820 C18", 820, 0, 0, 18, kChipErrorKindD, kChip2SpdTest, kCacheCr0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        identity(c.raw, c.sys, c.eisa, c.cpu);
        const MemoryModel m = select();
        EXPECT_EQ(m.ChipsetFlags, c.flags);
        EXPECT_EQ(m.ChipsetFlags2, c.flags2);
        EXPECT_EQ(m.CacheControl, c.cache);
        EXPECT_EQ(m.HasCacheModel(), c.cacheModel);
        EXPECT_FALSE(m.Generic);
    }
    // The reporter is not cleared between the cases, so this one check shows that none of the five
    // fell back to a generic model.
    EXPECT_TRUE(reporter_.lines.empty());
}

TEST_F(ModelSelection, KnownToTheFirstTableOnlyGetsTheGenericValues) {
    ASSERT_TRUE(bind("chipset ports"));
    // R5417 C6: a memory-model row (the last of its group, without a type
    // key), no cache-model row.
    identity(5417, 0, 0, 6);
    // The row is looked up by itself first, to show which values the full selection below then
    // gives up.
    MemoryModel row;
    EXPECT_NE(control_.LookupMemoryModel(row), 0xFFFF);
    EXPECT_EQ(row.ChipsetFlags, kChipErrorKindA | kChipBoardPorts);
    EXPECT_EQ(row.CacheControl, kCacheMappedByte | kCacheCr0 | kCachePortC6A);
    fields_.PciAvailable = 1;
    fields_.BiosSignatureKind = 1;
    const MemoryModel m = select();
    EXPECT_TRUE(m.Generic);
    EXPECT_FALSE(m.HasCacheModel());
    // The generic values replace the row instead of merging with it: kChipErrorKindA is gone here,
    // and kCacheMappedByte and kCachePortC6A are gone from the cache control.
    EXPECT_EQ(m.ChipsetFlags, kChipBoardPorts);
    EXPECT_EQ(m.CacheControl, kCacheChipset | kCacheCr0);
    // Only the cache line appears, because the memory-model table did have a row.
    EXPECT_EQ(reporter_.lines, std::vector<std::string>{"Use Generic Cache Model"});
}

TEST_F(ModelSelection, UnknownMachineGetsTheGenericModel) {
    ASSERT_TRUE(bind("chipset ports"));
    struct Case {
        uint16_t cpu;
        uint8_t pci, bios;
        uint32_t flags, cache;
    } cases[] = {
        {13, 1, 0, 0, kCacheChipset | kCacheCr0},
        {8, 0, 2, kChipBoardPorts, kCachePort301},
        {99, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        // Lines and masks pile up over calls, so both are emptied to let the exact lists below
        // hold for each case.
        reporter_.lines.clear();
        reporter_.masks.clear();
        // 7777h fits no row by any of the three identity keys; what varies is the processor type,
        // the PCI flag and the BIOS kind, from which the expected values follow.
        identity(0x7777, 0x7777, 0x7777, c.cpu);
        fields_.PciAvailable = c.pci;
        fields_.BiosSignatureKind = c.bios;
        const MemoryModel m = select();
        EXPECT_TRUE(m.Generic);
        EXPECT_EQ(m.ChipsetFlags, c.flags);
        EXPECT_EQ(m.CacheControl, c.cache);
        EXPECT_EQ(reporter_.lines, (std::vector<std::string>{"Use Generic Memory Model", "Use Generic Cache Model"}));
        EXPECT_EQ(reporter_.masks, (std::vector<uint32_t>{kMaskAll, kMaskAll}));
    }
}

TEST_F(ModelSelection, CacheRowWithProcessorTypeKeyStandsFirst) {
    ASSERT_TRUE(bind("chipset ports"));
    MemoryModel m;
    identity(0, 536, 0, 15);
    // A cache lookup returns 0 for a match and FFFFh for none.
    EXPECT_EQ(control_.LookupCacheModel(m), 0);
    const CacheModelRow* first = nullptr;
    // The table has no count; it ends at the row whose raw id is kTableEnd.
    for (int i = 0; kCacheModelTable[i].RawSystemId != kTableEnd; ++i)
        if (kCacheModelTable[i].SystemId == 536) {
            first = &kCacheModelTable[i];
            break;
        }
    ASSERT_NE(first, nullptr);
    // The first match wins, so a row for 536 without a processor key would hide this one if it
    // stood earlier. Type 14 below still finds a row further down.
    EXPECT_EQ(first->CpuType, 15);
    identity(0, 536, 0, 14);
    EXPECT_EQ(control_.LookupCacheModel(m), 0);
    identity(0, 0x7777, 0, 0);
    EXPECT_EQ(control_.LookupCacheModel(m), 0xFFFF);
}

TEST_F(ModelSelection, PresenceChecksReadTheBoardPorts) {
    ASSERT_TRUE(bind("chipset ports"));
    // R1553 asks for the check at C63h/C64h (bit 2 of the fourth byte).
    identity(1553, 0, 0, 0);
    ports().board_bytes() = {0, 0, 0, 0x04};
    EXPECT_TRUE(select().HasCacheModel());
    ports().board_bytes() = {0, 0, 0, 0x00};
    EXPECT_FALSE(select().HasCacheModel());

    // S272 asks for the check at EDh: the low three bits of register 19h are 011.
    identity(0, 272, 0, 0);
    // 03h masked with 7 gives the wanted 011; 07h below has the same two low bits but gives 111,
    // so the third bit must be examined too.
    ports().select_regs()[0x19] = 0x03;
    EXPECT_TRUE(select().HasCacheModel());
    ports().select_regs()[0x19] = 0x07;
    EXPECT_FALSE(select().HasCacheModel());
}

TEST_F(ModelSelection, SecondLevelSizeRules) {
    ASSERT_TRUE(bind("chipset ports"));
    // S2 on S592 (bit 25): register 40h bit 7 clears level 2.
    identity(0, 592, 0, 0);
    sim_->pci_write(0, 0, 0, 0x52, 1, 0x14);
    MemoryModel m = select();
    EXPECT_EQ(m.LevelSizeKB[1], 256);
    EXPECT_EQ(m.LevelLineBytes[1], 32);  // 64, halved with bit 25
    EXPECT_EQ(m.LevelWays[1], 2);
    sim_->pci_write(0, 0, 0, 0x40, 1, 0x80);
    EXPECT_FALSE(select().HasCacheModel());
    // Register values last from one select() to the next on the same machine, so the bit is taken
    // back before the other rules are tried.
    sim_->pci_write(0, 0, 0, 0x40, 1, 0x00);

    // S3 on R728 C16: ports 22h/24h.
    identity(728, 0, 0, 16);
    ports().size_regs()[0x0F] = 0x00;
    // 40h gives b = 1 and 80h gives b = 2, so b lies in the bits from 6 upwards.
    ports().size_regs()[0x02] = 0x40;  // b = 1
    EXPECT_EQ(select().LevelSizeKB[1], 128);
    ports().size_regs()[0x0F] = 0x01;
    EXPECT_EQ(select().LevelSizeKB[1], 2048);
    // Register 0Fh still holds 01h from the step above, and that is the a bit 0 meant here.
    ports().size_regs()[0x02] = 0x80;  // b = 2 with a bit 0: no second level
    EXPECT_FALSE(select().HasCacheModel());

    // S4 on R916 (flags2 bit 0): register 52h as 32 bits.
    identity(916, 0, 0, 0);
    // Only the lowest byte is written; the other three bytes of the 32-bit read keep what the
    // machine has there.
    sim_->pci_write(0, 0, 0, 0x52, 1, 0x80);
    m = select();
    EXPECT_EQ(m.LevelSizeKB[1], 512);
    EXPECT_EQ(m.LevelLineBytes[1], 64);
    sim_->pci_write(0, 0, 0, 0x52, 1, 0xC0);
    EXPECT_FALSE(select().HasCacheModel());
}

TEST_F(ModelSelection, ProcessorType18AsksCpuidFunction2) {
    ASSERT_TRUE(bind("chipset ports"));
    ScriptedCpuid cpu(hw_);
    cpu.eax2 = 0x03020101;
    identity(820, 0, 0, 18);
    struct Case {
        uint32_t edx;
        uint16_t size;
    } cases[] = {{0x06040A40, 0}, {0x06040A42, 256}, {0x06040A43, 512}, {0x06040A49, 1024}, {0x12345678, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edx);
        cpu.edx2 = c.edx;
        // The wrapper goes in through select() because control_ is tied to hw_ and would ask the
        // real CPUID.
        const MemoryModel m = select(&cpu);
        EXPECT_EQ(m.LevelSizeKB[1], c.size);
        EXPECT_EQ(m.HasCacheModel(), c.size != 0);
    }
}

TEST_F(ModelSelection, DeviceFiveRuleNeedsTheMakersBridge) {
    // The reference machine's device 5 is a sound controller: bit 22 stays.
    ASSERT_TRUE(bind("chipset ports"));
    identity(700, 0, 0, 0);
    MemoryModel m = select();
    EXPECT_TRUE(m.ChipsetFlags & kChipDevice5);
    // Starts at 1 so that the 0 expected below must come from the port read: the PCI configuration
    // address register is 0 after the selection.
    uint32_t address = 1;
    sim_->port_read(0xCF8, 4, &address);
    EXPECT_EQ(address, 0u);
}

TEST_F(ModelSelection, DeviceFiveRuleOnTheMakersBridge) {
    ASSERT_TRUE(bind_description(
        "memory 16M\n"
        "pci 00:00.0 vendor=0x1D5A device=0x0100 class=0x060000\n"
        "pci 00:05.0 vendor=0x1D5A device=0x1000 class=0x060400 header=0x01\n"
        "chipset ports\n"));
    // The same raw id as in the test before, so the different flags come from the bridge described
    // at device 5.
    identity(700, 0, 0, 0);
    MemoryModel m;
    control_.LookupMemoryModel(m);
    EXPECT_FALSE(m.ChipsetFlags & kChipDevice5);
    EXPECT_TRUE(m.ChipsetFlags & kChipSizeS2);
    // With the cache control narrowed to the chipset, switching off must send the driver exactly
    // one command.
    control_.DisableCache(with_chipset(m));
    EXPECT_EQ(driver_.commands, std::vector<uint32_t>{kCacheOffCommand30});
}

TEST_F(ModelSelection, ClosedGateReadsNothing) {
    ASSERT_TRUE(bind("chipset ports"));
    sim_->pci_write(0, 0, 0, 0x52, 1, 0xC0);
    // A default model lacks kChipPciAccess. The read then gives 0 although the register holds C0h,
    // and the write is dropped, which the direct look at the simulated register confirms.
    MemoryModel closed;
    EXPECT_EQ(control_.ChipsetPciReadByte(0, 0, 0x52, closed), 0);
    control_.ChipsetPciWriteByte(0, 0, 0x52, 0x11, closed);
    EXPECT_EQ(pci(0, 0x52, 1), 0xC0u);
    MemoryModel open;
    open.ChipsetFlags = kChipPciAccess;
    EXPECT_EQ(control_.ChipsetPciReadByte(0, 0, 0x52, open), 0xC0);
    control_.ChipsetPciWriteByte(0, 0, 0x52, 0x11, open);
    EXPECT_EQ(pci(0, 0x52, 1), 0x11u);
}

// This processor's caches, against what the kernel reports in sysfs.
uint32_t SysfsCacheKB(int level, const char* type) {
    for (int i = 0; i < 8; ++i) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
        std::ifstream lv(dir + "level"), ty(dir + "type"), sz(dir + "size");
        int l = 0;
        std::string t, s;
        // An index without readable files is skipped, not taken as the end of the list.
        if (!(lv >> l) || !(ty >> t) || !(sz >> s)) continue;
        // stoul stops at the unit letter, so the result is in KB only for sizes written with K.
        if (l == level && t == type) return static_cast<uint32_t>(std::stoul(s));  // "512K"
    }
    // 0 means that sysfs names no such cache, and the caller then leaves out that comparison.
    return 0;
}

TEST(HostProcessor, CacheModelFromCpuid) {
    UtilModelHardware hw;
    MemoryModel m;
    // Runs on the real processor, so a missing answer skips the test instead of failing it.
    if (!ReadProcessorCacheModel(hw, m)) GTEST_SKIP() << "CPUID names no cache on this processor";
    const uint32_t l1 = SysfsCacheKB(1, "Data"), l2 = SysfsCacheKB(2, "Unified");
    if (l1) {
        EXPECT_EQ(m.LevelSizeKB[0], l1);
    }
    if (l2) {
        EXPECT_EQ(m.LevelSizeKB[1], l2);
    }
    // These hold whether or not sysfs gave anything to compare with.
    EXPECT_GT(m.LevelSizeKB[0], 0);
    EXPECT_GT(m.LevelLineBytes[0], 0);
    EXPECT_GT(CpuidFamily(hw), 0u);
}

}  // namespace
