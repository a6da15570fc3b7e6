/*
 * Checks the simulated chipset's error registers and its guarded configuration ports, using the
 * reference machine with one chipset line added. Errors are raised directly on the model and then
 * read and cleared through PCI configuration space, while the port test walks the unlock sequence
 * step by step. Within a test the accesses build on each other, so their order matters. The last
 * test covers a machine without the setting and a letter that is refused.
 */
#include "sim/chipset.h"
#include "sim_test.h"

namespace {

// The line comes after the include, so it adds to the reference machine; an empty one leaves that
// machine as it is.
std::unique_ptr<sim::SimMachine> machine(const std::string& chipset) {
    return simtest::build("include " + simtest::machines_dir() + "reference\n" + chipset + "\n");
}

TEST(Chipset, StatusBitsClearWhenWrittenBack) {
    auto m = machine("chipset D");
    ASSERT_TRUE(m);
    sim::ChipsetErrors& e = *m->chipset_errors();
    e.raise(0, 0x90, 4, 0x00001100);
    uint32_t v = 0;
    m->pci_read(0, 0, 0, 0x90, 4, &v);
    EXPECT_EQ(v, 0x1100u);
    // A zero leaves a status bit; the other bits take what is written.
    m->pci_write(0, 0, 0, 0x90, 4, 0x00000022);
    m->pci_read(0, 0, 0, 0x90, 4, &v);
    EXPECT_EQ(v, 0x1122u);
    // Byte 91h holds bits 8-15 of the register, so 01h clears bit 8 alone and 1122h becomes 1022h.
    m->pci_write(0, 0, 0, 0x91, 1, 0x01);  // one bit, through one byte of the register
    m->pci_read(0, 0, 0, 0x90, 4, &v);
    EXPECT_EQ(v, 0x1022u);
    // Two entries for three accesses so far besides the raise: reads are not in the list.
    ASSERT_EQ(e.writes().size(), 2u);
    EXPECT_EQ(e.writes()[1].offset, 0x91);
    // Registers of kinds not named stay plain.
    m->pci_write(0, 0, 0, 0x47, 1, 0x06);
    m->pci_read(0, 0, 0, 0x47, 1, &v);
    EXPECT_EQ(v, 0x06u);
}

TEST(Chipset, BankRegisterShowsStatusAndSyndrome) {
    auto m = machine("chipset B");
    ASSERT_TRUE(m);
    m->chipset_errors()->raise_bank(0x00010000, 0x03000200);
    uint32_t v = 0;
    // This value selects the first of the two raised words for reading; writing 0 selects the
    // second.
    m->pci_write(0, 0, 0, 0x40, 4, 0x00800080);
    m->pci_read(0, 0, 0, 0x40, 4, &v);
    EXPECT_EQ(v, 0x00010000u);
    m->pci_write(0, 0, 0, 0x40, 4, 0);
    m->pci_read(0, 0, 0, 0x40, 4, &v);
    EXPECT_EQ(v, 0x03000200u);
    // Clears the status, so that selecting the first word again reads 0.
    m->pci_write(0, 0, 0, 0x40, 4, 0x00030003);
    m->pci_write(0, 0, 0, 0x40, 4, 0x00800080);
    m->pci_read(0, 0, 0, 0x40, 4, &v);
    EXPECT_EQ(v, 0u);
}

TEST(Chipset, ConfigurationWindowGuardsPort301) {
    auto m = machine("chipset ports");
    ASSERT_TRUE(m);
    auto out = [&](uint16_t p, unsigned w, uint32_t v) { m->port_write(p, w, v); };
    auto in = [&](uint16_t p, unsigned w) {
        uint32_t v = 0;
        m->port_read(p, w, &v);
        return v;
    };
    out(0x301, 1, 0x80);
    EXPECT_EQ(in(0x301, 1), 0xFFu);  // closed
    out(0x22, 2, 0x0080);              // not armed: no configuration mode
    EXPECT_EQ(in(0x22, 2) & 1, 0u);
    // These two byte writes arm the window; the same word that had no effect above now sets bit 0.
    out(0x23, 1, 0x00);
    out(0x22, 1, 0x80);
    out(0x22, 2, 0x0080);
    EXPECT_EQ(in(0x22, 2) & 1, 1u);
    out(0x22, 2, 0x000A);  // open
    out(0x22, 2, 0x010A);  // leave
    EXPECT_EQ(in(0x22, 2), 0x000Au);
    out(0x301, 1, 0x80);
    EXPECT_EQ(in(0x301, 1), 0x80u);

    // Board bytes in turn, restarted by C64h bit 0; the register block.
    m->chipset_ports()->board_bytes() = {1, 2, 3};
    EXPECT_EQ(in(0xC63, 1), 1u);
    EXPECT_EQ(in(0xC63, 1), 2u);
    // Without the restart the next read would give the third byte, 3.
    out(0xC64, 1, 0x01);
    EXPECT_EQ(in(0xC63, 1), 1u);
    const uint8_t bytes[2] = {0x34, 0x12};
    EXPECT_TRUE(m->mem_write(0x80C00020, bytes, 2));
    uint16_t word = 0;
    EXPECT_TRUE(m->mem_read(0x80C00020, &word, 2));
    EXPECT_EQ(word, 0x1234);
    // Two bytes from offset FFFh would need one at 1000h.
    EXPECT_FALSE(m->mem_read(0x80C00FFF, &word, 2));  // past the block
}

TEST(Chipset, WithoutTheSettingNothingIsClaimed) {
    auto m = machine("");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->chipset_ports(), nullptr);
    uint32_t v = 0;
    m->port_read(0xC6A, 1, &v);
    EXPECT_EQ(v, 0xFFu);
    std::string error;
    EXPECT_FALSE(simtest::build("chipset Q\n", &error));
    EXPECT_NE(error.find("A to L"), std::string::npos);
}

}  // namespace
