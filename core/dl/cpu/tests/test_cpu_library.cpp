// The processor module's library: the driver at initialisation, the
// processor inventory, the processor devices with their masks and tests,
// and the other devices.
#include <sstream>

#include "cpu_fixture.h"
#include "platform/profile.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using namespace cputest;

// Gives the tests the module's devices and tests as text. The helpers read library_, so
// identify(), new_library() or devices_from() has to come first.
class CpuLibrary : public CpuFixture {
protected:
    // Goes through the test ids upwards and skips those with no test, so the names come in id
    // order. A processor without a device gives an empty list, because the loop condition checks d
    // first.
    std::vector<std::string> test_names(int processor) {
        std::vector<std::string> out;
        DiagnosticDevice* d = this->processor(processor);
        for (int32_t id = 0; d && id < kDLMaxTests; ++id)
            if (DiagnosticTest* t = d->GetTest(id)) out.push_back(t->GetName());
        return out;
    }
    // The titles come in the order of the device ids, so the comparisons below also fix the order
    // in which the devices are added.
    std::vector<std::string> device_titles() {
        std::vector<std::string> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (DiagnosticDevice* d = library_->GetDevice(id)) out.push_back(GetMsgEx(d->GetTitleHandle()));
        return out;
    }
    // The processor part of the record as Identify leaves it, with the
    // processor devices made again from it.
    void devices_from(const std::function<void(SystemInfoRecord&)>& edit) {
        // The library is initialised but not identified, so the devices come from the edited
        // record and not from the machine. A failed ASSERT leaves this helper alone: the calling
        // test runs on.
        ASSERT_TRUE(new_library()->Initialize());
        SystemInfoRecord& r = library_->State().SystemInfo();
        // Whatever the edit leaves out is 0 or empty. A test that does not set SitType13 therefore
        // runs with it at 0.
        std::memset(&r, 0, sizeof r);
        edit(r);
        // The parameter area is held while the devices are made and is released afterwards.
        ASSERT_TRUE(library_->LockTestParameterArea());
        library_->CreateProcessorDevices();
        library_->UnlockTestParameterArea();
    }
    // The device is used unchecked, so a test has to know that the processor has one before it
    // asks for the description.
    std::string description(int processor) { return GetMsgEx(this->processor(processor)->GetDescriptionHandle()); }
};

TEST_F(CpuLibrary, TheReferenceMachineHasItsProcessorWithEveryTestAndTheOtherDevices) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(device_titles(), (std::vector<std::string>{"Processor 1", "Refresh Timer", "Speaker", "Real Time Clock"}));
    std::vector<std::string> expected = {"Numeric Coprocessor Test", "Processor Speed Test",
                                         "General Purpose Register Test", "MMX Register Test"};
    // The MCA tests are expected just where the state offers them, so the list has four names on
    // one host and six on another, and the comparison holds on both.
    if (processor(1)->State().OffersMcaTests()) {
        expected.push_back("MCA ID Test");
        expected.push_back("MCA Fill Cache Test");
    }
    EXPECT_EQ(test_names(1), expected);
    EXPECT_EQ(cfg("Processor 1", "Processor1Mask"), "1");
    // The node of the processors is the root above the processor device.
    EXPECT_EQ(GetParentForTestEx(0), -1);
    EXPECT_EQ(GetParentForTestEx(1), 0);
}

TEST_F(CpuLibrary, FourProcessorsTakeOneMaskBitEach) {
    use_four_with("");
    ASSERT_TRUE(identify());
    for (int p = 1; p <= 4; ++p) {
        ASSERT_NE(processor(p), nullptr) << p;
        // Processor p takes bit p - 1, saved as decimal text: 1, 2, 4 and 8 for processors 1 to 4.
        EXPECT_EQ(cfg("Processor " + std::to_string(p), "Processor" + std::to_string(p) + "Mask"),
                  std::to_string(1 << (p - 1)));
        // Compared with processor 1 and not with a fixed list, since the MCA tests may or may not
        // be among the names.
        EXPECT_EQ(test_names(p), test_names(1));
    }
    EXPECT_EQ(description(2), "Vastel VX 1000 at 1.000GHz");
}

