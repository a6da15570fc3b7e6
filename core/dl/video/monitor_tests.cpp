/*
 * Holds three display tests: one writes and reads back the frame buffer through DirectDraw, one
 * steps the monitor through power states and asks the operator, and one compares the monitor's
 * EDID with an expected maker and product. Each follows the same path: CreateTestRecord builds the
 * parameter block and registers the test, then Execute calls one worker method and turns its
 * answer into a passed, failed or, in the first two, aborted result.
 */
#include "monitor_tests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_library.h"
#include "video_vxd.h"
#include "zvx_util.h"

// Compared with the product code in the EDID block, and printed as 1714h for the search in the
// text file.
const uint16_t kMakerMonitorProductCode = 0x1714;

namespace {

constexpr int32_t kStatusMask = 64;
// Repeats after a failed memory test when the testing interface is in use; all of them have to
// pass.
constexpr uint32_t kReruns = 10;
constexpr int32_t kPromptYes = 11;
// The pairs A5/5A, 55/AA and the closing 00, FF, 00 flip every bit from one pass to the next, so
// each bit has to hold both values. The last pass leaves the visible memory at zero.
constexpr uint8_t kPatterns[8] = {0x00, 0xA5, 0x5A, 0x55, 0xAA, 0x00, 0xFF, 0x00};
// In order of preference: the first mode the display lists is used, so a larger or deeper mode
// must stand before a smaller one to be chosen.
constexpr VideoMode kVramModes[] = {{1600, 1200, 24}, {1024, 768, 24}, {1024, 768, 16}, {1024, 768, 32},
                                    {1024, 768, 8},   {640, 480, 8},   {640, 480, 16}};

// Registers a test with the settings two of the tests share and stores the index it gets. The
// block must have been through Begin and End before this, as its offset is read here.
void register_record(DiagnosticTest& test, ZVXTestParametersRecord* block, bool interactive, bool multithread,
                     bool window) {
    TestItemRecord record;
    test.FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kGraphicsMask;
    record.UserLevelMask = 0xFFFFFFFCu;
    record.QuickTest = 0;
    record.LongTest = 1;
    record.InteractiveTest = interactive ? 1 : 0;
    record.MultiThreadTest = multithread ? 1 : 0;
    record.NeedWindowForTest = window ? 1 : 0;
    // A negative offset is not passed on; the record then keeps what FillTestItemRecord put there.
    if (block && block->GetOffset() >= 0) record.TestParameterOffset = static_cast<uint32_t>(block->GetOffset());
    test.SetRecordIndex(AddTestItemEx(sizeof record, record));
}

uint16_t word_at(const uint8_t* block, size_t offset) { return uint16_t(block[offset] | block[offset + 1] << 8); }

// Bytes 8 and 9 of an EDID block are the maker id, 10 and 11 the product code. Both are read low
// byte first, so product 0x1714 is stored as 14 17 and kMakerEdidId has to be in that same byte
// order.
bool block_matches(const uint8_t* block) {
    return word_at(block, 8) == kMakerEdidId && word_at(block, 10) == kMakerMonitorProductCode;
}

// The EDID blocks of the monitor instances that have a control, a device
// and a configuration key (at most four).
std::vector<std::vector<uint8_t>> registry_edid_blocks() {
    std::vector<std::vector<uint8_t>> blocks;
    plat::HKey display = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, "SYSTEM\\ControlSet001\\Enum\\Display", &display) != 0)
        return blocks;
    // Looks at no more than 20 monitor models and stops once four blocks are collected.
    for (uint32_t m = 0; m < 20 && blocks.size() < 4; ++m) {
        char model[280] = {};
        uint32_t length = sizeof model;
        if (plat::reg_enum_key(display, m, model, &length) != 0) break;
        plat::HKey modelKey = 0;
        // A model that cannot be opened is passed over, whereas a failed enumeration ends the
        // loop, since it marks the end of the list.
        if (plat::reg_open_key(display, model, &modelKey) != 0) continue;
        for (uint32_t i = 0; blocks.size() < 4; ++i) {
            char instance[250] = {};
            // Restored before each enumeration, because the call uses length both for the buffer
            // size going in and the name length coming out.
            length = sizeof instance;
            if (plat::reg_enum_key(modelKey, i, instance, &length) != 0) break;
            plat::HKey instanceKey = 0;
            if (plat::reg_open_key(modelKey, instance, &instanceKey) != 0) continue;
            bool control = false, device = false, configuration = false;
            // A fixed 256 zeroed bytes, so block_matches can read its offsets whatever the
            // registry returned.
            std::vector<uint8_t> edid(256, 0);
            for (uint32_t s = 0;; ++s) {
                char name[512] = {};
                length = sizeof name;
                if (plat::reg_enum_key(instanceKey, s, name, &length) != 0) break;
                // A partial match, which covers the Control key; "Device" below likewise covers
                // Device Parameters. LogConf is compared in full.
                if (std::strstr(name, "Cont")) control = true;
                if (std::strstr(name, "Device")) {
                    plat::HKey deviceKey = 0;
                    if (plat::reg_open_key(instanceKey, name, &deviceKey) == 0) {
                        // Removes what an earlier matching key of this instance left behind.
                        // Without an EDID value the instance still counts as having a device, with
                        // a block that stays zero and matches nothing.
                        std::fill(edid.begin(), edid.end(), 0);
                        uint32_t size = static_cast<uint32_t>(edid.size());
                        plat::reg_query_value(deviceKey, "EDID", nullptr, edid.data(), &size);
                        device = true;
                        plat::reg_close_key(deviceKey);
                    }
                }
                if (std::strcmp(name, "LogConf") == 0) configuration = true;
            }
            if (control && device && configuration) blocks.push_back(edid);
            plat::reg_close_key(instanceKey);
        }
        plat::reg_close_key(modelKey);
    }
    plat::reg_close_key(display);
    return blocks;
}

}  // namespace

