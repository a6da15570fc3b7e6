// The optical reader devices on simulated machines: discovery into CD-ROM
// and DVD-ROM devices with their inventory and configuration items, the
// read rule with its accepted sense codes and retries, the wait loop, and
// the core read tests on good and bad discs.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "optical_device.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "scsi_library.h"
#include "dl_param_area.h"
#include "sim/scsi_cdrom.h"
#include "sim/sim_machine.h"
#include "storage_test.h"
#include "zvx_util.h"

namespace {

const char kMachine[] = R"(name test
memory 2M
scsi-adapter 0
scsi-unit 0:0:4:0 cdrom "VASTEL" "VS-CD48" "1.10" "CD48000004" disc=mixed blocks=6000
scsi-unit 0:0:6:0 cdrom "VASTEL" "VS-DVD16" "2.00" "DV16000006" disc=dvd blocks=9000
)";

class OpticalDevices : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
        OpticalDevice::SetMixerCheck([] { return false; });
    }
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
        }
        errors_.DestroyRecords();
        OpticalDevice::SetMixerCheck(nullptr);
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
    }
    // The machine of the file, identified; "DVD" in the DVD ROM list.
    void Identify(const std::string& extra = "", const std::string& setting = "") {
        std::ofstream(file("drive.ini")) << "[DVD ROM]\nEntry1=VS-DVD\n";
        std::ofstream(file("machine")) << kMachine << extra;
        std::string error;
        auto machine = plat::make_machine(setting.empty() ? "sim:" + file("machine") : setting, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
        library_ = new SCSIDiagnosticLibrary(kScsiModuleName, 1, plat::module_find(kScsiModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
    template <class T>
    std::vector<T*> Devices() {
        std::vector<T*> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<T*>(library_->GetDevice(id))) out.push_back(d);
        return out;
    }
    template <class T>
    T* Test(DiagnosticDevice* device) {
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(device->GetTest(id))) return t;
        ADD_FAILURE() << "no such test";
        return nullptr;
    }
    bool Launch(DiagnosticTest& test) {
        fwtest::FrontEndDouble front;
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, test.GetDevice()->GetDeviceId(), test.GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testMode = kDLModeUnattended;
        request.errorList = errors_.RequestHandle();
        DLReply reply = fwtest::make_reply();
        if (!test.Launch(&request, &reply)) {
            ADD_FAILURE() << "not launched";
            return false;
        }
        if (operator_) front.operate(WM_DL_PROMPT_OK, operator_);
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        plat::pump_messages();
        ok_prompts_ = front.of(WM_DL_PROMPT_OK).size();
        return !front.of(WM_DL_TEST_PASSED).empty();
    }
    // The choice of a check box or a list item, or a spin button's value.
    template <class Record, class Control>
    void Set(const Control* control, int32_t value) {
        ASSERT_NE(control, nullptr);
        library_->LockTestParameterArea();
        auto* r = reinterpret_cast<Record*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(r, nullptr);
        r->current = static_cast<decltype(r->current)>(value);
        library_->UnlockTestParameterArea();
    }
    static std::vector<std::string> Texts(VErrorClass* e) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < e->GetItemCount(); ++i)
            if (const Typeless* t = e->GetItem(i); t && t->kind == kTypelessText) out.push_back(t->text);
        return out;
    }
    sim::CdRomTarget& Drive(uint8_t target) {
        return *dynamic_cast<sim::CdRomTarget*>(sim_->scsi().unit({0, 0, target, 0}));
    }
    int Ejects() {
        int n = 0;
        for (const auto& s : sim_->scsi().sent()) n += s.cdb[0] == 0x1B && (s.cdb[4] & 0x03) == 0x02;
        return n;
    }
    fwtest::FrontEndDouble::Operator operator_;
    size_t ok_prompts_ = 0;
    std::vector<VErrorClass*> Errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    static uint32_t Item(VErrorClass* e, const char* name) {
        const Typeless* t = e->FindItem(name);
        return t ? t->GetUnsigned() : 0xDEADBEEF;
    }
    static std::string cfg(const char* section, const char* key) {
        char text[200] = {};
        GetSavedCfgVerificationItemEx(section, key, text, sizeof text);
        return text;
    }
    static std::string inventory() {
        BuildBuffersEx();
        const char* text = GetDataBufferEx(4, 0);
        return text ? text : "";
    }
    int TestUnitReadyCount() {
        int n = 0;
        for (const auto& s : sim_->scsi().sent()) n += s.cdb[0] == 0x00;
        return n;
    }

    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    SCSIDiagnosticLibrary* library_ = nullptr;
};

