// Discovery and interface set-up on the simulated machine's EISA BIOS and
// PCI functions.
#include "array_machine.h"

namespace {

using namespace arraytest;

using ArrayDiscovery = ArrayMachine;

TEST_F(ArrayDiscovery, AnEisaMailboxControllerTakesItsSlotsPortsAndControllerIndex) {
    ASSERT_TRUE(start());
    ASSERT_NE(eisa_controller(), 0);
    // The unary plus hands the macro a promoted copy, so it binds no reference to the member
    // itself and byte-sized values print as numbers.
    EXPECT_EQ(+context_.busType, kBusEisa);
    EXPECT_EQ(+context_.boardId, maker_id(0x4001));
    // The ports follow from the EISA slot number, which forms the top four bits of the address:
    // slot 3 gives 3 << 12 = 0x3000, and the second base lies 0x400 above it.
    EXPECT_EQ(+context_.ioBase, 0x3000);
    EXPECT_EQ(+context_.ioBase2, 0x3400);
    EXPECT_EQ(+context_.timeoutMs, 0u);
    EXPECT_EQ(+context_.eisaCtlIndex, 2);  // its second function, "MSD,DSKCTL;CTL2"
}

TEST_F(ArrayDiscovery, AnEisaSlotAlreadyRegisteredGivesTheRegisteredContext) {
    ASSERT_TRUE(start());
    const uint16_t handle = eisa_controller();
    // The second context starts without a handle, so the one checked below can only have come from
    // the lookup of slot 3.
    ControllerContext again = fresh();
    EXPECT_EQ(slots::InitEisaController(client_, &again, 3), 1);
    EXPECT_EQ(+again.handle, handle);
    ControllerContext empty = fresh();
    EXPECT_EQ(slots::InitEisaController(client_, &empty, 9), 0);
}

TEST_F(ArrayDiscovery, NoEisaBiosNoEisaController) {
    ASSERT_TRUE(start("eisa-signature none\n"));
    ControllerContext c = fresh();
    EXPECT_EQ(slots::InitEisaController(client_, &c, 3), 0);
    EXPECT_EQ(+c.busType, kBusUnknown);
}

TEST_F(ArrayDiscovery, TheControllerIndexComesOnlyFromAnEnabledControllerFunction) {
    // The number after CTL is the index. A disk controller function without that part, or a
    // function of another type, leaves -1.
    for (const auto& [function, index] : {std::pair{"MSD,DSKCTL;CTL2", 2}, std::pair{"MSD,DSKCTL;CTL7", 7},
                                          std::pair{"MSD,DSKCTL", -1}, std::pair{"NET,ETHERNET", -1}}) {
        ASSERT_TRUE(start(std::string("eisa-slot 5 0x4B524002 \"") + function + "\"\n"));
        eisa(5);
        EXPECT_EQ(+context_.eisaCtlIndex, index) << function;
        // Each case needs a machine of its own. The framework calls TearDown once more after the
        // body, so it must bear a second call in a row.
        TearDown();
    }
}

TEST_F(ArrayDiscovery, APciPortControllerBehindItsBridgeHasTheBridgesSlotAndItsPortWindows) {
    ASSERT_TRUE(start());
    ASSERT_NE(port_controller(), 0);
    EXPECT_EQ(+context_.busType, kBusPci);
    EXPECT_EQ(+context_.interfaceKind, kKindPciPorts);
    EXPECT_EQ(+context_.slot, 6);
    EXPECT_EQ(+context_.pciBus, 1);
    // A devfn holds the device in its upper five bits and the function in the lower three, so
    // device 3, function 0 is 0x18.
    EXPECT_EQ(+context_.pciDevFn, 3 << 3);
    EXPECT_EQ(+context_.ioBase, 0xC800);
    EXPECT_EQ(+context_.ioBase2, 0xC810);
    EXPECT_EQ(+context_.eisaCtlIndex, -1);
}

TEST_F(ArrayDiscovery, AMemoryWindowBoardIsKindThreeWhateverKindWasAsked) {
    ASSERT_TRUE(start());
    ASSERT_NE(window_controller(), 0);
    EXPECT_EQ(+context_.interfaceKind, kKindPciMemory);
    EXPECT_EQ(+context_.memoryBase, 0xE1020000u);
    EXPECT_EQ(+context_.slot, 7);
}

TEST_F(ArrayDiscovery, TheIndexCountsOnlyFunctionsOfTheIdentityAsked) {
    ASSERT_TRUE(start("pci 00:09.0 vendor=0x4B52 device=0x0021 class=0x010400 subsys=0x4B52:0x4050\n"
                      "pci 00:0a.0 vendor=0x1234 device=0x0022 class=0x010400\n"));
    ControllerContext second = fresh();
    // Index 0 falls to a function of this identity met earlier in the scan, so index 1 lands on
    // the added 00:09.0 and index 2 finds nothing.
    EXPECT_EQ(slots::FindPciController(client_, &second, 1, 0x010400, maker_id(0x4050)), 1);
    EXPECT_EQ(+second.pciDevFn, 9 << 3);
    EXPECT_EQ(+second.slot, 255);  // not in the routing table
    ControllerContext third = fresh();
    EXPECT_EQ(slots::FindPciController(client_, &third, 2, 0x010400, maker_id(0x4050)), 0);
    // A failed search still writes to the context, so only the return value tells whether a
    // controller was found.
    EXPECT_EQ(+third.busType, kBusPci);
    EXPECT_EQ(+third.boardId, 0x1D5A7001u);  // the last function of the class examined (01:00.0)
    ControllerContext plain = fresh();      // no subsystem identity: vendor and device
    // The identity holds the vendor in its high half and the device in its low half: 0x1234 and
    // 0x0022.
    EXPECT_EQ(slots::FindPciController(client_, &plain, 0, 0x010400, 0x12340022), 1);
    EXPECT_EQ(+plain.pciDevFn, 10 << 3);
}

// Functions the routing table does not list all have slot 255: a function
// registered before is known by its bus and device, not by that slot.
TEST_F(ArrayDiscovery, ARegisteredFunctionIsFoundAgainAndNoOtherTakesItsPlace) {
    ASSERT_TRUE(start("pci 00:09.0 vendor=0x4B52 device=0xA0FC class=0x0C0400 subsys=0x4B52:0xA0FC\n"
                      "pci 00:0a.0 vendor=0x4B52 device=0xA0FC class=0x0C0400 subsys=0x4B52:0xA0FC\n"));
    const uint16_t first = pci(0x0C0400, maker_id(0xA0FC), kKindPciPorts, 0);
    ASSERT_NE(first, 0);
    // The case depends on this: with distinct slots, the two functions could be told apart without
    // their bus and device.
    ASSERT_EQ(+context_.slot, 255);
    ControllerContext other = fresh();
    ASSERT_EQ(slots::FindPciController(client_, &other, 1, 0x0C0400, maker_id(0xA0FC)), 1);
    EXPECT_EQ(+other.pciDevFn, 10 << 3);
    // Found but not yet registered, hence no handle. A match on slot 255 alone would have put the
    // first function's handle here.
    EXPECT_EQ(+other.handle, 0);
    ControllerContext again = fresh();
    ASSERT_EQ(slots::FindPciController(client_, &again, 0, 0x0C0400, maker_id(0xA0FC)), 1);
    EXPECT_EQ(+again.handle, first);
}

}  // namespace
