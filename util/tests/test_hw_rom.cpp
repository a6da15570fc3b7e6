/*
 * Drives the library's BIOS calls against a fake machine whose ROM services are lambdas, so a test
 * decides how the ROM answers and then checks the result, the registers and the debug text. bind()
 * publishes the services in a BIOS32 directory, installs an interrupt 15h handler and starts the
 * library; the routine behind a service's entry address is set through calls32. A 32-bit call
 * lands in that routine and a 16-bit one in the interrupt handler, where int15_calls_ and seen16_
 * record the visit. The 9x test skips bind() and sets up its own handler and profile.
 */
#include <cstring>

#include "hw_test_support.h"

namespace {

constexpr uint32_t kCarry = 1;
constexpr uint32_t kDirectory = 0xF8000;
constexpr uint32_t kClm = 0xE5000;
constexpr uint32_t kCru = 0xE6000;
constexpr uint32_t kPci = 0xE7000;
constexpr uint16_t kInt15Offset = 0xF859;

uint8_t ah(const BiosCallRegisters& r) { return uint8_t(r.eax >> 8); }

// A machine whose ROM offers the 32-bit services named and an interrupt 15h
// handler; what each does is the test's.
class RomTest : public hwtest::HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        m_ = &use_fake();
        m_->add_pnp_header(0x2000);
        grant_driver();
    }
    // Left to the tests rather than SetUp(), so that one can first change the machine, such as its
    // processor count, or leave a service out. A failed ASSERT_EQ in here leaves only bind(), not
    // the test that called it.
    void bind(std::map<std::string, uint32_t> services = {{"$CLM", kClm}, {"$CRU", kCru}, {"$PCI", kPci}}) {
        m_->add_bios32(0x7F00, kDirectory, std::move(services));
        m_->add_interrupt(0x15, kInt15Offset, [this](plat::BiosRegs& r) {
            ++int15_calls_;
            // Saved before the handler writes its answer, so the tests see the registers as the
            // library passed them.
            seen16_ = r;
            uint8_t* data = m_->through(r.es) + r.edi;
            data[0] = 0x5A;  // answers through the exchange buffer
            r.eax = 0x0042;
            r.eflags &= ~kCarry;
        });
        ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    }
    // The $CLM service: carry with AH = `fail_ah` unless 0.
    void clm(uint8_t fail_ah, uint32_t ebx = 0) {
        // Captures by value because the routine runs after clm() has returned. A second clm()
        // replaces the first, which lets one test go from failure to success.
        m_->calls32[kClm] = [fail_ah, ebx](plat::BiosRegs& r) {
            if (fail_ah) {
                r.eax = (r.eax & 0xFFFF00FFu) | uint32_t(fail_ah) << 8;
                r.eflags |= kCarry;
            } else {
                r.eax &= 0xFFFF00FFu;
                r.ebx = ebx;
                r.eflags &= ~kCarry;
            }
        };
    }
    BiosExtendedCallBlock block(uint32_t eax) {
        BiosExtendedCallBlock b{};
        b.regs.eax = eax;
        b.regs.ecx = 0x1234;
        b.data[0] = 0x11;
        return b;
    }

    hwtest::FakeMachine* m_ = nullptr;
    int int15_calls_ = 0;
    plat::BiosRegs seen16_;
};

TEST_F(RomTest, ARomThatSetsCarryGives8000hPlusAh) {
    bind();
    clm(0x86);
    BiosExtendedCallBlock b = block(0xE845);
    // The ROM's AH of 0x86 is added to 0x8000, giving 0x8086, while the block keeps the plain 0x86
    // in AH.
    EXPECT_EQ(Zvx_Int15CLM_EX(&b), 0x8086u);
    EXPECT_EQ(ah(b.regs), 0x86);
    clm(0, 0x7700);
    b = block(0xE845);
    EXPECT_EQ(Zvx_Int15CLM_EX(&b), 0u);
    EXPECT_EQ(b.regs.ebx, 0x7700u);
}