TEST_F(CpuLibrary, ProcessorsWithoutASpeedGetNoDeviceAndNoMaskBit) {
    use_reference_with("");
    // Three processors are counted, but the middle one has speed 0. It should leave a gap in the
    // titles and none in the masks.
    devices_from([](SystemInfoRecord& r) {
        r.ProcessorCount = 3;
        r.SitType13 = 1;  // the speeds come from the processor records
        std::strcpy(r.Processors[0].Name, "Pentium III(R)");
        r.Processors[0].SpeedMHz = 800;
        r.Processors[1].SpeedMHz = 0;
        std::strcpy(r.Processors[2].Name, "Xeon 700MHz");
        r.Processors[2].SpeedMHz = 700;
    });
    EXPECT_NE(processor(1), nullptr);
    EXPECT_EQ(processor(2), nullptr);
    ASSERT_NE(processor(3), nullptr);
    EXPECT_EQ(description(1), "Pentium III(R) at 800Mhz");
    EXPECT_EQ(description(3), "Xeon 700MHz");  // already carries its frequency
    EXPECT_EQ(cfg("Processor 1", "Processor1Mask"), "1");
    // The device keeps its processor number in the title but takes the next free mask bit.
    // Processor 2 used none, so processor 3 has 2 (bit 1) and not 4 (bit 2).
    EXPECT_EQ(cfg("Processor 3", "Processor3Mask"), "2");
    EXPECT_EQ(cfg("Processor 2", "Processor2Mask"), "");
}

// SitType13 stays 0 here, so the speed comes from SpeedText. The processor record's own SpeedMHz
// is 0 in each case, and devices are made all the same. The speed is added to some names and not
// to others: "Pentium II" with "300" becomes "Pentium II at 300Mhz", while "Cyrix M II" with the
// same speed stays as it is.
TEST_F(CpuLibrary, DisplayTextsByNameAndSpeedText) {
    const struct {
        const char* name;
        const char* speed;
        const char* display;  // null: no device
    } cases[] = {
        {"Cyrix M II", "300", "Cyrix M II"},
        {"Pentium II", "300", "Pentium II at 300Mhz"},
        {"Server", "Alpha", "Server"},  // an Alpha runs at 400
        {"", "", nullptr},               // "Intel Processor", speed 0
        {"Celeron", "0", nullptr},
    };
    use_reference_with("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drop_library();
        devices_from([&c](SystemInfoRecord& r) {
            r.ProcessorCount = 1;
            std::strcpy(r.Processors[0].Name, c.name);
            std::strcpy(r.SpeedText, c.speed);
        });
        // A speed of 0 means no device, so there is no description to read and the case ends here.
        if (!c.display) {
            EXPECT_EQ(processor(1), nullptr);
            continue;
        }
        ASSERT_NE(processor(1), nullptr);
        EXPECT_EQ(description(1), c.display);
    }
}

TEST_F(CpuLibrary, NineXHasOneProcessorDevice) {
    // Set before identify(), because the devices are made there and their number depends on the
    // system. The machine still has four processors.
    plat::set_os_profile(plat::OsProfile::Win98);
    use_four_with("");
    ASSERT_TRUE(identify());
    EXPECT_NE(processor(1), nullptr);
    EXPECT_EQ(processor(2), nullptr);
    EXPECT_EQ(cfg("Processor 1", "Processor1Mask"), "1");
    EXPECT_EQ(cfg("Processor 2", "Processor2Mask"), "");
}

TEST_F(CpuLibrary, FactoryPromptsBringTheCmosAndStorageDevicesWhereNvramDoesNotKeepBytes) {
    // Saved before identify(), which decides on the devices. Compared with the plain reference
    // machine, the list gains "Standard Cmos" and "Non-Volatile Storage", each in its place among
    // the others and not at the end.
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    use_reference_with("");
    ASSERT_TRUE(identify());
    // Flat NVRAM is served on the 9x family only: on NT it keeps nothing.
    EXPECT_EQ(device_titles(), (std::vector<std::string>{"Processor 1", "Refresh Timer", "Standard Cmos", "Speaker",
                                                         "Non-Volatile Storage", "Real Time Clock"}));
}

