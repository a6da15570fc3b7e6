// The driver on the simulated reference machine and its fixtures without
// BIOS32, without Plug and Play BIOS and with two processors: what the
// utility library relies on, end to end through the device namespace.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "driver_fixture.h"
#include "sim/sim_machine.h"

using namespace vslzvx;
using vsltest::DriverHarness;
using vsltest::Reply;

namespace {

// A machine that cannot be built is recorded as a failure and returned as null, because a function
// with a return value can use ADD_FAILURE but not a fatal ASSERT. The caller has to cope with the
// null.
std::unique_ptr<plat::Machine> load(const char* name) {
    std::string error;
    std::unique_ptr<plat::Machine> m = plat::make_machine(std::string("sim:") + name, &error);
    if (!m) ADD_FAILURE() << error;
    return m;
}

class SimDriverTest : public DriverHarness {
protected:
    // The base class takes ownership of the machine first, so owned_machine() can already be asked
    // when sim is initialised. The cast gives the tests the simulated parts (cmos, acpi, gdt) that
    // the general interface does not show, and yields null if loading failed.
    explicit SimDriverTest(const char* name = "reference")
        : DriverHarness(load(name)), sim(dynamic_cast<sim::SimMachine*>(owned_machine())) {}
    sim::SimMachine* sim;  // stays valid while installed

    // A 256-byte buffer of the caller's with a selector on it, as the
    // utility library makes one for 16-bit calls.
    uint16_t exchange_selector(uint8_t* buffer) {
        // The request is also the reply: the driver writes the new selector into the same
        // structure. The test never gives it back, so unloading the driver has to.
        BiosSelector sel{plat::low_addr(buffer), 256, 0x12, 0, kSelectorSize32, 0, 0, 0};
        Reply r = io(IOCTL_VSLMGMT_ALLOC_SELECTOR, sel);
        EXPECT_TRUE(r.ok) << r.error;
        return sel.selector;
    }
};

// The derived fixtures only pass another machine name, since the test framework creates a fixture
// through a constructor without arguments.
struct NoBios32 : SimDriverTest {
    NoBios32() : SimDriverTest("no-bios32") {}
};
struct NoPnp : SimDriverTest {
    NoPnp() : SimDriverTest("no-pnp") {}
};
struct TwoProcessors : SimDriverTest {
    TwoProcessors() : SimDriverTest("two-processors") {}
};

TEST_F(SimDriverTest, VersionPciAndClock) {
    ASSERT_NE(sim, nullptr);
    start();
    uint32_t version = 0;
    ASSERT_TRUE(io(IOCTL_VSLZVX_GET_VERSION, version).ok);
    EXPECT_EQ(version, kDriverVersion);

    uint8_t present = 0;
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_AVAILABLE, &present, 0, 1).ok);
    EXPECT_EQ(present, 1);

    // Two network controllers of one kind: on bus 0, then behind the bridge.
    for (auto [index, status, location] : {std::tuple{0, kPciSuccessful, pci_location(0, 3, 0)},
                                           std::tuple{1, kPciSuccessful, pci_location(1, 1, 0)},
                                           std::tuple{2, kPciDeviceNotFound, uint16_t(0)}}) {
        PciConfigRequest req{};
        req.vendor_id = 0x1D5A;
        req.device_id = 0x0300;
        req.index = static_cast<uint16_t>(index);
        ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_UNIT_SEARCH, req).ok);
        // The index counts from zero among functions with the same vendor and device, so 0 and 1
        // hit and 2 is one past the last. Running out is reported in search_status while the
        // request itself succeeds, and match is compared only after a hit.
        EXPECT_EQ(req.search_status, status) << index;
        if (status == kPciSuccessful) {
            EXPECT_EQ(req.match, location) << index;
        }
    }
    // Disk controllers differing only in their programming interface.
    PciConfigRequest cls{};
    // A class code holds base class, subclass and programming interface in one byte each, here 01,
    // 01 and 00. Index 1 asks for the second match.
    cls.class_code = 0x010100;
    cls.index = 1;
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_CLASS_SEARCH, cls).ok);
    EXPECT_EQ(cls.match, pci_location(1, 2, 0));

    PciConfigRequest rd{};
    rd.location = pci_location(0, 2, 0);
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_READ_LONG, rd).ok);
    // The request was zeroed and names no register, so this is the first dword of configuration
    // space: vendor 0x1D5A in the low half, device 0x0200 in the high half.
    EXPECT_EQ(rd.data, 0x02001D5Au);

    // A read that meets an update fails; the next one succeeds.
    sim->cmos().pulse_uip(1);
    CmosTime t{};
    EXPECT_FALSE(io(IOCTL_VSLZVX_READ_RTC, t).ok);
    ASSERT_TRUE(io(IOCTL_VSLZVX_READ_RTC, t).ok);
    EXPECT_EQ(t.valid, 1);
    // The fields are BCD, so 0x20 and 0x04 read as the year 2004 and must not be used as plain
    // binary numbers.
    EXPECT_EQ(t.century, 0x20);
    EXPECT_EQ(t.year, 0x04);
}