TEST_F(OpticalDevices, DiscoveryMakesACdRomAndADvdDrive) {
    Identify();
    const auto cds = Devices<CDROMDevice>();
    const auto dvds = Devices<DVDDevice>();
    ASSERT_EQ(cds.size(), 1u);
    ASSERT_EQ(dvds.size(), 1u);
    EXPECT_STREQ(GetMsgEx(cds[0]->GetTitleHandle()), "CDROM 1");
    EXPECT_STREQ(cds[0]->GetKeyword(), "CDROM1");
    EXPECT_STREQ(GetMsgEx(cds[0]->GetDescriptionHandle()), "VASTEL VS-CD48");
    EXPECT_STREQ(GetMsgEx(dvds[0]->GetTitleHandle()), "DVDROM 1");
    EXPECT_STREQ(dvds[0]->GetKeyword(), "DVD1");
    for (OpticalDevice* d : {static_cast<OpticalDevice*>(cds[0]), static_cast<OpticalDevice*>(dvds[0])}) {
        EXPECT_TRUE(d->IsBound());
        EXPECT_EQ(d->GetErrorFamily(), 66);
        EXPECT_EQ(d->GetDeviceTypeCode(), 5);
        EXPECT_EQ(d->GetMediaBlockSize(), 2048u);
        EXPECT_NE(Test<TestUnitRdy>(d), nullptr);
        EXPECT_NE(Test<SeqReadTest>(d), nullptr);
    }
    EXPECT_EQ(cds[0]->GetTotalBlocks(), 5999u);
    EXPECT_TRUE(dvds[0]->IsDVDMediaPresent());

    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Model"), "VS-CD48");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Firmware"), "1.10");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "ModelFirmware"), "VS-CD48/1.10");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Type"), "CDROM");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Controller"), "Primary");
    EXPECT_EQ(cfg("CD-ROM / Power Drive 1", "Position"), "Master");
    EXPECT_EQ(cfg("DVD ROM 1", "Type"), "DVDROM");
    char led[32] = {};
    GetSavedZVXItemEx("Super LED Test", "DVDROM", led, sizeof led);
    EXPECT_STREQ(led, "0,6,0");

    const std::string inv = inventory();
    for (const char* line : {"VASTEL VS-CD48 CDROM", "VASTEL VS-DVD16 DVDROM", "Bytes/Block", "2048",
                             "Mode 2 Form 1 Format", "Multi-Session Format", "Independent Channel Mute", "Unlocked",
                             "Medium Removable"})
        EXPECT_NE(inv.find(line), std::string::npos) << line << " in\n" << inv;
}

TEST_F(OpticalDevices, AnEmptyTrayGivesNoGeometryAndTheTestsReportNoMedium) {
    Identify("scsi-unit 0:0:5:0 cdrom \"VASTEL\" \"VS-CD52\" \"1.00\" medium=no\n");
    const auto cds = Devices<CDROMDevice>();
    ASSERT_EQ(cds.size(), 2u);
    CDROMDevice* empty = cds[1];
    EXPECT_EQ(empty->GetMediaBlockSize(), 0u);
    EXPECT_FALSE(Launch(*Test<TestUnitRdy>(empty)));
    EXPECT_FALSE(Launch(*Test<SeqReadTest>(empty)));
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 662757);
    EXPECT_STREQ(Errors()[0]->GetDescription(), "No Media Is Present");
    EXPECT_EQ(Errors()[1]->GetErrorNumber(), 660357);
}

