// The registered video tests on the reference machine: the calibration file
// and the checksum comparison, the screen mode test calibrating, comparing
// and finding a frame-buffer pixel fault, the picture tests with an
// operator at the screen, the video memory test on a stuck byte, the power
// states and the monitor's identity.
#include <deque>
#include <filesystem>
#include <set>

#include "video_blt.h"
#include "video_fixture.h"
#include "video_inventory.h"
#include "video_line.h"
#include "video_mode.h"
#include "video_monitor_serial.h"
#include "video_multi_monitor.h"
#include "video_palette.h"
#include "video_power.h"
#include "video_rotation.h"
#include "video_screen.h"
#include "video_vram.h"
#include "video_yn_mode.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kRightDigit = 0x10000, kWrongDigit = 0x10001, kRightKeypadDigit = 0x10002;
// The answers scripted for the WM_DL_PROMPT_YES_NO prompts of the power state test.
constexpr int32_t kYes = 11, kNo = 10;
// A pen (mouse) move to (x, y) in a script.
constexpr uint32_t pen(uint32_t x, uint32_t y) { return 0x1000000u | x << 12 | y; }

// The operator at the screen: each shown test window, once its picture is
// being drawn, gets the next scripted keys.
class ScriptedOperator {
public:
    // The observer captures this, so the object must stay at its address until the destructor
    // takes the observer away.
    explicit ScriptedOperator(std::vector<std::vector<uint32_t>> windows) : script_(windows.begin(), windows.end()) {
        plat::set_surface_observer([this](const plat::SurfaceEvent& e) { Seen(e); });
    }
    // Without this, the next window event after the test would call into a destroyed object.
    ~ScriptedOperator() { plat::set_surface_observer(nullptr); }
    void watch(VideoTest* test) { test_ = test; }
    // Counts windows that took a script entry, not keys. It cannot exceed the number of entries,
    // so a test that wants to count windows must supply more entries than it expects windows.
    size_t answered() const { return answered_.size(); }

private:
    // Waits for a Changed event on a window already reported as Shown, so drawing done before the
    // window is shown does not use up an entry. When the script has run out, further windows get
    // no keys and are not counted.
    void Seen(const plat::SurfaceEvent& e) {
        if (e.kind == plat::SurfaceEvent::Shown) shown_.insert(e.window);
        if (e.kind != plat::SurfaceEvent::Changed || !shown_.count(e.window) || answered_.count(e.window) ||
            script_.empty())
            return;
        // Marks the window at once, so its later Changed events do not take the entry meant for
        // the next window.
        answered_.insert(e.window);
        for (uint32_t key : script_.front()) {
            // Unpacks a pen move into the mouse message's form, x in the low word and y in the
            // high word. For example pen(30, 60) is 0x101E03C, which gives x 0x1E and y 0x3C and
            // is posted as 0x3C001E.
            if (key & 0x1000000u) {
                plat::post_message(e.window, kWmMouseMove, 0, int32_t((key >> 12 & 0xFFF) | (key & 0xFFF) << 16));
                continue;
            }
            const uint32_t digit = test_ ? uint32_t(test_->GetPassNumber()) : 0;
            if (key == kRightDigit) key = 0x30 + digit;
            if (key == kWrongDigit) key = 0x30 + (digit + 1) % 10;
            if (key == kRightKeypadDigit) key = 0x60 + digit;
            plat::post_message(e.window, kWmKeyDown, key, 0);
        }
        // Dropped after the loop, which still walks the front entry.
        script_.pop_front();
    }

    // One entry per window, in the order in which the windows are first drawn after being shown.
    std::deque<std::vector<uint32_t>> script_;
    // Handles are added and not removed, so each run with an operator builds a new one.
    std::set<plat::Window> shown_, answered_;
    VideoTest* test_ = nullptr;
};

