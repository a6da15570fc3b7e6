// The inventory on the simulated reference machine through the utility
// library: its two DDR modules as SMBIOS and their SPD EEPROMs describe
// them, the items in the engine's buffers and in ACT_CFG.INI; a cut SMBIOS
// structure served by the library; and the kernel's EEPROM files.
#include <sys/stat.h>

#include <fstream>

#include "driver_grant.h"
#include "inventory_fixture.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/services.h"
#include "platform/system.h"

namespace {

using namespace invtest;

class ReferenceInventory : public InventoryTest {
protected:
    void SetUp() override {
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::services_reset();
        plat::devices_reset();
    }
    void TearDown() override {
        if (library_) InventoryTest::TearDown();
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::services_reset();
        plat::devices_reset();
        plat::install_machine(nullptr);
        plat::set_device_admin_check(nullptr);
        plat::reset_os_profile();
    }
    // The machine, the driver and the utility library as the front end binds them.
    bool bind(const std::string& machine) {
        std::string error;
        auto m = plat::make_machine("sim:" + machine, &error);
        if (!m) {
            ADD_FAILURE() << machine << ": " << error;
            return false;
        }
        plat::install_machine(std::move(m));
        vsltest::GrantHardwareDriver();
        plat::set_clock(std::make_shared<plat::ManualClock>());
        const bool bound = InitializeZvxUtilityDLL(2, 0) == 0 && Zvx_IsVslzvxLoaded();
        plat::set_clock(nullptr);
        EXPECT_TRUE(bound);
        InventoryTest::SetUp();
        util_ = MakeUtilMemorySources();
        return bound;
    }
    MemoryInventory& build_util(const MachineIdentity& id) {
        inventory_ = std::make_unique<MemoryInventory>(*library_, *util_, status_);
        fields_ = MemoryInfoFields{};
        inventory_->BuildMemoryInventory(id, fields_);
        return *inventory_;
    }
    static std::string source_file(const std::string& relative) {
        const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
        return std::string(tests ? tests : ".") + "/../../../../../" + relative;
    }
    std::unique_ptr<MemorySources> util_;
};

// The reference machine's identity as the processor identification finds
// it: an EISA signature and board id 0354h, one of the SPD families.
constexpr uint16_t kReferenceBoardId = 0x0354;

// Each slot row is followed by its module's SPD details; the EEPROMs hold
// zeros from byte 128 on: nothing programmed there.
TEST_F(ReferenceInventory, ListsTheModulesAsSmbiosAndSpdDescribeThem) {
    ASSERT_TRUE(bind("reference"));
    MemoryInventory& inv = build_util(identity(kReferenceBoardId));

    const std::vector<std::string> spd = {"       Header", "       System Unit Serial Number", "       Module ID"};
    std::vector<std::string> expected = {"System Board", "  DIMM Slot  1 (DDR)"};
    expected.insert(expected.end(), spd.begin(), spd.end());
    expected.push_back("  DIMM Slot  2 (DDR)");
    expected.insert(expected.end(), spd.begin(), spd.end());
    expected.insert(expected.end(), {"Does the system have ECC memory", "Total Memory"});
    EXPECT_EQ(labels(), expected);
    EXPECT_EQ(value_of("System Board"), "");  // no memory of the board's own
    EXPECT_EQ(value_of("  DIMM Slot  2 (DDR)"), " 128 Megabytes");
    EXPECT_EQ(value_of("       Header"), "     Not Programmed");
    EXPECT_EQ(value_of("       Module ID"), "     0");
    EXPECT_EQ(value_of("Total Memory"), " 256 Megabytes");
    EXPECT_EQ(inv.LayoutResult(), 256u);
    EXPECT_EQ(inv.LocationMap().boards[0].modules[1].end, 255 * 16);
    EXPECT_EQ(fields_.DimmsPresent, 1);
    EXPECT_EQ(fields_.InstalledMemoryMB, 256);
    EXPECT_EQ(fields_.SpdPresent, 1);  // with the DIMM flag: the roster's SPD EEPROM test
    EXPECT_EQ(fields_.SitType129Present, 1);  // the table's record 81h
    EXPECT_EQ(fields_.SitType255, 0u);
    EXPECT_STREQ(fields_.MemoryDescription, "Total Memory  256 Megabytes");

    // The SPD EEPROMs were read: the DDR probe's bytes are the module's.
    EXPECT_EQ(inv.DdrDensity(0).spd[2], 0x07);
    EXPECT_EQ(CheckSpdImage(inv.DdrDensity(1).spd, kSpdProbeLength), SpdImageState::Valid);
    EXPECT_EQ(inv.DdrDensity(1).valid, 0u);  // 12 row addresses: no density

    EXPECT_EQ(cfg("Mem1DIMMSize2"), "128 Megabytes");
    EXPECT_EQ(cfg("Mem1DIMMSpeed1"), "266 Mhz");
    EXPECT_EQ(cfg("Mem1DIMMManufacturer1"), "Unknown");
    EXPECT_EQ(cfg("MemorySpeed"), "266 MHz");
    EXPECT_EQ(cfg("Mem1Slot1"), "DIMM Slot  1 (DDR) 128 Megabytes");
    EXPECT_EQ(cfg("Type"), "DDR");
    EXPECT_EQ(cfg("Manufacturer"), "Not Programmed");
    EXPECT_EQ(cfg("ECCMemory"), "No");
    EXPECT_EQ(cfg("Size"), "256 Megabytes");
    EXPECT_EQ(saved("DIMMPresent"), "1");
    EXPECT_EQ(saved("SPDEEPROMPresent"), "1");
    std::ifstream ini(file("ACT_CFG.INI"));
    EXPECT_TRUE(ini.good()) << "ACT_CFG.INI in the Windows directory";

    inv.AddWindowsMemoryItems();
    const std::string buffer = memory_buffer();
    for (const char* text : {"System Board", "DIMM Slot  1 (DDR)", "128 Megabytes", "Total Memory"})
        EXPECT_NE(buffer.find(text), std::string::npos) << text << "\n" << buffer;
    const char* detail = GetDataBufferEx(6, 1);
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(std::string(detail).find("Windows Memory Information"), std::string::npos);
}

// Another SPD family shows the same details of the unprogrammed upper bytes.
TEST_F(ReferenceInventory, SpdDetailsOfUnprogrammedUpperBytes) {
    ASSERT_TRUE(bind("reference"));
    build_util(identity(0x0744));
    EXPECT_EQ(fields_.SpdPresent, 1);
    EXPECT_EQ(saved("SPDEEPROMPresent"), "1");
    EXPECT_EQ(value_of("       Header"), "     Not Programmed");
    EXPECT_EQ(value_of("       System Unit Serial Number"), "     Not Programmed");
    EXPECT_EQ(value_of("       Module ID"), "     0");
}

TEST_F(ReferenceInventory, ACutDeviceFromTheLibrarysTableIsPassedOver) {
    const std::string description = file("cut-device");
    std::ofstream(description) << "include " << source_file("sim/machines/reference") << "\n"
                               << "smbios-clear\n"
                               << "structure 16 0x40\n  byte 4 0x03\n  byte 5 0x03\n  word 0x0D 2\nend\n"
                               << "structure 17 0x41\n  word 4 0x0040\n  word 0x0C 256\n  byte 0x0E 0x09\n"
                               << "  string 0x10 \"DIMM1\"\n  byte 0x12 0x12\n  word 0x13 0x0080\n"
                               << "  word 0x15 266\nend\n"
                               << "structure 17 0x42\n  word 4 0x0040\n  word 0x0C 512\n  string 0x10 \"DIMM2\"\n"
                               << "  length 0x12\nend\n";
    ASSERT_TRUE(bind(description));
    MemoryInventory& inv = build_util(identity(kReferenceBoardId));
    EXPECT_EQ(inv.MatchedDeviceCount(), 1);
    EXPECT_EQ(inv.LayoutResult(), 256u);
    EXPECT_EQ(value_of("Total Memory"), " 256 Megabytes");
}

TEST(KernelSpdFiles, ModulesInBusOrderReadOnlyAndBounded) {
    vsltest::TempDir root;
    namespace fs = std::filesystem;
    auto eeprom = [&](const std::string& driver, const std::string& client, uint8_t fill, size_t size) {
        const fs::path dir = fs::path(root.path()) / driver / client;
        fs::create_directories(dir);
        std::ofstream(dir / "eeprom", std::ios::binary) << std::string(size, static_cast<char>(fill));
        ::chmod((dir / "eeprom").c_str(), 0444);
    };
    eeprom("ee1004", "0-0051", 0x51, 512);
    eeprom("eeprom", "0-0050", 0x50, 256);
    eeprom("ee1004", "1-0050", 0x15, 512);
    fs::create_directories(fs::path(root.path()) / "ee1004" / "0-0052");  // a client without a file
    fs::create_directories(fs::path(root.path()) / "ee1004" / "module");  // not a client

    const plat::SmbusPaths no_smbus{root.path() + "/sys", root.path() + "/dev"};
    const KernelSpdFiles files(root.path(), no_smbus);
    ASSERT_EQ(files.ModuleCount(), 3);
    uint8_t bytes[4] = {};
    ASSERT_TRUE(files.Read(bytes, 0, 0, 4));
    EXPECT_EQ(bytes[0], 0x50);
    ASSERT_TRUE(files.Read(bytes, 1, 508, 4));
    EXPECT_EQ(bytes[3], 0x51);
    ASSERT_TRUE(files.Read(bytes, 2, 0, 1));
    EXPECT_EQ(bytes[0], 0x15);
    EXPECT_FALSE(files.Read(bytes, 0, 254, 4));  // past the end of a 256-byte EEPROM
    EXPECT_FALSE(files.Read(bytes, 3, 0, 1));
    EXPECT_FALSE(files.Read(nullptr, 0, 0, 1));

    const KernelSpdFiles none((fs::path(root.path()) / "absent").string(), no_smbus);
    EXPECT_EQ(none.ModuleCount(), 0);
    EXPECT_FALSE(none.Read(bytes, 0, 0, 1));
}

}  // namespace