TEST_F(CpuLibrary, ProcessorConditionsOfTheTests) {
    use_reference_with("");
    // The two conditions are independent. The speed test follows TimeStampCounter: 0x10 offers it
    // and 0 does not. The MMX test follows CpuType: 19, 22 and 26 have it, 20 and 21 do not. Type
    // 19 with a counter of 0 shows MMX without speed, and type 21 shows the reverse.
    const struct {
        uint32_t cpuType;
        uint8_t tsc;
        bool speed, mmx;
    } cases[] = {{22, 0x10, true, true}, {21, 0x10, true, false}, {19, 0, false, true},
                 {26, 0x10, true, true}, {20, 0x10, true, false}};
    // A state on its own is enough, as the conditions read the record and need neither a library
    // nor a machine check.
    CpuState state;
    for (const auto& c : cases) {
        state.SystemInfo().CpuType = c.cpuType;
        state.SystemInfo().Processors[0].TimeStampCounter = c.tsc;
        EXPECT_EQ(state.OffersSpeedTest(), c.speed) << c.cpuType;
        EXPECT_EQ(state.OffersMmxTest(), c.mmx) << c.cpuType;
    }
    state.SystemInfo().CpuType = 20;
    EXPECT_FALSE(state.OffersMcaTests());
}

TEST_F(CpuLibrary, RunsTakeTheirProcessorFromTheCountAndTheDeviceTitle) {
    use_reference_with("");
    // The count is held between 1 and 8: 0 gives 1 and 64 gives 8. 0x105 gives 5 and not 8, so the
    // higher bits are dropped before the upper limit is applied.
    for (auto [raw, count] : std::initializer_list<std::pair<uint32_t, int>>{{0, 1}, {1, 1}, {2, 2}, {64, 8}, {0x105, 5}})
        EXPECT_EQ(RunProcessorCount(raw), count) << raw;
    // The devices below are built by hand, but their constructor takes a library and its state. No
    // identify() is needed for that.
    new_library();
    // The number at the end of the title is held to the same range: 12 becomes 8 and 0 becomes 1.
    // A title without a number counts as processor 1.
    for (auto [title, number] : std::initializer_list<std::pair<const char*, int>>{
             {"Processor 2", 2}, {"Processor 12", 8}, {"Processor 0", 1}, {"Processor", 1}}) {
        // In the low arena, as the texts of its node must be.
        const std::unique_ptr<c_CpuDevice> device(
            new c_CpuDevice(title, "", "CPU", 0, library_, -1, library_->State(), {}));
        EXPECT_EQ(ProcessorNumberOf(*device), number) << title;
    }
    plat::set_os_profile(plat::OsProfile::Win98);
    // On the 9x family the count is 1 whatever the raw value says, which agrees with the single
    // processor device made there.
    EXPECT_EQ(RunProcessorCount(4), 1);
}

TEST_F(CpuLibrary, TheInventoryCountsTheProcessorsAndNamesThem) {
    use_four_with("");
    ASSERT_TRUE(identify());
    // The buffers read below are filled from the identified devices, so this call comes after
    // identify() and before GetDataBufferEx.
    BuildBuffersEx();
    const char* system = GetDataBufferEx(0, 0);
    ASSERT_NE(system, nullptr);
    for (const char* text : {"Number of processors", "Processor 1", "Processor 4", "Vastel VX 1000 at 1.000GHz"})
        EXPECT_NE(std::string(system).find(text), std::string::npos) << text << "\n" << system;
    const char* detail = GetDataBufferEx(0, 1);
    ASSERT_NE(detail, nullptr);
    for (const char* text : {"CPU ID", "0633", "Total number of processors identified by", "Windows"})
        EXPECT_NE(std::string(detail).find(text), std::string::npos) << text << "\n" << detail;
    // One character more than the maximum leaves room for the terminating zero.
    char summary[ZVX_ENG_SUMMARY_MAX + 1] = {};
    // The count and the first processor's name go to the Overview page.
    EXPECT_EQ(BuildSummaryBufferEx(summary, 0x2000000, 80), 2);
    EXPECT_NE(std::string(summary).find("Vastel VX 1000"), std::string::npos) << summary;
}

