// System identity, serial numbers, asset tag and temperature: on the
// simulated reference machine and its variants (NT), on machines a test
// lays out, and through a 9x device the test registers.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "hw_test_support.h"
#include "sim/rom_services.h"
#include "sim/sim_machine.h"

namespace {

// The machine descriptions are found relative to the directory named by VSLDIAG_TEST_SOURCE. The
// variable must be set, since a std::string cannot be built from a null pointer.
std::string machines_dir() { return std::string(std::getenv("VSLDIAG_TEST_SOURCE")) + "/../../sim/machines"; }

// The three bind helpers end in the same state: a machine installed, the driver granted and the
// library initialised. They differ in where the machine comes from and in whether the test can lay
// out memory before initialisation.
class IdentityTest : public hwtest::HwTest {
protected:
    // Binds the NT route to a described machine: a file of sim/machines, or
    // a description written here that includes one.
    sim::SimMachine* bind(const std::string& description) {
        std::string error;
        auto m = plat::make_machine("sim:" + description, &error);
        if (!m) {
            ADD_FAILURE() << description << ": " << error;
            return nullptr;
        }
        // The raw pointer has to be taken before the move, which leaves m empty. It points into
        // the installed machine, so it is good for as long as that machine stays installed.
        auto* raw = dynamic_cast<sim::SimMachine*>(m.get());
        plat::install_machine(std::move(m));
        grant_driver();
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        // Null tells the caller to leave the test, because without a loaded driver the identity
        // calls have nothing to read through.
        return Zvx_IsVslzvxLoaded() ? raw : nullptr;
    }
    sim::SimMachine* bind_variant(const std::string& base, const std::string& lines) {
        const std::string path = file("machine.txt");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before bind opens it. The extra lines follow the include and so act on a base
        // that is already described.
        std::ofstream(path) << "include " << machines_dir() << "/" << base << "\n" << lines;
        return bind(path);
    }
    bool bind_fake(hwtest::FakeMachine** out) {
        *out = &use_fake();
        // Initialisation runs on the bare machine. What a test puts in ports or memory afterwards
        // is seen just by calls that read the hardware each time; an SMBIOS table is laid out by
        // hand before initialising instead.
        grant_driver();
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        return Zvx_IsVslzvxLoaded();
    }
};

// The reference machine also has a base board product string that gives 0x0354, so getting the
// file's number shows that sysid.txt takes precedence.
TEST_F(IdentityTest, TheSystemIdFileComesFirstAndReadsAsAStreamNumber) {
    if (!bind("reference")) return;
    // The prefix picks the base, as with a C++ stream whose base is left open: 0x is hex, a
    // leading 0 is octal (012 is 10) and the rest is decimal (2564 is 0x0A04). Leading blanks are
    // skipped, -1 wraps to 0xFFFF, and text that is no number counts as id 0, still with a true
    // result.
    const struct {
        const char* text;
        uint16_t id;
    } cases[] = {{"0x0A04", 0x0A04}, {"2564", 0x0A04}, {"012", 10}, {"  0X1f\n", 0x1F}, {"-1", 0xFFFF},
                 {"junk", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The file is rewritten after the library was initialised, so it must be read anew at each
        // call and not cached.
        std::ofstream(file("sysid.txt")) << c.text;
        // The preset 0x5555 matches no expected id, so an output left unwritten would show.
        uint16_t id = 0x5555;
        EXPECT_TRUE(Zvx_GetSystemID(&id));
        EXPECT_EQ(id, c.id);
    }
}

TEST_F(IdentityTest, TheBaseBoardProductStringThenTheEisaPort) {
    if (!bind("reference")) return;
    uint16_t id = 0;
    // "0354 System Board": hex up to the blank.
    EXPECT_TRUE(Zvx_GetSystemID(&id));
    EXPECT_EQ(id, 0x0354);
    // A null output pointer is refused with false rather than written through.
    EXPECT_FALSE(Zvx_GetSystemID(nullptr));
    uint16_t step = 0;
    EXPECT_TRUE(Zvx_GetCPUStep(&step));
    EXPECT_EQ(step, 0x0633);
}

// Shows the last source for the id, on a machine with neither a sysid.txt nor SMBIOS. The same
// signature also gates the CPU step.
TEST_F(IdentityTest, APortIdIsByteSwappedOnlyBehindTheEisaSignature) {
    hwtest::FakeMachine* m = nullptr;
    if (!bind_fake(&m)) return;
    // The id word is swapped: 0x3412 in the port reads as 0x1234. The step is not: 0x808 holds its
    // low byte 0x33 and 0x809 its high byte 0x06, which gives 0x0633.
    m->ports[0xC82] = 0x3412;
    m->ports[0x808] = 0x33;
    m->ports[0x809] = 0x06;
    uint16_t id = 0x5555, step = 0x5555;
    // The ports already hold values here, but without the signature they are not believed: the
    // calls return false and overwrite the preset 0x5555 with 0.
    EXPECT_FALSE(Zvx_GetSystemID(&id));
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(Zvx_GetCPUStep(&step));
    EXPECT_EQ(step, 0);
    for (const char* sig : {"EISA", "NVRM"}) {
        SCOPED_TRACE(sig);
        // Either signature opens the ports. The second pass overwrites the first one's four bytes
        // at the same address, so each is tested alone.
        m->put(0xFFFD9, sig, 4);
        EXPECT_TRUE(Zvx_GetSystemID(&id));
        EXPECT_EQ(id, 0x1234);
        EXPECT_TRUE(Zvx_GetCPUStep(&step));
        EXPECT_EQ(step, 0x0633);
    }
}

TEST_F(IdentityTest, AProductStringThatIsNoHexNumberGivesNoIdFromSmbios) {
    hwtest::FakeMachine* m = nullptr;
    // Type 2 is the SMBIOS base board. Its first two data bytes are string numbers: 1 for the
    // manufacturer and 2 for the product, here "G0A04", whose first character is no hex digit.
    auto table = hwtest::smbios_structure(2, {1, 2, 0, 0}, {"Vastel", "G0A04"});
    auto end = hwtest::smbios_structure(127, {});
    // The type 127 structure ends the table. It counts as a structure too, which is why the entry
    // point below is given 2.
    table.insert(table.end(), end.begin(), end.end());
    hwtest::FakeMachine& fake = use_fake();
    m = &fake;
    // The table goes into memory before InitializeZvxUtilityDLL runs, an order bind_fake would not
    // allow.
    m->put(0xE0000, table.data(), table.size());
    hwtest::put_smbios_entry(*m, 0xF0800, 0x0203, static_cast<uint16_t>(table.size()), 0xE0000, 2);
    m->put(0xFFFD9, "EISA", 4);
    m->ports[0xC82] = 0xBBAA;
    grant_driver();
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    uint16_t id = 0;
    EXPECT_TRUE(Zvx_GetSystemID(&id));
    // The unusable product string does not end the search: the id falls through to the port, where
    // 0xBBAA is swapped to 0xAABB.
    EXPECT_EQ(id, 0xAABB);
}

TEST_F(IdentityTest, TheUuidNeedsASystemStructureOf0x19Bytes) {
    if (!bind("reference")) return;
    uint8_t uuid[ZVX_UUID_SIZE] = {};
    // This call answers 0 for success and 1 for failure, the reverse of the entries that return a
    // truth value.
    EXPECT_EQ(Zvx_GetUuid(uuid), 0);
    const uint8_t expected[ZVX_UUID_SIZE] = {0x4C, 0x4C, 0x45, 0x44, 0x00, 0x42, 0x10, 0x80,
                                             0x80, 0x4A, 0xC0, 0x4F, 0x30, 0x30, 0x34, 0x32};
    // The sixteen bytes are compared in the order the structure stores them; no field of the UUID
    // is byte-swapped.
    EXPECT_EQ(std::memcmp(uuid, expected, sizeof uuid), 0);
    EXPECT_EQ(Zvx_GetUuid(nullptr), 1);
}

TEST_F(IdentityTest, AShortOrMissingSystemStructureGivesNoUuid) {
    hwtest::FakeMachine& m = use_fake();
    // The helper adds the four header bytes, so the structure is 0x18 long, one short of the
    // limit. The UUID itself, at 0x08 to 0x17, would fit, but the rule asks for the byte after it
    // as well.
    auto table = hwtest::smbios_structure(1, std::vector<uint8_t>(0x18 - 4, 0x11));
    m.put(0xE0000, table.data(), table.size());
    hwtest::put_smbios_entry(m, 0xF0800, 0x0203, static_cast<uint16_t>(table.size()), 0xE0000, 1);
    grant_driver();
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    uint8_t uuid[ZVX_UUID_SIZE] = {};
    EXPECT_EQ(Zvx_GetUuid(uuid), 1);
    // Both failures return 1, so the debug text is what tells a short record from a missing one.
    EXPECT_TRUE(debug_has("Zvx_GetUuid sbios type 1 record is < 0x19 in length (no uuid in record)"));
    // Without this, the InitializeZvxUtilityDLL call inside bind would return at once and keep the
    // binding to the first machine.
    UninitializeZvxUtilityDLL();

    if (!bind("no-smbios")) return;
    EXPECT_EQ(Zvx_GetUuid(uuid), 1);
    EXPECT_TRUE(debug_has("Zvx_GetUuid couldn't find sbios type 1 record"));
}

TEST_F(IdentityTest, SerialNumberAndAssetTagFromSmbios) {
    if (!bind("reference")) return;
    char text[ZVX_SERIAL_NUMBER_SIZE] = "stale";
    EXPECT_TRUE(Zvx_GetChassisSerialNumber(text, sizeof text));
    EXPECT_STREQ(text, "VSL0042");
    // The same serial number is served by two entries with opposite conventions: true above, 0
    // here. The asset tag pair below works alike.
    EXPECT_EQ(Zvx_GetSerialNumber(text), 0);
    char tag[ZVX_ASSET_TAG_SIZE] = "stale";
    EXPECT_TRUE(Zvx_GetSystemIdNumber(tag));
    EXPECT_STREQ(tag, "ASSET-0042");
    EXPECT_EQ(Zvx_GetAssetTag(tag), 0);
    // NT keeps no serial number in CMOS.
    EXPECT_TRUE(Zvx_ReadSerialNumberFromCMOS(text));
    EXPECT_STREQ(text, "");
    // Null is refused by each entry in its own terms: false here, 1 on the next line.
    EXPECT_FALSE(Zvx_GetChassisSerialNumber(nullptr, 0));
    EXPECT_EQ(Zvx_GetSerialNumber(nullptr), 1);
}

TEST_F(IdentityTest, AnOverLongSmbiosStringIsCutToTheBuffer) {
    const std::string serial(300, 'S');
    // The added lines drop the reference tables and leave one type 1 structure. SMBIOS keeps the
    // reference to the serial number at offset 7 of that type.
    if (!bind_variant("reference", "smbios-clear\nstructure 1\n  string 7 \"" + serial + "\"\nend\n")) return;
    char text[ZVX_SERIAL_NUMBER_SIZE + 8];
    // The array is eight bytes longer than the size passed in, and the filler marks them. A cut
    // text has SIZE-1 characters and its terminator, so the byte at index SIZE must still be 0x7E.
    std::memset(text, 0x7E, sizeof text);
    EXPECT_TRUE(Zvx_GetChassisSerialNumber(text, ZVX_SERIAL_NUMBER_SIZE));
    EXPECT_EQ(std::strlen(text), size_t(ZVX_SERIAL_NUMBER_SIZE - 1));
    EXPECT_EQ(text[ZVX_SERIAL_NUMBER_SIZE], 0x7E);
}

TEST_F(IdentityTest, WithoutSmbiosTheRomHoldsTheSerialNumber) {
    if (!bind("no-smbios")) return;
    char text[ZVX_SERIAL_NUMBER_SIZE] = "stale";
    EXPECT_TRUE(Zvx_GetChassisSerialNumber(text, sizeof text));
    // The ROM's number has a C that the SMBIOS one, VSL0042, lacks, so the text also proves which
    // source answered.
    EXPECT_STREQ(text, "VSLC0042");
    // No asset-tag source on NT without SMBIOS: true, empty.
    char tag[ZVX_ASSET_TAG_SIZE] = "stale";
    EXPECT_TRUE(Zvx_GetSystemIdNumber(tag));
    EXPECT_STREQ(tag, "");
}

TEST_F(IdentityTest, ARomSerialOfNoOrTooManyCharactersIsNone) {
    // A ROM whose serial-number record claims the length the test sets.
    hwtest::FakeMachine& m = use_fake();
    m.add_pnp_header(0x2000);
    constexpr uint32_t kDirectory = 0xF8000, kClm = 0xE5000;
    // The BIOS32 directory maps the $CLM service to kClm, and the handler set below answers calls
    // to that address.
    m.add_bios32(0x7F00, kDirectory, {{"$CLM", kClm}});
    int8_t length = 0;
    // The length is captured by reference, so each case changes what the ROM claims without
    // binding again; the variable must outlive the calls.
    m.calls32[kClm] = [&length](plat::BiosRegs& r) {
        uint8_t* data = plat::from_low_addr<uint8_t>(r.edi);
        data[0] = static_cast<uint8_t>(length);
        // Eighteen digits are written whatever the length says, so a refused case is refused for
        // its length byte and not for lack of data.
        std::memcpy(data + 1, "123456789012345678", 18);
        // Zeroing AH and clearing the carry flag, bit 0 of eflags, reports success to the caller.
        r.eax &= 0xFFFF00FFu;
        r.eflags &= ~1u;
    };
    grant_driver();
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    const struct {
        int8_t length;
        const char* serial;
    } cases[] = {{0, nullptr}, {17, nullptr}, {-1, nullptr}, {1, "1"}, {16, "1234567890123456"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.length));
        length = c.length;
        char text[ZVX_SERIAL_NUMBER_SIZE] = "stale";
        EXPECT_EQ(Zvx_GetChassisSerialNumber(text, sizeof text), c.serial != nullptr);
        // A refused record also empties the buffer, so the old "stale" text is not mistaken for a
        // serial number.
        EXPECT_STREQ(text, c.serial ? c.serial : "");
        EXPECT_EQ(Zvx_GetSerialNumber(text), c.serial ? 0 : 1);
    }
}

TEST_F(IdentityTest, SerialNumberAndAssetTagWritesReachTheRom) {
    // The machine pointer is kept so that the test can look at what the ROM itself holds,
    // independently of the library's read path.
    sim::SimMachine* m = bind("no-smbios");
    if (!m) return;
    // The ROM checks the record's sum: AB is 2, 41h, 42h and sum 85h.
    EXPECT_EQ(Zvx_WriteSerialNumber("AB", 0), 0);
    EXPECT_EQ(m->rom().chassis_serial(), "AB");
    EXPECT_TRUE(Zvx_WriteChassisSerialNumber("VSLC9999"));
    char text[ZVX_SERIAL_NUMBER_SIZE] = "";
    EXPECT_TRUE(Zvx_GetChassisSerialNumber(text, sizeof text));
    EXPECT_STREQ(text, "VSLC9999");
    // Seventeen characters is one more than the ROM record takes. The check after the null case
    // shows that neither refusal disturbed the number stored before.
    EXPECT_NE(Zvx_WriteSerialNumber("12345678901234567", 0), 0);
    EXPECT_FALSE(Zvx_WriteChassisSerialNumber(nullptr));
    EXPECT_EQ(m->rom().chassis_serial(), "VSLC9999");

    EXPECT_EQ(Zvx_WriteAssetTag("TAG-7", 0), 0);
    EXPECT_EQ(m->rom().asset_tag(), "TAG-7");
    // The limit for a tag is 78 characters: 79 gives 1, and 78 is stored whole.
    EXPECT_EQ(Zvx_WriteAssetTag(std::string(79, 'T').c_str(), 0), 1);
    EXPECT_EQ(Zvx_WriteAssetTag(std::string(78, 'T').c_str(), 0), 0);
    EXPECT_EQ(m->rom().asset_tag(), std::string(78, 'T'));
    EXPECT_TRUE(Zvx_WriteSerialNumberToCMOS(5));
    EXPECT_FALSE(Zvx_WriteSerialNumberToCMOS(0));
}

TEST_F(IdentityTest, TemperatureFromTheRomAndNoNtSourceForBoardOrStatus) {
    if (!bind("reference")) return;
    int16_t value = 0, second = 0;
    // 1 means that the sensor was read. The unknown pair 9, 9 below gives 0.
    EXPECT_EQ(Zvx_GetTemperature(1, 1, &value, &second), 1);
    EXPECT_EQ(value, 41);
    EXPECT_EQ(second, 5);
    EXPECT_EQ(Zvx_GetTemperature(9, 9, &value, &second), 0);

    // The preset 7 shows that a failing call clears its outputs instead of leaving them alone.
    uint8_t revision = 7, variant = 7;
    EXPECT_FALSE(Zvx_GetSystemBoardRevision(&revision, &variant));
    EXPECT_EQ(revision, 0);
    EXPECT_EQ(variant, 0);
    int16_t status = 7;
    EXPECT_FALSE(Zvx_GetTemperatureStatus(&status));
    EXPECT_EQ(status, 0);
    uint32_t linear = 0;
    EXPECT_TRUE(Zvx_MapPhysicalAddress(0xF0000, 16, &linear));
    EXPECT_TRUE(Zvx_UnMapPhysicalAddress(linear));
    // On the NT route this lookup answers 0, while on the 9x family it gives back the physical
    // address.
    EXPECT_EQ(Zvx_GetPhysicalAddrFromLinear(0x1000), 0u);
}

// A 9x device whose identity answers the test sets.
class Fake9xDevice : public plat::DeviceDriver {
public:
    // These defaults stand for a device with nothing to tell: all bits set for revision and
    // status, zero for id and step. A test changes just the field it is about.
    uint8_t revision = 0xFF;
    uint16_t status = 0xFFFF, id = 0, step = 0;
    uint32_t device_control(plat::IoControl& io) override {
        switch (io.code) {
        case 0x220088: return answer(io, &revision, 1);
        case 0x220084: return answer(io, &status, 2);
        case 0x22005C: return answer(io, &id, 2);
        case 0x220080: return answer(io, &step, 2);
        default: return plat::kNtInvalidDeviceRequest;
        }
    }

private:
    static uint32_t answer(plat::IoControl& io, const void* v, uint32_t n) {
        // The size is checked before the copy, so a short buffer is refused untouched. On success,
        // information carries the byte count, as NT drivers report it.
        if (io.out_length < n) return plat::kNtInvalidParameter;
        std::memcpy(io.buffer, v, n);
        io.information = n;
        return plat::kNtSuccess;
    }
};

class Identity9xTest : public IdentityTest {
protected:
    // The registered device and this pointer share one object, so a test can change an answer
    // after start and the next call sees it.
    std::shared_ptr<Fake9xDevice> device_ = std::make_shared<Fake9xDevice>();
    // The reference machine behind the 9x device stand-in, or a bare
    // machine behind the test's own device.
    void start(bool reference) {
        if (reference) {
            use_reference();
        } else {
            use_fake();
            plat::device_register_standin("u2ident.vxd", device_);
            // The null second argument keeps the default helper library, so just the device is
            // replaced.
            zvx::hw::set_9x_components_for_test("\\\\.\\u2ident.vxd", nullptr);
        }
        // The profile must be set before initialisation, which picks the driver family and keeps
        // it until the library is uninitialised.
        plat::set_os_profile(plat::OsProfile::Win98);
        ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    }
};

TEST_F(Identity9xTest, BoardRevisionAndTemperatureStatusFromThe9xDevice) {
    start(false);
    const struct {
        uint8_t byte;
        bool known;
        uint8_t revision, variant;
    } cases[] = {{0xE5, true, 5, 8}, {0x05, true, 5, 1}, {0x65, true, 5, 6}, {0xFF, false, 0, 0}};
    // The known bytes all end in 5 and give revision 5. The top digits E, 0 and 6 give variants 8,
    // 1 and 6, so the variant is not simply the top digit. 0xFF means no answer: false, with both
    // outputs cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        device_->revision = c.byte;
        uint8_t revision = 9, variant = 9;
        EXPECT_EQ(Zvx_GetSystemBoardRevision(&revision, &variant), c.known);
        EXPECT_EQ(revision, c.revision);
        EXPECT_EQ(variant, c.variant);
    }
    EXPECT_FALSE(Zvx_GetSystemBoardRevision(nullptr, nullptr));

