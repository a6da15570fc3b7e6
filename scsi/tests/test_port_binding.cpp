// The port search of a binding, the exclude list and its [Last Loaded]
// record, the debug trace and the platform queries.
//
// The exclude list is read once per process, so every test here runs in one
// folder whose "mod_scsi.ini" the environment writes before the first test.
#include <filesystem>
#include <fstream>

#include "platform/profile.h"
#include "scsi_test.h"

namespace {

using scsitest::Bytes;

vsltest::TempDir* g_dir = nullptr;

class Folder : public ::testing::Environment {
public:
    void SetUp() override {
        g_dir = new vsltest::TempDir;
        setenv("windir", g_dir->path().c_str(), 1);
        setenv("VSLDIAG_REGISTRY", g_dir->file("registry.txt").c_str(), 1);
        std::filesystem::current_path(g_dir->path());
        // "PhysicalDrive1" is written with capitals: paths are compared in lower case.
        std::ofstream(g_dir->file("mod_scsi.ini")) << "[Exclude List]\nDriver0=cdrom1\nDriver1=PhysicalDrive1\n";
    }
    void TearDown() override {
        std::filesystem::current_path("/");
        delete g_dir;
    }
};
const auto* const kFolder = ::testing::AddGlobalTestEnvironment(new Folder);

const std::string kPortMachine = scsitest::Machine(R"(
scsi-adapter 0
scsi-unit 0:0:0:0 disk "VASTEL" "DISK ZERO" "1.00"
scsi-unit 0:0:1:0 disk "VASTEL" "DISK ONE" "1.00"
scsi-unit 0:0:2:0 cdrom "VASTEL" "CD ZERO" "1.00"
scsi-unit 0:0:3:0 cdrom "VASTEL" "CD ONE" "1.00"
scsi-unit 0:0:4:0 disk "VASTEL" "RBC" "1.00" type=14
scsi-unit 0:0:5:0 disk "VASTEL" "RBC PORT" "1.00" type=14 claimed=no
scsi-unit 0:0:5:1 disk "VASTEL" "RBC LUN 1" "1.00" claimed=no
)");

// Not an IsolatedTest: the folder is the environment's.
class PortBinding : public ::testing::Test {
protected:
    void SetUp() override {
        plat::set_clock(std::make_shared<plat::ManualClock>());
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
        plat::devices_reset();
        sim::Description d;
        std::string error;
        ASSERT_TRUE(sim::parse_description(kPortMachine, "test", &d, &error)) << error;
        auto m = sim::SimMachine::build(d, &error);
        ASSERT_TRUE(m) << error;
        machine_ = m.get();
        plat::install_machine(std::move(m));
        plat::set_debug_capture([this](const std::string& line) { trace_ += line; });
        std::filesystem::remove(g_dir->file("vsldiag.ini"));
    }
    void TearDown() override {
        plat::set_debug_capture(nullptr);
        plat::install_machine(nullptr);
        plat::devices_reset();
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
        plat::set_clock(nullptr);
    }
    void Debug(const char* value) { std::ofstream(g_dir->file("vsldiag.ini")) << "[zvx_scsi]\ndebug=" << value << "\n"; }
    std::string LastLoaded() {
        char text[64] = "";
        plat::profile_get_string("Last Loaded", "Driver", "", text, sizeof text, g_dir->file("mod_scsi.ini").c_str());
        return text;
    }
    bool Traced(const std::string& text) const { return trace_.find(text) != std::string::npos; }

    struct Probe : VslSCSI {
        using VslSCSI::VslSCSI;
        uint8_t ready() const { return ready_; }
    };

