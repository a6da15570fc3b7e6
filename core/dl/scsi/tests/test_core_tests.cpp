// The core media tests on a simulated disk, launched on their own threads
// as the front end launches them, with the errors they post.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dl_param_area.h"
#include "front_end_double.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "scsi_fixture.h"
#include "scsi_hard_disk_device.h"
#include "scsi_library.h"
#include "scsi_media_base.h"
#include "scsi_seq_read.h"
#include "scsi_seq_verify.h"
#include "scsi_test_base.h"
#include "scsi_unit_ready.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

class CoreTests : public scsitest::ScsiFixture {
protected:
    // One disk of 3000 blocks; faults as the lines say.
    void Disk(const std::string& faults = "") { start_disk(disk_machine() + faults); }
    // The block commands the disk received: opcode and block address.
    std::vector<std::pair<int, uint32_t>> BlockCommands() {
        std::vector<std::pair<int, uint32_t>> out;
        for (const auto& s : sim_->scsi().sent())
            if (s.cdb.size() >= 6 && (s.cdb[0] == 0x28 || s.cdb[0] == 0x2F))
                out.emplace_back(s.cdb[0], uint32_t(s.cdb[2]) << 24 | s.cdb[3] << 16 | s.cdb[4] << 8 | s.cdb[5]);
        return out;
    }
};

TEST_F(CoreTests, TheDiskOffersItsTestsAndTheGoodDiskPassesThem) {
    Disk();
    EXPECT_EQ(disk_->GetLastDataBlock(), 2999u);  // READ CAPACITY answers 2999: 3000 blocks
    EXPECT_TRUE(launch(*test_of<TestUnitRdy>(disk_)).passed);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(launch(*test_of<SeqReadTest>(disk_)).passed);
    // Every 1000th block outside the factory line.
    EXPECT_EQ(BlockCommands(), (std::vector<std::pair<int, uint32_t>>{{0x28, 0}, {0x28, 1000}, {0x28, 2000}}));
    EXPECT_TRUE(launch(*test_of<SeqVerifyTest>(disk_)).passed);
    EXPECT_TRUE(errors().empty());
}

TEST_F(CoreTests, TheDefaultVerifyCoversTheDiskInOneCommandAndFailsAtItsStart) {
    Disk("scsi-fault 0:0:0:0 bad-block=1500\n");
    SeqVerifyTest* verify = test_of<SeqVerifyTest>(disk_);
    sim_->scsi().clear_sent();
    // The default verifies the whole disk in one command, not past its end.
    EXPECT_FALSE(launch(*verify).passed);
    ASSERT_EQ(errors().size(), 1u);
    VErrorClass* e = errors()[0];
    EXPECT_EQ(e->GetErrorNumber(), 651601);
    EXPECT_STREQ(e->GetDescription(), "Verify Error (Retries Failed)");
    EXPECT_EQ(item(e, "Block"), 0u);
    EXPECT_EQ(item(e, "Sense Key"), 3u);
    EXPECT_EQ(item(e, "Sense Code"), 0x11u);
    std::vector<uint8_t> cdb;
    for (const auto& s : sim_->scsi().sent())
        if (s.cdb[0] == 0x2F && cdb.empty()) cdb = s.cdb;
    ASSERT_EQ(cdb.size(), 10u);
    EXPECT_EQ(cdb[7] << 8 | cdb[8], 3000);  // the 3000 blocks of the disk, not 65535
}

