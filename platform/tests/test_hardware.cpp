#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/hardware.h"
#include "vsl_testing.h"

namespace {

namespace fs = std::filesystem;

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

struct HardwareTest : vsltest::IsolatedTest {
    ~HardwareTest() override { plat::install_machine(nullptr); }
};

// A loader of the test's own: the seam hands it what follows its prefix and
// passes on what it reports.
TEST_F(HardwareTest, ASettingReachesTheLoaderOfItsPrefix) {
    auto asked = std::make_shared<std::vector<std::string>>();
    auto load = [asked](const std::string& rest, std::string* error) -> std::unique_ptr<plat::Machine> {
        asked->push_back(rest);
        if (rest == "broken") return *error = "broken: no such fixture", nullptr;
        return plat::make_host_machine();
    };
    plat::register_machine_loader("fixture:", "fixture:<name>", load);
    {
        vsltest::ScopedEnv m("VSLDIAG_MACHINE", "fixture:one");
        plat::install_machine(nullptr);
        EXPECT_EQ(plat::machine_error(), "");
        EXPECT_EQ(plat::machine().device_source(), plat::DeviceSource::kernel);
    }
    {
        vsltest::ScopedEnv m("VSLDIAG_MACHINE", "fixture:broken");
        plat::install_machine(nullptr);
        EXPECT_EQ(plat::machine_error(), "broken: no such fixture");
        EXPECT_EQ(plat::machine().device_source(), plat::DeviceSource::none);
    }
    {
        // A prefix alone names nothing; the message lists every form.
        vsltest::ScopedEnv m("VSLDIAG_MACHINE", "fixture:");
        plat::install_machine(nullptr);
        EXPECT_NE(plat::machine_error().find("\"fixture:\" is neither host nor "), std::string::npos)
            << plat::machine_error();
        EXPECT_NE(plat::machine_error().find("fixture:<name>"), std::string::npos) << plat::machine_error();
    }
    EXPECT_EQ(*asked, (std::vector<std::string>{"one", "broken"}));
}

// --- the host backend, on a folder laid out as /sys -------------------------

struct HostTest : vsltest::IsolatedTest {
    // Whatever the caller's settings, no write here may reach this machine.
    vsltest::ScopedEnv no_writes{"VSLDIAG_ALLOW_HW_WRITES", "0"};

    HostTest() {
        std::vector<uint8_t> config(64, 0);
        config[0] = 0x5A;
        config[1] = 0x1D;
        config[2] = 0x00;
        config[3] = 0x03;
        config[0x3C] = 0x0B;
        write_file(sysfs() + "/bus/pci/devices/0000:00:03.0/config", config);
        write_file(sysfs() + "/bus/pci/devices/0000:02:1f.7/config", config);
        write_file(sysfs() + "/bus/pci/devices/0001:00:00.0/config", config);  // another domain: not seen
        paths.sysfs = sysfs();
        paths.dev_mem = file("mem");
        paths.dev_port = file("port");
    }

