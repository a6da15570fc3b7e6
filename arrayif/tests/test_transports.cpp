// The command block and its three exchanges against the simulated
// controllers: reads and writes of a logical drive, the status rules, the
// bounded waits of a controller that never answers, and what never reaches
// a machine that does not let a test write.
#include <array>
#include <vector>

#include "array_machine.h"
#include "forwarding_machine.h"

namespace {

using namespace arraytest;

using ArrayTransport = ArrayMachine;

// Drives the transports through the public slots and checks both the slot's answer and the
// simulated controller's own state, its disk bytes and its command count. A test starts a machine,
// gets a handle from a fixture helper or from a context it fills itself, and then issues commands.
// The command count tells a refusal made before sending from a failure reported by the controller.
// Waits are measured on the platform clock, the one the transport uses.
struct Exchange {
    const char* name;
    size_t model;  // the controller's number in the machine
    uint16_t (ArrayMachine::*make)();
};
// The second value must follow the order in which the machine lists its controllers, because
// model() is indexed with it.
const Exchange kExchanges[] = {
    {"EISA mailbox", 0, &ArrayMachine::eisa_controller},
    {"PCI ports", 1, &ArrayMachine::port_controller},
    {"PCI memory window", 2, &ArrayMachine::window_controller},
};

// Byte i is seed + 7i modulo 256, so seed 1 gives 1, 8, 15 and so on.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

TEST_F(ArrayTransport, EachExchangeCarriesWritesAndReadsOfALogicalDrive) {
    ASSERT_TRUE(start());
    for (const Exchange& x : kExchanges) {
        const uint16_t h = (this->*x.make)();
        ASSERT_NE(h, 0) << x.name;
        // Each controller gets its own seed, so data that reached the wrong one would not compare
        // equal.
        std::vector<uint8_t> written = pattern(1024, uint8_t(x.model + 1));
        ASSERT_EQ(slots::WriteBlocks(h, 0, 5, written.data(), 1024), krab::kDone) << x.name;
        // Looking at the model's disk proves that the write arrived. A read back alone could
        // succeed if both directions shared the same mistake.
        const std::vector<uint8_t>& disk = model(x.model).drive(0);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), disk.begin() + 5 * 512)) << x.name;
        std::vector<uint8_t> read(1024, 0);
        ASSERT_EQ(slots::ReadBlocks(h, 0, 5, read.data(), 1024), krab::kDone) << x.name;
        EXPECT_EQ(read, written) << x.name;
        uint8_t identity[94] = {};
        ASSERT_EQ(slots::IdentifyLogicalDrive(h, 0, identity), krab::kDone) << x.name;
        // The first two bytes hold the block size, low byte first.
        EXPECT_EQ(identity[0] | identity[1] << 8, 512) << x.name;
    }
}

TEST_F(ArrayTransport, ABlockTransferTakesFiveHundredTwelveToTenTwentyFourBytes) {
    ASSERT_TRUE(start());
    const uint16_t h = eisa_controller();
    std::vector<uint8_t> b(2048, 0);
    // 511 and 1025 lie just outside the accepted range. The zero command count below shows that
    // the length is refused before anything is sent.
    for (int32_t length : {511, 1025, 0, 2048}) EXPECT_EQ(slots::ReadBlocks(h, 0, 0, b.data(), length), kFailed) << length;
    EXPECT_EQ(model(0).commands(), 0u);
}

TEST_F(ArrayTransport, AFailedBlockAnswersTheControllersErrorKeptForTheLastStatus) {
    // The fault lines name the same numbers as the calls: logical drive 1 block 9, and 1, 3, 4 for
    // the physical read.
    ASSERT_TRUE(start("array-fault 2 bad-block=1:9\narray-fault 2 physical-bad-block=1:3:4\n"));
    const uint16_t h = eisa_controller();
    std::vector<uint8_t> b(1024, 0);
    EXPECT_EQ(slots::ReadBlocks(h, 1, 8, b.data(), 1024), kControllerError);  // blocks 8 and 9
    // 40h lies within the 7Eh error mask, so completion_status stores it. The good read that
    // follows stores nothing.
    EXPECT_EQ(slots::GetLastStatus(), 0x40);
    EXPECT_EQ(slots::ReadBlocks(h, 1, 10, b.data(), 512), krab::kDone);
    EXPECT_EQ(slots::GetLastStatus(), 0x40);  // never cleared
    EXPECT_EQ(slots::ReadPhysicalBlocks(h, 1, 3, 4, b.data(), 512), kControllerError);
    EXPECT_EQ(slots::ReadPhysicalBlocks(h, 1, 3, 5, b.data(), 512), krab::kDone);
}

