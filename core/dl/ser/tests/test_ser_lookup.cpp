// The searches over one reader's devices, per Windows family: which device
// names a COM port, which base it gives and which kind the search ends with.
#include <gtest/gtest.h>

#include <cstring>

#include "ser_lookup.h"

namespace {

// These tests run the lookup's search functions on hand-built device lists, without a simulated
// machine. A table row gives the system version, the devices and the port index; Viewer turns them
// into the reader structure the searches take, and the test compares the returned base and the
// kind written through the pointer. Base 0 means that no port was found.
struct Dev {
    const char* name;
    const char* hardwareId;
    uint32_t base;  // 0: no I/O range
};

// A reader of the family (platform id, major, minor) holding the devices.
struct Viewer {
    // The version fields choose which form of the name a search accepts: platform 2 with 4.0, 5.0
    // and 5.1 for NT 4, 2000 and XP, platform 1 for 9x.
    VHardwareResourceViewer v;
    Viewer(uint32_t platform, uint32_t major, uint32_t minor, std::initializer_list<Dev> devices) {
        v.OsVersion.dwPlatformId = platform;
        v.OsVersion.dwMajorVersion = major;
        v.OsVersion.dwMinorVersion = minor;
        for (const Dev& d : devices) {
            auto* device = new HrvDevice;
            std::strcpy(device->Description, d.name);
            std::strcpy(device->HardwareId, d.hardwareId);
            // Base 0 adds no resource at all, which is how a row describes a device that matches
            // by name but has no ports to give.
            if (d.base) {
                auto* r = new HrvResource;
                r->Type = HrvResource::kPort;
                r->Start = d.base;
                // The range includes its end, so a base of 0x3F8 covers the eight addresses up to
                // 0x3FF.
                r->End = d.base + 7;
                hrv::AddOwned(device->Resources, r);
            }
            hrv::AddOwned(v.Devices, device);
        }
    }
};

TEST(SerLookup, EachFamilyMatchesItsOwnFormOfTheName) {
    struct Case {
        const char* what;
        uint32_t platform, major, minor;
        // The list only refers to its elements; they live as long as the table because the table
        // is brace-initialised in place. A Case copied out of it would not keep them alive.
        std::initializer_list<Dev> devices;
        int index;
        uint32_t base;
        int32_t kind;
    };
    // The index counts from 0, so a row for (COM3) asks for 2. In the first row the device for
    // Serial1 comes first and must be passed over to reach Serial0 at 0x3F8.
    const Case cases[] = {
        {"NT 4 by the exact map name", 2, 4, 0, {{"Serial (Serial1)", "", 0x2F8}, {"Serial (Serial0)", "", 0x3F8}}, 0,
         0x3F8, 0},
        {"NT 4 not by a longer one", 2, 4, 0, {{"Serial (Serial0) x", "", 0x3F8}}, 0, 0, 0},
        {"2000: an infrared device after COM3 turns the kind, the base stays", 2, 5, 0,
         {{"(Standard port types) Communications Port (COM3)ACPI\\PNP0501", "", 0x3E8},
          {"SMC IrCC SMCF010", "", 0x2F8}},
         2, 0x3E8, 1},
        {"2000: (COM3) without PNP05 is not the port", 2, 5, 0, {{"Port (COM3)", "", 0x3E8}}, 2, 0, 0},
        {"XP: the name alone", 2, 5, 1, {{"Communications Port (COM2)", "", 0x2F8}}, 1, 0x2F8, 0},
        {"XP: an SMC device answers for any port", 2, 5, 1, {{"SMC IrCC", "", 0x3E8}}, 4, 0x3E8, 1},
        {"9x: hardware id PNP05", 1, 4, 10, {{"Communications Port (COM1)", "*PNP0501", 0x3F8}}, 0, 0x3F8, 0},
        {"9x: hardware id SMCF0 is infrared", 1, 4, 10, {{"Infrared (COM2)", "*SMCF010", 0x2F8}}, 1, 0x2F8, 1},
        {"a match without an I/O range gives none; a later one does", 2, 5, 1,
         {{"Port (COM1)", "", 0}, {"Other Port (COM1)", "", 0x3F8}}, 0, 0x3F8, 0},
    };
    for (const Case& c : cases) {
        Viewer viewer(c.platform, c.major, c.minor, c.devices);
        // A search without a match is expected to write 0, so the start value must be something
        // else.
        int32_t kind = -1;
        EXPECT_EQ(serdl::FindComPortInViewer(&viewer.v, c.index, &kind), c.base) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
    }
}

TEST(SerLookup, TheNineXInfraredSearches) {
    Viewer infrared(1, 4, 10, {{"COM4", "", 0}, {"COM14", "", 0}});
    // Index 3 asks for COM4. Index 0 asks for COM1, which the beginning of "COM14" must not
    // satisfy.
    EXPECT_TRUE(serdl::FindInfraredComName(&infrared.v, 3));
    EXPECT_FALSE(serdl::FindInfraredComName(&infrared.v, 0));
    EXPECT_FALSE(serdl::FindInfraredComName(nullptr, 3));

    // Any device of the "Net" reader makes the kind infrared, matched or not.
    Viewer net(1, 4, 10, {{"Dial-Up Adapter", "*PNP8387", 0x300}});
    int32_t kind = 0;
    EXPECT_EQ(serdl::FindInfraredPortInViewer(&net.v, &kind), 0u);
    EXPECT_EQ(kind, 1);
    Viewer irda(1, 4, 10, {{"NSC IrDA port", "*NSC6001", 0x2F8}, {"SMC IrCC", "*SMCF010", 0x3E8}});
    // Both devices have a range; the result is that of the first in the list, 0x2F8.
    EXPECT_EQ(serdl::FindInfraredPortInViewer(&irda.v, &kind), 0x2F8u);
}

}  // namespace