// The second argument of Zvx_Int15_EX is a set of routes: 2 allows the 32-bit service, 1 the
// 16-bit interrupt, 3 the interrupt after a failed service, and 0 neither, which returns 0 and
// leaves the block alone.
TEST_F(RomTest, TheFallbackRunsOnlyWhenThe32BitCallFails) {
    bind();
    clm(0, 0xBEEF);
    BiosExtendedCallBlock b = block(0xE827);
    EXPECT_EQ(Zvx_Int15_EX(&b, 3), 0);
    EXPECT_EQ(b.regs.ebx, 0xBEEFu);
    EXPECT_EQ(int15_calls_, 0);

    // Carry from the service: the 16-bit call gets the caller's block again,
    // its data area in the exchange buffer.
    clm(0x86);
    b = block(0xE827);
    EXPECT_EQ(Zvx_Int15_EX(&b, 3), 0);
    EXPECT_EQ(int15_calls_, 1);
    // The failing service had turned 0xE827 into 0x8627, so seeing 0xE827 here shows that the
    // block was restored before the second attempt.
    EXPECT_EQ(seen16_.eax, 0xE827u);
    EXPECT_EQ(seen16_.ecx, 0x1234u);
    EXPECT_NE(seen16_.ds, 0);
    EXPECT_EQ(seen16_.ds, seen16_.es);
    EXPECT_EQ(b.regs.eax, 0x0042u);
    // block() put 0x11 here; 0x5A shows that the exchange buffer was copied back to the caller.
    EXPECT_EQ(b.data[0], 0x5A);

    b = block(0xE827);
    EXPECT_NE(Zvx_Int15_EX(&b, 2), 0);  // no fallback allowed
    EXPECT_EQ(int15_calls_, 1);
    b = block(0xE827);
    const BiosExtendedCallBlock given = b;
    EXPECT_EQ(Zvx_Int15_EX(&b, 0), 0);
    EXPECT_EQ(std::memcmp(&b, &given, sizeof b), 0);
    EXPECT_EQ(Zvx_Int15_EX(&b, 1), 0);  // the 16-bit call alone
    EXPECT_EQ(int15_calls_, 2);
}

TEST_F(RomTest, AMissingServiceAnswers87hWithoutAFallback) {
    // With no $CLM in the directory the call reports 87h in AH but still returns 0, so even mode 3
    // sees no failure to fall back from.
    bind({{"$PCI", kPci}});
    BiosExtendedCallBlock b = block(0xE819);
    EXPECT_EQ(Zvx_Int15_EX(&b, 3), 0);
    EXPECT_EQ(ah(b.regs), 0x87);
    EXPECT_EQ(int15_calls_, 0);
}

TEST_F(RomTest, OnTwoProcessorsOnlyThe32BitServiceAnswers) {
    // Set before bind(), so the machine already has two processors when the library starts.
    m_->processors = 2;
    bind();
    clm(0x86);
    BiosExtendedCallBlock b = block(0xE81A);
    const BiosExtendedCallBlock given = b;
    EXPECT_NE(Zvx_Int15_EX(&b, 3), 0);
    EXPECT_EQ(int15_calls_, 0);
    EXPECT_EQ(std::memcmp(&b, &given, sizeof b), 0);  // the caller's input again
    EXPECT_TRUE(debug_has("16 bit PnP ax=e81a error:1 "));
}

TEST_F(RomTest, CmosFeatureBytesGoThroughTheConfigurationService) {
    bind();
    uint32_t seen_ebx = 0, seen_ecx = 0;
    // Holds references to the two locals, so it must not be called once this test ends; clm()
    // below replaces it.
    m_->calls32[kClm] = [&](plat::BiosRegs& r) {
        seen_ebx = r.ebx;
        seen_ecx = r.ecx;
        r.ebx = (r.ebx & 0xFFFF00FFu) | 0x9C00;
        r.eflags &= ~kCarry;
    };
    // The feature number travels in ECX, and the value comes back in bits 8 to 15 of EBX: 0x9C00
    // gives 0x9C.
    EXPECT_EQ(Zvx_ReadCMOSFeatureByte(0x25), 0x9C);
    EXPECT_EQ(seen_ecx, 0x25u);
    EXPECT_EQ(seen_ebx & 0xFF, 0u);
    EXPECT_TRUE(Zvx_WriteCMOSFeatureByte(0x26, 0x3E));
    // A write puts 1 in the low byte and the value above it, so 0x3E becomes 0x3E01; a read leaves
    // the low byte 0.
    EXPECT_EQ(seen_ebx & 0xFFFF, 0x3E01u);

    clm(0x86);
    // A failed read returns 0, which a feature byte may also hold, so only the debug line tells
    // the two apart.
    EXPECT_EQ(Zvx_ReadCMOSFeatureByte(0x25), 0);
    EXPECT_TRUE(debug_has("ZVX_HRDW-- Zvx_ReadCMOSFeatureByte - unable to do int15CLM\n"));
    EXPECT_FALSE(Zvx_WriteCMOSFeatureByte(0x26, 1));
    EXPECT_TRUE(debug_has("ZVX_HRDW-- Zvx_WriteCMOSFeatureByte - unable to do int15CLM\n"));
}