TEST_F(OpticalDevices, ReadTestsPassOnAGoodDiscAndNameTheBadSector) {
    Identify("scsi-fault 0:0:6:0 bad-block=3000\n");
    CDROMDevice* cd = Devices<CDROMDevice>()[0];
    DVDDevice* dvd = Devices<DVDDevice>()[0];
    EXPECT_TRUE(Launch(*Test<TestUnitRdy>(cd)));
    EXPECT_TRUE(Launch(*Test<SeqReadTest>(cd))) << "audio blocks of the mixed disc pass outside the factory line";
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(Launch(*Test<SeqReadTest>(dvd)));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 660303);
    EXPECT_STREQ(Errors()[0]->GetDescription(), "Read Error (Retries Failed)");
    EXPECT_EQ(Item(Errors()[0], "Block"), 3000u);
    EXPECT_EQ(Item(Errors()[0], "Sense Key"), 3u);
    EXPECT_EQ(Item(Errors()[0], "Sense Code"), 0x11u);
}

TEST_F(OpticalDevices, TheReadRuleAcceptsWrongModeAndCopyProtectionOutsideTheFactoryLine) {
    // Block 3500 of the CD is audio; block 70 of the DVD is protected.
    const std::string faults = "scsi-fault 0:0:6:0 protected-block=70\nscsi-fault 0:0:4:0 protected-block=70\n";
    for (const bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "factory prompts" : "outside the factory line");
        if (factory) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
            SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
        }
        Identify(faults);
        CDROMDevice* cd = Devices<CDROMDevice>()[0];
        DVDDevice* dvd = Devices<DVDDevice>()[0];
        EXPECT_EQ(cd->IsPromptingAllowed(), !factory);
        unsigned char b[2048];
        SENSE_AREA s{};
        scsimod::RetryRecord r{};
        const int pass = factory ? ZVX_SCSI_ERROR : ZVX_SCSI_DONE;
        EXPECT_EQ(cd->ReadBlocksRetry(b, 3500, 1, 0, &s, &r), pass) << "wrong mode for the track";
        EXPECT_EQ(s.asc, 0x64);
        EXPECT_EQ(cd->ReadBlocksRetry(b, 3500, 1, 0, nullptr, &r), pass) << "also without a sense area";
        EXPECT_EQ(dvd->ReadBlocksRetry(b, 70, 1, 0, &s, &r), pass) << "copy protection on a DVD";
        EXPECT_EQ(s.asc, 0x6F);
        EXPECT_EQ(cd->ReadBlocksRetry(b, 70, 1, 0, &s, &r), ZVX_SCSI_ERROR) << "a CD-ROM does not accept it";
        EXPECT_EQ(dvd->ReadBlocksRetry(b, 71, 1, 0, &s, &r), ZVX_SCSI_DONE);
    }
}

// A drive whose first reads fail with a medium error; it keeps the blocks asked.
class FlakyDrive : public VslCDROM {
public:
    FlakyDrive(int failures) : VslCDROM(0, 4, 0, 5), failures_(failures) {}
    int ReadBlocks(unsigned char*, int length, uint32_t lba, unsigned short, SENSE_AREA* sense) override {
        lengths.push_back(length);
        blocks.push_back(lba);
        if (failures_-- > 0) {
            if (sense) *sense = SENSE_AREA{3, 0x11, 0, {0, 0, 0}, 0};
            return ZVX_SCSI_ERROR;
        }
        return ZVX_SCSI_DONE;
    }
    std::vector<int> lengths;
    std::vector<uint32_t> blocks;

private:
    int failures_;
};

