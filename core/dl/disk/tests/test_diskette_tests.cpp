// The diskette drive's tests on a simulated drive A: (the reference
// machine's for the good diskette): the block walks, the formats and the
// mechanics with an operator who changes the diskette when asked (or nobody,
// headless), and the faults each must find. Then the surrogate wipe on a
// drive that records its writes.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "disk_destroy_surrogate.h"
#include "disk_diskette_change_line.h"
#include "disk_diskette_fast_led.h"
#include "disk_diskette_format.h"
#include "disk_diskette_random_read.h"
#include "disk_diskette_removed.h"
#include "disk_diskette_seq_read.h"
#include "disk_diskette_seq_verify.h"
#include "disk_diskette_seq_wrc.h"
#include "disk_diskette_three_mode.h"
#include "disk_diskette_write_protect.h"
#include "disk_fixture.h"
#include "disk_variants.h"
#include "platform/devices.h"
#include "platform/disks.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

// A 1.44 MB diskette's sector address.
uint64_t fl_lba(uint32_t track, uint32_t head, uint32_t sector) { return (uint64_t(track) * 2 + head) * 18 + sector - 1; }

class DisketteRun : public disktest::DiskFixture {
protected:
    // A machine with drive A: and nothing else to identify.
    void StartSmall(const std::string& floppy = "floppy 0") {
        floppy_ = nullptr;
        ASSERT_NO_FATAL_FAILURE(Boot("cmos 0x10 40\n" + floppy + "\n"));
        FindFloppy();
    }
    // The reference machine's drive A:.
    void Start() {
        floppy_ = nullptr;
        ASSERT_NO_FATAL_FAILURE(BootReference());
        FindFloppy();
    }
    void FindFloppy() {
        const auto floppies = devices_of<DisketteDeviceNT>();
        ASSERT_FALSE(floppies.empty()) << "no diskette drive";
        floppy_ = floppies[0];
    }
    // The model of drive A:, under the machine's lock.
    template <class F>
    auto Drive(F f) {
        std::lock_guard g(sim_->lock());
        return f(*sim_->drives().floppy(0));
    }
    template <class T>
    T* Test(DiagnosticDevice* d = nullptr) {
        T* t = test_of<T>(d ? d : floppy_);
        EXPECT_TRUE(t) << "no such test";
        return t;
    }
    // The launch with the operator's hand at each prompt kind, given its text.
    Launched Operated(DiagnosticTest* test,
                      const std::map<uint32_t, std::function<int32_t(const std::string&)>>& ops) {
        return Launch(test, false, [&](fwtest::FrontEndDouble& front) {
            for (const auto& entry : ops) {
                const auto op = entry.second;
                front.operate(entry.first,
                              [op](const fwtest::Received& r) -> std::optional<int32_t> { return op(r.text); });
            }
        });
    }

    DisketteDeviceNT* floppy_ = nullptr;
};

TEST_F(DisketteRun, AGoodDisketteGetsItsTestsAndPassesTheWalksAndFormats) {
    Start();
    EXPECT_EQ(floppy_->GetDeviceType(), 6);
    EXPECT_TRUE(Test<DisketteFastLEDTest>());
    EXPECT_TRUE(Test<DisketteChangeLineTest>());
    EXPECT_TRUE(Test<DisketteWriteProtectTest>());
    auto* verify = Test<SeqDisketteVerifyTest>();
    auto* read = Test<SeqDisketteReadTest>();
    auto* random = Test<RandomDisketteReadTest>();
    auto* wrc = Test<SequentialDisketteWRCTest>();
    auto* format = Test<DisketteFormatTest>();
    auto* three = Test<Diskette3ModeTest>();
    ASSERT_TRUE(verify && read && random && wrc && format && three);
    EXPECT_EQ(read->GetEndSector(), 18);
    EXPECT_EQ(read->GetEndHead(), 1);
    EXPECT_EQ(read->GetEndTrack(), 79);

    SpinRange(read->Range(), {1, -1, 1, 0, -1, 1, 0, -1, 1});  // every sector
    EXPECT_TRUE(Launch(read).passed);
    EXPECT_TRUE(Launch(verify).passed);
    SpinRange(random->Range(), {1, -1, 0, -1, 0, -1, 20});
    EXPECT_TRUE(Launch(random).passed);
    SpinRange(wrc->Range(), {1, -1, 5, 0, -1, 1, 0, -1, 10});
    EXPECT_TRUE(Launch(wrc).passed);
    EXPECT_TRUE(Keys().empty());

    // The quick setting formats head 0 of tracks 0, 10, ... 70: eight
    // requests (each runs from its head to head 1); the three-mode test
    // both heads of them, in the 720 KB mode and back.
    auto formats = [&] { return Drive([](sim::FloppyDrive& f) { return f.formats(); }); };
    SpinRange(format->Range(), {0, -1, 10, 0, -1, 10});
    EXPECT_TRUE(Launch(format).passed);
    EXPECT_EQ(formats(), 8u);
    EXPECT_EQ(Drive([](sim::FloppyDrive& f) { return f.tracks_formatted(plat::kMediaF3_720_512); }), 0u);
    SpinRange(three->Range(), {0, -1, 1, 0, -1, 10});
    EXPECT_TRUE(Launch(three).passed);
    EXPECT_EQ(formats(), 8u + 2 * 16u);
    EXPECT_EQ(Drive([](sim::FloppyDrive& f) { return f.tracks_formatted(plat::kMediaF3_720_512); }), 8u * 3);
    EXPECT_TRUE(Keys().empty());
}

