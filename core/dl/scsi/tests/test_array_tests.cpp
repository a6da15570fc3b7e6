// The tests of the storage behind an array controller on a simulated array
// with a hot-plug backplane behind it: the slot check, the backplane's LED
// test and its NVRAM tools, with an operator who answers their windows,
// dialogs and message boxes.
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "front_end_double.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/gdi.h"
#include "platform/system.h"
#include "scsi_array_device.h"
#include "scsi_backplane_led.h"
#include "scsi_eost_raid.h"
#include "scsi_fixture.h"
#include "scsi_library.h"
#include "scsi_nvram_tool.h"
#include "scsi_read_nvram.h"
#include "scsi_slot_ready.h"
#include "scsi_verify_nvram.h"
#include "scsi_write_nvram.h"
#include "sim/scsi_backplane.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

using namespace scsimod;

// The Win32 values of WM_KEYDOWN and WM_COMMAND, which the simulated operator posts to the tests'
// windows and dialogs.
enum : uint32_t { kArrWmKeyDown = 0x0100, kArrWmCommand = 0x0111 };

// An array controller with a backplane of three slots behind it (slot 0
// occupied) and the drives those slots address.
const char* const kArrMachine =
    "name test\nmemory 2M\nscsi-adapter 0 array=yes\n"
    "scsi-unit 0:0:6:0 processor \"VASTEL\" \"BACKPLANE 3\" \"1.00\" \"BP1\" slots=7 occupied=1 i2c=a6 behind=array\n"
    "scsi-unit 0:0:1:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"TD1\" blocks=300 behind=array\n"
    "scsi-unit 0:0:2:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"TD2\" blocks=300 behind=array\n";