    int16_t status = 9;
    // The device still holds 0xFFFF, which counts as no status; 2 is then passed on as it is.
    EXPECT_FALSE(Zvx_GetTemperatureStatus(&status));
    device_->status = 2;
    EXPECT_TRUE(Zvx_GetTemperatureStatus(&status));
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(Zvx_GetTemperatureStatus(nullptr));
    int16_t value = 3, second = 3;
    EXPECT_EQ(Zvx_GetTemperature(1, 0, &value, &second), 1);
    // On this bare machine the call answers 1 but leaves value at its preset 3.
    EXPECT_EQ(value, 3);
}

TEST_F(Identity9xTest, IdAndStepFromThe9xDeviceCountOnlyWhenNotZero) {
    start(false);
    uint16_t id = 9, step = 9;
    // The device does answer here, with zeros, and a zero counts as no id and no step.
    EXPECT_FALSE(Zvx_GetSystemID(&id));
    EXPECT_FALSE(Zvx_GetCPUStep(&step));
    device_->id = 0x0A04;
    device_->step = 0x0633;
    EXPECT_TRUE(Zvx_GetSystemID(&id));
    EXPECT_EQ(id, 0x0A04);
    EXPECT_TRUE(Zvx_GetCPUStep(&step));
    EXPECT_EQ(step, 0x0633);
}