TEST_F(RomTest, ServerHardwareAndPciBiosCalls) {
    bind();
    m_->calls32[kCru] = [](plat::BiosRegs& r) { r.ebx = r.eax + 1; };
    BiosExtendedCallBlock cru = block(0xE853);
    EXPECT_EQ(Zvx_Int15CRU(&cru), 0u);
    EXPECT_EQ(cru.regs.ebx, 0xE854u);

    // Routing options: the ROM fills the buffer the header names.
    m_->calls32[kPci] = [](plat::BiosRegs& r) {
        // EDI holds the low address of a header: a 16-bit size, then a 32-bit buffer address at
        // offset 2. That address is not aligned, hence memcpy.
        auto* header = plat::from_low_addr<uint8_t>(r.edi);
        uint32_t buffer = 0;
        std::memcpy(&buffer, header + 2, 4);
        std::memset(plat::from_low_addr<uint8_t>(buffer), 0xA7, 32);
        const uint16_t used = 32;
        std::memcpy(header, &used, 2);
        r.eax &= 0xFFFF00FFu;
    };
    auto pci = std::make_unique<BiosPciCallBlock>();
    std::memset(pci.get(), 0, sizeof *pci);
    pci->regs.eax = 0xB10E;
    pci->buffer_size = 1024;
    EXPECT_EQ(Zvx_Int15PCI_EX(pci.get()), 0u);
    // The size goes in as the room available, 1024, and comes back as the bytes used, 32; data[32]
    // is still 0 because nothing past them was written.
    EXPECT_EQ(pci->buffer_size, 32);
    EXPECT_EQ(pci->data[0], 0xA7);
    EXPECT_EQ(pci->data[31], 0xA7);
    EXPECT_EQ(pci->data[32], 0);
}

TEST_F(RomTest, The32ByteCallsNeedThe9xDevice) {
    bind();
    BiosCallRegisters r{};
    r.eax = 0xE845;
    // These calls return 1 for success and 0 for failure, the reverse of Zvx_Int15_EX. On failure
    // the registers stay as given.
    EXPECT_EQ(Zvx_Int15CLM(&r), 0);
    EXPECT_EQ(r.eax, 0xE845u);
    EXPECT_TRUE(debug_has("Zvx_Int15CLM Failed\n"));
    EXPECT_TRUE(debug_has("GetLastError: 6\n"));
}

TEST_F(RomTest, On9xTheDeviceRunsTheInterruptAndTheNtCallsDoNothing) {
    m_->add_interrupt(0x15, kInt15Offset, [](plat::BiosRegs& r) {
        if ((r.eax & 0xFFFF) == 0xE845) r.eax = 0x0045;
    });
    plat::set_os_profile(plat::OsProfile::Win98);
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);

    BiosCallRegisters r{};
    r.eax = 0xE845;
    EXPECT_EQ(Zvx_Int15CLM(&r), 1);
    EXPECT_EQ(r.eax, 0x0045u);
    r = {};
    r.eax = 0xE999;  // left alone by the ROM: not supported
    EXPECT_EQ(Zvx_Int15CLM(&r), 0);
    EXPECT_TRUE(debug_has("in Zvx_Int15CLM: Int 15 eax=e999 not supported\n"));
    r.eax = 0xB101;  // no interrupt 1Ah handler at all
    EXPECT_EQ(Zvx_Int15PCI(&r), 0);

    BiosExtendedCallBlock b = block(0xE845);
    // Carry is set on input, yet the result is 0 and the block is unchanged, so the call does not
    // take the caller's own flag for a ROM error.
    b.regs.eflags = kCarry;
    const BiosExtendedCallBlock given = b;
    EXPECT_EQ(Zvx_Int15CLM_EX(&b), 0u);
    EXPECT_EQ(std::memcmp(&b, &given, sizeof b), 0);
}

}  // namespace