// --- VRAM Test ---------------------------------------------------------------------------
VRAMTest::VRAMTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device), ownDraw_(std::make_unique<DDraw>()) {
    // The two states exist only when DirectDraw was loaded; RunMemoryTest takes a missing
    // ownState_ as the sign that it cannot run.
    if (ownDraw_->IsLoaded()) {
        ownState_ = std::make_unique<DDrawState>();
        runState_ = std::make_unique<DDrawState>();
    }
    if (device) device->SetPresent(ownDraw_->IsLoaded());
}

VRAMTest::~VRAMTest() = default;

bool VRAMTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = parameters_->Begin(GetTestId());
    // End stands before ok so that it runs even when Begin has failed; with the operands swapped
    // the block would stay open.
    ok = parameters_->End() && ok;
    register_record(*this, parameters_.get(), false, false, true);
    return ok;
}

// Locks the primary surface and calls f for each visible byte with a running index until f returns
// false. The result tells whether lock and unlock worked; a stop asked for by f is not a failure,
// so callers keep the outcome of a comparison in a variable of their own.
template <class F>
bool VRAMTest::Walk(DDrawState* s, const VideoMode& mode, F f) {
    ownDraw_->LockPrimary(s);
    if (s->result != kDDOk) return false;
    const uint32_t line = mode.width * mode.bits / 8;
    // Height and line length are held to what the locked surface describes, so a mode larger than
    // the surface cannot lead outside it.
    const uint32_t height = std::min(mode.height, s->description.height);
    const uint32_t visible = std::min(line, s->description.width * s->description.rgbBitCount / 8);
    bool going = true;
    for (uint32_t y = 0; y < height && going; ++y) {
        // Rows are pitch bytes apart, which can be more than the visible bytes. With a pitch of
        // 4096 and 3072 visible bytes, byte 5 of row 2 lies at offset 8197 but has index 6149, so
        // the index has no gaps.
        uint8_t* row = s->description.surface + size_t(y) * uint32_t(s->description.pitch);
        for (uint32_t x = 0; x < visible && going; ++x) going = f(row[x], size_t(y) * visible + x);
    }
    // Reached after an early stop as well, so the surface does not stay locked.
    ownDraw_->UnlockPrimary(s);
    if (s->result != kDDOk) {
        PostStatusTty("DirectDraw Unlock Failed", kStatusMask);
        return false;
    }
    return true;
}