// Fixture for the registered tests: it sets up and identifies the reference machine, switches
// settings and option boxes, and reads back files and error items. The files it looks up are in
// the current directory.
class VideoTests : public videotest::VideoFixture {
protected:
    // Extra machine lines are added to the reference description, and the prompt setting is saved
    // before identify. A failed ASSERT leaves only this helper and not the calling test, so the
    // callers still check the test pointer they fetch next.
    void start(const std::string& lines = "", bool factory = true) {
        use_reference_with(lines);
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", factory ? "Yes" : "No"));
        identify();
        ASSERT_TRUE(identified_);
    }
    // The library is dropped before the new machine is set up, so test pointers fetched earlier
    // must be fetched again, as both callers do.
    void restart(const std::string& lines, bool factory = true) {
        drop_library();
        start(lines, factory);
    }
    // Switches the setting between storing a screen's checksum and comparing with the stored one.
    // It stays as set until the next call, so a test that calibrates must switch it off before it
    // compares.
    static void calibration(bool on) {
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "EnableVideoCalibration", on ? "Yes" : "No"));
    }
    void option(VideoTest* test, VideoOption o, bool on) {
        set_selected(test->GetOptionBox(o), on ? 1 : 0);
    }
    static std::string dir_file(const std::string& name) { return (std::filesystem::current_path() / name).string(); }
    // A missing file counts as 0 bytes, the same as an empty one, so a check for 0 does not tell
    // the two apart.
    static uintmax_t size_of(const std::string& name) {
        std::error_code ec;
        const uintmax_t n = std::filesystem::file_size(dir_file(name), ec);
        return ec ? 0 : n;
    }
    // Gives the first item of that name. An error without it gives 0xFFFFFFFF, which differs from
    // the widths and depths expected here, so a missing item fails the check instead of crashing
    // it.
    uint32_t value_of(VErrorClass* e, const char* name) {
        for (uint32_t i = 0; i < e->GetItemCount(); ++i) {
            const Typeless* item = e->GetItem(i);
            if (item && std::string(item->name) == name) return item->GetUnsigned();
        }
        return 0xFFFFFFFF;
    }
};

// --- the calibration file ----------------------------------------------------------------
TEST_F(VideoTests, TheCalibrationFileKeepsOneRecordPerKeyAndItsTextDumpOneLineEach) {
    start();
    auto* test = test_of<ModeTest>();
    ASSERT_TRUE(test);
    const plat::DisplayAdapter a = plat::display().adapter();
    // The vendor goes in the upper 16 bits and the device in the lower: vendor 0x1234 with device
    // 0x5678 would give 0x12345678.
    EXPECT_EQ(test->GetControllerId(0x4003), uint32_t(a.vendor) << 16 | a.device);

    // An empty file and no calibration: every comparison fails, expecting 0.
    calibration(false);
    EXPECT_EQ(test->CompareScreenChecksum(0x4003, 0x1234), 0);
    EXPECT_EQ(size_of(kChecksumFile), 0u);

    // Calibrating appends the record, then replaces its checksum in place.
    calibration(true);
    EXPECT_EQ(test->CompareScreenChecksum(0x4003, 0x1234), 1);
    EXPECT_EQ(test->CompareScreenChecksum(0x4003, 0x5678), 1);
    // Two calibrations of the same test leave a single 32-byte record, so the second one overwrote
    // the first.
    EXPECT_EQ(size_of(kChecksumFile), 32u);
    calibration(false);
    // The first checksum no longer matches, which shows that the replacement took effect and not
    // merely that some record exists.
    EXPECT_EQ(test->CompareScreenChecksum(0x4003, 0x1234), 0);
    EXPECT_EQ(test->CompareScreenChecksum(0x4003, 0x5678), 1);

    // Stored directly, StoreChecksum returns 0 when it appends a record and 1 when it replaces
    // one. Changing the test field alone makes a new key, so 0x20 and 0x40 are both appended and
    // the second store under 0x40 replaces 0xCD by 0xEF.
    ChecksumRecord key;
    key.controller = 7, key.test = 0x20, key.bits = 8, key.width = 640, key.height = 480;
    EXPECT_EQ(test->StoreChecksum(key, 0xAB), 0);
    key.test = 0x40;
    EXPECT_EQ(test->StoreChecksum(key, 0xCD), 0);
    EXPECT_EQ(test->StoreChecksum(key, 0xEF), 1);
    uint32_t found = 0;
    EXPECT_EQ(test->LookUpChecksum(key, &found), 1);
    EXPECT_EQ(found, 0xEFu);
    // One record from the calibration above and two from the direct stores: 3 * 32 = 96 bytes.
    EXPECT_EQ(size_of(kChecksumFile), 96u);

    WriteChecksumTextDump();
    const std::string text = read_file(dir_file(kChecksumTextFile));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_NE(text.find("Controller=0x7 Test=0x40 Width=640 Height=480 BPP=8 Checksum=0xef \n"), std::string::npos);
}