TEST_F(SimDriverTest, WakeAlarmEnablesTheWakeAndNeverSleeps) {
    start();
    WakeAlarmRequest req{20};
    ASSERT_TRUE(io(IOCTL_VSLZVX_WAKE_ALARM, req).ok);
    // The reply comes back in the field that carried the 20, so the requested delay is gone after
    // the call.
    EXPECT_EQ(req.seconds, 1u);
    ASSERT_NE(sim->acpi(), nullptr);
    EXPECT_TRUE(sim->acpi()->enable() & 0x0400) << "clock wake enabled";
    EXPECT_EQ(sim->acpi()->sleep_requests(), 0u);
    uint8_t b = 0;
    // The simulated clock is read directly, not through the driver, so the check sees what really
    // reached the chip. Register 0x0B is status register B, and its bit 5 enables the alarm
    // interrupt.
    sim->cmos().read(0x0B, &b);
    EXPECT_TRUE(b & 0x20) << "alarm interrupt enabled";
}

TEST_F(SimDriverTest, Bios32ServicesAnswer) {
    start();
    BiosCallRegisters check{};
    check.eax = 0xB101;
    ASSERT_TRUE(io(IOCTL_VSLZVX_BIOS32_PCI, check).ok);
    // The signature is little-endian: bytes 50 43 49 20 spell the text from the lowest byte up.
    // Bit 0 of eflags is the carry flag, which the BIOS sets on failure.
    EXPECT_EQ(check.edx, 0x20494350u) << "\"PCI \"";
    EXPECT_EQ(check.eflags & 1, 0u);

    // The routing options land in the request's own table area.
    auto routing = std::make_unique<PCI_INT15_REG>();
    std::memset(routing.get(), 0, sizeof *routing);
    routing->regs.eax = kPciGetIrqRoutingOptions;
    routing->buffer_size = 1024;
    ASSERT_TRUE(io(IOCTL_VSLZVX_BIOS32_PCI, *routing).ok);
    EXPECT_EQ(routing->regs.eax >> 8 & 0xFF, 0u);
    // The size goes in as the room available, 1024, and comes back as the bytes used: eight
    // entries of 16 bytes, 128 in all.
    EXPECT_EQ(routing->buffer_size, 8 * 16);
    // Byte 1 of an entry keeps the device number in its upper five bits, so device 1 reads as 8.
    EXPECT_EQ(routing->table[1], 1 << 3) << "first entry: device 1 of bus 0";

    // The configuration service writes its answer into the data area.
    BiosServiceRequest clm{};
    clm.regs.eax = 0xE819;  // chassis serial number
    ASSERT_TRUE(io(IOCTL_VSLZVX_BIOS32_CLM, clm).ok);
    EXPECT_EQ(clm.regs.eflags & 1, 0u);
    // The answer is length-prefixed: the first byte is 8 and the characters follow, so the string
    // is built with an explicit length and needs no terminator.
    EXPECT_EQ(clm.data[0], 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(clm.data + 1), 8), "VSLC0042");
}