TEST_F(ArrayTransport, PhysicalDrivesAreWrittenAndReadThroughThePassThrough) {
    ASSERT_TRUE(start());
    const uint16_t h = port_controller();
    std::vector<uint8_t> written = pattern(512, 0x33), read(512, 0);
    ASSERT_EQ(slots::WritePhysicalBlocks(h, 0, 0, 2, written.data(), 512), krab::kDone);
    ASSERT_EQ(slots::ReadPhysicalBlocks(h, 0, 0, 2, read.data(), 512), krab::kDone);
    EXPECT_EQ(read, written);
    EXPECT_EQ(slots::ReadPhysicalBlocks(h, 0, 5, 2, read.data(), 512), kControllerError);  // no such drive
    const uint8_t tur[6] = {};
    uint8_t status[10];
    // The fill makes sure that the zero checked below was written by the call.
    std::memset(status, 0xEE, sizeof status);
    EXPECT_EQ(slots::ScsiPassThroughEx(h, 0, 0, tur, 6, nullptr, 0, 0, 0, status), krab::kDone);
    EXPECT_EQ(status[0], 0);  // the SCSI status from block byte 35
}

TEST_F(ArrayTransport, TheStatusByteFailsOnlyWithBitsSevenEhSet) {
    struct Case {
        const char* line;
        int32_t result;
        int32_t last;
    };
    // 81h & 7Eh is 0, so the first case succeeds and leaves the last status as it was. 02h & 7Eh
    // is 2, which fails and is stored.
    for (const Case& c : {Case{"status=0x81", krab::kDone, 0}, Case{"status=0x02", kControllerError, 2},
                          Case{"answer=inactive", kControllerError, 2}}) {
        ASSERT_TRUE(start(std::string("eisa-slot 5 0x4B524001\narray-controller eisa slot=5 ") + c.line + "\n"));
        const uint16_t h = eisa(5);
        uint8_t b[109];
        EXPECT_EQ(slots::IdentifyController(h, b), c.result) << c.line;
        EXPECT_EQ(slots::GetLastStatus(), c.last) << c.line;
        // The framework calls TearDown once more after the loop, with no machine started since, so
        // it has to bear a repeated call.
        TearDown();
    }
}

TEST_F(ArrayTransport, AnInactiveContextIsNotSentAnything) {
    ASSERT_TRUE(start());
    // The second argument leaves the context inactive, which send_command_block checks before it
    // touches the buffers.
    const uint16_t h = eisa(3, false);
    uint8_t b[109];
    EXPECT_EQ(slots::IdentifyController(h, b), kInactive);
    EXPECT_EQ(model(0).commands(), 0u);
}

TEST_F(ArrayTransport, ALongReadReturnsOnlyTheDataBuffer) {
    ASSERT_TRUE(start("array-controller pci-ports io=0xC900 blocks=64\n"));
    ControllerContext c = fresh();
    c.interfaceKind = kKindPciPorts;
    c.ioBase = 0xC900;
    c.clientId = client_;
    c.active = 1;
    const uint16_t h = uint16_t(add_controller(&c));
    // The controller added by the line above comes after the three the machine already has, hence
    // number 3.
    std::vector<uint8_t>& disk = model(3).drive(0);
    // Every byte of block k holds k + 1, so a byte read back tells which block it came from.
    for (size_t i = 0; i < disk.size(); ++i) disk[i] = uint8_t(i / 512 + 1);
    std::vector<uint8_t> b(10000, 0xEE);
    // Calls the transport directly, since ReadBlocks refuses more than 1024 bytes. The transfer is
    // cut to the 9216 bytes of the data buffer, 18 blocks, and the caller's bytes from 9216 on
    // keep their EEh.
    ASSERT_EQ(issue_command(h, 0, 0x20, 0, 20, b.data(), 10000, kFromController), krab::kDone);
    EXPECT_EQ(b[9215], 18);  // the eighteenth block
    EXPECT_EQ(b[9216], 0xEE);
    EXPECT_EQ(b[9999], 0xEE);
}

