// The disk module's USB walk over simulated USB trees: the port table, the
// storage list and its names, the diskette discovery's search of it, and a
// tree larger than the tables.
#include <fstream>
#include <memory>
#include <string>

#include "disk_fixture.h"
#include "disk_usb_storage_list.h"

namespace {

// The disk module's walk: its port table and the storage list it fills.
struct StorageWalk {
    explicit StorageWalk(DiskDiagnosticLibrary* library) : storage(library) {}
    disk::UsbStorageList storage;
    USBHostController usb{&storage, disk::kUsbRecords};
};

class UsbWalk : public disktest::DiskFixture {
protected:
    void use_reference() { ASSERT_NO_FATAL_FAILURE(BootReference()); }
    void use_devices(const std::string& lines) {
        ASSERT_NO_FATAL_FAILURE(use_machine_lines("name Usb\nprocessors 1\nmemory 16M\n"
                                                  "usb-controller \"Standard Universal PCI to USB Host Controller\" "
                                                  "ports=4\n" +
                                                  lines));
        ASSERT_TRUE(identify());
    }
    std::unique_ptr<StorageWalk> walk() {
        auto w = std::make_unique<StorageWalk>(library_);
        USBHostController& usb = w->usb;
        const plat::Handle h = usb.Open(0);
        EXPECT_NE(h, plat::kInvalidHandle);
        usb.Attach(h, 0);
        if (usb.IsOpen()) {
            EXPECT_TRUE(usb.WalkRootHub());
        }
        usb.Close();
        return w;
    }
};

TEST_F(UsbWalk, TheReferenceMachinesStickJoinsTheStorageList) {
    use_reference();
    auto w = walk();
    const USBHostController& usb = w->usb;
    EXPECT_STREQ(usb.GetControllerDescription(), "Standard Enhanced PCI to USB Host Controller");
    // Root hub, port 1, the hub on port 2 with its four ports, ports 3 and 4.
    ASSERT_EQ(usb.GetRecordCount(), 9);
    EXPECT_STREQ(usb.GetRecord(0).Name, "Root Hub 2.0");
    EXPECT_EQ(usb.GetRecord(0).HubKind, 2u);
    EXPECT_EQ(usb.GetRecord(2).IsHub, 1);
    const UsbPortRecord& stick = usb.GetRecord(7);
    EXPECT_EQ(stick.Present, 1);
    EXPECT_STREQ(stick.Name, "USB Mass Storage Device");
    EXPECT_EQ(stick.ConfigDescriptor[1], 2);  // a configuration descriptor
    EXPECT_EQ(usb.GetRecord(8).Present, 0);
    // Entry 0 stays empty; the stick is entry 1.
    EXPECT_EQ(w->storage.GetCount(), 1);
    EXPECT_STREQ(w->storage.GetName(0), "");
    EXPECT_STREQ(w->storage.GetName(1), "USB Mass Storage Device");

    char name[64] = "x";
    EXPECT_FALSE(library_->FindUsbFloppyName(name, sizeof name, 0));
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(library_->FindUsbFloppyName(name, sizeof name, 1));
    EXPECT_STREQ(name, "USB Mass Storage Device");
}

TEST_F(UsbWalk, StorageEntriesAreNamedByTheirPortOrByTheirKind) {
    use_devices("usb-device 0:1 \"Vastel USB Floppy Drive\" interfaces=floppy\n"
                "usb-device 0:2 \"USB Device\" interfaces=floppy\n"
                "usb-device 0:3 \"USB Device\" interfaces=storage speed=high\n"
                "usb-device 0:4 \"USB Human Interface Device\" interfaces=keyboard,storage\n");
    const auto w = walk();
    ASSERT_EQ(w->storage.GetCount(), 3);  // the keyboard's first interface decides
    EXPECT_STREQ(w->storage.GetName(1), "Vastel USB Floppy Drive");
    EXPECT_STREQ(w->storage.GetName(2), "USB Mass Storage Floppy Drive");
    EXPECT_STREQ(w->storage.GetName(3), "Mass Storage");

    // The search takes the last match among the first 16 entries.
    char name[64] = "";
    ASSERT_TRUE(library_->FindUsbFloppyName(name, sizeof name, 0));
    EXPECT_STREQ(name, "USB Mass Storage Floppy Drive");
    ASSERT_TRUE(library_->FindUsbFloppyName(name, sizeof name, 1));
    EXPECT_STREQ(name, "Mass Storage");
    char tiny[6] = "";
    ASSERT_TRUE(library_->FindUsbFloppyName(tiny, sizeof tiny, 0));
    EXPECT_STREQ(tiny, "USB M");
}

TEST_F(UsbWalk, ALargeTreeStaysWithinThePortTable) {
    // Four 15-port hubs in a chain (as deep as a device may sit): more ports
    // than the table holds. The walk goes on unrecorded and still names the
    // storage devices, the deepest one among them.
    std::string lines = "usb-device 0:1 \"Generic USB Hub\" interfaces=hub hub-ports=15\n";
    std::string at = "0:1";
    for (int i = 0; i < 3; ++i) {
        at += ".1";
        lines += "usb-device " + at + " \"Generic USB Hub\" interfaces=hub hub-ports=15\n";
    }
    lines += "usb-device " + at + ".2 \"USB Disk\" interfaces=storage\n";
    for (int p = 2; p <= 15; ++p) lines += "usb-device 0:1." + std::to_string(p) + " \"USB Device\" interfaces=storage\n";
    use_devices(lines);
    const auto w = walk();
    EXPECT_EQ(w->usb.GetRecordCount(), disk::kUsbRecords);
    ASSERT_EQ(w->storage.GetCount(), 15);
    EXPECT_STREQ(w->storage.GetName(1), "USB Disk");
    EXPECT_STREQ(w->storage.GetName(15), "Mass Storage");
}

}  // namespace
