// mod_disk loaded as the front end loads it, on the reference machine: the
// diskette and IDE drives it registers with their names, information nodes,
// configuration items and inventory, and the requests of its entry point.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

constexpr const char* kModule = "MOD_DISK.DLL";

// A snapshot of one registered item. It holds no index of its own: its position in the vector from
// nodes() is the item's index, and parent refers to such an index, with -1 for a top-level node.
struct Node {
    std::string name, description;
    int32_t parent;
};

// Fixture that puts the simulated machine under the front end double and reads back what the
// module registered. The helpers only read, so a test must first load the module, create it and
// send DL_IDENTIFY.
class DiskModule : public FrontEndTest {
protected:
    void SetUp() override {
        std::string error;
        auto machine = plat::make_machine("sim:reference", &error);
        // A fatal failure here leaves SetUp at once, so a null machine is not installed and the
        // text in error reaches the test log.
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        plat::devices_reset();
        // Administrator rights are the default for these tests because without them identification
        // on NT registers no nodes; a test that wants the other case overrides this in its body.
        plat::set_administrator_for_test(true);
        FrontEndTest::SetUp();
    }
    // Undoes the process-wide state after the front end has been torn down. The administrator
    // override and the OS profile are cleared even for tests that left them alone, so a test that
    // chose Win98 cannot change the next one.
    void TearDown() override {
        FrontEndTest::TearDown();
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
        plat::install_machine(nullptr);
        plat::devices_reset();
    }

    // Reads items from index 0 up to the first one without a positive name id. Stopping at the
    // first gap keeps vector positions equal to item indices, which info() and the parent checks
    // depend on. The limit of 2500 ends the loop if no such item turns up.
    std::vector<Node> nodes() {
        std::vector<Node> out;
        for (int32_t i = 0; i < 2500; ++i) {
            const int32_t name = GetItemPrefixForTestEx(i);
            if (name <= 0) break;
            out.push_back({message_text(name), message_text(GetDataItemForTestEx(i)), GetParentForTestEx(i)});
        }
        return out;
    }
    // The information children of a node as "label=value" (its tests, named
    // by string id rather than by message, are left out).
    std::vector<std::string> info(const std::vector<Node>& all, size_t parent) {
        std::vector<std::string> out;
        for (const Node& n : all)
            if (n.parent == static_cast<int32_t>(parent) && !n.name.empty())
                out.push_back(n.name + "=" + n.description);
        return out;
    }
    // Returns the position of the first exact match. A miss records a non-fatal failure and
    // returns all.size(), so the caller goes on running and has to check the bound before
    // indexing.
    size_t find(const std::vector<Node>& all, const std::string& name) {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].name == name) return i;
        ADD_FAILURE() << "no node " << name;
        return all.size();
    }
    // The buffer starts zeroed, so an item for which nothing is written reads as an empty string.
    // An absent item and an empty one therefore look the same to a test.
    std::string cfg(const char* section, const char* key) {
        char v[128] = {};
        GetSavedCfgVerificationItemEx(section, key, v, sizeof v);
        return v;
    }
    // Same pattern as cfg(), but for the items kept under VN_REM.INI, whose sections have their
    // own names, such as Floppy1 or HDIDE1.
    std::string remote(const char* section, const char* key) {
        char v[128] = {};
        GetSavedRemoteItem(section, key, v, sizeof v, "VN_REM.INI");
        return v;
    }
};