// At 24 bits a pixel is three bytes: a difference in its third byte is one
// difference, with the 24-bit values; the log counts in hexadecimal.
TEST_F(VideoTests, ThePixelAnalysisReadsThreeBytePixelsAndCountsInHexadecimal) {
    start("display-mode 640x480x24\ndisplay-current 640x480x24\n");
    auto* test = test_of<ModeTest>();
    ASSERT_TRUE(test);
    option(test, kOptLogFile, true);
    DDrawState state;
    state.description.width = 640;
    const std::string cal = dir_file("MODE104.CAL"), fal = dir_file("MODE104.FAL"), log = dir_file("MODE104.LOG");
    struct Case {
        size_t differing;
        const char* count;
    } cases[] = {{1, "Total Pixel Errors : 1\n"}, {26, "Total Pixel Errors : 1a\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.differing);
        std::string expected(640 * 3 * 2, '\0'), actual = expected;
        // Starts at byte 700 * 3 + 2 = 2102, the third byte of its pixel. The longer case reaches
        // pixel 725, x = 85, so it stays within the second line of the two-line image.
        for (size_t i = 0; i < c.differing; ++i) actual[(700 + i) * 3 + 2] = '\x5A';  // line 1, x = 60 on
        // Both streams are temporaries, closed at the end of their statements, so the files are
        // complete before the analysis opens them.
        std::ofstream(cal, std::ios::binary) << expected;
        std::ofstream(fal, std::ios::binary) << actual;
        EXPECT_EQ(test->AnalyzePixelDifferences(0, cal.c_str(), fal.c_str(), log.c_str(), &state), c.differing);
        const std::string text = read_file(log);
        // The offsets are decimal, 60 and not 3c, unlike the total, where 26 is written 1a. The
        // third byte is the high one of the value, so 0x5A there reads 5a0000.
        EXPECT_NE(text.find("Record Number : 1\nX offset  : 60\nY offset  : 1\nExpected      : 0\nActual        : 5a0000\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.count), std::string::npos) << text;
    }
}

// 640x480 is N = 1, 1400x1050 is 8 and 2048x1536 is 15. At 8 bits bb is 01 and at 32 bits 04,
// except that 1400x1050 at 8 bits gives 04 under Mode. YesNo adds 20 to N and does not reverse,
// hence MODE2801.
TEST_F(VideoTests, DumpNamesByTestAndMode) {
    ModeFileNames n;
    ASSERT_TRUE(GetModeFileNames(DumpNaming::Mode, 640, 480, 8, &n));
    EXPECT_STREQ(n.cal, "MODE101.CAL");
    ASSERT_TRUE(GetModeFileNames(DumpNaming::Mode, 1400, 1050, 8, &n));
    EXPECT_STREQ(n.fal, "MODE804.FAL");
    ASSERT_TRUE(GetModeFileNames(DumpNaming::Mode, 2048, 1536, 32, &n));
    EXPECT_STREQ(n.log, "MODE1504.LOG");
    ASSERT_TRUE(GetModeFileNames(DumpNaming::YesNo, 640, 480, 8, &n));
    EXPECT_STREQ(n.cal, "MODE2101.CAL");
    ASSERT_TRUE(GetModeFileNames(DumpNaming::YesNo, 1400, 1050, 8, &n));
    EXPECT_STREQ(n.cal, "MODE2801.CAL");
    ASSERT_TRUE(GetModeFileNames(DumpNaming::Blt, 2048, 1536, 32, &n));
    EXPECT_STREQ(n.log, "BLT1504.LOG");
    // The names still hold those of the BLT call before, so the empty string shows that a refused
    // mode clears them.
    EXPECT_FALSE(GetModeFileNames(DumpNaming::Mode, 1920, 1200, 32, &n));
    EXPECT_STREQ(n.cal, "");
}

// --- the screen mode test unattended -----------------------------------------------------
TEST_F(VideoTests, TheModeTestCalibratesComparesAndFindsAFrameBufferPixelFault) {
    start();
    auto* test = test_of<ModeTest>();
    ASSERT_TRUE(test);

    // Calibration: the checksum is stored and its dump written; the run
    // still ends with the mode failure.
    calibration(true);
    // Has the calibration run write the screen to MODE404.CAL, which the faulty screen is analysed
    // against further down.
    option(test, kOptAnalyzeCal, true);
    Run out = run_test(*test);
    EXPECT_FALSE(out.passed);
    EXPECT_TRUE(has_line(out.tty, "Calibrating Mode : 1024x768x32"));
    EXPECT_TRUE(has_line(out.tty, "Mode Change Failed"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 13, 13}));
    EXPECT_EQ(size_of(kChecksumFile), 32u);
    // Four bytes for each of the 1024 * 768 pixels, 3145728 in all, with no header or padding.
    EXPECT_EQ(size_of("MODE404.CAL"), 1024u * 768 * 4);

    // The same screen matches, with no prompt on the way.
    calibration(false);
    option(test, kOptAnalyzeCal, false);
    out = run_test(*test);
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(has_line(out.tty, "CORRECT CHECKSUM RETURNED"));
    EXPECT_TRUE(has_line(out.tty, "MODE : 1024x768x32 PASSED COMPARISON"));
    EXPECT_TRUE(out.prompts.empty());
    EXPECT_EQ(out.questions, 0u);
    EXPECT_TRUE(boxes_.empty());

    // One pixel of the frame buffer stuck at another colour.
    restart("display-fault pixel 200 300 0x123456\n");
    test = test_of<ModeTest>();
    ASSERT_TRUE(test);
    // Nothing is calibrated after the restart: the faulty screen is judged against the checksum
    // and the dump of the first run, and the log option puts the differences into MODE404.LOG.
    option(test, kOptAnalyzeOn, true);
    option(test, kOptLogFile, true);
    out = run_test(*test);
    EXPECT_FALSE(out.passed);
    EXPECT_TRUE(has_line(out.tty, "EXPECTED CHECKSUM          : "));
    EXPECT_TRUE(has_line(out.tty, "CHECKSUM MISMATCH          : "));
    // The calibration run's error is still in the list, since the records were not destroyed, so
    // the new one is at index 1.
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(keys(errors()[1]), (std::vector<uint16_t>{24, 13, 13}));
    EXPECT_EQ(value_of(errors()[1], "Width"), 1024u);
    const std::string log = read_file(dir_file("MODE404.LOG"));
    EXPECT_NE(log.find("Record Number : 1\nX offset  : 200\nY offset  : 300\n"), std::string::npos) << log;
    // The log shows the fault's bytes in reverse order: 12 34 56 is reported as 56 34 12.
    EXPECT_NE(log.find("Actual        : 563412\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Total Pixel Errors : 1\n"), std::string::npos) << log;
    EXPECT_TRUE(out.prompts.empty());
    EXPECT_EQ(out.questions, 0u);
}

TEST_F(VideoTests, FaultInjectionFailsTheRunAndItsFirstRerun) {
    start();
    auto* test = test_of<ModeTest>();
    ASSERT_TRUE(test);
    calibration(true);
    run_test(*test);
    calibration(false);
    // Removes the error the calibration run left, so that the count below covers the injected
    // fault alone.
    errors_.DestroyRecords();
    option(test, kOptFaultInjection, true);
    const Run out = run_test(*test);
    EXPECT_FALSE(out.passed);
    // The first run and the first rerun, which fails as well and ends the reruns.
    EXPECT_EQ(std::count_if(out.tty.begin(), out.tty.end(),
                            [](const std::string& l) { return l.find("FAILED COMPARISON") != std::string::npos; }),
              2);
    // Two failed comparisons still make one error record, because the verdict is given once, after
    // the reruns.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 13, 13}));
}

TEST_F(VideoTests, AFailureNoRerunDuplicatesPassesWithTheWarning) {
    start();
    auto* test = test_of<ModeTest>();
    ASSERT_TRUE(test);
    calibration(true);
    run_test(*test);
    calibration(false);
    errors_.DestroyRecords();
    // The injected pixel is there for the first window only.
    option(test, kOptFaultInjection, true);
    // When the first window goes, the option is switched off, so the reruns draw an unspoilt
    // picture. Later Destroyed events switch it off again without effect.
    plat::set_surface_observer([&](const plat::SurfaceEvent& e) {
        if (e.kind == plat::SurfaceEvent::Destroyed) option(test, kOptFaultInjection, false);
    });
    const Run out = run_test(*test);
    // The lambda refers to locals of this test and must be gone before they are.
    plat::set_surface_observer(nullptr);
    auto count = [&](const char* part) {
        return std::count_if(out.tty.begin(), out.tty.end(),
                             [part](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("FAILED COMPARISON"), 1);
    // One failing run and ten passing reruns, eleven windows in all. As no rerun repeats the
    // failure, the verdict is a pass with a warning and no error record.
    EXPECT_EQ(count("PASSED COMPARISON"), 10);
    EXPECT_TRUE(has_line(out.tty, "Warning : Could not duplicate (CND)"));
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(errors().empty());
}

TEST_F(VideoTests, WithoutAnyoneAtTheScreenTheChecksumDecidesEvenWithoutFactoryPrompts) {
    start("", false);
    auto* test = test_of<ModeTest>();
    ASSERT_TRUE(test);
    const Run out = run_test(*test, kDLModeInteractive);
    EXPECT_FALSE(out.passed);  // no calibration record
    EXPECT_TRUE(has_line(out.tty, "CHECKSUM MISMATCH"));
    // The instruction is shown once although no key follows, and the run ends without one.
    EXPECT_EQ(boxes_, (std::vector<std::string>{": Press Number To Pass Or F1 To Fail"}));
}

TEST_F(VideoTests, ModeCheckRefusesAnotherMode) {
    start();
    auto* test = test_of<ModeTest>();
    ASSERT_TRUE(test);
    set_selected(test->GetCheckModeBox(), 1);
    // The edit texts keep "0": no such mode.
    const Run out = run_test(*test);
    EXPECT_FALSE(out.passed);
    EXPECT_TRUE(has_line(out.tty, "Mode Check Failed"));
    ASSERT_EQ(errors().size(), 1u);
    // Key 51 tells a refused mode from a failed picture, which this same test reports as 13.
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 51, 51}));
}

// --- an operator at the screen -------------------------------------------------------------
TEST_F(VideoTests, ThePictureTestsPassAndFailWithTheOperatorsKeys) {
    start("", false);
    // The test is held as a function so that it is looked up when its case runs. The last field is
    // not a keyboard key but the number expected twice in the error's keys; passing cases do not
    // use it.
    struct Case {
        const char* name;
        std::function<ScreenTest*()> test;
        std::vector<uint32_t> keys;
        bool passed;
        uint16_t key;
    };
    const std::vector<Case> cases = {
        {"mode, right digit", [this] { return test_of<ModeTest>(); }, {kRightDigit}, true, 13},
        {"mode, keypad digit", [this] { return test_of<ModeTest>(); }, {kRightKeypadDigit}, true, 13},
        {"mode, F1", [this] { return test_of<ModeTest>(); }, {0x70}, false, 13},
        {"mode, two wrong keys", [this] { return test_of<ModeTest>(); }, {kWrongDigit, 'A'}, false, 13},
        {"y/n, Y", [this] { return test_of<YNModeTest>(); }, {'Y'}, true, 47},
        {"y/n, n then N", [this] { return test_of<YNModeTest>(); }, {'n', 'N'}, false, 47},
        {"blt, right digit", [this] { return test_of<BltTest>(); }, {kRightDigit}, true, 3},
        {"blt, F1", [this] { return test_of<BltTest>(); }, {0x70}, false, 3},
        {"line, right digit", [this] { return test_of<LineTest>(); }, {kRightDigit}, true, 16},
        {"line, F1", [this] { return test_of<LineTest>(); }, {0x70}, false, 16},
        {"palette, right digit", [this] { return test_of<PaletteTest>(); }, {kRightDigit}, true, 7},
        {"palette, F1", [this] { return test_of<PaletteTest>(); }, {0x70}, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the errors of earlier cases, so that one error means this case's own.
        errors_.DestroyRecords();
        ScreenTest* test = c.test();
        ASSERT_TRUE(test);
        ScriptedOperator op({c.keys});
        op.watch(test);
        const Run out = run_test(*test, kDLModeInteractive);
        // The script has one entry, so this proves that a window was shown, drawn and given the
        // keys, and that the verdict did not come without the operator.
        EXPECT_EQ(op.answered(), 1u);
        EXPECT_EQ(out.passed, c.passed);
        if (c.passed) {
            EXPECT_TRUE(errors().empty());
        } else {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, c.key, c.key}));
        }
        EXPECT_TRUE(plat::surface_windows().empty());
    }
}

