// The random and sequential block tests and the region test on a simulated
// disk: what they visit, what they leave on the disk, and the errors they
// post on the disk's faults.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dl_param_area.h"
#include "front_end_double.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "scsi_block_kernels.h"
#include "scsi_fixture.h"
#include "scsi_hard_disk_device.h"
#include "scsi_library.h"
#include "scsi_media_base.h"
#include "scsi_rand_read.h"
#include "scsi_rand_verify.h"
#include "scsi_random_range.h"
#include "scsi_random_rwc.h"
#include "scsi_random_wrc.h"
#include "scsi_region.h"
#include "scsi_sequential_rwc.h"
#include "scsi_sequential_wrc.h"
#include "scsi_test_base.h"
#include "sim/scsi_disk.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

// Each test here calls Disk() first, because the helpers work through the disk, library and
// simulator that it brings up. It then sets controls, launches diagnostic tests and checks up to
// three things: the commands the simulator recorded, the bytes left on the unit, and the posted
// errors. The recorded commands pile up until clear_sent(), so a check on addresses clears them
// just before the launch.
class BlockTests : public scsitest::ScsiFixture {
protected:
    // One disk of `blocks` blocks; faults as the lines say.
    void Disk(const std::string& faults = "", uint64_t blocks = 3000) {
        // The faults are appended as text to the machine description, so each fault line passed in
        // brings its own newline.
        start_disk(disk_machine("blocks=" + std::to_string(blocks)) + faults);
    }
    // A test the disk does not carry (the removable drives' tests), made
    // on it as their devices make them.
    template <class T>
    T* Extra(uint32_t name, uint32_t keyword) {
        // The id is taken once and used for the constructor, the slot and the record, which must
        // all agree. The record is created with the parameter area locked. A test of another type
        // in the slot would come back as null.
        const int32_t id = disk_->GetNextTestId();
        disk_->SetTest(new T(name, keyword, id, disk_), id);
        library_->LockTestParameterArea();
        EXPECT_TRUE(disk_->CreateTestRecord(id));
        library_->UnlockTestParameterArea();
        return dynamic_cast<T*>(disk_->GetTest(id));
    }
    // A spin button's record as the parameter area holds it.
    SpinButtonParameterRecord Spin(const ZVXSpinButton* control) {
        // The record is copied while the area is locked, so callers never hold a pointer into it.
        // Without a record the caller gets zeros and the test is marked failed, but it runs on.
        SpinButtonParameterRecord out{};
        library_->LockTestParameterArea();
        auto* r = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        if (r) out = *r;
        else ADD_FAILURE() << "no parameter record";
        library_->UnlockTestParameterArea();
        return out;
    }
    // One block of the test to run: start and end of the random range.
    template <class T>
    T* OneBlock(uint32_t lba) {
        // With start and end equal, a random pick has one block to land on, which makes the
        // outcome predictable.
        T* t = test_of<T>(disk_);
        set_spin(t->Range().start, static_cast<int32_t>(lba));
        set_spin(t->Range().end, static_cast<int32_t>(lba));
        return t;
    }
    // The block commands the disk received: opcode and block address.
    std::vector<std::pair<int, uint32_t>> BlockCommands() {
        // 28h is READ(10), 2Ah WRITE(10) and 2Fh VERIFY(10). Their address is big-endian in bytes
        // 2 to 5: block 1500 is 00 00 05 DC. The size check keeps the index 5 inside short
        // commands.
        std::vector<std::pair<int, uint32_t>> out;
        for (const auto& s : sim_->scsi().sent())
            if (s.cdb.size() >= 6 && (s.cdb[0] == 0x28 || s.cdb[0] == 0x2A || s.cdb[0] == 0x2F))
                out.emplace_back(s.cdb[0], uint32_t(s.cdb[2]) << 24 | s.cdb[3] << 16 | s.cdb[4] << 8 | s.cdb[5]);
        return out;
    }
    std::vector<uint32_t> Addresses(int opcode) {
        // Order and repeats are kept, since the tests below tell a pattern write from its restore
        // by seeing the same address twice.
        std::vector<uint32_t> out;
        for (auto [op, lba] : BlockCommands())
            if (op == opcode) out.push_back(lba);
        return out;
    }
    // 0:0:0:0 is also the address in this file's fault lines, so faults and block checks concern
    // the same unit.
    sim::DiskTarget& Unit() { return *dynamic_cast<sim::DiskTarget*>(sim_->scsi().unit({0, 0, 0, 0})); }
    // Writes a block straight to the disk, past the tests.
    void Put(uint32_t lba, uint8_t byte) {
        // One block of 512 bytes, all the same value. A failed ASSERT returns from Put alone; the
        // calling test carries on, marked as failed.
        std::vector<unsigned char> data(512, byte);
        SENSE_AREA sense{};
        ASSERT_EQ(disk_->WriteBlocksRetry(data.data(), 512, lba, 1, &sense, nullptr), ZVX_SCSI_DONE);
    }
};