// Returns 1 when every byte read back as written, and 0 for a mismatch, a DirectDraw failure or no
// usable mode. Each call sets up its own window and DirectDraw objects and takes them down again,
// so Execute can repeat it.
int VRAMTest::RunMemoryTest() {
    if (!ownState_) return 0;
    VideoMode mode;
    for (const VideoMode& m : kVramModes) {
        ownDraw_->FindDisplayMode(ownState_.get(), m.width, m.height, m.bits);
        if (ownState_->modeFound == 1) {
            mode = m;
            break;
        }
    }
    // ownState_ outlives the call; without this a later run would begin its search with the old
    // answer.
    ownState_->modeFound = 0;
    SetCurrentMode(mode);
    if (!mode.width) {
        // None of the modes is listed: nothing can be tested.
        PostStatusTty("VRAM Test: no mode", kStatusMask);
        return 0;
    }
    Sleep(100);
    // The returns above come before this call, so every path from here on reaches
    // ReleaseTestWindow.
    AcquireTestWindow();
    plat::WindowSpec spec;
    spec.class_name = spec.title = "VRAM Test";
    spec.topmost = spec.fullscreen = true;
    const plat::Window window = plat::create_surface_window([](const plat::WindowMessage&) { return 0; }, spec);
    Sleep(20);
    DDrawState* s = runState_.get();
    *s = DDrawState{};
    bool ok = true;
    // Posts the first failure and lets nothing through after it. If the cooperative level fails,
    // that one message appears, and the later steps are skipped silently until the cleanup.
    auto step = [&](bool good, const char* failure) {
        if (ok && !good) {
            PostStatusTty(failure, kStatusMask);
            ok = false;
        }
        return ok;
    };
    ownDraw_->Create(s);
    // Each step tests the result of the DirectDraw call made just before it, then makes the next
    // one.
    if (step(s->result == kDDOk, "DirectDraw Create Failed")) {
        Sleep(20);
        ownDraw_->SetCooperativeLevel(window, s, 1);
    }
    if (step(s->result == kDDOk, "DirectDraw Set Coop Failed")) ownDraw_->SetDisplayMode(s, mode.width, mode.height, mode.bits, 0);
    if (step(s->result == kDDOk, "DirectDraw Set Display Failed")) {
        plat::show_window(window, plat::kSwShowMaximized);
        Sleep(20);
        ownDraw_->CreatePrimarySurface(s);
    }
    // Kept apart from ok: ok false means DirectDraw failed, same false means a byte differed.
    // Passing needs both.
    bool same = true;
    if (step(s->result == kDDOk, "DirectDraw CreateSurface Failed")) {
        // The walks use the mode now in effect rather than the one asked for.
        const VideoMode display = ReadDisplayMode();
        Sleep(20);
        // Random pass. The frame buffer takes what was written when the lock
        // ends, so each byte is read back through a second lock.
        std::vector<uint8_t> written;
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        ok = Walk(s, display, [&](uint8_t& b, size_t) {
            // The values run from 0 to 254; the 0xFF pattern further down covers the byte with all
            // bits set.
            written.push_back(static_cast<uint8_t>(std::rand() % 255));
            b = written.back();
            return true;
        });
        // Assigns the comparison to same and returns it, so the walk ends at the first difference.
        // The size check guards the index in case the second lock shows more bytes than were
        // written.
        if (ok) ok = Walk(s, display, [&](uint8_t& b, size_t i) { return same = i < written.size() && b == written[i]; });
        CheckTerminate();
        for (uint8_t pattern : kPatterns) {
            if (!ok || !same) break;
            ok = Walk(s, display, [pattern](uint8_t& b, size_t) {
                b = pattern;
                return true;
            });
            if (ok)
                ok = Walk(s, display, [&](uint8_t& b, size_t) {
                    // Must come before the write in the next line, which would otherwise make
                    // every byte match.
                    same = b == pattern;
                    b = pattern;
                    return same;
                });
            CheckTerminate();
        }
    }
    if (plat::is_window(window)) plat::destroy_window(window);
    // Failed runs come through here too. The surfaces go before the DirectDraw object that made
    // them.
    ownDraw_->ReleaseSurfaces(s);
    ownDraw_->Release(s);
    ReleaseTestWindow();
    return ok && same ? 1 : 0;
}