// Runs the array tests with a scripted operator. Message boxes are answered by a hook, while
// windows and dialogs are answered from a second thread that Launch starts beside the test. The
// flags at the end of the class steer the hook and the launch mode; a test sets them before it
// launches.
class ArrayTests : public scsitest::ScsiFixture {
protected:
    // The hook captures this fixture, so it is removed before the base tears the machine down.
    void TearDown() override {
        plat::set_message_box_hook(nullptr);
        ScsiFixture::TearDown();
    }
    // Installs the array machine plus any extra lines, usually faults, identifies it, and puts the
    // message box hook in place. Tests call it before they look up a device.
    void Machine(const std::string& extra = "") {
        use_machine_lines(kArrMachine + extra);
        ASSERT_TRUE(identify());
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            // The text is recorded before any answer is chosen, so Boxed also finds prompts that
            // were cancelled or refused.
            boxes_.push_back(text);
            if (text.find("Please insert a test drive into slot") != std::string::npos) {
                if (cancel_insert_) return int(plat::kIdCancel);
                // The prompt ends with the slot's number, so its last character gives the slot:
                // '2' - '0' is 2. This works for single-digit slots. Marking the slot occupied
                // here plays the operator pushing the drive in before answering.
                if (fill_on_insert_) Backplane()->set_slot_occupied(text.back() - '0', true);
            }
            if (text.find("Please remove the test drive from slot") != std::string::npos)
                Backplane()->set_slot_occupied(text.back() - '0', false);
            (void)caption;
            // Boxes that were not cancelled above end here, insert and remove prompts included.
            // With consent_ false they get No, which is how a test refuses the NVRAM write.
            return consent_ ? int(plat::kIdYes) : int(plat::kIdNo);
        });
    }
    // Looks the target up on the current simulated machine on each call, so the result stays right
    // after a test has installed a new machine.
    sim::BackplaneTarget* Backplane() {
        return dynamic_cast<sim::BackplaneTarget*>(sim_->scsi().unit({0, 0, 6, 0}, true));
    }
    template <class D>
    D* Device(const char* title) {
        // Both the type and the title have to match, because a slot and an array drive can share
        // the class CissPhysicalDevice and differ only in title. No match records a test failure
        // and returns null, so callers assert the result before using it.
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<D*>(library_->GetDevice(id)))
                if (std::string(GetMsgEx(d->GetTitleHandle())) == title) return d;
        ADD_FAILURE() << "no device " << title;
        return nullptr;
    }
    template <class T>
    static T* TestOf(DiagnosticDevice* d) {
        return test_of<T>(d);
    }
    // The operator plays beside the test until it ends.
    bool Launch(DiagnosticTest* test, std::function<void(const std::atomic<bool>&)> play) {
        fwtest::FrontEndDouble front;
        DLReply reply;
        // A test that does not launch returns before the player thread exists, so there is nothing
        // to join.
        if (!fwtest::launch_to(test, front, errors_.RequestHandle(), reply, mode_)) return false;
        std::atomic<bool> ended{false};
        // The thread borrows play and ended by reference, so it has to be joined before this
        // function returns. This thread meanwhile serves the front end until the test's thread
        // ends.
        std::thread player([&] { play(ended); });
        front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
        // Setting the flag releases a player that is still waiting for a window that never came;
        // without it the join would hang.
        ended = true;
        player.join();
        return !front.of(WM_DL_TEST_PASSED).empty();
    }
    // Each window of that title as it comes gets the key `answer` chooses.
    static void AnswerWindows(const std::atomic<bool>& ended, const char* title,
                              const std::function<uint32_t(int round)>& answer) {
        // Remembers the window answered last, so that one window gets one key however often the
        // loop sees it. A new handle counts as the next round.
        plat::Window last = 0;
        for (int round = 0; !ended;) {
            const plat::Window w = plat::find_window(nullptr, title);
            if (w && w != last) {
                // The answer is chosen only once the window is there, so the callback can look at
                // the LEDs or the prompt as they stand for that round.
                plat::post_message(w, kArrWmKeyDown, answer(round++), 0);
                last = w;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // One dialog filled in: fields and their texts, then the button.
    struct DialogPlay {
        // Pairs of a field's command id and the text to type into it, played in the order given.
        std::vector<std::pair<uint32_t, std::string>> fields;
        // The command that closes the dialog: 1 is the Win32 IDOK and 2 is IDCANCEL.
        uint32_t button = 1;
    };
    static void FillDialogs(const std::atomic<bool>& ended, const std::vector<DialogPlay>& plays) {
        plat::Window last = 0;
        // Each play is spent on one new dialog handle. A refused entry is therefore scripted as
        // two plays, the second for the dialog that comes up after the refusal.
        for (size_t i = 0; i < plays.size() && !ended;) {
            // #32770 is the Win32 class name of dialogs; searching by class finds the NVRAM
            // dialogs without knowing their titles.
            const plat::Window w = plat::find_window("#32770", nullptr);
            if (!w || w == last) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            for (const auto& [field, text] : plays[i].fields) {
                // The field's command goes first to select it, so the characters posted after it
                // land in that field. Posted messages keep their order within the queue.
                plat::post_message(w, kArrWmCommand, field, 0);
                if (text.empty()) plat::post_message(w, kArrWmKeyDown, 0x08, 0);  // backspace clears it
                for (char c : text) plat::post_message(w, kArrWmKeyDown, static_cast<uint8_t>(c), 0);
            }
            // Posted last, so the dialog has handled the typed characters before the button makes
            // it read them.
            plat::post_message(w, kArrWmCommand, plays[i].button, 0);
            last = w;
            ++i;
        }
    }
    bool Boxed(const std::string& part) const {
        for (const std::string& b : boxes_)
            if (b.find(part) != std::string::npos) return true;
        return false;
    }
    // Block b of the drive behind the array at target t.
    std::vector<uint8_t> Block(uint8_t t, uint32_t b) {
        // Reads through a fresh disk object, independent of the device under test, so the result
        // shows what the simulated drive really holds.
        VslCissPhysicalDisk disk(0, 0, t, 0, 0, nullptr);
        std::vector<uint8_t> out(512);
        EXPECT_EQ(disk.ReadBlocks(out.data(), 512, b, 1, nullptr), ZVX_SCSI_DONE);
        return out;
    }

    std::vector<std::string> boxes_;
    // True makes the hook answer Cancel to the insert prompt and leave the slot empty.
    bool cancel_insert_ = false;
    bool consent_ = true;
    // False makes the hook accept the insert prompt without filling the slot, like an operator who
    // confirms but does nothing.
    bool fill_on_insert_ = true;
    int32_t mode_ = kDLModeInteractive;
};

// The operator names what the slot's LEDs show: green blinking 0, red 1.
std::function<uint32_t(int)> arr_slot_leds(sim::BackplaneTarget* backplane, uint8_t slot, bool wrong = false) {
    // The returned function reads the LEDs when it is called, not when it is made, because the
    // test sets them during its run. The wrong answer '2' is neither of the two keys that can be
    // right.
    return [=](int) -> uint32_t {
        if (wrong) return '2';
        return backplane->leds(slot)[0] == 3 ? '0' : '1';
    };
}

TEST_F(ArrayTests, AnEmptyAddressableSlotIsFilledCheckedWithItsDataKeptAndEmptied) {
    Machine();
    auto* slot = Device<CissPhysicalDevice>("Slot 2");
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->IsSlotAddressable());
    unsigned char mine[512];
    // A pattern that differs from byte to byte and wraps at 256, for example 37 * 7 = 259 gives 3,
    // so a shifted or blank block would not compare equal.
    for (int i = 0; i < 512; ++i) mine[i] = static_cast<unsigned char>(i * 7);
    VslCissPhysicalDisk disk(0, 0, 2, 0, 0, nullptr);
    // Block 5 lies within the blocks the check overwrites, so finding it unchanged later proves
    // that the data was put back.
    ASSERT_EQ(disk.WriteBlocks(mine, 512, 5, 1, nullptr), ZVX_SCSI_DONE);
    // Forgets the commands sent so far, the write just made among them, so the count below covers
    // the slot check alone.
    sim_->scsi().clear_sent();

    EXPECT_TRUE(Launch(test_of<TestSlotRdy>(slot), [&](const std::atomic<bool>& ended) {
        AnswerWindows(ended, "Hotplug Hard Drive 2 LED Test", arr_slot_leds(Backplane(), 2));
    }));
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(Boxed("Please insert a test drive into slot 2"));
    EXPECT_TRUE(Boxed("Please watch the LEDs on slot 2"));
    EXPECT_TRUE(Boxed("Please remove the test drive from slot 2"));
    // The slot is empty again because the hook cleared it when the remove prompt came.
    EXPECT_FALSE(Backplane()->slot_occupied(2));
    // Blocks 0-128 got the pattern and their own data back.
    int writes = 0;
    // 0x2A is the SCSI WRITE(10) opcode. The test for an empty command comes first so that cdb[0]
    // is not read from one.
    for (const auto& s : sim_->scsi().sent()) writes += !s.cdb.empty() && s.cdb[0] == 0x2A;
    // Blocks 0 to 128 are 129 blocks, each written twice, once with the pattern and once with its
    // own data: 258 writes.
    EXPECT_EQ(writes, 2 * 129);
    EXPECT_EQ(Block(2, 5), std::vector<uint8_t>(mine, mine + 512));
    EXPECT_EQ(Backplane()->leds(2), (std::array<uint8_t, 3>{0, 0, 0})) << "the LEDs restored";
    // The slot object addresses the slot as before.
    EXPECT_EQ(slot->GetDriveAddress()[6], 6);
}

TEST_F(ArrayTests, SlotCheckFailuresAndTheReadOnlyCases) {
    // One row per case: the fault lines added to the machine, how the operator behaves, and what
    // should follow. The writes column is compared for 0 and 1; other values, such as 2 and -1,
    // are not compared.
    struct Case {
        const char* name;
        const char* slot;
        const char* faults;
        bool cancel, wrong_key, passes, removal_asked, insert_asked;
        int writes;
    } cases[] = {
        {"a wrong LED answer", "Slot 2", "", false, true, false, true, true, 2},
        {"cancel at the insert prompt", "Slot 2", "", true, false, false, false, true, 0},
        {"the gate refuses the test drive: reads only", "Slot 2", "scsi-fault 0:0:2:0 gate=refuse\n", false, false,
         true, true, true, 1},
        {"a write fault on the drive", "Slot 2", "scsi-fault 0:0:2:0 write-fault=3\n", false, false, false, true, true,
         -1},
    };
    for (const Case& c : cases) {
        // The fixture is taken down and set up by hand, so each case gets a new machine and the
        // faults of one do not reach the next.
        TearDown();
        SetUp();
        // Members of the fixture object outlive the manual TearDown and SetUp, so recorded boxes
        // have to be cleared or the prompts of an earlier case would be found again.
        boxes_.clear();
        cancel_insert_ = c.cancel;
        Machine(c.faults);
        auto* slot = Device<CissPhysicalDevice>(c.slot);
        ASSERT_TRUE(slot) << c.name;
        sim_->scsi().clear_sent();
        const bool passed = Launch(test_of<TestSlotRdy>(slot), [&](const std::atomic<bool>& ended) {
            AnswerWindows(ended, "Hotplug Hard Drive 2 LED Test", arr_slot_leds(Backplane(), 2, c.wrong_key));
        });
        EXPECT_EQ(passed, c.passes) << c.name;
        EXPECT_EQ(Boxed("Please insert"), c.insert_asked) << c.name;
        EXPECT_EQ(Boxed("Please remove"), c.removal_asked) << c.name;
        if (!c.passes) {
            ASSERT_EQ(errors().size(), 1u) << c.name;
            // The wrong key, the cancelled prompt and the write fault all end in the same error
            // number.
            EXPECT_EQ(errors()[0]->GetErrorNumber(), 652731) << c.name;  // Drive Not Ready
        }
        int writes = 0;
        for (const auto& s : sim_->scsi().sent()) writes += !s.cdb.empty() && s.cdb[0] == 0x2A;
        if (c.writes == 0) {
            EXPECT_EQ(writes, 0) << c.name;
        }
        if (c.cancel) {
            EXPECT_FALSE(Boxed("Please watch")) << "no LED change";
        }
        if (c.writes == 1) {
            EXPECT_EQ(writes, 1) << c.name << ": the one refused write";
        }
    }
    // The failing write's block keeps its data: it is written back.
    EXPECT_EQ(Block(2, 3), std::vector<uint8_t>(512, 0));
}

TEST_F(ArrayTests, AnOccupiedSlotIsOnlyReadAndNeverAskedFor) {
    Machine();
    // The machine starts with slot 0 occupied, so slot 1 is filled before the launch to make the
    // check find a drive already there.
    Backplane()->set_slot_occupied(1, true);
    auto* slot = Device<CissPhysicalDevice>("Slot 1");
    ASSERT_TRUE(slot);
    sim_->scsi().clear_sent();
    EXPECT_TRUE(Launch(test_of<TestSlotRdy>(slot), [&](const std::atomic<bool>& ended) {
        AnswerWindows(ended, "Hotplug Hard Drive 1 LED Test", arr_slot_leds(Backplane(), 1));
    }));
    EXPECT_FALSE(Boxed("Please insert"));
    EXPECT_FALSE(Boxed("Please remove"));
    int reads = 0, writes = 0;
    for (const auto& s : sim_->scsi().sent()) {
        // 0x28 is the SCSI READ(10) opcode; one read for each of blocks 0 to 128 gives the 129
        // expected below.
        reads += !s.cdb.empty() && s.cdb[0] == 0x28;
        writes += !s.cdb.empty() && s.cdb[0] == 0x2A;
    }
    EXPECT_EQ(reads, 129);
    EXPECT_EQ(writes, 0);
}

TEST_F(ArrayTests, TheBackplaneLedsAreNamedInTwoPhases) {
    Machine();
    auto* backplane = Device<BackplaneDevice>("SCSI Backplane 1");
    ASSERT_TRUE(backplane);
    auto* test = test_of<ScsiBackPlaneLEDTest>(backplane);
    // Phase 1: blinking (3) is 2, on solid (7) is 1; phase 2 the line that
    // says Green, Green, Amber.
    auto right = [&](int round) -> uint32_t {
        // Round 0 is the first window, where the LED state picks the key. Later rounds read the
        // test's current prompt instead, since the line that carries the right colours can be 0 or
        // 1.
        if (round == 0) return Backplane()->leds(0)[0] == 3 ? '2' : '1';
        return std::string(test->Prompt()).find("\n0 - Hot Plug Hard Drive LEDs are Green") != std::string::npos ? '0'
                                                                                                              : '1';
    };
    EXPECT_TRUE(Launch(test, [&](const std::atomic<bool>& ended) { AnswerWindows(ended, "SCSI LEDs", right); }));
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(Backplane()->leds(0), (std::array<uint8_t, 3>{0, 0, 0})) << "restored";

    // The wrong answer in phase 1 fails with its phase's code; in phase 2
    // with code 6.
    uint32_t phase1_code = 0;
    EXPECT_FALSE(Launch(test, [&](const std::atomic<bool>& ended) {
        AnswerWindows(ended, "SCSI LEDs", [&](int) -> uint32_t {
            const bool blinking = Backplane()->leds(0)[0] == 3;
            // The expected error depends on which LED state the test chose, so it is noted while
            // the window is up. Launch joins the player before returning, so the value is settled
            // when it is compared.
            phase1_code = blinking ? 413804 : 413803;
            // The right keys in this phase are '1' and '2', so '0' is wrong whichever state the
            // LEDs are in.
            return '0';
        });
    }));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), phase1_code);
    EXPECT_FALSE(Launch(test, [&](const std::atomic<bool>& ended) {
        // Phase 1 is answered correctly to reach phase 2. There the lowest bit is flipped, which
        // turns '0' (0x30) into '1' (0x31) and back, so the key is always the other line.
        AnswerWindows(ended, "SCSI LEDs", [&](int round) -> uint32_t { return round == 0 ? right(0) : right(1) ^ 1; });
    }));
    // Errors add up over the launches of one test, so the count is 2 here and 3 after the next
    // failure.
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1]->GetErrorNumber(), 413806u);

    // A window closed without a key is no answer: the phase fails.
    EXPECT_FALSE(Launch(test, [&](const std::atomic<bool>& ended) {
        plat::Window w = 0;
        while (!ended && !(w = plat::find_window(nullptr, "SCSI LEDs"))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // 0x0010 is the Win32 WM_CLOSE. The handle is still 0 if the test ended before its window
        // was seen, and then nothing is posted.
        if (w) plat::post_message(w, 0x0010, 0, 0);  // close
    }));
    EXPECT_EQ(errors().size(), 3u);
}