TEST_F(VideoTests, EveryPictureMatchesItsCalibrationOnTheNextRun) {
    start();
    const std::vector<std::pair<const char*, ScreenTest*>> tests = {
        {"y/n", test_of<YNModeTest>()}, {"blt", test_of<BltTest>()}, {"line", test_of<LineTest>()},
        {"palette", test_of<PaletteTest>()}};
    for (const auto& [name, test] : tests) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test);
        // Each test is calibrated and compared before the next one starts, so two tests sharing a
        // record would still pass here. The file size at the end is what would show it: fewer than
        // 4 * 32 bytes.
        calibration(true);
        EXPECT_FALSE(run_test(*test).passed);  // a calibration run reports its failure
        calibration(false);
        const Run out = run_test(*test);
        EXPECT_TRUE(out.passed);
        EXPECT_TRUE(has_line(out.tty, "CORRECT CHECKSUM RETURNED"));
    }
    // One record per test: the checksum test ids differ.
    EXPECT_EQ(size_of(kChecksumFile), 4u * 32);
}

TEST_F(VideoTests, CheckAllRunsEverySupportedRowAndHighModeOnlyTheLast) {
    start("", false);
    auto* test = test_of<YNModeTest>();
    ASSERT_TRUE(test);
    struct Case {
        VideoOption option;
        std::vector<uint32_t> first;  // the keys of the first window; Y at the others
        size_t windows;
        VideoMode last;
        bool passed;
    } cases[] = {{kOptCheckAll, {'Y'}, 11, {1280, 1024, 32}, true},
                 {kOptHighMode, {'Y'}, 1, {1280, 1024, 32}, true},
                 // A failing row ends the run: no further window.
                 {kOptCheckAll, {'N', 'N'}, 1, {640, 480, 8}, false}};
    for (const Case& c : cases) {
        // Both boxes are set for every case, because the test object is shared and would keep the
        // previous case's choice.
        option(test, kOptCheckAll, c.option == kOptCheckAll);
        option(test, kOptHighMode, c.option == kOptHighMode);
        // Twenty entries are more than the eleven windows expected, so the count of answered
        // windows is the number opened and not the length of the script.
        std::vector<std::vector<uint32_t>> script(20, std::vector<uint32_t>{'Y'});
        script[0] = c.first;
        ScriptedOperator op(script);
        op.watch(test);
        const Run out = run_test(*test, kDLModeInteractive);
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(op.answered(), c.windows);
        EXPECT_EQ(test->GetWindowMode(), c.last);  // the last window opened
    }
}