TEST_F(BlockTests, TheGoodDiskPassesEveryBlockTestAndKeepsTheDataOfTheNonDestructiveOnes) {
    Disk();
    // A value other than zero is needed here: blocks never written read as zeros, so a lost
    // restore could otherwise go unnoticed. Blocks 0, 1000 and 2000 are also the ones the
    // sequential WRC walk overwrites further down.
    for (uint32_t lba : {0u, 7u, 1000u, 2000u, 2999u}) Put(lba, 0x3C);
    std::vector<std::string> names;
    for (int32_t id = 0; id < kDLMaxTests; ++id)
        if (disk_->GetTest(id)) names.push_back(disk_->GetTest(id)->GetName());
    // The names are compared in slot order with empty slots skipped, so adding, removing or moving
    // a test of this disk means changing this list. It is checked before Extra() fills another
    // slot.
    EXPECT_EQ(names, (std::vector<std::string>{"Test Unit Ready", "Sequential Verify Test", "Random Verify Test",
                                                "Sequential Read Test", "Random Read Test", "Sequential RWRC Test",
                                                "Random RWRC Test", "Random WRC Test", "Region Test", "Spindown Test",
                                                "Grown Defects Test", "LED Test", "Extended Offline SelfTest", "U320 Speed"}));
    // Random WRC is left out because it does not put the data back; it runs at the end, after the
    // checks on kept data.
    for (DiagnosticTest* t : std::initializer_list<DiagnosticTest*>{
             test_of<RandReadTest>(disk_), test_of<RandVerifyTest>(disk_), test_of<RandomRWCTest>(disk_), test_of<SequentialRWCTest>(disk_),
             test_of<RegionTest>(disk_)})
        EXPECT_TRUE(launch(*t).passed) << t->GetName();
    EXPECT_TRUE(errors().empty());
    // Every block the writing tests touched holds its data again.
    for (uint32_t lba : {0u, 7u, 1000u, 2000u, 2999u}) EXPECT_EQ(Unit().block(lba), std::vector<uint8_t>(512, 0x3C));
    // These blocks were not filled above, so zeros show that no pattern was left behind on them
    // either.
    for (uint32_t lba : {1u, 14u, 1500u}) EXPECT_EQ(Unit().block(lba), std::vector<uint8_t>(512, 0));

    // The destructive ones leave their stamp and pattern.
    sim_->scsi().clear_sent();
    SequentialWRCTest* wrc = Extra<SequentialWRCTest>(2809, 7042);
    EXPECT_TRUE(launch(*wrc).passed);
    // The walk goes up by 1000 from 0, and 3000 would lie past the last block, 2999. Each address
    // appears once because this test writes no restore.
    EXPECT_EQ(Addresses(0x2A), (std::vector<uint32_t>{0, 1000, 2000}));
    const std::string& stamp = wrc->GetMediaStamp();
    // Made at identification, on the test clock.
    EXPECT_TRUE(stamp.starts_with("QX ZVX ")) << stamp;
    // The prefix has 7 characters and the rest fits the 25 of a ctime text, whose year starts at
    // its offset 20: 7 + 20 = 27, and 7 + 25 = 32 in all.
    EXPECT_EQ(stamp.substr(27), "2001\n") << stamp;
    EXPECT_EQ(stamp.size(), 32u);
    EXPECT_EQ(stamp.back(), '\n');
    const std::vector<uint8_t> b = Unit().block(1000);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 32), stamp);
    // The pattern fills what the stamp leaves of the block, 512 - 32 = 480 bytes.
    EXPECT_TRUE(std::all_of(b.begin() + 32, b.end(), [](uint8_t x) { return x == 0xAA; }));
    EXPECT_TRUE(launch(*test_of<RandomWRCTest>(disk_)).passed);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BlockTests, RangesAreBuiltOnTheDisksLastBlockOr2000WithoutOne) {
    // The expected values follow from the last block, or from 2000 when it is unknown: the count's
    // maximum is one more, and the long count is a tenth, at most 400. So 2999 gives 299, 3999
    // gives 399, and 4999 would give 499 but is held at 400. The RWRC quick count takes the same
    // value, while the read test's stays at 10.
    struct Case {
        uint64_t blocks;
        int32_t end_max, count_max, count_long, rwc_quick;
    } cases[] = {{0, 2000, 2001, 200, 200}, {3000, 2999, 3000, 299, 299}, {5000, 4999, 5000, 400, 400},
                 {4000, 3999, 4000, 399, 399}};
    for (const Case& c : cases) {
        // The framework sets the fixture up once per test, so each case rebuilds it by hand. The
        // pair must stay in this order: the first round tears down the unused initial setup, and
        // the last setup is left to the framework.
        TearDown();
        SetUp();
        // No capacity at identification: no medium known.
        Disk(c.blocks ? "" : "scsi-fault 0:0:0:0 sense=25:2/3A/00\n", c.blocks ? c.blocks : 3000);
        // For the case of 0 blocks the simulated disk still has 3000. The fault answers opcode
        // 25h, READ CAPACITY, with "medium not present", and so the last block stays 0.
        EXPECT_EQ(disk_->GetLastDataBlock() == 0, c.blocks == 0);
        const RandomRange& r = test_of<RandReadTest>(disk_)->Range();
        EXPECT_EQ(Spin(r.end).maximum, c.end_max) << c.blocks;
        EXPECT_EQ(Spin(r.maximum).maximum, c.count_max) << c.blocks;
        EXPECT_EQ(Spin(r.maximum).longTest, c.count_long) << c.blocks;
        EXPECT_EQ(Spin(r.maximum).quick, 10) << c.blocks;
        RandomRWCTest* rwc = nullptr;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<RandomRWCTest*>(disk_->GetTest(id))) rwc = t;
        EXPECT_EQ(Spin(rwc->Range().maximum).quick, c.rwc_quick);
    }
}