TEST_F(ArrayTests, ABackplaneWithoutALitSlotFailsAtOnce) {
    Machine();
    // Slot 0 was the one occupied slot, so no slot is left whose LEDs could be lit. The test opens
    // no window, and the player has nothing to do.
    Backplane()->set_slot_occupied(0, false);
    auto* backplane = Device<BackplaneDevice>("SCSI Backplane 1");
    EXPECT_FALSE(Launch(test_of<ScsiBackPlaneLEDTest>(backplane), [](const std::atomic<bool>&) {}));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 413805u);
}

TEST_F(ArrayTests, NvramIsReadWrittenOnlyInItsRangeAndVerified) {
    Machine();
    auto* backplane = Device<BackplaneDevice>("SCSI Backplane 1");
    ASSERT_TRUE(backplane);
    // Offset 200 with 100 bytes crosses the end: refused, then cancelled.
    EXPECT_FALSE(Launch(test_of<ScsiReadNVRAMTest>(backplane), [](const std::atomic<bool>& ended) {
        // 200 + 100 = 300 is past the 256 bytes, so the first dialog is refused; the second play
        // presses Cancel, which gives the error checked below.
        FillDialogs(ended, {{{{kNvramOffsetField, "200"}, {kNvramCountField, "100"}}, 1}, {{}, 2}});
    }));
    EXPECT_TRUE(Boxed("Test cannot read pass the 256 bytes boundary."));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 413810u);

    boxes_.clear();
    EXPECT_TRUE(Launch(test_of<ScsiWriteNVRAMTest>(backplane), [](const std::atomic<bool>& ended) {
        FillDialogs(ended, {{{{kNvramOffsetField, "5"}, {kNvramCountField, "2"}, {kNvramDataField, "A5B6"}}, 1}});
    }));
    EXPECT_TRUE(Boxed("Write Values:\n\n  A5  B6\n"));
    const std::vector<uint8_t> nvram = Backplane()->eeprom(0xA6);
    // Takes bytes 3 to 8: the two written ones at 5 and 6 with two neighbours on each side, which
    // must still hold 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(nvram.begin() + 3, nvram.begin() + 9),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xA5, 0xB6, 0xFF, 0xFF}))
        << "only the range changes";

    boxes_.clear();
    EXPECT_TRUE(Launch(test_of<ScsiReadNVRAMTest>(backplane), [](const std::atomic<bool>& ended) {
        FillDialogs(ended, {{{{kNvramOffsetField, "5"}, {kNvramCountField, "2"}}, 1}});
    }));
    EXPECT_TRUE(Boxed("A total of 2 Byte(s) were read from Address: 0xA6, Offset: 5 \n\nData:\n\n005:  A5  B6\n"));

    // Equal to A5 at offset 5; a 2-byte mask FF becomes 00 FF, so byte 6
    // decides; B6h is greater than 7Fh (compared unsigned).
    const struct {
        // The mask is left at the dialog's default of FF. In the second row byte 5 is masked to 00
        // and matches 00, but byte 6 is B6 and not A5, so it fails; the third row asks for B6 and
        // passes.
        std::vector<std::pair<uint32_t, std::string>> fields;
        bool passes;
    } verifies[] = {
        {{{kNvramOffsetField, "5"}, {kNvramCountField, "1"}, {kNvramEqualField, "A5"}}, true},
        {{{kNvramOffsetField, "5"}, {kNvramCountField, "2"}, {kNvramEqualField, "A5"}}, false},
        {{{kNvramOffsetField, "5"}, {kNvramCountField, "2"}, {kNvramEqualField, "B6"}}, true},
        {{{kNvramOffsetField, "6"}, {kNvramCountField, "1"}, {kNvramGreaterField, "7F"}}, true},
        {{{kNvramOffsetField, "6"}, {kNvramCountField, "1"}, {kNvramLessField, "7F"}}, false},
    };
    for (const auto& v : verifies) {
        // The error list keeps growing over the loop, so a passing row is checked by the count
        // staying the same and a failing one by the newest error.
        const size_t before = errors().size();
        EXPECT_EQ(Launch(test_of<ScsiVerifyNVRAMTest>(backplane),
                         [&](const std::atomic<bool>& ended) { FillDialogs(ended, {{v.fields, 1}}); }),
                  v.passes);
        if (!v.passes) {
            EXPECT_EQ(errors().back()->GetErrorNumber(), 413813u);
        }
        else EXPECT_EQ(errors().size(), before);
    }

    // No consent, nothing written.
    consent_ = false;
    EXPECT_FALSE(Launch(test_of<ScsiWriteNVRAMTest>(backplane), [](const std::atomic<bool>& ended) {
        FillDialogs(ended, {{{{kNvramOffsetField, "9"}, {kNvramCountField, "1"}, {kNvramDataField, "00"}}, 1}});
    }));
    EXPECT_EQ(errors().back()->GetErrorNumber(), 413811u);
    // Byte 9 was not touched by the earlier write to 5 and 6, so it still holds 0xFF unless the
    // refused write went through.
    EXPECT_EQ(Backplane()->eeprom(0xA6)[9], 0xFF);
}