TEST_F(Identity9xTest, SmbiosServesThe9xFamilyToo) {
    start(true);
    char text[ZVX_SERIAL_NUMBER_SIZE] = "";
    EXPECT_TRUE(Zvx_GetChassisSerialNumber(text, sizeof text));
    EXPECT_STREQ(text, "VSL0042");
    // On this route the CMOS entry gives the SMBIOS serial number; on NT it gives an empty text.
    EXPECT_TRUE(Zvx_ReadSerialNumberFromCMOS(text));
    EXPECT_STREQ(text, "VSL0042");
    EXPECT_EQ(Zvx_WriteAssetTag("TAG", 0), 0);
}

TEST_F(Identity9xTest, WithoutSmbiosTheHelperLibraryAnswers) {
    start(false);
    // The stand-in helper has no source for serial numbers or ids: false,
    // and the texts stay empty.
    char text[ZVX_SERIAL_NUMBER_SIZE] = "stale";
    EXPECT_FALSE(Zvx_GetChassisSerialNumber(text, sizeof text));
    EXPECT_STREQ(text, "");
    char tag[ZVX_ASSET_TAG_SIZE] = "stale";
    EXPECT_FALSE(Zvx_GetSystemIdNumber(tag));
    EXPECT_STREQ(tag, "");
    EXPECT_FALSE(Zvx_ReadSerialNumberFromCMOS(text));
    EXPECT_EQ(Zvx_WriteSerialNumber("AB", 0), 1);
    EXPECT_FALSE(Zvx_WriteChassisSerialNumber("AB"));
    EXPECT_FALSE(Zvx_WriteSerialNumberToCMOS(5));

    // Physical addressing goes through the helper.
    uint32_t linear = 0;
    ASSERT_TRUE(Zvx_MapPhysicalAddress(0xF0000, 16, &linear));
    EXPECT_NE(linear, 0u);
    // The linear address leads back to the physical one it was mapped from. The first unmap ends
    // the mapping, so the second finds nothing and fails.
    EXPECT_EQ(Zvx_GetPhysicalAddrFromLinear(linear), 0xF0000u);
    EXPECT_TRUE(Zvx_UnMapPhysicalAddress(linear));
    EXPECT_FALSE(Zvx_UnMapPhysicalAddress(linear));
}