// --- several monitors and rotation ----------------------------------------------------------
TEST_F(VideoTests, TheMultiMonitorTestAsksForEachMonitorAndRunsItsModes) {
    start("display-mode 640x960x8 640x1440x8\n");
    auto* test = test_of<DualTest>();
    ASSERT_TRUE(test);
    ASSERT_TRUE(test->GetModeBox(0));
    ASSERT_TRUE(test->GetModeBox(1));
    // A mode the display does not list gets no box, so the pointer must be checked before the box
    // is used.
    EXPECT_FALSE(test->GetModeBox(2));  // 640x1920x8 is not listed
    EXPECT_FALSE(test->GetModeBox(3));

    // No box checked: no mode runs, which is no pass.
    EXPECT_FALSE(run_test(*test, kDLModeInteractive).passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 41, 41}));

    set_selected(test->GetModeBox(0), 1);
    set_selected(test->GetModeBox(1), 1);
    // One entry for each checked mode, since each opens its own window after its own prompt.
    ScriptedOperator op({{kRightDigit}, {kRightDigit}});
    op.watch(test);
    const Run out = run_test(*test, kDLModeInteractive);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(op.answered(), 2u);
    ASSERT_EQ(out.prompts.size(), 2u);
    EXPECT_EQ(out.questions, 0u);
    EXPECT_NE(out.prompts[0].find("controller number 2"), std::string::npos);
    EXPECT_NE(out.prompts[1].find("controller number 3"), std::string::npos);
    EXPECT_EQ(plat::display().current().width, 1024u);  // the registry's mode again
}