TEST_F(OpticalDevices, RetriesCountAndTheVerdictFollowsThePassOnRetrySetting) {
    const struct {
        bool factory;
        uint8_t pass_on_retry;
        int expected;
    } cases[] = {{false, 0, ZVX_SCSI_DONE}, {false, 1, ZVX_SCSI_DONE}, {true, 0, ZVX_SCSI_ERROR}, {true, 1, ZVX_SCSI_DONE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "factory " << c.factory << ", pass on retry " << int(c.pass_on_retry));
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        SaveZVXItemEx("Diagnostics", "FactoryPrompts", c.factory ? "Yes" : "No");
        Identify();
        CDROMDevice* cd = Devices<CDROMDevice>()[0];
        auto flaky = std::make_unique<FlakyDrive>(2);
        FlakyDrive* drive = flaky.get();
        cd->AdoptDrive(std::move(flaky));
        unsigned char b[2048];
        SENSE_AREA s{};
        // Three retries allowed; the second retry succeeds.
        scsimod::RetryRecord r{3, 9, 9, c.pass_on_retry, 1};
        EXPECT_EQ(cd->ReadBlocksRetry(b, 100, 1, 30, &s, &r), c.expected);
        EXPECT_EQ(r.made, 2);
        EXPECT_EQ(r.passed, 1);
        EXPECT_EQ(s.asc, 0x11) << "the first attempt's sense";
        EXPECT_EQ(drive->lengths, (std::vector<int>{2048, 2048, 2048}));
        // With advance and pass-on-retry, a failed retry moves on by span / allowed * made.
        const std::vector<uint32_t> moved = c.pass_on_retry ? std::vector<uint32_t>{100, 100, 110}
                                                            : std::vector<uint32_t>{100, 100, 100};
        EXPECT_EQ(drive->blocks, moved);
    }
}