TEST_F(ArrayTests, AStuckNvramByteFailsTheWriteAndAMissingDeviceTheRead) {
    Machine("scsi-fault 0:0:6:0 stuck-nvram=6\n");
    auto* backplane = Device<BackplaneDevice>("SCSI Backplane 1");
    ASSERT_TRUE(backplane);
    EXPECT_FALSE(Launch(test_of<ScsiWriteNVRAMTest>(backplane), [](const std::atomic<bool>& ended) {
        // The data puts 12h at byte 5 and 34h at byte 6. Byte 6 is the stuck one, so the write
        // itself runs through and the read-back comparison is what fails.
        FillDialogs(ended, {{{{kNvramOffsetField, "5"}, {kNvramCountField, "2"}, {kNvramDataField, "1234"}}, 1}});
    }));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 413815u);
    // An empty address is I2C address 0, which the library refuses.
    EXPECT_FALSE(Launch(test_of<ScsiReadNVRAMTest>(backplane), [](const std::atomic<bool>& ended) {
        FillDialogs(ended, {{{{kNvramAddressField, ""}, {kNvramCountField, "4"}}, 1}});
    }));
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1]->GetErrorNumber(), 413807u);
}

// Calls the three validators directly, without a machine or dialogs. Each refused row names the
// start of the first message expected, which pins down the order of the checks as well as their
// wording.
TEST(NvramChecks, TheDialogsEntriesAreCheckedInOrder) {
    struct Case {
        NvramEntries e;
        int tool;  // 0 read, 1 write, 2 verify
        const char* first_message;  // null: accepted
    };
    auto entries = [](std::string address, std::string offset, std::string count, std::string data = "",
                      std::string equal = "", std::string greater = "") {
        // Each field named here is overwritten, even with an empty string, so a default in
        // NvramEntries cannot leak into a case.
        NvramEntries e;
        e.address = address, e.offset = offset, e.count = count, e.data = data, e.equal = equal, e.greater = greater;
        return e;
    };
    // The limit is on offset plus count: 156 + 100 = 256 still fits, while 200 + 100 = 300 does
    // not. An odd number of digits is accepted for the data to write but refused for a compare
    // value.
    const Case cases[] = {
        {entries("A6", "200", "100"), 0, "The Offset and bytes to read size combination is invalid."},
        {entries("A6", "156", "100"), 0, nullptr},
        {entries("A6", "0", "0"), 0, "Number of bytes to read value must be greater than 1"},
        {entries("A6", "0", "256"), 0, nullptr},
        {entries("A6", "1x", "4"), 0, "Offset value is invalid."},
        {entries("1FF", "0", "4"), 0, "NVRAM start address value is greater than 0xFF."},
        {entries("G1", "0", "4"), 0, "NVRAM start address is not a valid hex value."},
        {entries("", "0", "4"), 0, nullptr},
        {entries("A6", "0", "1", "ABC"), 1, nullptr},
        {entries("A6", "0", "2", "ABC"), 1, "The number of bytes to write does not match"},
        {entries("A6", "0", "1", "XY"), 1, "Data string value is not a valid hex value."},
        {entries("A6", "5", "1", "FF"), 2, "No condition was selected to verify data."},
        {entries("A6", "5", "1", "FF", "A5", "01"), 2, "More than 1 condition was selected"},
        {entries("A6", "5", "1", "FF", "A"), 2, "Compare value has an odd number of characters."},
        {entries("A6", "5", "1", "", "A5"), 2, "MASK is empty."},
        {entries("A6", "5", "2", "FF", "A5"), 2, nullptr},
    };
    for (const Case& c : cases) {
        NvramRequest r;
        std::vector<std::string> messages;
        const bool ok = c.tool == 0   ? ValidateNvramRead(c.e, &r, &messages)
                        : c.tool == 1 ? ValidateNvramWrite(c.e, &r, &messages)
                                      : ValidateNvramVerify(c.e, &r, &messages);
        EXPECT_EQ(ok, c.first_message == nullptr) << c.e.address << " " << c.e.offset << " " << c.e.count;
        if (c.first_message) {
            ASSERT_FALSE(messages.empty());
            // rfind with position 0 matches at the start of the string only, so the table may hold
            // just the beginning of a message.
            EXPECT_EQ(messages[0].rfind(c.first_message, 0), 0u) << messages[0];
        }
    }
    // ABC with one byte writes the single byte ABh; an empty address is 0.
    NvramRequest w;
    std::vector<std::string> m;
    ASSERT_TRUE(ValidateNvramWrite(entries("", "0", "1", "ABC"), &w, &m));
    // The odd last digit C is dropped. With a count of 2 the same text is refused in the table
    // above.
    EXPECT_EQ(w.data, (std::vector<uint8_t>{0xAB}));
    EXPECT_EQ(w.address, 0);
    // The mask and the compare value are right-aligned to the count.
    NvramRequest v;
    ASSERT_TRUE(ValidateNvramVerify(entries("A6", "5", "2", "FF", "A5"), &v, &m));
    EXPECT_EQ(v.mask, (std::vector<uint8_t>{0x00, 0xFF}));
    EXPECT_EQ(v.compare, (std::vector<uint8_t>{0x00, 0xA5}));
}

}  // namespace