TEST_F(DisketteRun, UnreadableProtectedAndMissingDiskettesFailWithTheirCodes) {
    StartSmall();
    Drive([](sim::FloppyDrive& f) { f.set_bad_sector(fl_lba(5, 1, 3)); });
    auto* read = Test<SeqDisketteReadTest>();
    SpinRange(read->Range(), {1, -1, 1, 0, -1, 1, 0, -1, 1});
    EXPECT_FALSE(Launch(read).passed);
    ASSERT_EQ(Keys(), std::vector<std::string>{"6,2,0"});
    EXPECT_EQ(ErrorAt()->GetErrorNumber(), 60200);
    EXPECT_EQ(ItemOf(ErrorAt(), "Track"), 5u);
    EXPECT_EQ(ItemOf(ErrorAt(), "Head"), 1u);
    EXPECT_EQ(ItemOf(ErrorAt(), "Sector"), 3u);
    errors_.DestroyRecords();
    auto* verify = Test<SeqDisketteVerifyTest>();
    SpinRange(verify->Range(), {0, -1, 1, 0, -1, 1});
    EXPECT_FALSE(Launch(verify).passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"6,2,13"});
    errors_.DestroyRecords();

    // Write-protected: the writing walk and both formats fail, nothing is formatted.
    Drive([](sim::FloppyDrive& f) { f.set_write_protected(true); });
    auto* wrc = Test<SequentialDisketteWRCTest>();
    SpinRange(wrc->Range(), {1, -1, 5, 0, -1, 1, 0, -1, 10});
    auto* format = Test<DisketteFormatTest>();
    SpinRange(format->Range(), {0, -1, 10, 0, -1, 10});
    auto* three = Test<Diskette3ModeTest>();
    SpinRange(three->Range(), {0, -1, 1, 0, -1, 10});
    for (DiagnosticTest* t : {static_cast<DiagnosticTest*>(wrc), static_cast<DiagnosticTest*>(format),
                              static_cast<DiagnosticTest*>(three)})
        EXPECT_FALSE(Launch(t).passed) << t->GetName();
    EXPECT_EQ(Keys(), (std::vector<std::string>{"6,2,12", "6,0,11", "6,0,11"}));
    EXPECT_EQ(ErrorAt(1)->GetErrorNumber(), 60011);
    EXPECT_STREQ(ErrorAt(1)->GetDescription(), "Diskette Format Failed");
    EXPECT_NE(ItemOf(ErrorAt(1), "BIOS Return Code"), 0xDEADBEEFu);
    EXPECT_EQ(Drive([](sim::FloppyDrive& f) { return f.formats(); }), 0u);
    errors_.DestroyRecords();

    // No diskette: the walks and a mechanics test say so, and stop.
    Drive([](sim::FloppyDrive& f) {
        f.set_medium(false);
        f.check_verify();  // the change line read
        return 0;
    });
    EXPECT_FALSE(Launch(read).passed);
    EXPECT_FALSE(Launch(Test<DisketteChangeLineTest>()).passed);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"6,0,3", "6,0,3"}));
    EXPECT_EQ(ErrorAt()->GetErrorNumber(), 60003);
}