TEST_F(BlockTests, RandomTestsVisitTheirCountFromTheStartAndRefuseAnEndBelowTheStart) {
    Disk();
    RandVerifyTest* verify = test_of<RandVerifyTest>(disk_);
    set_spin(verify->Range().start, 100);
    set_spin(verify->Range().end, 199);
    // The coverage counts only on the factory line.
    set_spin(verify->Range().coverage, 1);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(launch(*verify).passed);
    const std::vector<uint32_t> at = Addresses(0x2F);
    ASSERT_EQ(at.size(), 10u);  // "MaxBlocks"
    // The first visit is the start itself, not a random pick; the later ones may fall anywhere in
    // the range, both ends included.
    EXPECT_EQ(at[0], 100u);
    for (uint32_t lba : at) EXPECT_TRUE(lba >= 100 && lba <= 199) << lba;

    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    // The range and this maximum are both 100, so 20 % comes to 20 blocks whichever of them it is
    // taken from.
    set_spin(verify->Range().maximum, 100);
    set_spin(verify->Range().coverage, 20);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(launch(*verify).passed);
    EXPECT_EQ(Addresses(0x2F).size(), 20u);  // 20 % of the 100 blocks

    DLRequest request{};
    DLReply reply{};
    EXPECT_TRUE(verify->ValidateTestParameters(&request, &reply));
    set_spin(verify->Range().start, 200);
    EXPECT_FALSE(verify->ValidateTestParameters(&request, &reply));
    // Equal ends form a valid range of one block, which OneBlock() depends on.
    set_spin(verify->Range().end, 200);
    EXPECT_TRUE(verify->ValidateTestParameters(&request, &reply));
}