TEST_F(Identity9xTest, WithoutTheHelperLibraryEveryEntryFails) {
    use_fake();
    plat::device_register_standin("u2ident.vxd", device_);
    zvx::hw::set_9x_components_for_test("\\\\.\\u2ident.vxd", "NO_SUCH_TH32.DLL");
    plat::set_os_profile(plat::OsProfile::Win98);
    // The setup is spelled out because start insists on a result of 0, and a missing helper
    // library gives 6. The entries below must then fail without it.
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 6);
    char text[ZVX_SERIAL_NUMBER_SIZE] = "stale";
    EXPECT_FALSE(Zvx_GetChassisSerialNumber(text, sizeof text));
    EXPECT_FALSE(Zvx_GetSystemIdNumber(text));
    uint32_t linear = 0;
    EXPECT_FALSE(Zvx_MapPhysicalAddress(0xF0000, 16, &linear));
    EXPECT_FALSE(Zvx_UnMapPhysicalAddress(1));
    EXPECT_EQ(Zvx_GetPhysicalAddrFromLinear(1), 0u);
}

}  // namespace

namespace {

// Without SMBIOS the 9x family asks the helper, which reads the ROM's
// records on the machine.
TEST_F(Identity9xTest, TheHelperReadsAndWritesTheRomsRecords) {
    std::string error;
    auto m = plat::make_machine("sim:no-smbios", &error);
    ASSERT_TRUE(m) << error;
    // Taken before the move, as in bind. No driver is granted, since the 9x family does not use
    // the NT one.
    auto* machine = dynamic_cast<sim::SimMachine*>(m.get());
    plat::install_machine(std::move(m));
    plat::set_os_profile(plat::OsProfile::Win98);
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);