// The first half feeds the pen positions directly to the test, the second half sends them through
// the window's messages together with the digit.
TEST_F(VideoTests, TheRotationTestNeedsThePenOverItsFourSpotsAndTheDigit) {
    start();
    auto* test = test_of<RotationTest>();
    ASSERT_TRUE(test);
    // Three moves inside the first spot and two inside each other: not yet.
    for (int i = 0; i < 3; ++i) test->PenAt(30, 60);
    for (int i = 0; i < 2; ++i) test->PenAt(410, 70), test->PenAt(30, 300), test->PenAt(410, 300);
    // x = 25 and x = 50 lie on the edges of the first spot, so its count stays at 3. The other
    // spots still have 2, and a spot needs 3.
    test->PenAt(25, 60);  // the border does not count
    test->PenAt(50, 60);
    EXPECT_FALSE(test->DotsCircled());
    EXPECT_EQ(test->SpotCount(0), 3u);
    test->PenAt(410, 70), test->PenAt(30, 300), test->PenAt(410, 300);
    // A true answer also clears the counts, as the next check shows, while the false one above
    // left them alone. Asking twice therefore gives two different answers.
    EXPECT_TRUE(test->DotsCircled());
    EXPECT_EQ(test->SpotCount(0), 0u);

    struct Case {
        std::vector<uint32_t> script;
        bool passed;
    } cases[] = {
        {{pen(30, 60), pen(30, 60), pen(30, 60), pen(410, 70), pen(410, 70), pen(410, 70), pen(30, 300), pen(30, 300),
          pen(30, 300), pen(410, 300), pen(410, 300), pen(410, 300), kRightDigit},
         true},
        {{kRightDigit}, false},  // the digit alone
    };
    for (const Case& c : cases) {
        errors_.DestroyRecords();
        // The twelve moves, three for each spot, are posted ahead of the digit, so the counts are
        // full when the digit is judged.
        ScriptedOperator op({c.script});
        op.watch(test);
        const Run out = run_test(*test, kDLModeInteractive);
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(out.prompts.size() + out.questions, 2u);  // the pen instructions and the sensor
        if (!c.passed) {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 50, 50}));
        }
        EXPECT_FALSE(test->DotsCircled());  // cleared after every run
    }
}