TEST_F(DiskModule, RegistersTheReferenceMachinesDisketteAndIdeDrives) {
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    const std::vector<Node> all = nodes();

    // CMOS byte 10h = 40h: a 1.44 MB drive A:.
    const size_t floppies = find(all, "Diskette Drive(s)");
    ASSERT_LT(floppies, all.size());
    EXPECT_EQ(all[floppies].parent, -1);
    const size_t a = find(all, "Diskette Drive1");
    ASSERT_LT(a, all.size());
    EXPECT_EQ(all[a].description, "1.44 MB (3.5 inch)");
    EXPECT_EQ(all[a].parent, static_cast<int32_t>(floppies));
    EXPECT_EQ(remote("Floppy1", "Title"), "Diskette Drive1");
    EXPECT_EQ(cfg("Floppy Drive 1", "Size"), "1.44");
    EXPECT_EQ(cfg("Floppy Drive 1", "TriMode"), "NOT IMPLEMENTED");

    // The SCSI disks are the SCSI module's; the two ATA drives are ours.
    const size_t hard = find(all, "Hard Drive(s)");
    ASSERT_LT(hard, all.size());
    const size_t hd1 = find(all, "IDE Hard Drive 1"), hd2 = find(all, "IDE Hard Drive 2");
    ASSERT_LT(hd2, all.size());
    EXPECT_EQ(all[hd1].description, "ZEMU ZD-4000 ATA DISK");
    EXPECT_EQ(all[hd2].description, "ZEMU ZD-2000 ATA DISK");
    EXPECT_EQ(all[hd1].parent, static_cast<int32_t>(hard));
    EXPECT_EQ(remote("HDIDE1", "Title"), "IDE Hard Drive 1");
    EXPECT_EQ(remote("HDIDE2", "Description"), "ZEMU ZD-2000 ATA DISK");
    // Guards the upper bound: a SCSI disk wrongly claimed by this module as a further IDE drive
    // would show up under this name.
    for (const Node& n : all) EXPECT_NE(n.name, "IDE Hard Drive 3");

    // Capacity from the geometry: 4865 x 255 x 63 sectors of 512 bytes.
    EXPECT_EQ(info(all, hd1), (std::vector<std::string>{"Serial Number=ZD40000010", "Firmware Revision=3.12",
                                                        "Controller=Primary", "Position=Master",
                                                        "Storage Capacity= 40015 MByte"}));
    EXPECT_EQ(info(all, hd2), (std::vector<std::string>{"Serial Number=ZD20000011", "Firmware Revision=2.05",
                                                        "Controller=Secondary", "Position=Master",
                                                        "Storage Capacity= 20020 MByte"}));

    EXPECT_EQ(cfg("IDE Hard Drive 1", "ControllerType"), "PATA");
    EXPECT_EQ(cfg("IDE Hard Drive 1", "Controller"), "Primary");
    EXPECT_EQ(cfg("IDE Hard Drive 1", "Position"), "Master");
    EXPECT_EQ(cfg("IDE Hard Drive 1", "UDMASpeed"), "100MHZ");
    EXPECT_EQ(cfg("IDE Hard Drive 1", "Size"), "40015");
    // Word 61 is the high half, 0x04a8, and word 60 the low half, 0xb570. Together they make
    // 0x04a8b570, printed without the leading zero.
    EXPECT_EQ(cfg("IDE Hard Drive 1", "DCOID"), "0x4a8b570");  // words 61 and 60 of 78,165,360
    EXPECT_EQ(cfg("IDE Hard Drive 1", "ModelFirmware"), "ZEMU ZD-4000 ATA DISK/3.12");
    EXPECT_EQ(cfg("IDE Hard Drive 2", "Controller"), "Secondary");
    EXPECT_EQ(cfg("IDE Hard Drive 2", "UDMASpeed"), "66MHZ");

    BuildBuffersEx();
    // The pointer is tested first because building a std::string from null is undefined; a missing
    // buffer becomes an empty string and fails the searches below instead.
    const std::string inventory = GetDataBufferEx(4, 1) ? GetDataBufferEx(4, 1) : "";
    EXPECT_NE(inventory.find("ZEMU ZD-4000 ATA DISK Hard Drive"), std::string::npos) << inventory;
    EXPECT_NE(inventory.find("40015 MB"), std::string::npos) << inventory;
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
}

// Lack of rights is not reported as an error: create and DL_IDENTIFY both still succeed, and the
// empty node list is the only sign.
TEST_F(DiskModule, ANonAdministratorIdentifiesNothingOnNt) {
    plat::set_administrator_for_test(false);
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    EXPECT_TRUE(nodes().empty());
}

TEST_F(DiskModule, MediaCheckAndUnknownRequests) {
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    DLReply reply{};
    EXPECT_EQ(send(m, DL_NOP, 0, 0, &reply), kDLSucceeded);
    // An unknown request gets its own return code, not kDLFailed, and the message quotes the
    // request number in decimal.
    EXPECT_EQ(send(m, 9, 0, 0, &reply), kDLUnsupported);
    EXPECT_EQ(message_text(reply.message), "DiagnosticLibrary command (9) not supported for DiagnosticLibrary:");
}