TEST_F(NoBios32, ServicesAnswerAbsent) {
    start();
    BiosCallRegisters check{};
    check.eax = 0xB101;
    ASSERT_TRUE(io(IOCTL_VSLZVX_BIOS32_PCI, check).ok);
    // A missing service is no request error: the call succeeds and the registers tell. AH becomes
    // 0x87, while AL still holds the 01 of the request, so callers must look at AH.
    EXPECT_EQ(check.eax, 0x8701u);
}

TEST_F(SimDriverTest, SixteenBitInterruptAndPlugAndPlayCalls) {
    start();
    Int16CallRequest req{};
    req.regs.eax = 0xE801;
    req.interrupt = 0x15;
    ASSERT_TRUE(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).ok);
    // AX counts KiB, so 15 * 1024 = 15360 stands for 15 MiB. The mask drops the upper half of eax,
    // which a 16-bit answer does not cover.
    EXPECT_EQ(req.regs.eax & 0xFFFF, 15u * 1024) << "16 MiB: 15 MiB above the first";
    EXPECT_EQ(req.regs.eflags & 1, 0u);

    // An unsupported function answers 86h.
    req = {};
    req.regs.eax = 0xC000;
    req.interrupt = 0x15;
    ASSERT_TRUE(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).ok);
    // An error from the BIOS itself shows only in AH; the request still succeeds because the
    // interrupt was carried out.
    EXPECT_EQ(req.regs.eax >> 8 & 0xFF, 0x86u);

    // Number of nodes: far pointers into the caller's buffer.
    auto* buffer = static_cast<uint8_t*>(plat::low_alloc(256));
    // The fill pattern tells written bytes from untouched ones: 0xEEEE at offset 0x10 afterwards
    // would mean that no size was stored there.
    std::memset(buffer, 0xEE, 256);
    uint16_t sel = exchange_selector(buffer);
    // The list is the call's 16-bit stack arguments: function 0 in bytes 0-1, then two far
    // pointers, each offset before selector. The first is sel:0 for the node count, the second
    // sel:0x10 for the size of the largest node. The selector is only known at run time, so it is
    // copied into bytes 4-5 and 8-9.
    uint8_t list[12] = {0x00, 0x00, 0x00, 0x00, 0, 0, 0x10, 0x00, 0, 0, 0, 0};
    std::memcpy(list + 4, &sel, 2);
    std::memcpy(list + 8, &sel, 2);
    Reply r = io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 12, 12);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(buffer[0], 3) << "three nodes";
    EXPECT_NE(buffer[0x10] | buffer[0x11] << 8, 0xEEEE);
    plat::low_free(buffer);

    // The driver must be stopped before counting, since the selector made above is still lent
    // until then.
    stop();
    EXPECT_EQ(sim->gdt().lent_count(), 0u) << "every selector given back at unload";
    EXPECT_EQ(sim->live_maps(), 0u);
}

TEST_F(NoPnp, PnpAndSixteenBitCallsFail) {
    start();
    uint8_t list[4] = {};
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 4, 4).error, plat::kErrGenFailure);
    Int16CallRequest req{};
    req.interrupt = 0x15;
    // Without Plug and Play BIOS the 16-bit interrupts fail too, with the same general error,
    // although the request differs from the PnP call.
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).error, plat::kErrGenFailure);
}

TEST_F(TwoProcessors, SixteenBitCallsAreRefused) {
    start();
    Int16CallRequest req{};
    req.regs.eax = 0xE801;
    req.interrupt = 0x15;
    // This is the E801 request that succeeds on the reference machine. With two processors it is
    // refused with a different code from that for a missing BIOS, so callers can tell the cases
    // apart.
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).error, plat::kErrInvalidFunction);
    uint8_t list[4] = {};
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 4, 4).error, plat::kErrInvalidFunction);
}