// --- video memory -------------------------------------------------------------------------
TEST_F(VideoTests, TheVideoMemoryTestFailsOnAStuckFrameBufferByte) {
    start("", false);
    auto* test = test_of<VRAMTest>();
    ASSERT_TRUE(test);
    // A run on the sound machine comes first, so that the failure below can be put down to the
    // stuck byte.
    Run out = run_test(*test);
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(errors().empty());

    restart("display-fault byte 5000 0x00\n", false);
    test = test_of<VRAMTest>();
    ASSERT_TRUE(test);
    out = run_test(*test);
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 1, 1}));
    // The first listed mode of its list: 1024x768x16.
    EXPECT_EQ(value_of(errors()[0], "Width"), 1024u);
    // The error names the mode under test, 16 bits deep, and not the 32-bit mode the display is in
    // again by then.
    EXPECT_EQ(value_of(errors()[0], "BPP"), 16u);
    EXPECT_EQ(plat::display().current().bits, 32u);  // the display mode is put back
}

// --- power states and monitor identity -----------------------------------------------------
TEST_F(VideoTests, PowerStatesAreRetriedAfterANoAndRecordedByTheDisplay) {
    start();
    auto* test = test_of<PMTest>();
    ASSERT_TRUE(test);
    // Three retries after the first round allow four rounds: two Nos and a Yes end after the
    // third, while four Nos use them up and fail.
    set_spin(test->GetRetries(), 3);
    struct Case {
        std::vector<int32_t> answers;
        bool passed;
        size_t rounds;
    } cases[] = {{{kNo, kNo, kYes}, true, 3}, {{kNo, kNo, kNo, kNo}, false, 4}};
    for (const Case& c : cases) {
        errors_.DestroyRecords();
        // The display's list of states grows over the whole test, so each case looks only at what
        // was added after this point.
        const size_t before = plat::display().power_states().size();
        fwtest::FrontEndDouble front;
        for (int32_t a : c.answers) front.script(WM_DL_PROMPT_YES_NO, a);
        const Run out = run_test(*test, front, kDLModeInteractive);
        EXPECT_EQ(out.passed, c.passed);
        EXPECT_EQ(front.of(WM_DL_PROMPT_YES_NO).size(), c.rounds);
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), c.rounds);  // the standby notice each round
        const std::vector<uint32_t>& states = plat::display().power_states();
        // Two states are recorded per round, 6 for the first case and 8 for the second. This must
        // stop the test on failure, as the next lines index the new entries.
        ASSERT_EQ(states.size() - before, 2 * c.rounds);
        EXPECT_EQ(states[before], 0x101u);
        EXPECT_EQ(states[before + 1], 1u);
        // The completion line is printed whether the operator's answers passed or failed the test.
        EXPECT_EQ(has_line(out.tty, "PM STANDBY TEST COMPLETE"), true);
        if (!c.passed) {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 9, 9}));
        }
    }
    // No state selected: only the question.
    set_selected(test->GetItem(0), 0);
    const size_t before = plat::display().power_states().size();
    fwtest::FrontEndDouble front;
    front.script(WM_DL_PROMPT_YES_NO, kYes);
    EXPECT_TRUE(run_test(*test, front, kDLModeInteractive).passed);
    EXPECT_EQ(front.of(WM_DL_PROMPT_YES_NO).size(), 1u);
    EXPECT_TRUE(front.of(WM_DL_PROMPT_OK).empty());
    // With nothing selected the display is not switched at all, and the operator's Yes alone
    // decides the pass.
    EXPECT_EQ(plat::display().power_states().size(), before);
}