// The inventory's CPU ID and the configuration file's "CPUStep" are one
// value: the processor's whole signature, as the firmware's processor
// structure holds it beside the board's step word.
TEST_F(CpuLibrary, TheInventoryAndTheConfigurationFileGiveOneCpuId) {
    // The low 32 bits of the processor structure's ID are the signature. 0x178BFBFF00B00F21 gives
    // B00F21, where the step word 0x0F21 alone would lose the B0 in front. Leading zeros are kept
    // up to four digits, so 0x633 is shown as 0633.
    const struct {
        const char* step;
        const char* id;
        const char* shown;
    } cases[] = {
        {"0x0633", "0x0383FBFF00000633", "0633"},
        {"0x0F21", "0x178BFBFF00B00F21", "B00F21"},  // family 1Ah
        {"0x06A5", "0xBFEBFBFF000106A5", "106A5"},   // family 6, model 1Ah
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The machine's own firmware structures are cleared first, so the one processor structure
        // written here is the one the library finds. Its qword at offset 8 holds the ID.
        use_reference_with(std::string("cpu-step ") + c.step +
                           "\nsmbios-clear\nstructure 4\n  string 4 \"CPU 1\"\n  byte 5 0x03\n  byte 6 0x11\n"
                           "  qword 8 " + c.id + "\n  string 0x10 \"Vastel VX 1000\"\n  word 0x16 1000\n"
                           "  byte 0x18 0x41\n  word 0x1A 0xFFFF\n  word 0x1C 0xFFFF\n  word 0x1E 0xFFFF\nend\n");
        ASSERT_TRUE(identify());
        BuildBuffersEx();
        const std::string detail = GetDataBufferEx(0, 1);
        const size_t at = detail.find("CPU ID");
        ASSERT_NE(at, std::string::npos) << detail;
        // Cuts out the rest of the line that starts at "CPU ID"; its last word is the value. If no
        // line end follows, the length comes out too large and substr stops at the end of the
        // text.
        std::istringstream line(detail.substr(at, detail.find('\n', at) - at));
        std::string word, last;
        while (line >> word) last = word;
        EXPECT_EQ(last, c.shown) << detail;
        EXPECT_EQ(cfg("Processor 1", "CPUStep"), c.shown);
        next_case();
    }
}

// A driver that answers another version than 1.0.
class VersionDriver : public plat::DeviceDriver {
public:
    VersionDriver(uint16_t major, uint16_t minor) : major_(major), minor_(minor) {}
    // Answers the version request and refuses other codes, as well as an output buffer under 4
    // bytes. The major number goes into bytes 0 and 1 and the minor into bytes 2 and 3, and
    // information reports the 4 bytes written.
    uint32_t device_control(plat::IoControl& io) override {
        if (io.code != VNCPU_GET_VERSION || io.out_length < 4) return plat::kNtInvalidDeviceRequest;
        std::memcpy(io.buffer, &major_, 2);
        std::memcpy(io.buffer + 2, &minor_, 2);
        io.information = 4;
        return plat::kNtSuccess;
    }

private:
    uint16_t major_, minor_;
};

// Two ways to fail: the driver cannot be loaded, or it is there in another version. Both leave
// Initialize false, and the message box tells them apart.
TEST_F(CpuLibrary, InitialisationNeedsTheDriverInVersionOneZero) {
    // A service whose driver file is not there.
    plat::service_delete(kVnCpuService);
    plat::ServiceConfig cfg;
    cfg.name = kVnCpuService;
    cfg.image_path = "system32\\drivers\\vncpu_gone.sys";
    ASSERT_EQ(plat::service_create(cfg), plat::kErrSuccess);
    EXPECT_FALSE(new_library()->Initialize());
    EXPECT_EQ(boxes_, std::vector<std::string>{"Error: Failed Loading VN_CPU Device Driver"});
    drop_library();

    // 1.1 differs in the minor number alone, and 2.0 in the major. The service still points to the
    // file that is not there, but the device and its link now exist, so the library reaches the
    // version check instead of failing to load.
    for (auto version : {std::pair<uint16_t, uint16_t>{1, 1}, {2, 0}}) {
        boxes_.clear();
        ASSERT_EQ(plat::device_create("\\Device\\vncpuDevice0", std::make_shared<VersionDriver>(version.first,
                                                                                                  version.second)),
                  plat::kNtSuccess);
        ASSERT_EQ(plat::symlink_create("\\DosDevices\\vncpuDevice0", "\\Device\\vncpuDevice0"), plat::kNtSuccess);
        EXPECT_FALSE(new_library()->Initialize());
        const std::string text =
            "Incorrect CPU_MOD's Device Driver Version, Expected  VN_CPU Device Driver Version 1.0";
        // The box has the same words as caption and as text, and the hook joins the two with a
        // colon.
        EXPECT_EQ(boxes_, std::vector<std::string>{text + ": " + text});
        drop_library();
        // The next turn creates a device of the same name and asserts that this succeeds, so this
        // one must be gone by then.
        plat::device_delete("\\Device\\vncpuDevice0");
    }
}

}  // namespace