// A 9x disk driver of another version than 104.
class DiskModuleOtherDriver : public plat::DeviceDriver {
public:
    // Answers just the version request, code 0x8001, and only when the output has room for the
    // four bytes; other requests are refused. The value 105 is one off the required 104, so the
    // driver is present and replies but does not match.
    uint32_t device_control(plat::IoControl& io) override {
        if (io.code != 0x8001 || io.out_length < 4) return plat::kNtInvalidDeviceRequest;
        const uint32_t version = 105;
        std::memcpy(io.buffer, &version, 4);
        io.information = 4;
        return plat::kNtSuccess;
    }
};

// On the 9x profile the module needs its disk driver of version 104;
// without it the initialisation fails and says why.
TEST_F(DiskModule, OnWindows9xAWrongDiskDriverFailsTheInitialisation) {
    plat::set_os_profile(plat::OsProfile::Win98);
    ASSERT_EQ(plat::device_register_standin("VN_DISK.VXD", std::make_shared<DiskModuleOtherDriver>()),
              plat::kNtSuccess);
    Module& m = load(kModule);
    DLReply reply{};
    EXPECT_EQ(create(m, &reply), kDLFailed);
    EXPECT_EQ(reply.status, DL_STATUS_INITIALIZE);
}

// The same drives on both profiles, each reached by its own path: on 9x the
// disk driver's IDENTIFY of each IDE slot (capacity from IDENTIFY, the
// [IDE DPS Test] items and the DMA item), on NT the physical drives.
TEST_F(DiskModule, OnWindows9xTheSameIdeDrivesComeThroughTheDiskDriver) {
    plat::set_os_profile(plat::OsProfile::Win98);
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    const std::vector<Node> all = nodes();
    const size_t a = find(all, "Diskette Drive1");
    ASSERT_LT(a, all.size());
    EXPECT_EQ(all[a].description, "1.44 MB (3.5 inch)");
    const size_t hd1 = find(all, "IDE Hard Drive 1"), hd2 = find(all, "IDE Hard Drive 2");
    ASSERT_LT(hd2, all.size());
    EXPECT_EQ(all[hd1].description, "ZEMU ZD-4000 ATA DISK");
    EXPECT_EQ(all[hd2].description, "ZEMU ZD-2000 ATA DISK");
    for (const Node& n : all) EXPECT_NE(n.name, "IDE Hard Drive 3");
    // 78,165,360 and 39,102,336 sectors of IDENTIFY words 60-61.
    EXPECT_EQ(info(all, hd1), (std::vector<std::string>{"Serial Number=ZD40000010", "Firmware Revision=3.12",
                                                        "Controller=Primary", "Position=Master",
                                                        "Storage Capacity= 40020 MByte"}));
    // For this drive 39,102,336 x 512 is 20,020,396,032 bytes, so the figure is 20020 on both
    // profiles.
    EXPECT_EQ(info(all, hd2), (std::vector<std::string>{"Serial Number=ZD20000011", "Firmware Revision=2.05",
                                                        "Controller=Secondary", "Position=Master",
                                                        "Storage Capacity= 20020 MByte"}));
    EXPECT_EQ(cfg("IDE Hard Drive 1", "Model"), "ZEMU ZD-4000 ATA DISK");
    EXPECT_EQ(cfg("IDE Hard Drive 1", "UDMASpeed"), "100MHZ");
    EXPECT_EQ(cfg("IDE Hard Drive 1", "DMA"), "No");
    // The NT path saves PATA here, while on this path the item reads back empty.
    EXPECT_EQ(cfg("IDE Hard Drive 1", "ControllerType"), "");
    EXPECT_EQ(cfg("IDE Hard Drive 2", "Controller"), "Secondary");
    char serial[32] = {};
    GetSavedZVXItemEx("IDE DPS Test", "IdeHardDrive2Serial", serial, sizeof serial);
    EXPECT_STREQ(serial, "ZD20000011");
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
}

}  // namespace