TEST_F(VideoTests, TheMonitorIdentityComesFromTheRegistryElseTheEdidFile) {
    start();
    auto* test = test_of<MonitorSerialNumberTest>();
    ASSERT_TRUE(test);
    EXPECT_TRUE(run_test(*test).passed);

    // An instance without its configuration key does not count.
    const std::string instance = "SYSTEM\\ControlSet001\\Enum\\Display\\VSL1714\\1";
    ASSERT_EQ(plat::reg_delete_key(plat::kHkeyLocalMachine, (instance + "\\LogConf").c_str()), 0u);
    // The EDID file does not exist yet, so once the registry instance is ruled out there is
    // nothing left to match.
    EXPECT_FALSE(test->MonitorMatches());
    errors_.DestroyRecords();
    const Run out = run_test(*test);
    EXPECT_FALSE(out.passed);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(keys(errors()[0]), (std::vector<uint16_t>{24, 20, 20}));

    // The stream below does not create directories, so the folder has to be there first.
    std::filesystem::create_directories(plat::map_path("c:\\Diags"));
    char text[96];
    // Each ID is written as at least four hexadecimal digits with an h behind them, so 0x12AB
    // would read 12abh.
    std::snprintf(text, sizeof text, "[EDID]\nVendor ID=%04xh\nDevice ID=%04xh\n", kMakerEdidId, kMakerMonitorProductCode);
    std::ofstream(plat::map_path("c:\\Diags\\EDID.ini")) << text;
    // The registry key is still missing, so this match can only come from the file.
    EXPECT_TRUE(test->MonitorMatches());
}

}  // namespace