TEST_F(CoreTests, OneBlockVerifiesAndFactoryReadsFindTheBlockItself) {
    Disk("scsi-fault 0:0:0:0 bad-block=1500\n");
    // VerSize 1: each verify covers one block, so the failing one is the bad block.
    set_spin(test_of<SeqVerifyTest>(disk_)->VerifySizeControl(), 1);
    EXPECT_FALSE(launch(*test_of<SeqVerifyTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 651601);
    EXPECT_EQ(item(errors()[0], "Block"), 1500u);

    // The factory line reads every block.
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    EXPECT_FALSE(launch(*test_of<SeqReadTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1]->GetErrorNumber(), 650303);
    EXPECT_STREQ(errors()[1]->GetDescription(), "Read Error (Retries Failed)");
    EXPECT_EQ(item(errors()[1], "Block"), 1500u);
}

TEST_F(CoreTests, TheWalksOverEveryBlockReachTheLastOne) {
    Disk("scsi-fault 0:0:0:0 bad-block=2999\n");
    set_spin(test_of<SeqVerifyTest>(disk_)->VerifySizeControl(), 1);
    EXPECT_FALSE(launch(*test_of<SeqVerifyTest>(disk_)).passed);
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    EXPECT_FALSE(launch(*test_of<SeqReadTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 651601);
    EXPECT_EQ(errors()[1]->GetErrorNumber(), 650303);
    for (VErrorClass* e : errors()) EXPECT_EQ(item(e, "Block"), 2999u) << e->GetErrorNumber();
}

TEST_F(CoreTests, AUnitThatStaysNotReadyFailsTestUnitReadyWithCode31) {
    Disk("scsi-fault 0:0:0:0 sense=00:2/04/01\n");
    sim_->scsi().clear_sent();
    const uint64_t start = plat::tick_count64();
    EXPECT_FALSE(launch(*test_of<TestUnitRdy>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 652731);
    EXPECT_EQ(item(errors()[0], "Sense Key"), 2u);
    // Asked once a second for the ten seconds to wait, on the test clock.
    int asked = 0;
    for (const auto& s : sim_->scsi().sent()) asked += s.cdb[0] == 0x00;
    EXPECT_EQ(asked, 11);
    EXPECT_GE(plat::tick_count64() - start, 10000u);
}

TEST_F(CoreTests, SlotsWithoutAnOverrideAreNotSupportedAndTestDiscsKeepTheirDataArea) {
    Disk();
    SENSE_AREA sense{};
    bool protect = true;
    EXPECT_EQ(disk_->EjectMedia(&sense), ZVX_SCSI_ERROR);
    EXPECT_EQ(sense.asc, 0x22);
    EXPECT_EQ(disk_->IsWriteProtected(&protect, nullptr), ZVX_SCSI_ERROR);
    EXPECT_FALSE(protect);
    EXPECT_FALSE(disk_->IsTapeReady());

    disk_->SetDeviceTypeCode(scsimod::kDeviceOptical);
    // A test disc is known by the last address it reports (329078).
    disk_->SetMediaGeometry(329079, 2048);
    EXPECT_EQ(disk_->GetFirstDataBlock(), 30u);
    EXPECT_EQ(disk_->GetLastDataBlock(), 325661u);
    EXPECT_EQ(disk_->GetTotalBlocks(), 325662u);
    // An optical-memory medium of 512-byte blocks is never a test disc.
    disk_->SetDeviceTypeCode(scsimod::kDevicePdOptical);
    disk_->SetMediaGeometry(329079, 512);
    EXPECT_EQ(disk_->GetFirstDataBlock(), 0u);
    EXPECT_EQ(disk_->GetLastDataBlock(), 329078u);
    disk_->SetMediaGeometry(0, 0);
    EXPECT_EQ(disk_->GetLastDataBlock(), 0u);
}

TEST_F(CoreTests, RangesStayInsideTheDataArea) {
    Disk();
    disk_->SetMediaGeometry(1001, 512);  // data area 0-1000
    const MediaBaseTest& t = *test_of<SeqReadTest>(disk_);
    struct Case {
        int64_t start, end;
        uint32_t s, e;
        bool up;
    } cases[] = {
        {100, 50, 100, 50, false}, {-1, -1, 0, 1000, true}, {50, -1, 50, 1000, true},
        {2000, 5, 1000, 5, false},  {-1, 7, 1000, 7, false}, {3, 5000, 3, 1000, true},
    };
    for (const Case& c : cases) {
        uint32_t s, e;
        bool up;
        t.ClampDirectedRange(c.start, c.end, &s, &e, &up);
        EXPECT_EQ(s, c.s) << c.start << " " << c.end;
        EXPECT_EQ(e, c.e) << c.start << " " << c.end;
        EXPECT_EQ(up, c.up) << c.start << " " << c.end;
    }
    uint32_t s, e, m;
    t.ClampRange(-1, 5000, -1, &s, &e, &m);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 1000u);
    EXPECT_EQ(m, 1000u);
    t.ClampRange(10, 20, 64, &s, &e, &m);
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(e, 20u);
    EXPECT_EQ(m, 64u);
}

// A drive whose reads fail a given number of times before they pass.
class FlakyDrive : public VslHardDrive {
public:
    FlakyDrive(int failures) : VslHardDrive(0, 0, 0, 0, 0), failures_(failures) {}
    int ReadBlocks(unsigned char*, int, uint32_t lba, unsigned short, SENSE_AREA* sense) override {
        lbas.push_back(lba);
        if (failures_-- > 0) {
            if (sense) *sense = SENSE_AREA{3, 0x11, 0, {0, 0, 0}, 0};
            return ZVX_SCSI_ERROR;
        }
        return ZVX_SCSI_DONE;
    }
    std::vector<uint32_t> lbas;

private:
    int failures_;
};

TEST_F(CoreTests, ARetryThatPassesPassesTheReadOutsideTheFactoryLine) {
    Disk();
    auto* flaky = new FlakyDrive(1);
    disk_->AdoptDrive(std::unique_ptr<VslHardDrive>(flaky));
    unsigned char buffer[512];
    SENSE_AREA sense{};
    scsimod::RetryRecord retry{10, 0, 0, 0, 0};
    EXPECT_EQ(disk_->ReadBlocksRetry(buffer, 7, 1, 100, &sense, &retry), ZVX_SCSI_DONE);
    EXPECT_EQ(retry.made, 1);
    EXPECT_EQ(retry.passed, 1);
    EXPECT_EQ(sense.asc, 0x11);  // the first attempt's sense stays
    EXPECT_EQ(flaky->lbas, (std::vector<uint32_t>{7, 7}));
}

TEST_F(CoreTests, InTheFactoryLineAPassingRetryStillFailsWithCode38) {
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    Disk();
    disk_->AdoptDrive(std::make_unique<FlakyDrive>(1));
    unsigned char buffer[512];
    SENSE_AREA sense{};
    scsimod::RetryRecord retry{10, 0, 0, 0, 0};
    EXPECT_EQ(disk_->ReadBlocksRetry(buffer, 7, 1, 100, &sense, &retry), ZVX_SCSI_ERROR);
    EXPECT_EQ(retry.passed, 1);
    // The kernel names it a read that passed on retry.
    disk_->AdoptDrive(std::make_unique<FlakyDrive>(1));
    EXPECT_FALSE(launch(*test_of<SeqReadTest>(disk_)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetCodePart3(), scsimod::kCodeReadRetryPassed);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 650338);
    EXPECT_EQ(item(errors()[0], "Block"), 0u);
}

TEST_F(CoreTests, RetriesThatAllFailAdvanceThroughTheSpanOnlyWhenAsked) {
    Disk();
    auto* flaky = new FlakyDrive(100);
    disk_->AdoptDrive(std::unique_ptr<VslHardDrive>(flaky));
    unsigned char buffer[512];
    scsimod::RetryRecord still{2, 0, 0, 1, 0};
    EXPECT_EQ(disk_->ReadBlocksRetry(buffer, 10, 1, 100, nullptr, &still), ZVX_SCSI_ERROR);
    scsimod::RetryRecord moving{2, 0, 0, 1, 1};
    EXPECT_EQ(disk_->ReadBlocksRetry(buffer, 10, 1, 100, nullptr, &moving), ZVX_SCSI_ERROR);
    EXPECT_EQ(moving.made, 2);
    // span / retries allowed x retries made, after each failed retry.
    EXPECT_EQ(flaky->lbas, (std::vector<uint32_t>{10, 10, 10, 10, 10, 60}));
}

TEST_F(CoreTests, TheMediumFoundFollowsTheGeometryAndTheDeviceKind) {
    Disk();
    MediaBaseTest& t = *test_of<SeqReadTest>(disk_);
    struct Case {
        int16_t kind;
        uint32_t block_size, total, found;
    } cases[] = {
        {scsimod::kDeviceDisk, 512, 1440, 2211},     // 720K
        {scsimod::kDeviceDisk, 512, 1441, 2212},     // 1.44M
        {scsimod::kDeviceDisk, 512, 2880, 2212},
        {scsimod::kDeviceDisk, 512, 2881, 2213},     // 120M above 2880 blocks
        {scsimod::kDeviceDisk, 512, 246528, 2213},
        {scsimod::kDeviceZip, 512, 196608, 2218},
        {scsimod::kDeviceJaz, 512, 2000000, 2260},
        {scsimod::kDevicePdOptical, 512, 500000, 2215},
        {scsimod::kDeviceOptical, 0, 0, 2216},       // no medium
        // A disk answers neither GET CONFIGURATION nor MODE SENSE page 5:
        // the profile falls back to a CD.
        {scsimod::kDeviceDisk, 512, 3000000, 2214},
    };
    for (const Case& c : cases) {
        disk_->SetDeviceTypeCode(c.kind);
        disk_->SetMediaGeometry(c.total, c.block_size);
        t.CheckMediaType();
        EXPECT_EQ(t.GetFoundMedia(), c.found) << c.kind << " " << c.total;
    }
    // CD media is the choice the test starts with.
    EXPECT_EQ(t.GetExpectedMedia(), 2214u);
    EXPECT_EQ(t.CheckMediaType(), 1);
}

// A test that fails with an MCI error, as the audio tests report theirs.
class MciFailure : public MediaBaseTest {
public:
    MciFailure(int32_t id, StorageDevice* d, uint16_t key3, uint16_t mci)
        : MediaBaseTest(2826, 7068, id, d), key3_(key3), mci_(mci) {}
    bool CreateTestRecord() override {
        DiagnosticTest::CreateTestRecord();
        parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
        return parameters_->Begin(GetTestId()) && parameters_->End() &&
               RegisterStorageRecord(parameters_.get(), {});
    }
    bool Execute(plat::Window window, int32_t recordNumber) override {
        DiagnosticTest::Execute(window, recordNumber);
        ReportMciResult(0, 66, 12, key3_, mci_);
        FreeMessageArea();
        return true;
    }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    uint16_t key3_, mci_;
};

TEST_F(CoreTests, AnMciFailureCarriesTheCodeAndItsText) {
    Disk();
    const struct {
        uint16_t key3, mci;
        std::vector<std::string> texts;
        uint32_t code;
    } cases[] = {
        {13, 512, {"Mfg Test CD Not Found"}, 512},
        {13, 1, {"Undocumented MCI Failure"}, 1},
        {13, 0, {}, 0xDEADBEEF},  // no code, no items
        // A wrong medium names the media instead; without a media box the
        // expected one is optical media.
        {15, 263, {"Expected: Optical Media", "Found: No Media"}, 0xDEADBEEF},
    };
    for (const auto& c : cases) {
        const int32_t id = disk_->GetNextTestId();
        disk_->SetTest(new MciFailure(id, disk_, c.key3, c.mci), id);
        library_->LockTestParameterArea();
        const bool created = disk_->CreateTestRecord(id);
        library_->UnlockTestParameterArea();
        ASSERT_TRUE(created);
        disk_->SetMediaGeometry(0, 0);
        disk_->SetDeviceTypeCode(scsimod::kDeviceOptical);
        auto* t = static_cast<MciFailure*>(disk_->GetTest(id));
        if (c.key3 == 15) t->CheckMediaType();
        EXPECT_FALSE(launch(*t).passed);
        VErrorClass* e = errors().back();
        EXPECT_EQ(e->GetCodePart3(), c.key3);
        EXPECT_EQ(item(e, "MCI Error Code"), c.code) << c.mci;
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < e->GetItemCount(); ++i)
            if (const Typeless* item = e->GetItem(i); item && item->kind == kTypelessText) texts.push_back(item->text);
        EXPECT_EQ(texts, c.texts) << c.mci;
    }
}

}  // namespace