TEST_F(BlockTests, EachTestFailsWithItsCodeOnTheFaultItMeetsAndNamesTheBlock) {
    // The last two digits of a number tell the step that failed: 01 verify, 02 write, 03 read, 04
    // compare. The digits before them go with the test, so 650803 is the Random RWRC Test failing
    // on a read.
    struct Case {
        const char* fault;
        const char* test;
        int32_t number;
        const char* description;
    } cases[] = {
        {"bad-block=1500", "Random Read Test", 650403, "Read Error (Retries Failed)"},
        {"bad-block=1500", "Random Verify Test", 651701, "Verify Error (Retries Failed)"},
        {"bad-block=1500", "Random RWRC Test", 650803, "Read Error (Retries Failed)"},
        {"write-fault=1500", "Random RWRC Test", 650802, "Write Error(Retries Failed)"},
        {"lost-write=1500", "Random RWRC Test", 650804, "Data Compare Error"},
        {"write-fault=1500", "Random WRC Test", 650602, "Write Error(Retries Failed)"},
        {"bad-block=1500", "Random WRC Test", 650603, "Read Error (Retries Failed)"},
        {"lost-write=1500", "Random WRC Test", 650604, "Data Compare Error"},
        {"bad-block=1500", "Sequential RWRC Test", 650703, "Read Error (Retries Failed)"},
        {"lost-write=1500", "Sequential RWRC Test", 650704, "Data Compare Error"},
        {"write-fault=1500", "Region Test", 652302, "Write Error(Retries Failed)"},
        {"lost-write=1500", "Region Test", 652304, "Data Compare Error"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh machine with its own fault, and an empty error list for the
        // count of one below.
        TearDown();
        SetUp();
        Disk(std::string("scsi-fault 0:0:0:0 ") + c.fault + "\n");
        DiagnosticTest* test = nullptr;
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (disk_->GetTest(id) && std::string(disk_->GetTest(id)->GetName()) == c.test) test = disk_->GetTest(id);
        ASSERT_NE(test, nullptr) << c.test;
        // Each test reaches block 1500: a one-block random range, a
        // sequential range from it, every block for the region test.
        if (dynamic_cast<RandReadTest*>(test)) OneBlock<RandReadTest>(1500);
        if (dynamic_cast<RandVerifyTest*>(test)) OneBlock<RandVerifyTest>(1500);
        if (dynamic_cast<RandomRWCTest*>(test)) OneBlock<RandomRWCTest>(1500);
        if (dynamic_cast<RandomWRCTest*>(test)) OneBlock<RandomWRCTest>(1500);
        // A walk from 0 in steps of 1000 would visit 0, 1000 and 2000 and miss the block; an
        // offset of 500 puts 1500 on its path.
        if (auto* s = dynamic_cast<SequentialRWCTest*>(test)) set_spin(s->StartControl(), 500);
        // 2999 / 2999 gives a step of 1, so no block is skipped.
        if (auto* r = dynamic_cast<RegionTest*>(test)) set_spin(r->TestBlocksControl(), 2999);
        const Outcome out = launch(*test);
        EXPECT_FALSE(out.passed) << c.fault << " " << c.test;
        ASSERT_EQ(errors().size(), 1u) << c.fault << " " << c.test;
        EXPECT_EQ(errors()[0]->GetErrorNumber(), c.number) << c.fault << " " << c.test;
        EXPECT_STREQ(errors()[0]->GetDescription(), c.description) << c.test;
        EXPECT_EQ(item(errors()[0], "Block"), 1500u) << c.fault << " " << c.test;
        // Sense key 3 is a medium error. With a lost write no command fails and only the compare
        // notices, so there is no sense to report and item() gives DEADBEEFh.
        EXPECT_EQ(item(errors()[0], "Sense Key"), std::string(c.fault).starts_with("lost") ? 0xDEADBEEF : 3u)
            << c.fault << " " << c.test;
    }
}

TEST_F(BlockTests, SequentialWalksGoDownwardsFromAStartAboveTheEndAndVisitEveryBlockOnTheFactoryLine) {
    Disk();
    SequentialRWCTest* t = test_of<SequentialRWCTest>(disk_);
    // A start above the end turns the walk downwards. (500 - 100) / 100 is 4 steps, hence 500,
    // 400, 300 and 200; the end block 100 is not visited.
    set_spin(t->StartControl(), 500);
    set_spin(t->EndControl(), 100);
    set_spin(t->IncrementControl(), 100);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(launch(*t).passed);
    // Each block: pattern, restore; whole steps of the range only.
    EXPECT_EQ(Addresses(0x2A), (std::vector<uint32_t>{500, 500, 400, 400, 300, 300, 200, 200}));

    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    // The increment is still 100 from above, yet the factory line visits each block, the end
    // included. The two reads per block are the one that saves the data and the one that checks
    // the pattern.
    set_spin(t->StartControl(), 10);
    set_spin(t->EndControl(), 14);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(launch(*t).passed);
    EXPECT_EQ(Addresses(0x28), (std::vector<uint32_t>{10, 10, 11, 11, 12, 12, 13, 13, 14, 14}));
}

TEST_F(BlockTests, TheRegionTestSpreadsItsBlocksFromBlockZero) {
    Disk();
    RegionTest* t = test_of<RegionTest>(disk_);
    set_spin(t->TestBlocksControl(), 1000);  // 2999 / 1000: every second block
    sim_->scsi().clear_sent();
    EXPECT_TRUE(launch(*t).passed);
    const std::vector<uint32_t> at = Addresses(0x2A);  // pattern and restore of each
    // The step is 2999 / 1000 = 2 in whole numbers. Blocks 0 to 2998 by twos are 1500 blocks, more
    // than the 1000 asked for, and two writes each make 3000.
    ASSERT_EQ(at.size(), 3000u);
    EXPECT_EQ(at[0], 0u);
    // Index 1 is the restore of block 0, so the second block visited appears at index 2.
    EXPECT_EQ(at[2], 2u);
    EXPECT_EQ(at.back(), 2998u);
}

TEST_F(BlockTests, AUnitTheWriteGateRefusesEndsTheWritingTestsAbortedWithNothingWritten) {
    Disk("scsi-fault 0:0:0:0 gate=refuse\n");
    for (DiagnosticTest* t : std::initializer_list<DiagnosticTest*>{test_of<RegionTest>(disk_), test_of<RandomRWCTest>(disk_),
                                                                     test_of<RandomWRCTest>(disk_), test_of<SequentialRWCTest>(disk_),
                                                                     Extra<SequentialWRCTest>(2809, 7042)}) {
        sim_->scsi().clear_sent();
        const Outcome out = launch(*t);
        EXPECT_TRUE(out.aborted) << t->GetName();
        EXPECT_FALSE(out.passed) << t->GetName();
        EXPECT_TRUE(Addresses(0x2A).empty()) << t->GetName();
    }
    // A refusal ends a test as aborted, which is kept apart from a failure: no error is posted
    // against the disk.
    EXPECT_TRUE(errors().empty());
    for (uint32_t lba : {0u, 1000u, 2000u}) EXPECT_EQ(Unit().block(lba), std::vector<uint8_t>(512, 0));
    // The reading tests are not touched by it.
    EXPECT_TRUE(launch(*test_of<RandReadTest>(disk_)).passed);
}

// A drive that takes the first write of a block and no other: the saved
// data never goes back, retries or not.
class NoRestoreDrive : public VslHardDrive {
public:
    NoRestoreDrive() : VslHardDrive(0, 0, 0, 0, 0) {}
    int ReadBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short, SENSE_AREA*) override {
        auto it = data.find(lba);
        // A block not yet written reads as 11h throughout, which gives the test something definite
        // to save. Written data is laid over the first 512 bytes, so the drive is meant for
        // transfers of one block.
        std::memset(buffer, 0x11, static_cast<size_t>(length));
        if (it != data.end()) std::memcpy(buffer, it->second.data(), 512);
        return ZVX_SCSI_DONE;
    }
    int WriteBlocks(unsigned char* buffer, int, uint32_t lba, unsigned short, SENSE_AREA* sense) override {
        // The count goes up before it is tested and starts at 0 for a new address, so write 1 is
        // stored and every later one is refused, retries included. A refused write leaves the
        // stored data as it was.
        if (++writes[lba] > 1) {
            // Medium error with code 0Ch, a write error; the test below looks for this code to
            // know that the sense came from the restore.
            if (sense) *sense = SENSE_AREA{3, 0x0C, 0, {0, 0, 0}, 0};
            return ZVX_SCSI_ERROR;
        }
        data[lba].assign(buffer, buffer + 512);
        return ZVX_SCSI_DONE;
    }
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::map<uint32_t, int> writes;
};