bool VRAMTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    NewPassNumber();
    SetWrongAnswers(0);
    // Stays in scope until Execute returns, so it spans the repeats as well as the first run.
    RestoreGuard guard(*this);
    int result = RunMemoryTest();
    if (CheckTerminate()) {
        PostTestAborted();
    } else if (result == 1) {
        PostProgress(100, -1);
        PostTestPassed();
    } else {
        // With the testing interface a first failure is not final: the test runs up to ten more
        // times, one further failure settles it, and ten passes count as passed with status text
        // 2410. Otherwise the first failure is reported at once.
        const bool factory = GetTestingInterface();
        bool rerunFailed = false;
        if (factory)
            for (uint32_t i = 0; i < kReruns && !rerunFailed && !CheckTerminate(); ++i) rerunFailed = RunMemoryTest() != 1;
        // Asked again because an abort ends the repeats with rerunFailed still false, which would
        // otherwise be posted as a pass.
        if (CheckTerminate()) {
            PostTestAborted();
        } else if (rerunFailed || !factory) {
            PostModeError(2311, 1);
        } else {
            PostStatusTtyId(2410, -1);
            PostProgress(100, -1);
            PostTestPassed();
        }
    }
    FreeMessageArea();
    return true;
}

// --- Power Management Test ------------------------------------------------------------------
PMTest::PMTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device) {}

PMTest::~PMTest() = default;

bool PMTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    states_ = std::make_unique<ZVXComboBox>(library, 7144);
    // The positions matter: RunStates refers to item 0 for standby, 1 for suspend and 2 for off.
    const uint32_t items[3][2] = {{7143, 2323}, {7142, 2322}, {7141, 2324}};
    for (int i = 0; i < 3; ++i) items_[i] = std::make_unique<ZVXItemText>(library, items[i][0]);
    retries_ = std::make_unique<ZVXSpinButton>(library, 7254);
    // The calls nest: the three items go between Begin and End of the combo box, and all of it
    // between those of the parameter block. Each call stands before ok, so it is made even after a
    // failure and the nesting stays complete.
    bool ok = parameters_->Begin(GetTestId());
    ok = states_->Begin(2321, -1) && ok;
    for (int i = 0; i < 3; ++i) ok = items_[i]->Add(int32_t(items[i][1]), i == 0, i == 0, -1) && ok;
    ok = states_->End() && ok;
    ok = retries_->Add(2417, 0, 1, 5, 1, 1, 10, -1) && ok;
    ok = parameters_->End() && ok;
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kGraphicsMask;
    record.UserLevelMask = 0xFFFFFFFCu;
    record.QuickTest = 0;
    record.LongTest = 1;
    record.InteractiveTest = 1;
    // This record also needs MultiTaskMask, which register_record does not set, so it is filled in
    // here.
    record.MultiTaskMask = 0xFFFFFFFFu;
    record.MultiThreadTest = 1;
    record.NeedWindowForTest = 0;
    if (parameters_->GetOffset() >= 0) record.TestParameterOffset = static_cast<uint32_t>(parameters_->GetOffset());
    SetRecordIndex(AddTestItemEx(sizeof record, record));
    return ok;
}

// Goes through the selected states, then asks the operator once for the whole round. Returns 1 on
// yes, and 0 when the retries are used up or the test is aborted.
int PMTest::RunStates() {
    // Counts repeats, not rounds: with 1, a first no leads to a second round and a second no ends
    // the test.
    int32_t n = retries_ ? retries_->GetValue() : 1;
    const struct {
        int item;
        uint32_t prompt, state;
        const char* done;
    } rounds[] = {{1, 2061, 0x201, "PM SUSPEND TEST COMPLETE"},
                  {0, 2062, 0x101, "PM STANDBY TEST COMPLETE"},
                  {2, 2063, 0x401, "PM OFF TEST COMPLETE"}};
    for (;;) {
        for (const auto& r : rounds) {
            if (!items_[r.item] || items_[r.item]->IsSelected() != 1) continue;
            PromptOkId(r.prompt);
            // The state is held for two seconds and then set back to 1, so the next prompt does
            // not appear while the monitor is in the tested state.
            SetPowerState(r.state);
            Sleep(2000);
            SetPowerState(1);
            PostStatusTty(r.done, -1);
        }
        // The answer is weighed before an abort; Execute checks for the abort again and lets it
        // override a yes.
        if (PromptYesNoId(2060, true) == kPromptYes) return 1;
        if (n <= 0 || CheckTerminate()) return 0;
        --n;
    }
}