// An image of another size: the walks keep to the geometry it gives, and a
// range past its end fails cleanly.
TEST_F(DisketteRun, AnImageOfTheWrongSizeIsWalkedToItsEndAndNoFurther) {
    StartSmall("floppy 0 image-bytes=1228800");  // 66 whole tracks of 2 x 18 sectors
    auto* read = Test<SeqDisketteReadTest>();
    EXPECT_EQ(read->GetEndTrack(), 65);
    SpinRange(read->Range(), {1, -1, 1, 0, -1, 1, 0, -1, 1});
    EXPECT_TRUE(Launch(read).passed);
    SpinRange(read->Range(), {1, -1, 1, 0, -1, 1, 60, 79, 1});
    EXPECT_FALSE(Launch(read).passed);
    ASSERT_EQ(Keys(), std::vector<std::string>{"6,2,0"});
    EXPECT_EQ(ItemOf(ErrorAt(), "Track"), 66u);
    errors_.DestroyRecords();
    auto* format = Test<DisketteFormatTest>();
    SpinRange(format->Range(), {0, 0, 1, 60, 79, 10});
    EXPECT_FALSE(Launch(format).passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"6,0,11"});
}

// The write-protect test with the operator's diskettes, headless, and with a
// probe sector that does not read.
TEST_F(DisketteRun, TheWriteProtectTestFollowsTheDiskettesInTheDrive) {
    StartSmall();
    auto* wp = Test<DisketteWriteProtectTest>();
    ASSERT_TRUE(wp);
    const std::string protect = Text(2022), original = Text(2023);
    auto protecting = [&](bool on) { Drive([on](sim::FloppyDrive& f) { f.set_write_protected(on); }); };
    // The operator swaps diskettes as asked.
    auto swapper = [&](const std::string& text) {
        if (text == protect) protecting(true);
        if (text == original) protecting(false);
        return int32_t(kAnswerOk);
    };
    Launched o = Operated(wp, {{WM_DL_PROMPT_OK, swapper}});
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.prompts, (std::vector<std::string>{protect, original}));
    EXPECT_TRUE(Keys().empty());

    // Nobody there: an unprotected diskette fails after MaxRetries + 1
    // rounds, a protected one that stays fails the other way.
    struct Case {
        bool isProtected;
        int32_t retries;
        std::string keys;
        size_t prompts;
    } const cases[] = {{false, 1, "6,0,21", 2}, {false, 0, "6,0,21", 1}, {true, 1, "6,0,22", 2}};
    for (const Case& c : cases) {
        protecting(c.isProtected);
        set_spin(wp->RetriesControl(), c.retries);
        o = Launch(wp);
        EXPECT_FALSE(o.passed);
        EXPECT_EQ(Keys(), std::vector<std::string>{c.keys}) << c.isProtected << " " << c.retries;
        EXPECT_EQ(o.prompts.size(), c.prompts) << c.isProtected << " " << c.retries;
        errors_.DestroyRecords();
    }

    // Standard unchecked: the protected diskette in the drive passes unasked.
    set_selected(wp->StandardControl(), 0);
    o = Launch(wp);
    EXPECT_TRUE(o.passed);
    EXPECT_TRUE(o.prompts.empty());

    // A probe sector that does not read is never written back.
    protecting(false);
    Drive([](sim::FloppyDrive& f) { f.set_bad_sector(fl_lba(38, 1, 1)); });
    const uint32_t before = Drive([](sim::FloppyDrive& f) { return f.writes(); });
    EXPECT_FALSE(Launch(wp).passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"6,0,21"});
    EXPECT_EQ(Drive([](sim::FloppyDrive& f) { return f.writes(); }), before);
}

TEST_F(DisketteRun, TheChangeLineAndFastLedTestsAskTheOperator) {
    StartSmall();
    auto* change = Test<DisketteChangeLineTest>();
    // The operator takes the diskette out and puts it back.
    auto reinsert = [&](const std::string&) {
        Drive([](sim::FloppyDrive& f) { f.set_medium(true); });
        return int32_t(kAnswerOk);
    };
    EXPECT_TRUE(Operated(change, {{WM_DL_PROMPT_OK, reinsert}}).passed);
    EXPECT_TRUE(Keys().empty());
    EXPECT_FALSE(Launch(change).passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"6,0,4"});
    EXPECT_EQ(ErrorAt()->GetErrorNumber(), 60004);
    errors_.DestroyRecords();
    // Stopped at the first prompt, before any change was seen: aborted, and
    // the change not detected.
    const Launched o = Launch(change, false, StopAtPrompt(change));
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"6,0,4"});
    errors_.DestroyRecords();

    // One blink at most: the operator who counts one passes, nobody fails.
    auto* led = Test<DisketteFastLEDTest>();
    set_spin(led->Control(1), 1);
    EXPECT_TRUE(Operated(led, {{WM_DL_PROMPT_NUMBER, [](const std::string&) { return 1; }}}).passed);
    EXPECT_EQ(sim_->drives().dor(), 0u);  // the motor light left off
    EXPECT_FALSE(Launch(led).passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"6,90,0"});
    EXPECT_EQ(ErrorAt()->GetErrorNumber(), 69000);
}