TEST_F(BlockTests, ARestoreThatFailsIsTheRoundsWriteError) {
    Disk();
    // The disk takes ownership of the drive. This must follow Disk(), which brings up the disk
    // that adopts it.
    disk_->AdoptDrive(std::make_unique<NoRestoreDrive>());
    // On block 42 the pattern is write 1 and passes, then the restore is write 2 and is refused.
    // It is posted under 650802, the same number as a pattern write that fails.
    EXPECT_FALSE(launch(*OneBlock<RandomRWCTest>(42)).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 650802);
    EXPECT_EQ(item(errors()[0], "Block"), 42u);
    EXPECT_EQ(item(errors()[0], "Sense Code"), 0x0Cu);
}

TEST_F(BlockTests, RandomPatternsAndTheManufacturingBlock) {
    // The usual 3000 blocks would end before block 6187, which the second half of this test reads
    // and writes.
    Disk("", 30001);
    RandomWRCTest* wrc = OneBlock<RandomWRCTest>(77);
    set_selected(wrc->RandomPatternControl(), 1);
    EXPECT_TRUE(launch(*wrc).passed);
    const std::vector<uint8_t> b = Unit().block(77);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 32), wrc->GetMediaStamp());
    // The random pattern is a single byte value below FFh repeated after the stamp. Its value is
    // not known in advance, so byte 32 serves as the reference for the rest.
    EXPECT_LT(b[32], 255);
    EXPECT_TRUE(std::all_of(b.begin() + 32, b.end(), [&](uint8_t x) { return x == b[32]; }));

    // "Verify Read Data" reads the test block alone, twice, and wants 55h.
    RandReadTest* read = test_of<RandReadTest>(disk_);
    set_selected(read->VerifyDataControl(), 1);
    sim_->scsi().clear_sent();
    // Nothing has written 55h to block 6187 yet, so the reads succeed and the content is what
    // fails. Once Put() has filled the block, the same test passes with the same settings.
    EXPECT_FALSE(launch(*read).passed);
    EXPECT_EQ(Addresses(0x28), (std::vector<uint32_t>{6187, 6187}));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetCodePart3(), scsimod::kCodeMfgMismatch);
    Put(6187, 0x55);
    EXPECT_TRUE(launch(*read).passed);
}