bool PMTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // Hidden while the states run and shown again before a result is posted; RunStates has to
    // return normally for the two calls to balance.
    plat::show_cursor(false);
    const int result = RunStates();
    plat::show_cursor(true);
    if (CheckTerminate()) {
        PostTestAborted();
    } else if (result == 1) {
        PostProgress(100, -1);
        PostTestPassed();
    } else {
        PostModeError(2300, 9);
    }
    FreeMessageArea();
    return true;
}

// --- Monitor Serial Number Test ---------------------------------------------------------------
MonitorSerialNumberTest::MonitorSerialNumberTest(uint32_t nameId, uint32_t keywordId, int32_t testId,
                                                 VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device) {}

MonitorSerialNumberTest::~MonitorSerialNumberTest() = default;

bool MonitorSerialNumberTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = parameters_->Begin(GetTestId());
    ok = parameters_->End() && ok;
    register_record(*this, parameters_.get(), false, true, false);
    return ok;
}

// Looks for the expected monitor by one of two routes. On the Windows versions tested first the
// driver's answer is final; on others the registry blocks are tried, then a text file.
bool MonitorSerialNumberTest::MonitorMatches() {
    if (IsWindowsVersion(0x8 | 0x4)) {
        VideoVxd vesa("\\\\.\\VN_VESA.VXD");
        if (!vesa.IsOpen()) return false;
        // The driver fills the blocks at the address its input names.
        constexpr uint32_t kTableBytes = 15 * 128;
        // The driver is given a 32-bit address, so the table has to lie in memory that such an
        // address can reach.
        auto* table = static_cast<uint8_t*>(plat::low_alloc(kTableBytes));
        if (!table) return false;
        // If the driver fills in nothing, the zeros cannot match the product code, and the result
        // is false.
        std::memset(table, 0, kTableBytes);
        const uint32_t address = plat::low_addr(table);
        uint32_t out = 0;
        // The input is the address itself, four bytes, not the contents of the table.
        vesa.Control(3, &address, 4, &out, 4);
        vesa.Close();
        // Compares the first 128-byte block of the 15, and has to do so before the table is freed.
        const bool matches = block_matches(table);
        plat::low_free(table);
        return matches;
    }
    for (const std::vector<uint8_t>& block : registry_edid_blocks())
        if (block_matches(block.data())) return true;
    // Last resort when no registry block matches. A missing file means no match.
    std::ifstream file(plat::map_path("c:\\Diags\\EDID.ini"), std::ios::binary);
    if (!file) return false;
    char head[140] = {};
    file.read(head, sizeof head);
    // Takes as many bytes as were read, so a file shorter than 140 bytes works; text beyond the
    // first 140 is not seen.
    const std::string text(head, static_cast<size_t>(file.gcount()));
    char vendor[24], device[24];
    std::snprintf(vendor, sizeof vendor, "Vendor ID=%04xh", kMakerEdidId);
    // Gives "Device ID=1714h". The search is case-sensitive, so the file needs this spelling and
    // lower-case hex digits.
    std::snprintf(device, sizeof device, "Device ID=%04xh", kMakerMonitorProductCode);
    return text.find(vendor) != std::string::npos && text.find(device) != std::string::npos;
}

// Posts full progress for either outcome, then the result. There is no abort check and no repeat,
// as the comparison waits for no operator.
bool MonitorSerialNumberTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const bool passed = MonitorMatches();
    PostProgress(100, -1);
    if (passed) PostTestPassed();
    else PostModeError(0, 20);
    FreeMessageArea();
    return true;
}