    // The byte at an offset of a file that stands for /dev/port or /dev/mem.
    uint8_t byte_of(const std::string& name, size_t offset) const {
        std::ifstream in(file(name), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        return static_cast<uint8_t>(in.get());
    }
    std::string sysfs() const { return file("sys"); }

    // An SMBIOS table of two structures and its entry point.
    void smbios(bool v3, uint64_t address) {
        std::vector<uint8_t> t = {0, 6, 0, 0, 1, 0, 'V', 'a', 's', 't', 'e', 'l', 0, 0,
                                  127, 4, 1, 0, 0, 0};
        write_file(sysfs() + "/firmware/dmi/tables/DMI", t);
        std::vector<uint8_t> ep;
        if (v3) {
            ep.assign(0x18, 0);
            std::memcpy(ep.data(), "_SM3_", 5);
            ep[7] = 3;
            ep[8] = 1;
            for (int i = 0; i < 8; ++i) ep[0x10 + i] = uint8_t(address >> (8 * i));
        } else {
            ep.assign(0x1F, 0);
            std::memcpy(ep.data(), "_SM_", 4);
            ep[6] = 2;
            ep[7] = 7;
            for (int i = 0; i < 4; ++i) ep[0x18 + i] = uint8_t(address >> (8 * i));
        }
        write_file(sysfs() + "/firmware/dmi/tables/smbios_entry_point", ep);
    }

    plat::HostPaths paths;
};

// The FireWire controllers are the cards of the kernel's stack: each local
// node's PCI function, once; remote nodes and a bus without nodes add none.
TEST_F(HostTest, FireWireControllersAreTheLocalNodesPciFunctions) {
    auto host = plat::make_host_machine(paths);
    std::vector<uint16_t> found{1};
    EXPECT_TRUE(host->firewire_controllers(&found));  // no FireWire stack: none, and no error
    EXPECT_TRUE(found.empty());
    const fs::path card = sysfs() + "/devices/pci0000:00/0000:00:1e.0/0000:05:01.2";
    for (const auto& [node, local] : {std::pair{"fw0", "1"}, std::pair{"fw1", "0"}}) {
        write_file((card / node / "is_local").string(), {static_cast<uint8_t>(local[0]), '\n'});
        fs::create_directories(sysfs() + "/bus/firewire/devices");
        fs::create_directory_symlink(card / node, sysfs() + "/bus/firewire/devices/" + node);
    }
    ASSERT_TRUE(host->firewire_controllers(&found));
    EXPECT_EQ(found, std::vector<uint16_t>{0x050A});  // bus 5, device 1, function 2
}

// A function's register window is its sysfs resource file, mapped read-only;
// a file that is not there or cannot be opened is a window withheld, with
// its reason. The buffers a function reaches lie in RAM, which /dev/mem
// shows only where the kernel lets it.
TEST_F(HostTest, RegisterWindowsAreTheFunctionsResourceFiles) {
    const std::string function = sysfs() + "/bus/pci/devices/0000:00:03.0/";
    write_file(function + "resource0", {0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00});
    auto host = plat::make_host_machine(paths);
    std::string why;
    auto window = host->pci_register_window(0x0018, 0, &why);
    ASSERT_TRUE(window) << why;
    uint32_t v = 0;
    ASSERT_TRUE(window->read32(0, &v));
    EXPECT_EQ(v, 0x00010010u);
    ASSERT_TRUE(window->read32(4, &v));
    EXPECT_EQ(v, 0x00200000u);
    EXPECT_FALSE(window->read32(8, &v));  // beyond the window
    EXPECT_FALSE(window->read32(2, &v));
    uint8_t buffer[4] = {};
    EXPECT_EQ(window->read_bus_memory(0x00200000, buffer, sizeof buffer, &why), plat::WindowAccess::withheld);
    EXPECT_NE(why.find("00200000h"), std::string::npos) << why;
    write_file(file("mem"), {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(window->read_bus_memory(2, buffer, sizeof buffer, &why), plat::WindowAccess::done);
    EXPECT_EQ(buffer[0], 3);

    fs::create_symlink("resource1", function + "resource1");  // a link to itself: it never opens
    write_file(function + "resource2", {});
    struct Case {
        uint16_t location;
        unsigned bar;
        const char* reason;
    } cases[] = {
        {0x0018, 1, "Too many levels"},
        {0x0018, 2, "an empty window"},
        {0x0018, 3, "no such memory window"},
        {0x0018, 6, "no such memory window"},
        {0x021F, 0, "no such memory window"},  // a function without resource files
    };
    for (const Case& c : cases) {
        why.clear();
        EXPECT_FALSE(host->pci_register_window(c.location, c.bar, &why)) << c.bar;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // A user who may not open the file (root opens any, so the look is a
    // child's that gave root up).
    fs::permissions(function + "resource0", fs::perms::owner_read);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string reason;
        const bool refused = (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0)) &&
                             !host->pci_register_window(0x0018, 0, &reason);
        reason = refused ? reason : "opened";
        (void)!::write(answer[1], reason.data(), reason.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    char text[256] = {};
    (void)!::read(answer[0], text, sizeof text - 1);
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(std::string(text).find("may not open it"), std::string::npos) << text;
}

// While the kernel's i8042 driver is bound, the keyboard controller's ports
// are its own: neither read (a byte read is taken from the driver) nor
// written, whatever the settings allow.
// What callers ask in place of the machine's name: this computer's kernel
// lists its devices, it is our desktop, a shut-down may act on it, and a
// test's writes wait for the user's setting.
TEST_F(HostTest, TheHostOffersThisComputer) {
    auto host = plat::make_host_machine(paths);
    EXPECT_EQ(host->device_source(), plat::DeviceSource::kernel);
    EXPECT_FALSE(host->models_chipset());
    EXPECT_TRUE(host->may_shut_down());
    EXPECT_TRUE(host->on_host_desktop());
    EXPECT_FALSE(host->writes_allowed());
    vsltest::ScopedEnv allow("VSLDIAG_ALLOW_HW_WRITES", "1");
    EXPECT_TRUE(host->writes_allowed());
}

TEST_F(HostTest, TheKeyboardControllerIsLeftToTheKernelsDriver) {
    std::vector<std::string> lines;
    plat::set_debug_capture([&lines](const std::string& line) { lines.push_back(line); });
    std::filesystem::create_directories(sysfs() + "/bus/platform/drivers/i8042/i8042");
    auto host = plat::make_host_machine(paths);
    uint32_t v = 0;
    for (uint16_t port : {0x60, 0x64}) {
        lines.clear();
        EXPECT_FALSE(host->port_read(port, 1, &v));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("i8042 driver holds"), std::string::npos) << lines.back();
    }
    lines.clear();
    host->port_read(0x61, 1, &v);
    for (const auto& line : lines) EXPECT_EQ(line.find("i8042"), std::string::npos) << line;
    plat::set_debug_capture(nullptr);
}

TEST_F(HostTest, PciComesFromSysfsReadOnly) {
    auto host = plat::make_host_machine(paths);
    uint32_t v = 0;
    ASSERT_TRUE(host->pci_read(0, 3, 0, 0, 4, &v));
    EXPECT_EQ(v, 0x03001D5Au);
    ASSERT_TRUE(host->pci_read(2, 31, 7, 2, 2, &v));
    EXPECT_EQ(v, 0x0300u);
    ASSERT_TRUE(host->pci_read(0, 0, 0, 0, 4, &v));  // the other domain's 00:00.0 is not ours
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_FALSE(host->pci_read(0, 3, 0, 0x40, 4, &v));  // beyond what the kernel shows
    EXPECT_FALSE(host->pci_read(0, 3, 0, 1, 4, &v));
    EXPECT_FALSE(host->pci_write(0, 3, 0, 0x3C, 1, 5));
    ASSERT_TRUE(host->pci_read(0, 3, 0, 0x3C, 1, &v));
    EXPECT_EQ(v, 0x0Bu);

    // Configuration mechanism 1 reads the same space; its ports are never touched.
    ASSERT_TRUE(host->port_write(0xCF8, 4, 0x8000183Cu));  // 00:03.0, register 3Ch
    ASSERT_TRUE(host->port_read(0xCF8, 4, &v));
    EXPECT_EQ(v, 0x8000183Cu);
    ASSERT_TRUE(host->port_read(0xCFC, 1, &v));
    EXPECT_EQ(v, 0x0Bu);
    ASSERT_TRUE(host->port_write(0xCF8, 4, 0x80001800u));
    ASSERT_TRUE(host->port_read(0xCFE, 2, &v));
    EXPECT_EQ(v, 0x0300u);
    EXPECT_FALSE(host->port_write(0xCFC, 1, 7));  // a write through the window needs the setting too
    ASSERT_TRUE(host->port_write(0xCF8, 4, 0x00001800u));  // enable bit clear: nobody answers
    ASSERT_TRUE(host->port_read(0xCFC, 4, &v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

TEST_F(HostTest, PciWritesWithTheSettingReachSysfs) {
    vsltest::ScopedEnv allow("VSLDIAG_ALLOW_HW_WRITES", "1");
    auto host = plat::make_host_machine(paths);
    ASSERT_TRUE(host->pci_write(0, 3, 0, 0x3C, 1, 5));
    ASSERT_TRUE(host->port_write(0xCF8, 4, 0x80001804u));
    ASSERT_TRUE(host->port_write(0xCFD, 1, 0x21));
    std::ifstream in(sysfs() + "/bus/pci/devices/0000:00:03.0/config", std::ios::binary);
    std::vector<uint8_t> config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(config.size(), 64u);
    EXPECT_EQ(config[0x3C], 5);
    EXPECT_EQ(config[5], 0x21);
    EXPECT_EQ(config[0], 0x5A);  // neighbours unchanged
}

TEST_F(HostTest, CmosGoesThroughTheIndexAndDataPorts) {
    std::vector<uint8_t> ports(0x100, 0);
    ports[0x71] = 0x26;
    ports[0x73] = 0x99;
    write_file(file("port"), ports);
    auto host = plat::make_host_machine(paths);
    uint8_t b = 0;
    ASSERT_TRUE(host->cmos_read(0x0A, &b));
    EXPECT_EQ(b, 0x26);
    EXPECT_EQ(byte_of("port", 0x70), 0x0A);
    ASSERT_TRUE(host->cmos_read(0x8D, &b));  // the second bank
    EXPECT_EQ(b, 0x99);
    EXPECT_EQ(byte_of("port", 0x72), 0x0D);
    EXPECT_FALSE(host->cmos_write(0x0E, 1));
    EXPECT_EQ(byte_of("port", 0x71), 0x26);
    // Selecting an index needs no setting and leaves the NMI on; data does.
    ASSERT_TRUE(host->port_write(0x70, 1, 0x8B));
    EXPECT_EQ(byte_of("port", 0x70), 0x0B);
    uint32_t v = 0;
    ASSERT_TRUE(host->port_read(0x71, 1, &v));
    EXPECT_EQ(v, 0x26u);
    EXPECT_FALSE(host->port_write(0x71, 1, 0));
    {
        vsltest::ScopedEnv allow("VSLDIAG_ALLOW_HW_WRITES", "1");
        ASSERT_TRUE(host->cmos_write(0x0E, 0x5A));
        EXPECT_EQ(byte_of("port", 0x70), 0x0E);
        EXPECT_EQ(byte_of("port", 0x71), 0x5A);
    }
}

TEST_F(HostTest, CmosHoldsTheClockOnlyAndRefusesWrites) {
    auto clock = std::make_shared<plat::ManualClock>(plat::LocalTime{2004, 1, 15, 4, 23, 59, 50, 0});
    plat::set_clock(clock);
    auto host = plat::make_host_machine(paths);
    uint8_t b = 0;
    ASSERT_TRUE(host->cmos_read(0, &b));
    EXPECT_EQ(b, 0x50);
    ASSERT_TRUE(host->cmos_read(4, &b));
    EXPECT_EQ(b, 0x23);
    ASSERT_TRUE(host->cmos_read(0x32, &b));
    EXPECT_EQ(b, 0x20);
    ASSERT_TRUE(host->cmos_read(0x0A, &b));
    EXPECT_EQ(b & 0x80, 0);
    EXPECT_FALSE(host->cmos_read(0x40, &b));
    EXPECT_FALSE(host->cmos_write(0, 0));
    plat::set_clock(nullptr);
}

TEST_F(HostTest, SmbiosTablesLieInTheFirstMegabyte) {
    struct Case {
        bool v3;
        uint64_t address;
        uint32_t expected_table;
    } cases[] = {
        {false, 0xE1000, 0xE1000},        // already below 1 MiB: at its own place
        {false, 0x7FFF0000, 0xA0000},     // above: moved where a reader of the first MiB finds it
        {true, 0x1'2345'6000, 0xA0000},   // a 64-bit entry point, shown in the 32-bit form
        {true, ~uint64_t{0} - 8, 0xA0000},  // near 2^64: the end must not wrap into the first MiB
        {true, 0xFFFF0, 0xA0000},         // starts inside, ends outside
    };
    for (const Case& c : cases) {
        smbios(c.v3, c.address);
        auto host = plat::make_host_machine(paths);
        uint32_t ep = 0;
        uint8_t sig[4];
        for (uint32_t p = 0xF0000; p < 0x100000 && !ep; p += 16)
            if (host->mem_read(p, sig, 4) && std::memcmp(sig, "_SM_", 4) == 0) ep = p;
        ASSERT_NE(ep, 0u);
        uint8_t e[0x1F];
        ASSERT_TRUE(host->mem_read(ep, e, sizeof e));
        uint8_t sum = 0;
        for (uint8_t x : e) sum = static_cast<uint8_t>(sum + x);
        EXPECT_EQ(sum, 0);
        EXPECT_EQ(e[6], c.v3 ? 3 : 2);
        uint32_t table = e[0x18] | e[0x19] << 8 | e[0x1A] << 16 | uint32_t(e[0x1B]) << 24;
        EXPECT_EQ(table, c.expected_table);
        EXPECT_EQ(e[0x16], 20);  // length
        EXPECT_EQ(e[0x1C], 2);   // structures
        char vendor[6];
        ASSERT_TRUE(host->mem_read(table + 6, vendor, 6));
        EXPECT_EQ(std::string(vendor, 6), "Vastel");
    }
}

// The first MiB and the tables over it are read once; asked to, a machine
// reads what its files hold now, and only that machine.
TEST_F(HostTest, TheFirstMegabyteIsReadAgainOnlyWhenAsked) {
    std::vector<uint8_t> mem(0x100000, 0);
    mem[0x400] = 0x11;
    write_file(paths.dev_mem, mem);
    smbios(false, 0xE1000);
    auto host = plat::make_host_machine(paths);
    auto other = plat::make_host_machine(paths);
    auto vendor_and_byte = [](plat::Machine& m) {
        char vendor[6] = {};
        uint8_t b = 0;
        EXPECT_TRUE(m.mem_read(0xE1000 + 6, vendor, sizeof vendor));
        EXPECT_TRUE(m.mem_read(0x400, &b, 1));
        return std::string(vendor, sizeof vendor) + "/" + std::to_string(b);
    };
    EXPECT_EQ(vendor_and_byte(*host), "Vastel/17");
    EXPECT_EQ(vendor_and_byte(*other), "Vastel/17");

    mem[0x400] = 0x22;
    write_file(paths.dev_mem, mem);
    const std::vector<uint8_t> t = {0, 6, 0, 0, 1, 0, 'N', 'o', 'r', 'v', 'i', 'k', 0, 0, 127, 4, 1, 0, 0, 0};
    write_file(sysfs() + "/firmware/dmi/tables/DMI", t);
    EXPECT_EQ(vendor_and_byte(*host), "Vastel/17");
    plat::host_reread_firmware(*host);
    EXPECT_EQ(vendor_and_byte(*host), "Norvik/34");
    EXPECT_EQ(vendor_and_byte(*other), "Vastel/17");
}

TEST_F(HostTest, MemoryBeyondTheFirstMegabyteAndWritesAreRefused) {
    auto host = plat::make_host_machine(paths);
    uint8_t b = 1;
    ASSERT_TRUE(host->mem_read(0x400, &b, 1));  // no /dev/mem here: zeros
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(host->mem_read(0x100000, &b, 1));
    EXPECT_FALSE(host->mem_read(0xFFFFF, &b, 2));
    EXPECT_FALSE(host->mem_write(0x400, &b, 1));
    EXPECT_EQ(host->mem_map(0x100000, 16), nullptr);
    // A map is a private copy: writes through it change nothing.
    auto* p = static_cast<uint8_t*>(host->mem_map(0x400, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(p), 0x100000000ull);
    p[0] = 0x77;
    ASSERT_TRUE(host->mem_read(0x400, &b, 1));
    EXPECT_EQ(b, 0);
    uint32_t phys = 0;
    ASSERT_TRUE(host->mem_physical_of(p + 5, &phys));
    EXPECT_EQ(phys, 0x405u);
    host->mem_unmap(p, 16);
    EXPECT_FALSE(host->mem_physical_of(p, &phys));

    uint32_t v = 0;
    EXPECT_FALSE(host->port_write(0x80, 1, 0));  // refused before any port is touched
    EXPECT_FALSE(host->port_read(0x80, 3, &v));
    plat::BiosRegs r;
    EXPECT_FALSE(host->bios_call32(0xFD010, r));
    EXPECT_FALSE(host->bios_call16(0xFF859, r));
    EXPECT_FALSE(host->bios_call_pnp(0xFE400, nullptr, 0, nullptr));
    uint16_t sel = 0;
    EXPECT_EQ(host->gdt_allocate(&sel), plat::kStatusNotSupported);
    EXPECT_FALSE(host->mem_allocate(16, &phys));
    EXPECT_GE(host->processor_count(), 1u);
}

// A process held to some processors (a cpuset, taskset) is offered those,
// numbered from 0, and processor 0 is then the kernel's last one here.
TEST_F(HostTest, ProcessorsAreThoseTheProcessMayRunOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) last = cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

    auto host = plat::make_host_machine(paths);
    EXPECT_EQ(host->processor_count(), 1u);
    EXPECT_EQ(host->active_processor_mask(), 1u);
    std::thread([&] {
        EXPECT_FALSE(host->set_thread_affinity(2));
        ASSERT_TRUE(host->set_thread_affinity(1));
        EXPECT_EQ(sched_getcpu(), last);
        EXPECT_EQ(host->current_processor(), 0u);
    }).join();
    sched_setaffinity(0, sizeof allowed, &allowed);
}

TEST_F(HostTest, MemoryAboveTheFirstMegabyteIsReadThroughDevMem) {
    std::vector<uint8_t> mem(0x100000 + 0x20, 0);
    mem[0x100010] = 0xA5;
    write_file(file("mem"), mem);
    auto host = plat::make_host_machine(paths);
    uint8_t b = 0;
    ASSERT_TRUE(host->mem_read(0x100010, &b, 1));
    EXPECT_EQ(b, 0xA5);
    uint8_t run[0x20];
    EXPECT_FALSE(host->mem_read(0x100010, run, sizeof run));  // beyond what the kernel lets be read
    auto* p = static_cast<uint8_t*>(host->mem_map(0x100000, 0x20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0x10], 0xA5);
    host->mem_unmap(p, 0x20);
    EXPECT_FALSE(host->mem_write(0x100010, &b, 1));
}

TEST_F(HostTest, WritesAllowedBySettingReachMemory) {
    write_file(file("mem"), std::vector<uint8_t>(0x100000, 0));
    vsltest::ScopedEnv allow("VSLDIAG_ALLOW_HW_WRITES", "1");
    EXPECT_TRUE(plat::host_writes_allowed());
    auto host = plat::make_host_machine(paths);
    uint8_t b = 0x42;
    ASSERT_TRUE(host->mem_write(0x500, &b, 1));
    b = 0;
    ASSERT_TRUE(host->mem_read(0x500, &b, 1));
    EXPECT_EQ(b, 0x42);
    std::ifstream mem(file("mem"), std::ios::binary);
    mem.seekg(0x500);
    EXPECT_EQ(mem.get(), 0x42);
}

// This machine's own PCI functions, as the host facility reads them.
TEST(HostMachine, FindsThisMachinesPciFunctions) {
    fs::path devices = "/sys/bus/pci/devices";
    std::error_code ec;
    if (!fs::is_directory(devices, ec)) GTEST_SKIP() << "no /sys/bus/pci on this machine";
    auto host = plat::make_host_machine();
    int found = 0;
    for (const auto& e : fs::directory_iterator(devices, ec)) {
        unsigned domain, bus, dev, fn;
        if (std::sscanf(e.path().filename().c_str(), "%x:%x:%x.%x", &domain, &bus, &dev, &fn) != 4 || domain != 0)
            continue;
        unsigned vendor = 0;
        std::ifstream(e.path() / "vendor") >> std::hex >> vendor;
        uint32_t v = 0;
        ASSERT_TRUE(host->pci_read(bus, dev, fn, 0, 2, &v)) << e.path();
        EXPECT_EQ(v, vendor) << e.path();
        ++found;
    }
    if (found == 0) GTEST_SKIP() << "no PCI functions in domain 0";
}

}  // namespace