TEST_F(BlockTests, AskedToCheckTheMediumTheBlockTestsRefuseADiskThatIsNotTheChosenMedia) {
    // The count matters: 3000 is just above the 2880 blocks of a 1.44 MB disk, so the medium
    // counts as the next larger kind.
    Disk();
    // 3000 blocks of 512 bytes count as 120 MB media; CD media is chosen.
    // Each test ends before its first transfer with its own code-15 key.
    struct Case {
        MediaBaseTest* test;
        int32_t number;
    } cases[] = {
        {test_of<RandReadTest>(disk_), 650432},
        {test_of<SequentialRWCTest>(disk_), 650732},
        {test_of<RegionTest>(disk_), 0},  // the region test's key has no row: the framework's no-entry error
    };
    // All cases share one disk and their errors add up, so each round looks at the last error. A
    // number of 0 means that only the code part is compared.
    for (const Case& c : cases) {
        set_selected(c.test->VerifyMediaControl(), 1);
        sim_->scsi().clear_sent();
        EXPECT_FALSE(launch(*c.test).passed);
        ASSERT_FALSE(errors().empty());
        EXPECT_EQ(errors().back()->GetCodePart3(), scsimod::kCodeWrongMedia);
        if (c.number) {
            EXPECT_EQ(errors().back()->GetErrorNumber(), c.number);
        }
        EXPECT_TRUE(Addresses(0x28).empty() && Addresses(0x2A).empty()) << c.number;
    }
    // With 120 MB media chosen the check passes and the read runs.
    RandReadTest* read = test_of<RandReadTest>(disk_);
    // The medium check is still switched on for this test from the loop above, so changing the
    // chosen media is enough to turn the refusal into a pass.
    set_selected(read->MediaTypeItem(scsimod::MediaType::kCd), 0);
    set_selected(read->MediaTypeItem(scsimod::MediaType::k120M), 1);
    EXPECT_TRUE(launch(*OneBlock<RandReadTest>(10)).passed);
}

}  // namespace