    sim::SimMachine* machine_ = nullptr;
    std::string trace_;
};

TEST_F(PortBinding, AClaimedUnitIsCommandedThroughItsOwnDevice) {
    Debug("1");
    Probe disk(0, 1, 0, 0);
    EXPECT_EQ(disk.ready(), 1);
    EXPECT_TRUE(Traced("DeviceClaimed: 1\n"));
    EXPECT_TRUE(Traced("\nPreparing to get a handle to \\\\.\\PhysicalDrive0\n"));
    EXPECT_TRUE(Traced("Current Port's Target: 0\nCurrent Port's Lun: 0\nSCSI Address Match Unsuccessful.......\n"));
    EXPECT_TRUE(Traced("SCSI Address Match Successful.......\nPort Symbolic Name is \\\\.\\PhysicalDrive1\n"));
    EXPECT_FALSE(Traced("default port"));
    EXPECT_EQ(disk.TestUnitReady(nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(machine_->scsi().sent().back().address, (plat::ScsiAddress{0, 0, 1, 0}));

    // An unclaimed unit uses the adapter's port.
    trace_.clear();
    Probe port(0, 5, 1, 0);
    EXPECT_EQ(port.ready(), 1);
    EXPECT_TRUE(Traced("DeviceClaimed: 0\n"));
    EXPECT_TRUE(Traced("\n\nSCSI Address Match Unsuccessful.......\nPreparing to use default port driver: \\\\.\\SCSI0:\n"));
}

TEST_F(PortBinding, ExcludedDevicesAreNeverOpened) {
    Debug("1");
    // CdRom1 is excluded: the search finds no device, the object stays unbound.
    Probe cd(0, 3, 0, 5);
    EXPECT_EQ(cd.ready(), 0);
    EXPECT_FALSE(Traced("CdRom1"));
    EXPECT_EQ(LastLoaded(), "\\\\.\\physicaldrive2") << "the last device the search tried, in lower case";
    // An entry with capitals matches nothing.
    EXPECT_TRUE(Traced("Preparing to get a handle to \\\\.\\PhysicalDrive1\n"));
    EXPECT_EQ(cd.TestUnitReady(nullptr), ZVX_SCSI_DEVICE_CONTROL_FAILED);
}

TEST_F(PortBinding, TheTraceFollowsTheSwitch) {
    for (const char* off : {"", "0", "no"}) {
        trace_.clear();
        if (*off) Debug(off);
        Probe disk(0, 1, 0, 0);
        GetNumberOfAdapters();
        EXPECT_EQ(trace_, "") << "debug=" << off;
    }
    Debug(" +7");
    Probe disk(0, 1, 0, 0);
    GetNumberOfAdapters();
    EXPECT_TRUE(Traced("Port Symbolic Name is"));
    EXPECT_TRUE(Traced("\nCalling GetNumberOfAdapters\nNumberOfAdapters found: 1\n"));
}

TEST_F(PortBinding, DeviceType14SearchesWithLunZero) {
    Debug("1");
    // The claimed unit at lun 0 is found for an object at lun 1 ...
    Probe rbc(0, 4, 1, 14);
    EXPECT_TRUE(Traced("SCSI Address Match Successful.......\nPort Symbolic Name is \\\\.\\PhysicalDrive2\n"));
    // ... and through a port the commands still carry the object's lun.
    Probe through_port(0, 5, 1, 14);
    EXPECT_EQ(through_port.TestUnitReady(nullptr), ZVX_SCSI_DONE);
    EXPECT_EQ(machine_->scsi().sent().back().address, (plat::ScsiAddress{0, 0, 5, 1}));
}

TEST_F(PortBinding, OnlyAnAdministratorSearchesForTheClaimingDevice) {
    plat::set_administrator_for_test(false);
    Probe disk(0, 1, 0, 0);
    EXPECT_EQ(disk.ready(), 0) << "a claimed unit without its device stays unbound";
    EXPECT_FALSE(IsAdministrator());
    plat::set_os_profile(plat::OsProfile::Win95);
    EXPECT_TRUE(IsAdministrator()) << "everyone on the 9x family";
    EXPECT_EQ(GetMyWindowsVersion(), 1);
    plat::set_os_profile(plat::OsProfile::Nt4);
    EXPECT_EQ(GetMyWindowsVersion(), 2);
}

}  // namespace