namespace {

TEST_F(ArrayTests, AnArrayDrivesSelfTestRunsThroughTheMiniport) {
    // The fault is on target 2 alone, so the same test passes on one drive and fails on the other
    // within one machine.
    Machine("scsi-fault 0:0:2:0 self-test=5\n");
    auto* good = Device<CissPhysicalDevice>("RAID Hard Drive 1");
    auto* bad = Device<CissPhysicalDevice>("RAID Hard Drive 2");
    ASSERT_TRUE(good && bad);
    EXPECT_TRUE(Launch(test_of<EOSTRAIDTest>(good), [](const std::atomic<bool>&) {}));
    EXPECT_FALSE(Launch(test_of<EOSTRAIDTest>(bad), [](const std::atomic<bool>&) {}));
    // One error after two launches shows that the good drive posted none.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 653342u);
    // Nothing is written to an array member through the block operations.
    unsigned char block[512] = {};
    EXPECT_EQ(good->WriteBlocksRetry(block, 512, 0, 1, nullptr, nullptr), 0);
}

}  // namespace

namespace {

TEST_F(ArrayTests, AnUnattendedSlotCheckGivesUpInsteadOfWaiting) {
    // Nobody puts a drive in: the unattended check asks three times, then fails.
    Machine();
    mode_ = kDLModeUnattended;
    // The hook still answers Yes to each insert prompt, but the slot stays empty, so the check has
    // to stop by its own limit.
    fill_on_insert_ = false;
    auto* slot = Device<CissPhysicalDevice>("Slot 2");
    ASSERT_TRUE(slot);
    EXPECT_FALSE(Launch(test_of<TestSlotRdy>(slot), [](const std::atomic<bool>&) {}));
    int asked = 0;
    // Adds one for each recorded box that holds the insert prompt; other boxes add nothing.
    for (const std::string& b : boxes_) asked += b.find("Please insert") != std::string::npos;
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0]->GetErrorNumber(), 652731u);
}

}  // namespace