// A diskette drive whose removal check follows the operator (the removal
// check is the BIOS status call of the other Windows family).
class FlRemovableDrive : public DisketteDeviceNT {
public:
    using DisketteDeviceNT::DisketteDeviceNT;
    bool DoCheckRemoved() override { return empty; }
    bool empty = false;
};

TEST_F(DisketteRun, TheRemovedTestWantsTheDisketteOutAndBackIn) {
    StartSmall();
    auto* drive = Plug<FlRemovableDrive>("Diskette Drive9", "1.44 MB", "Floppy9", 0);
    auto* removed = Make<DisketteRemovedTest>(drive, 2318, 7109);
    const std::string out = Text(2025), back = Text(2029);
    struct Case {
        bool takesOut, putsBack;
        std::string keys;
    } const cases[] = {{true, true, ""}, {false, true, "6,0,8"}, {true, false, "6,0,3"}};
    for (const Case& c : cases) {
        drive->empty = false;
        auto hand = [&](const std::string& text) {
            if (text == out && c.takesOut) drive->empty = true;
            if (text == back && c.putsBack) drive->empty = false;
            return int32_t(kAnswerOk);
        };
        const Launched o = Operated(removed, {{WM_DL_PROMPT_OK, hand}});
        EXPECT_EQ(o.passed, c.keys.empty()) << c.keys;
        EXPECT_EQ(Keys(), c.keys.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.keys});
        errors_.DestroyRecords();
    }
    // Started without a diskette: the medium check says so first.
    Drive([](sim::FloppyDrive& f) {
        f.set_medium(false);
        f.check_verify();
        return 0;
    });
    EXPECT_FALSE(Launch(removed).passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"6,0,3"});
}

// --- the surrogate wipe ------------------------------------------------------------

// A drive (1001 tracks, 16 heads and 63 sectors unless set) that records
// its writes, or fails those of one track.
class FlRecordingDrive : public IdeDiskDeviceNT {
public:
    using IdeDiskDeviceNT::IdeDiskDeviceNT;
    bool DoGetDriveParameters(uint8_t, int32_t* c, uint8_t* h, uint8_t* s) override {
        SetGeometry(lastTrack, lastHead, lastSector);
        *c = lastTrack, *h = lastHead, *s = lastSector;
        return true;
    }
    bool DoWrite(uint32_t, int32_t cylinder, uint32_t head, uint32_t sector, const uint8_t* data) override {
        if (cylinder == failAt) return false;
        ++writes;
        if (data[0] || std::memcmp(data, data + 1, 511)) ++nonZero;
        if (tracks.empty() || tracks.back() != cylinder) tracks.push_back(cylinder);
        heads = std::max(heads, head);
        sectors = std::max(sectors, sector);
        return true;
    }
    uint64_t writes = 0, nonZero = 0;
    uint32_t heads = 0, sectors = 0;
    int32_t failAt = -1;
    int32_t lastTrack = 1000;
    uint8_t lastHead = 15, lastSector = 63;
    std::vector<int32_t> tracks;  // in the order written
};

std::vector<int32_t> fl_span(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t t = from; t <= to; ++t) v.push_back(t);
    return v;
}

