/*
 * Checks the simulated PCI bus from two sides: through the address and data ports at CF8h and
 * CFCh, and through direct reads and writes on the bus. A test puts functions on a fresh bus, each
 * made from a 256-byte configuration image, and the port test claims eight ports for the mechanism
 * that leads to that bus. The address must be written before the data port is read, since it
 * selects what the data port shows.
 */
#include "sim/pci.h"
#include "sim_test.h"

namespace {

// Ids are stored low byte first, so vendor 1D5Ah and device 0300h read back as the double word
// 03001D5Ah. Byte 0Bh is the base class, 2 for a network controller, and 0Eh the header type.
std::array<uint8_t, 256> config(uint16_t vendor, uint16_t device, uint8_t header = 0) {
    std::array<uint8_t, 256> c{};
    c[0] = uint8_t(vendor);
    c[1] = uint8_t(vendor >> 8);
    c[2] = uint8_t(device);
    c[3] = uint8_t(device >> 8);
    c[0x0B] = 0x02;
    c[0x0E] = header;
    return c;
}

// Bit 31 enables the access. Nothing is masked, so a device above 31 or a function above 7 would
// spill into the next field. Bus 2, device 31, function 7 gives 8002FF00h.
uint32_t address(unsigned bus, unsigned dev, unsigned fn, unsigned reg) {
    return 0x80000000u | bus << 16 | dev << 11 | fn << 8 | reg;
}

TEST(Pci, MechanismOneReachesConfigurationSpace) {
    sim::PciBus bus;
    bus.add(0, 3, 0, config(0x1D5A, 0x0300));
    bus.add(2, 31, 7, config(0x1234, 0x5678));
    sim::PortBus ports;
    sim::PciConfigMechanism1 mech(bus);
    ports.claim(0xCF8, 8, &mech);

    ports.out(0xCF8, 4, address(0, 3, 0, 0));
    EXPECT_EQ(ports.in(0xCF8, 4), address(0, 3, 0, 0));
    EXPECT_EQ(ports.in(0xCFC, 4), 0x03001D5Au);
    // The data port's two low address bits select the byte within the register, so CFEh starts at
    // the upper half, the device id.
    EXPECT_EQ(ports.in(0xCFE, 2), 0x0300u);
    EXPECT_EQ(ports.in(0xCFD, 1), 0x1Du);
    ports.out(0xCF8, 4, address(2, 31, 7, 0));
    EXPECT_EQ(ports.in(0xCFC, 4), 0x56781234u);
    ports.out(0xCF8, 4, address(0, 4, 0, 0));  // nobody there
    EXPECT_EQ(ports.in(0xCFC, 4), 0xFFFFFFFFu);
    ports.out(0xCF8, 4, address(0, 3, 0, 0) & ~0x80000000u);  // not enabled
    EXPECT_EQ(ports.in(0xCFC, 4), 0xFFFFFFFFu);
    // A byte at CF9h is the reset register, not part of the address.
    ports.out(0xCF8, 4, address(0, 3, 0, 0));
    ports.out(0xCF9, 1, 0x06);
    EXPECT_EQ(mech.reset_control(), 0x06);
    EXPECT_EQ(ports.in(0xCF8, 4), address(0, 3, 0, 0));
}

TEST(Pci, WritesKeepReadOnlyFieldsAndSizeBaseRegisters) {
    sim::PciBus bus;
    sim::PciFunction& f = bus.add(0, 1, 0, config(0x1D5A, 0x0111));
    f.set_bar(0, false, 0xE1000000, 0x4000);
    f.set_bar(1, true, 0xE400, 0x80);
    ASSERT_TRUE(bus.write(0, 1, 0, 0, 4, 0));  // ids are read-only
    uint32_t v = 0;
    ASSERT_TRUE(bus.read(0, 1, 0, 0, 4, &v));
    EXPECT_EQ(v, 0x01111D5Au);
    ASSERT_TRUE(bus.write(0, 1, 0, 4, 2, 0xFFFF));  // command takes bits 0-10
    ASSERT_TRUE(bus.read(0, 1, 0, 4, 2, &v));
    EXPECT_EQ(v, 0x07FFu);
    ASSERT_TRUE(bus.read(0, 1, 0, 0x10, 4, &v));
    EXPECT_EQ(v, 0xE1000000u);
    // Writing all ones makes the register show its size: the address bits below 4000h stay zero,
    // which leaves FFFFC000h.
    ASSERT_TRUE(bus.write(0, 1, 0, 0x10, 4, 0xFFFFFFFF));  // sizing
    ASSERT_TRUE(bus.read(0, 1, 0, 0x10, 4, &v));
    EXPECT_EQ(v, 0xFFFFC000u);
    // A port range keeps bit 0 set as its mark, so a size of 80h gives FFFFFF80h plus 1.
    ASSERT_TRUE(bus.write(0, 1, 0, 0x14, 4, 0xFFFFFFFF));
    ASSERT_TRUE(bus.read(0, 1, 0, 0x14, 4, &v));
    EXPECT_EQ(v, 0xFFFFFF81u);
    ASSERT_TRUE(bus.write(0, 1, 0, 0x40, 1, 0x42));  // device-specific area
    ASSERT_TRUE(bus.read(0, 1, 0, 0x40, 1, &v));
    EXPECT_EQ(v, 0x42u);
}

TEST(Pci, BadAccessesAreRefusedAndEmptyFunctionsReadAllOnes) {
    sim::PciBus bus;
    uint32_t v = 0;
    EXPECT_TRUE(bus.read(0, 0, 0, 0, 2, &v));
    EXPECT_EQ(v, 0xFFFFu);
    // An absent function also accepts a write. False is kept for malformed accesses, not for
    // missing devices.
    EXPECT_TRUE(bus.write(0, 0, 0, 0, 4, 0));
    EXPECT_FALSE(bus.read(0, 0, 0, 3, 2, &v));   // crosses a double word
    EXPECT_FALSE(bus.read(0, 0, 0, 0, 3, &v));   // width
    EXPECT_FALSE(bus.read(0, 32, 0, 0, 1, &v));  // device
    EXPECT_FALSE(bus.read(256, 0, 0, 0, 1, &v));
    EXPECT_FALSE(bus.read(0, 0, 8, 0, 1, &v));
    EXPECT_FALSE(bus.read(0, 0, 0, 256, 1, &v));
}

}  // namespace