TEST_F(OpticalDevices, WaitUntilReadyPollsUntilItsTimeOut) {
    Identify("scsi-fault 0:0:4:0 sense=00:2/04/01\n");
    CDROMDevice* cd = Devices<CDROMDevice>()[0];
    SENSE_AREA s{};
    sim_->scsi().clear_sent();
    EXPECT_EQ(cd->WaitUntilReady(0, 0, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(TestUnitReadyCount(), 1) << "time-out 0: exactly one";
    sim_->scsi().clear_sent();
    EXPECT_EQ(cd->WaitUntilReady(3000, 1000, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(TestUnitReadyCount(), 3);
    EXPECT_EQ(s.sense_key, 2);
    DVDDevice* dvd = Devices<DVDDevice>()[0];
    sim_->scsi().clear_sent();
    EXPECT_EQ(dvd->WaitUntilReady(3000, 1000, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(TestUnitReadyCount(), 1);
}

TEST_F(OpticalDevices, SlotsTheClassDoesNotFillAreNotSupported) {
    Identify();
    DVDDevice* dvd = Devices<DVDDevice>()[0];
    CDROMDevice* cd = Devices<CDROMDevice>()[0];
    unsigned char b[255];
    SENSE_AREA s{};
    EXPECT_EQ(dvd->ModeSense(b, sizeof b, 0x2A, false, 0, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(s.asc, 0x22);
    EXPECT_EQ(dvd->ReadDiscInformation(b, 34, &s), ZVX_SCSI_ERROR);
    EXPECT_EQ(cd->ModeSense(b, sizeof b, 0x2A, false, 0, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd->ReadDiscInformation(b, 34, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(b[2], 0x0E);
    EXPECT_FALSE(cd->IsDVDMediaPresent());
    uint32_t lba = 0;
    EXPECT_EQ(cd->GetAudioTrackLBA(2, &lba, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(lba, 3000u);
    EXPECT_EQ(cd->PlayAudio(lba, 75, &s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd->PausePlay(&s), ZVX_SCSI_DONE);
    EXPECT_EQ(cd->StopPlay(&s), ZVX_SCSI_DONE);
}

TEST_F(OpticalDevices, AWrongMediumFailsWithTheMediaExpectedAndFound) {
    Identify();
    DVDDevice* dvd = Devices<DVDDevice>()[0];
    SeqReadTest* read = Test<SeqReadTest>(dvd);
    Set<SelectionParameterRecord>(read->VerifyMediaControl(), 1);
    // CD media is the default choice; the tray holds a DVD. Three checks,
    // an insert prompt between two of them.
    EXPECT_FALSE(Launch(*read));
    EXPECT_EQ(ok_prompts_, 2u);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 660332);
    EXPECT_STREQ(Errors()[0]->GetDescription(), "Incorrect Media Present");
    EXPECT_EQ(Texts(Errors()[0]), (std::vector<std::string>{"Expected: CD Media", "Found: DVD Media"}));
    EXPECT_EQ(read->GetExpectedMedia(), 2214u);
    EXPECT_EQ(read->GetFoundMedia(), 2230u);

    Set<SelectionParameterRecord>(read->MediaTypeItem(scsimod::MediaType::kCd), 0);
    Set<SelectionParameterRecord>(read->MediaTypeItem(scsimod::MediaType::kDvd), 1);
    EXPECT_TRUE(Launch(*read));
    EXPECT_EQ(ok_prompts_, 0u);
    // None chosen is optical media, which no pressed disc is.
    Set<SelectionParameterRecord>(read->MediaTypeItem(scsimod::MediaType::kDvd), 0);
    EXPECT_FALSE(Launch(*read));
    EXPECT_EQ(read->GetExpectedMedia(), 2215u);
    EXPECT_EQ(read->GetInsertMediaPromptId(), 2027u);
    // The same check on Test Unit Ready carries its own test number.
    Set<SelectionParameterRecord>(Test<TestUnitRdy>(dvd)->VerifyMediaControl(), 1);
    EXPECT_FALSE(Launch(*Test<TestUnitRdy>(dvd)));
    ASSERT_EQ(Errors().size(), 3u);
    EXPECT_EQ(Errors()[2]->GetErrorNumber(), 662732);
}

TEST_F(OpticalDevices, AutoInsertSeesTheRemovalOnlyWhenTheDiscIsTakenOut) {
    Identify();
    CDROMDevice* cd = Devices<CDROMDevice>()[0];
    AutoInsertTest* insert = Test<AutoInsertTest>(cd);
    ASSERT_NE(insert, nullptr);
    // Nobody takes the disc: the reloaded tray is ready again, every try.
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*insert));
    EXPECT_EQ(Ejects(), 2);  // "Retries" 1: two tries
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0]->GetErrorNumber(), 660910);
    EXPECT_STREQ(Errors()[0]->GetDescription(), "Media Removal Not Detected");
    Set<SpinButtonParameterRecord>(insert->RetriesControl(), 0);
    sim_->scsi().clear_sent();
    EXPECT_FALSE(Launch(*insert));
    EXPECT_EQ(Ejects(), 1);

    // The operator takes the disc out of the open tray before pressing OK.
    operator_ = [this](const fwtest::Received&) -> std::optional<int32_t> {
        std::lock_guard<std::recursive_mutex> hold(sim_->lock());
        Drive(4).take_disc();
        return 1;
    };
    EXPECT_TRUE(Launch(*insert));
    EXPECT_EQ(ok_prompts_, 1u);
    EXPECT_FALSE(Drive(4).has_medium());
}

TEST_F(OpticalDevices, AnUnattendedRemovePromptGivesUpAfterThreeAsks) {
    Identify();
    CDROMDevice* cd = Devices<CDROMDevice>()[0];
    TestUnitRdy* ready = Test<TestUnitRdy>(cd);
    Set<SelectionParameterRecord>(ready->RemoveMediaControl(), 1);
    // Nobody is there to take the disc: the test still ends, and passes.
    EXPECT_TRUE(Launch(*ready));
    EXPECT_EQ(ok_prompts_, 3u);
    // Taken out at the first prompt, it asks once.
    operator_ = [this](const fwtest::Received&) -> std::optional<int32_t> {
        std::lock_guard<std::recursive_mutex> hold(sim_->lock());
        Drive(4).take_disc();
        return 1;
    };
    EXPECT_TRUE(Launch(*ready));
    EXPECT_EQ(ok_prompts_, 1u);
}

}  // namespace