// Started the way the utility library's set-up finds it: the machine chosen
// by the setting, the service installed and started by name.
TEST(DriverService, StartsOnTheMachineTheSettingNames) {
    vsltest::TempDir dir;
    vsltest::ScopedEnv machine("VSLDIAG_MACHINE", "sim:reference");
    // No machine may be installed beforehand, or the setting would not be what decides.
    plat::install_machine(nullptr);
    // The answer is fixed to yes so that the result does not depend on the account running the
    // tests.
    plat::set_device_admin_check([] { return true; });
    plat::ServiceConfig cfg;
    cfg.name = "Vslzvx";
    cfg.image_path = "\\SystemRoot\\System32\\drivers\\VSLZVX.SYS";
    ASSERT_EQ(plat::service_create(cfg), plat::kErrSuccess);
    ASSERT_EQ(plat::service_start("Vslzvx"), plat::kErrSuccess);
    plat::Handle h = plat::device_open("\\\\.\\Vslzvx", 0xC0000000u, 0, 3, 0);
    ASSERT_NE(h, plat::kInvalidHandle);
    uint32_t version = 0, returned = 0;
    EXPECT_TRUE(plat::device_control(h, IOCTL_VSLZVX_GET_VERSION, nullptr, 0, &version, 4, &returned));
    // The version is a literal here, so a change of kDriverVersion needs a change in this line as
    // well.
    EXPECT_EQ(version, 100u);
    // The handle is closed before the service stops. Services, devices, admin check and machine
    // are process-wide, so each is put back for the tests that follow.
    plat::device_close(h);
    EXPECT_EQ(plat::service_stop("Vslzvx"), plat::kErrSuccess);
    plat::services_reset();
    plat::devices_reset();
    plat::set_device_admin_check(nullptr);
    plat::install_machine(nullptr);
}

}  // namespace

// This computer: PCI functions as sysfs lists them, found by the unit search
// in bus, device, function order; the ROM services are absent and the
// 16-bit calls are refused on more than one processor.
class HostDriverTest : public DriverHarness {
protected:
    HostDriverTest() : DriverHarness(plat::make_host_machine()) {}
};

TEST_F(HostDriverTest, UnitSearchFindsThisMachinesPciFunctions) {
    struct Function {
        uint16_t location, vendor, device;
    };
    std::vector<Function> functions;
    // With an error code the iterator does not throw: where the directory is missing, the loop
    // runs zero times and the list stays empty.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", ec)) {
        unsigned domain, bus, dev, fn;
        std::string name = entry.path().filename().string();
        // A name such as 0000:00:1f.2 gives domain 0, bus 0, device 0x1f, function 2. Other
        // domains are left out because a location holds only bus, device and function.
        if (sscanf(name.c_str(), "%x:%x:%x.%x", &domain, &bus, &dev, &fn) != 4 || domain != 0) continue;
        auto read_id = [&](const char* file) {
            unsigned v = 0;
            if (FILE* f = fopen((entry.path() / file).c_str(), "r")) {
                if (fscanf(f, "%x", &v) != 1) v = 0;
                fclose(f);
            }
            return static_cast<uint16_t>(v);
        };
        functions.push_back({pci_location(bus, dev, fn), read_id("vendor"), read_id("device")});
    }
    start();
    // The start value is neither 0 nor 1, so a reply that writes nothing fails the check whichever
    // answer is expected.
    uint8_t present = 0xEE;
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_AVAILABLE, &present, 0, 1).ok);
    EXPECT_EQ(present, functions.empty() ? 0 : 1);
    if (functions.empty()) GTEST_SKIP() << "no PCI functions visible here";

    std::sort(functions.begin(), functions.end(),
              [](const Function& a, const Function& b) { return a.location < b.location; });
    for (size_t i = 0; i < functions.size(); ++i) {
        const Function& f = functions[i];
        // The index is the number of earlier functions with the same IDs. For IDs A, B, A in
        // sorted order the third function is searched as A with index 1. This needs the sort
        // above, as a directory listing has no fixed order.
        uint16_t index = 0;
        for (size_t j = 0; j < i; ++j)
            if (functions[j].vendor == f.vendor && functions[j].device == f.device) ++index;
        PciConfigRequest req{};
        req.vendor_id = f.vendor;
        req.device_id = f.device;
        req.index = index;
        ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_UNIT_SEARCH, req).ok);
        EXPECT_EQ(req.search_status, kPciSuccessful) << std::hex << f.vendor << ":" << f.device;
        EXPECT_EQ(req.match, f.location) << std::hex << f.vendor << ":" << f.device;
    }
}