TEST_F(ArrayTransport, ASilentControllerEndsWithItsTimeOutWithinTheBound) {
    struct Case {
        const char* line;
        uint32_t kind;
        uint16_t io;
        uint32_t memory;
        int32_t result;
    };
    // The same silence is reported differently: the EISA mailbox answers kTimedOut, both PCI
    // exchanges kFailed.
    for (const Case& c : {Case{"array-controller eisa slot=6 answer=silent", kKindEisaMailbox, 0x6000, 0, kTimedOut},
                          Case{"array-controller pci-ports io=0xC900 answer=silent", kKindPciPorts, 0xC900, 0, kFailed},
                          Case{"array-controller pci-memory address=0xE1030000 answer=silent", kKindPciMemory, 0,
                               0xE1030000, kFailed}}) {
        ASSERT_TRUE(start(std::string(c.line) + "\n"));
        ControllerContext x = fresh();
        x.interfaceKind = c.kind;
        x.ioBase = c.io;
        x.memoryBase = c.memory;
        x.clientId = client_;
        x.active = 1;
        const uint16_t h = uint16_t(add_controller(&x));
        const uint64_t before = plat::tick_count64();
        uint8_t b[109];
        EXPECT_EQ(slots::IdentifyController(h, b), c.result) << c.line;
        const uint64_t waited = plat::tick_count64() - before;
        EXPECT_GE(waited, kExchangeBoundMs) << c.line;
        // The margin allows for the polling but not for a second attempt, which would wait for the
        // whole bound again.
        EXPECT_LT(waited, kExchangeBoundMs + 100) << c.line;
        TearDown();
    }
}

TEST_F(ArrayTransport, AContextsOwnTimeOutShortensTheWait) {
    ASSERT_TRUE(start("array-controller eisa slot=6 answer=silent\n"));
    ControllerContext x = fresh();
    x.interfaceKind = kKindEisaMailbox;
    x.ioBase = 0x6000;
    // A value other than zero replaces kExchangeBoundMs as the limit.
    x.timeoutMs = 50;
    x.clientId = client_;
    x.active = 1;
    const uint16_t h = uint16_t(add_controller(&x));
    const uint64_t before = plat::tick_count64();
    EXPECT_EQ(slots::CommandD1(h), kTimedOut);
    EXPECT_LT(plat::tick_count64() - before, 100u);
}

// The machine as the host is without the user's hardware-write setting.
class NoWrites : public vsltest::ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;
    // This makes commands_reach_machine() false, which stops reads as well as writes.
    bool writes_allowed() const override { return false; }
};
// A machine that lets a test write but whose devices are not its models.
class RealDevices : public vsltest::ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;
    // Commands stay allowed here, but writes_reach_machine() becomes false because it also asks
    // for the machine's own models.
    plat::DeviceSource device_source() const override { return plat::DeviceSource::kernel; }
};

TEST_F(ArrayTransport, NoCommandReachesAMachineThatDoesNotLetATestWrite) {
    ASSERT_TRUE(start("", [](std::unique_ptr<plat::Machine> m) { return std::make_unique<NoWrites>(std::move(m)); }));
    const uint16_t h = eisa_controller();  // discovery only reads the BIOS's tables
    ASSERT_NE(h, 0);
    uint8_t b[512] = {};
    EXPECT_EQ(slots::IdentifyController(h, b), kFailed);
    // A read is refused too, since sending it means writing to the controller's registers.
    EXPECT_EQ(slots::ReadBlocks(h, 0, 0, b, 512), kFailed);
    EXPECT_EQ(model(0).commands(), 0u);
}

TEST_F(ArrayTransport, WriteSlotsActOnlyOnTheMachinesOwnModels) {
    ASSERT_TRUE(start("", [](std::unique_ptr<plat::Machine> m) { return std::make_unique<RealDevices>(std::move(m)); }));
    const uint16_t h = eisa_controller();
    uint8_t b[1024] = {1, 2, 3};
    EXPECT_EQ(slots::WriteBlocks(h, 0, 0, b, 512), kFailed);
    EXPECT_EQ(slots::WritePhysicalBlocks(h, 0, 1, 0, b, 512), kFailed);
    EXPECT_EQ(slots::Command51(h, 0, b), kFailed);
    EXPECT_EQ(slots::CommandC2(h, 7), kFailed);
    // The fourth argument decides: 80h is refused here, while 00h goes through at the end of the
    // test.
    EXPECT_EQ(slots::CommandA0(h, 1, 2, 0x80, b), kFailed);  // it would send
    EXPECT_EQ(slots::SetHbtdrvVariable(0, b), 0);
    // Counted before the permitted reads below, which do send commands.
    EXPECT_EQ(model(0).commands(), 0u);
    EXPECT_EQ(slots::ReadBlocks(h, 0, 0, b, 512), krab::kDone);  // reads go on
    EXPECT_EQ(slots::CommandA0(h, 1, 2, 0x00, b), krab::kDone);
}

}  // namespace