TEST_F(DisketteRun, TheSurrogateWipeNeedsThePermissionAndWipesBothEnds) {
    StartSmall();
    auto* drive = Plug<FlRecordingDrive>("Hard Drive 9", "RECORDER", "HDIDE9", 0x80);
    auto* wipe = Make<DestroySurrogateTest>(drive, 2326, 7128);

    // The low 8 bits permit: 256 does not, 1 and 257 do.
    EXPECT_FALSE(DestroySurrogateTest::Permits("256"));
    EXPECT_FALSE(DestroySurrogateTest::Permits("0"));
    EXPECT_FALSE(DestroySurrogateTest::Permits("yes"));
    EXPECT_TRUE(DestroySurrogateTest::Permits("1"));
    EXPECT_TRUE(DestroySurrogateTest::Permits("257"));

    // Found but 0: the old parameters go, nothing is written.
    SaveZVXItemEx("Drive Reverification Parameters", "UnitNumber", "129");
    SaveZVXItemEx("Drive Reverification", "DestructiveTesting", "256");
    EXPECT_FALSE(Launch(wipe).passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"17,60,1"});
    EXPECT_EQ(ErrorAt()->GetErrorNumber(), 176001);
    char value[80] = "";
    EXPECT_FALSE(GetSavedZVXItemEx("Drive Reverification Parameters", "UnitNumber", value, sizeof value));
    EXPECT_EQ(drive->writes, 0u);
    errors_.DestroyRecords();

    // Permitted, NumberOfTracks absent: tracks 900-1000, then 0-100, every
    // head and sector, zeros; the parameters kept; passed without the
    // "Completed Test" line.
    SaveZVXItemEx("Drive Reverification", "DestructiveTesting", "257");
    EXPECT_TRUE(Launch(wipe).passed);
    EXPECT_TRUE(Keys().empty());
    std::vector<int32_t> expected = fl_span(900, 1000), low = fl_span(0, 100);
    expected.insert(expected.end(), low.begin(), low.end());
    EXPECT_EQ(drive->tracks, expected);
    EXPECT_EQ(drive->writes, 202u * 16 * 63);
    EXPECT_EQ(drive->nonZero, 0u);
    EXPECT_EQ(drive->heads, 15u);
    EXPECT_EQ(drive->sectors, 63u);
    for (const auto& [key, v] : std::map<std::string, std::string>{{"UnitNumber", "128"},
                                                                  {"Drive Type", "IDE"},
                                                                  {"Drive Heads", "15"},
                                                                  {"Drive Tracks", "1000"},
                                                                  {"Drive Sectors", "63"}}) {
        value[0] = 0;
        GetSavedZVXItemEx("Drive Reverification Parameters", key.c_str(), value, sizeof value);
        EXPECT_EQ(value, v) << key;
    }

    // More tracks than the drive has: the first pass is empty, the second
    // stops at the drive's last track. A negative count writes nothing.
    drive->lastTrack = 20;
    drive->lastHead = 1;
    drive->lastSector = 2;
    struct Case {
        const char* tracks;
        bool passed;
        std::vector<int32_t> written;
    } const cases[] = {{"50", true, fl_span(0, 20)}, {"0", true, {20, 0}}, {"-3", false, {}}, {"x", false, {}}};
    for (const Case& c : cases) {
        drive->tracks.clear();
        SaveZVXItemEx("Drive Reverification", "NumberOfTracks", c.tracks);
        const Launched o = Launch(wipe);
        EXPECT_EQ(o.passed, c.passed) << c.tracks;
        EXPECT_EQ(drive->tracks, c.written) << c.tracks;
    }
    EXPECT_TRUE(Keys().empty());  // the refused count ends aborted

    // A failed write stops both passes with 17,60,2.
    SaveZVXItemEx("Drive Reverification", "NumberOfTracks", "5");
    drive->tracks.clear();
    drive->failAt = 17;
    EXPECT_FALSE(Launch(wipe).passed);
    EXPECT_EQ(Keys(), std::vector<std::string>{"17,60,2"});
    EXPECT_EQ(ErrorAt()->GetErrorNumber(), 176002);
    EXPECT_EQ(drive->tracks, (std::vector<int32_t>{15, 16}));
    errors_.DestroyRecords();

    // Behind the MegaIDE port driver: nothing at all.
    drive->SetMegaIde(true);
    drive->tracks.clear();
    const Launched o = Launch(wipe);
    EXPECT_FALSE(o.passed);
    EXPECT_FALSE(o.aborted);
    EXPECT_TRUE(Keys().empty());
    EXPECT_TRUE(drive->tracks.empty());
    SaveZVXItemEx("Drive Reverification", nullptr, nullptr);
}

// A drive the write gate refuses: the wipe ends aborted at its first write.
TEST_F(DisketteRun, TheSurrogateWipeOfADriveTheGateRefusesWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(Boot("cmos 0x10 40\nfloppy 0\n"
                                 "ata-drive 0:0 \"ZEMU ZT-32 ATA DISK\" \"ZT0001\" \"1.00\" sectors=32130\n"
                                 "ata-fault 0:0 gate=refuse\n"));
    ASSERT_NO_FATAL_FAILURE(FindFloppy());
    const auto disks = devices_of<IdeDiskDeviceNT>();
    ASSERT_FALSE(disks.empty());
    IdeDiskDeviceNT* hd = disks[0];
    auto* wipe = Make<DestroySurrogateTest>(hd, 2326, 7128);
    SaveZVXItemEx("Drive Reverification", "DestructiveTesting", "1");
    SaveZVXItemEx("Drive Reverification", "NumberOfTracks", "1");
    const Launched o = Launch(wipe);
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.passed);
    EXPECT_TRUE(Keys().empty());
    SaveZVXItemEx("Drive Reverification", nullptr, nullptr);
}

}  // namespace
