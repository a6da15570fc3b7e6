// The processor driver as the module reaches it: the stand-in started by its
// service, on a simulated processor and on this host.
#include "cpu_fixture.h"
#include "cpu_tm_indexed_io.h"
#include <unistd.h>

#include <thread>

#include "platform/profile.h"
#include "zvx_util.h"

namespace {

using namespace cputest;

// Each test starts with the driver prepared under its service and device names but not yet opened.
// A test that needs a particular machine installs it first and then calls open().
class ProcessorDriver : public CpuFixture {
protected:
    void SetUp() override {
        CpuFixture::SetUp();
        PrepareDriver(kVnCpuService, kVnCpuDisplayName, kVnCpuDeviceName);
    }
    void TearDown() override {
        // The instance is released before the base fixture comes down, so the next test's
        // CreateInstance opens the driver afresh instead of finding the old one.
        c_VnCpuService::DestroyInstance();
        CpuFixture::TearDown();
    }
    c_VnCpuService& open() {
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a reference cannot do.
        EXPECT_EQ(c_VnCpuService::CreateInstance(), 1);
        return c_VnCpuService::Instance();
    }
};

TEST_F(ProcessorDriver, AnswersVersionOneZeroAndIsOpenedOnce) {
    use_reference_with("");
    c_VnCpuService& driver = open();
    // Both start at 7, so the expected 1 and 0 can only have been written by the call.
    uint16_t major = 7, minor = 7;
    EXPECT_EQ(driver.GetDriverVersion(&major, &minor), 0u);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(c_VnCpuService::CreateInstance(), 1);
    EXPECT_EQ(&c_VnCpuService::Instance(), &driver);  // not opened again
}

TEST_F(ProcessorDriver, ReachesTheSimulatedProcessorsRegisters) {
    use_reference_with("mca-banks 6\nmca-status 2 0x9C00000000000005\n");
    c_VnCpuService& driver = open();
    uint32_t high = 0, low = 0;
    ASSERT_EQ(driver.ReadMsr(0x179, &high, &low), 0u);
    EXPECT_EQ(high, 0u);
    // The count sits in the low byte and bit 8 is the MCG_CTL flag: 0x100 + 6 = 0x106.
    EXPECT_EQ(low, 0x106u);  // six banks, MCG_CTL present
    // Banks are four registers apart and bank 0's status is 0x401, so bank 2's is 0x401 + 4 * 2 =
    // 0x409. The 64-bit value set above comes back split into its two halves.
    ASSERT_EQ(driver.ReadMsr(0x409, &high, &low), 0u);
    EXPECT_EQ(high, 0x9C000000u);
    EXPECT_EQ(low, 5u);
    EXPECT_EQ(driver.WriteMsr(0x409, 0, 1), plat::kErrGenFailure);  // non-zero to a status faults
    EXPECT_EQ(driver.WriteMsr(0x409, 0, 0), 0u);
    EXPECT_EQ(sim_->processor(0).bank_status(2), 0u);
    EXPECT_EQ(driver.ReadMsr(0x4000, &high, &low), plat::kErrGenFailure);  // no such register

    uint32_t cr0 = 0, cr4 = 0;
    ASSERT_EQ(driver.ReadCR0(&cr0), 0u);
    ASSERT_EQ(driver.ReadCR4(&cr4), 0u);
    EXPECT_EQ(cr0, 0x80050033u);
    // Bit 6 of CR4 enables machine checks.
    EXPECT_EQ(cr4 & 0x40, 0x40u);
    // Bit 30 of CR0 disables the cache; the other bits are written back as they were read.
    EXPECT_EQ(driver.WriteCR0(cr0 | 0x40000000u), 0u);
    EXPECT_EQ(driver.FlushCaches(), 0u);
    EXPECT_EQ(sim_->processor(0).flushes(), 1u);

    // The speed sample counts the model's cycles against 100 ns units.
    c_VnCpuSpeedCalcParams a{}, b{};
    ASSERT_EQ(driver.ReadSpeedCounters(&a), 0u);
    // The clock moves on by one second: 10,000,000 units of 100 ns in Second and 1,000,000,000
    // cycles in First, which makes the model a 1 GHz processor.
    clock_->advance(1000);
    ASSERT_EQ(driver.ReadSpeedCounters(&b), 0u);
    EXPECT_EQ(c_UnsignedHugeInteger::Subtract(b.Second, a.Second).Value(), 10000000u);
    EXPECT_EQ(c_UnsignedHugeInteger::Subtract(b.First, a.First).Value(), 1000000000u);
}

TEST_F(ProcessorDriver, EachThreadReachesTheProcessorItIsBoundTo) {
    // The processor written as cpu=2 here is the one reached with affinity mask 2, that is bit 1,
    // so its value is expected in seen[1].
    use_four_with("mca-status 0 0x8000000000000001 cpu=2\n");
    c_VnCpuService& driver = open();
    uint64_t seen[2] = {};
    for (unsigned cpu = 0; cpu < 2; ++cpu) {
        // The binding is made on a thread of its own and leaves the test's thread alone. Joining
        // at once runs the two in turn, so seen is complete before it is checked. A failed ASSERT
        // leaves just the lambda, and the slot then stays 0.
        std::thread([&, cpu] {
            ASSERT_TRUE(plat::machine().set_thread_affinity(1u << cpu));
            uint32_t high = 0, low = 0;
            ASSERT_EQ(driver.ReadMsr(0x401, &high, &low), 0u);
            seen[cpu] = static_cast<uint64_t>(high) << 32 | low;
        }).join();
    }
    EXPECT_EQ(seen[0], 0u);
    EXPECT_EQ(seen[1], 0x8000000000000001ull);
}

TEST_F(ProcessorDriver, IndexedRequestsGoThroughTheMachinesPorts) {
    use_reference_with("");
    c_VnCpuService& driver = open();
    EXPECT_EQ(driver.WriteIndexedByte(0x70, 0x71, 0x40, 0x5A), 0u);
    uint8_t value = 0;
    EXPECT_EQ(driver.ReadIndexedByte(0x70, 0x71, 0x40, &value), 0u);
    EXPECT_EQ(value, 0x5A);
    // The byte written through the driver is read again by the separate indexed driver class,
    // which shows that both reach the same ports.
    c_ZvxByteIndexedIoDriver cmos(0x70, 0x71);
    EXPECT_EQ(cmos.Read(0x40), 0x5A);
}

TEST_F(ProcessorDriver, TheSinglePortRequestsServeTheNineXFamilyOnly) {
    use_reference_with("");
    c_VnCpuService& driver = open();
    // The values 0x77 and 9 are markers: the requests report success, yet the outputs must still
    // hold them afterwards.
    uint8_t value = 0x77;
    uint32_t status = 9;
    EXPECT_EQ(driver.ReadPortByte(0x71, &value), 0u);
    EXPECT_EQ(driver.ReadPortByteEx(0x71, &value, &status), 0u);
    EXPECT_EQ(driver.WritePortByte(0x70, 0x40), 0u);
    EXPECT_EQ(value, 0x77);  // Windows NT: no call
    EXPECT_EQ(status, 9u);
}

TEST_F(ProcessorDriver, ACalibratingProcessorTypeTakesTheOtherSpeedRequest) {
    // The stand-in serves both requests from one pair of counters; the code
    // chosen is seen at the device.
    struct Codes : plat::DeviceDriver {
        // Records the request code, then answers with 16 zero bytes if there is room, so a speed
        // request succeeds without real counters.
        uint32_t device_control(plat::IoControl& io) override {
            codes.push_back(io.code);
            if (io.out_length >= 16) std::memset(io.buffer, 0, 16), io.information = 16;
            if (io.code == VNCPU_GET_VERSION) io.buffer[0] = 1;
            return plat::kNtSuccess;
        }
        std::vector<uint32_t> codes;
    };
    // The service is stopped before the recording device is created under the same kind of name,
    // so that open() reaches the recorder.
    plat::service_stop(kVnCpuService);
    auto codes = std::make_shared<Codes>();
    ASSERT_EQ(plat::device_create("\\Device\\vncpuDevice0", codes), plat::kNtSuccess);
    ASSERT_EQ(plat::symlink_create("\\DosDevices\\vncpuDevice0", "\\Device\\vncpuDevice0"), plat::kNtSuccess);
    c_VnCpuService& driver = open();
    c_VnCpuSpeedCalcParams p{};
    EXPECT_EQ(driver.ReadSpeedCounters(&p), 0u);
    // The type is saved between two calls on one open instance, so the second call has to pick it
    // up without a reopen.
    SaveZVXItemEx("System", "CpuType", "20");
    EXPECT_EQ(driver.ReadSpeedCounters(&p), 0u);
    // The whole list is compared, so a request sent while opening would fail the test as well.
    EXPECT_EQ(codes->codes, (std::vector<uint32_t>{VNCPU_SPEED_COUNTERS, VNCPU_SPEED_COUNTERS_ALT}));
    c_VnCpuService::DestroyInstance();
    plat::device_delete("\\Device\\vncpuDevice0");
}

TEST_F(ProcessorDriver, OnThisHostControlRegistersNeverAnswerAndCountersDo) {
    install(plat::make_host_machine());
    c_VnCpuService& driver = open();
    uint32_t cr0 = 0x1234;
    EXPECT_EQ(driver.ReadCR0(&cr0), plat::kErrNotSupported);
    EXPECT_EQ(cr0, 0x1234u);  // outputs change only on success
    EXPECT_EQ(driver.WriteCR0(0), plat::kErrNotSupported);
    EXPECT_EQ(driver.WriteCR4(0), plat::kErrNotSupported);
    EXPECT_EQ(driver.FlushCaches(), plat::kErrNotSupported);
    // Without a readable msr device the registers are not available.
    uint32_t high = 0, low = 0;
    const uint32_t msr = driver.ReadMsr(0x179, &high, &low);
    if (::access("/dev/cpu/0/msr", R_OK) != 0) {
        EXPECT_EQ(msr, plat::kErrNotSupported);
    }
    // Writes to them need the user's leave, whatever the device allows.
    if (!plat::host_writes_allowed()) {
        EXPECT_EQ(driver.WriteMsr(0x401, 0, 0), plat::kErrNotSupported);
    }
    c_VnCpuSpeedCalcParams a{}, b{};
    ASSERT_EQ(driver.ReadSpeedCounters(&a), 0u);
    ASSERT_EQ(driver.ReadSpeedCounters(&b), 0u);
    // Two close samples may fall within one tick of the time value, so equality is allowed there,
    // while the cycle count must have moved.
    EXPECT_GE(b.Second.Value(), a.Second.Value());
    EXPECT_NE(b.First.Value(), a.First.Value());
}

TEST_F(ProcessorDriver, NineXOpensItsVirtualDeviceAndLetsItGo) {
    plat::set_os_profile(plat::OsProfile::Win98);
    use_reference_with("");
    c_VnCpuService& driver = open();
    uint16_t major = 0, minor = 0;
    EXPECT_EQ(driver.GetDriverVersion(&major, &minor), 0u);
    EXPECT_EQ(major, 1);
    c_VnCpuService::DestroyInstance();
    // Opening the device by name must fail once the instance is gone, which shows that the virtual
    // device went with it.
    EXPECT_EQ(plat::device_open(kVnCpu9xDevice, 0, 0, 3, 0), plat::kInvalidHandle);
}

// A plain TEST without the fixture: no driver is prepared. Instance() must still return an object
// whose calls report an error.
TEST(ProcessorDriverClosed, CallsWithoutAnInstanceFail) {
    c_VnCpuService::DestroyInstance();
    uint32_t cr0 = 0;
    EXPECT_NE(c_VnCpuService::Instance().ReadCR0(&cr0), 0u);
}

}  // namespace