    char text[ZVX_SERIAL_NUMBER_SIZE] = "";
    EXPECT_TRUE(Zvx_GetChassisSerialNumber(text, sizeof text));
    EXPECT_STREQ(text, "VSLC0042");
    // The helper's argument is its buffer size: a smaller one cuts the text.
    EXPECT_TRUE(Zvx_GetChassisSerialNumber(text, 5));
    EXPECT_STREQ(text, "VSLC");
    char tag[ZVX_ASSET_TAG_SIZE] = "";
    EXPECT_TRUE(Zvx_GetSystemIdNumber(tag));
    EXPECT_STREQ(tag, "ASSET-0042");
    EXPECT_EQ(Zvx_GetAssetTag(tag), 0);
    EXPECT_TRUE(Zvx_ReadSerialNumberFromCMOS(text));
    // Here the CMOS entry gives the asset tag's text and not the serial number.
    EXPECT_STREQ(text, "ASSET-0042");

    EXPECT_EQ(Zvx_WriteSerialNumber("AB", 0), 0);
    EXPECT_EQ(machine->rom().chassis_serial(), "AB");
    EXPECT_TRUE(Zvx_WriteChassisSerialNumber("VSLC7"));
    EXPECT_EQ(machine->rom().chassis_serial(), "VSLC7");
    // The limit of 16 characters holds on this route too, and an empty serial number is refused
    // with 1.
    EXPECT_FALSE(Zvx_WriteChassisSerialNumber("12345678901234567"));
    EXPECT_EQ(Zvx_WriteSerialNumber("", 0), 1);
    EXPECT_FALSE(Zvx_WriteSerialNumberToCMOS(5));  // no CMOS serial on this helper
}

}  // namespace