TEST_F(HostDriverTest, RomServicesAreAbsent) {
    start();
    BiosCallRegisters check{};
    check.eax = 0xB101;
    ASSERT_TRUE(io(IOCTL_VSLZVX_BIOS32_PCI, check).ok);
    EXPECT_EQ(check.eax >> 8 & 0xFF, kBios32ServiceAbsent);
    Int16CallRequest req{};
    req.interrupt = 0x15;
    // The processor count decides first: more than one gives the refusal, a single one the general
    // failure for the absent ROM services.
    uint32_t want = plat::hw_processor_count() > 1 ? plat::kErrInvalidFunction : plat::kErrGenFailure;
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).error, want);
}

// The host's memory, here a file standing for /dev/mem: a poke goes to it
// only while the user's settings allow hardware writes.
class HostMemoryTest : public DriverHarness {
protected:
    // No machine is given here because its paths lie in the test's own directory; the test
    // installs one itself before start().
    HostMemoryTest() : DriverHarness(nullptr) {}
};

TEST_F(HostMemoryTest, PokesReachTheHostsMemoryOnlyWhenAllowed) {
    const std::string mem = file("mem");
    {
        // One MiB of zeros covers both poked addresses, 0x90010 and 0x90020, and makes any write
        // visible.
        std::vector<char> zeros(1 << 20, 0);
        FILE* f = fopen(mem.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(zeros.data(), 1, zeros.size(), f), zeros.size());
        fclose(f);
    }
    plat::HostPaths paths;
    paths.sysfs = file("sys");
    paths.dev_mem = mem;
    plat::install_machine(plat::make_host_machine(paths));
    start();
    // Reads four bytes little-endian straight from the file, opened anew each time, so the driver
    // cannot vouch for itself. A short read sets all four to 0xEE, which matches no expected
    // value.
    auto bytes_at = [&](long offset) {
        uint8_t b[4] = {};
        FILE* f = fopen(mem.c_str(), "rb");
        if (f && fseek(f, offset, SEEK_SET) == 0 && fread(b, 1, 4, f) != 4) b[0] = b[1] = b[2] = b[3] = 0xEE;
        if (f) fclose(f);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    // The forbidden pass must come first: it expects zeros, and the allowed pass leaves its values
    // in the file.
    for (bool allowed : {false, true}) {
        // The setting changes while the driver is already running, so it has to take effect at the
        // write and not just at start.
        vsltest::ScopedEnv writes("VSLDIAG_ALLOW_HW_WRITES", allowed ? "1" : "0");
        // Segment and offset give 0x9000 * 16 + 0x10 = 0x90010. Only a word is written, so the
        // four bytes read back as 0x0000BEEF also show that the next two stayed zero.
        RealModeMemRequest poke{0x9000, 0x10, 0xBEEF};
        EXPECT_TRUE(io(IOCTL_VSLZVX_POKE_WORD, &poke, 6, 0).ok);
        PhysMemRequest req{0x90020, {0xCAFEF00D}, {4}};
        // Both pokes report success in either pass; a blocked write is dropped without an error,
        // so only the memory shows the difference.
        EXPECT_TRUE(io(IOCTL_VSLZVX_POKE32, req).ok);
        EXPECT_EQ(bytes_at(0x90010), allowed ? 0xBEEFu : 0u) << allowed;
        EXPECT_EQ(bytes_at(0x90020), allowed ? 0xCAFEF00Du : 0u) << allowed;
        PhysMemRequest peek{0x90020, {0}, {4}};
        ASSERT_TRUE(io(IOCTL_VSLZVX_PEEK32, peek).ok);
        EXPECT_EQ(peek.value, allowed ? 0xCAFEF00Du : 0u) << "the driver reads what the host holds";
    }
}

