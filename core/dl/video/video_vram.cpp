/*
 * Writes known bytes to the visible part of the primary surface and reads them back to find memory
 * that does not hold its value. Execute judges the outcome of RunMemoryTest, which picks a mode,
 * opens a full-screen window, brings DirectDraw up step by step and then makes its passes through
 * Walk, one lock and unlock per pass. The mode search uses ownState_, while runState_ carries the
 * surface and is reset at the start of a run.
 */
#include "video_vram.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/gdi.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kStatusMask = 64;
constexpr uint32_t kReruns = 10;
// Used in this order after the random pass. 0xA5 with 0x5A and 0x55 with 0xAA are complements, so
// each bit of a byte is tested both as 0 and as 1.
constexpr uint8_t kPatterns[8] = {0x00, 0xA5, 0x5A, 0x55, 0xAA, 0x00, 0xFF, 0x00};
// The order is the preference: the search stops at the first mode found, so 1024x768 is tried only
// when 1600x1200 at 24 bits is not listed.
constexpr VideoMode kVramModes[] = {{1600, 1200, 24}, {1024, 768, 24}, {1024, 768, 16}, {1024, 768, 32},
                                    {1024, 768, 8},   {640, 480, 8},   {640, 480, 16}};

}  // namespace

VRAMTest::VRAMTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device), ownDraw_(std::make_unique<DDraw>()) {
    // Without a loaded DirectDraw both states stay null, and RunMemoryTest takes a null ownState_
    // as its sign to return 0.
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
    ok = parameters_->End() && ok;
    RegisterRecord({.categoryMask = kGraphicsMask,
                    .userLevels = 0xFFFFFFFCu,
                    .window = true,
                    .multiThread = false,
                    .parameterOffset = parameters_->GetOffset()});
    return ok;
}

// The callback gets a reference to the byte and its running index. Returning false ends the walk
// early, but Walk still returns true, so a mismatch has to be passed out through a captured
// variable.
template <class F>
bool VRAMTest::Walk(DDrawState* s, const VideoMode& mode, F f) {
    ownDraw_->LockPrimary(s);
    if (s->result != kDDOk) return false;
    const uint32_t line = mode.width * mode.bits / 8;
    const uint32_t height = std::min(mode.height, s->description.height);
    // Both limits are in bytes and the smaller wins: 1024 pixels at 24 bits give 1024 * 24 / 8 =
    // 3072 bytes a row, fewer if the surface is narrower.
    const uint32_t visible = std::min(line, s->description.width * s->description.rgbBitCount / 8);
    bool going = true;
    for (uint32_t y = 0; y < height && going; ++y) {
        uint8_t* row = s->description.surface + size_t(y) * uint32_t(s->description.pitch);
        // Rows are stepped by the pitch, but the index counts visible bytes only: with 3072 a row,
        // y = 2 and x = 5 give 6149. This keeps it in step with the order in which the random pass
        // fills its vector.
        for (uint32_t x = 0; x < visible && going; ++x) going = f(row[x], size_t(y) * visible + x);
    }
    ownDraw_->UnlockPrimary(s);
    if (s->result != kDDOk) {
        PostStatusTty("DirectDraw Unlock Failed", kStatusMask);
        return false;
    }
    return true;
}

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
    // The state outlives this call, so the flag is cleared before a rerun searches again.
    ownState_->modeFound = 0;
    SetCurrentMode(mode);
    if (!mode.width) {
        // None of the modes is listed: nothing can be tested.
        PostStatusTty("VRAM Test: no mode", kStatusMask);
        return 0;
    }
    Sleep(100);
    AcquireTestWindow();
    plat::WindowSpec spec;
    spec.class_name = spec.title = "VRAM Test";
    spec.topmost = spec.fullscreen = true;
    const plat::Window window = plat::create_surface_window([](const plat::WindowMessage&) { return 0; }, spec);
    Sleep(20);
    DDrawState* s = runState_.get();
    *s = DDrawState{};
    bool ok = true;
    // Checks the call made just before it. Only the first failure is posted; after that ok stays
    // false, so the later stages are skipped without a message of their own.
    auto step = [&](bool good, const char* failure) {
        if (ok && !good) {
            PostStatusTty(failure, kStatusMask);
            ok = false;
        }
        return ok;
    };
    ownDraw_->Create(s);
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
    bool same = true;
    if (step(s->result == kDDOk, "DirectDraw CreateSurface Failed")) {
        const VideoMode display = ReadDisplayMode();
        Sleep(20);
        // Random pass. The frame buffer takes what was written when the lock
        // ends, so each byte is read back through a second lock.
        std::vector<uint8_t> written;
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        ok = Walk(s, display, [&](uint8_t& b, size_t) {
            // The remainder gives 0 to 254; the value 0xFF comes from kPatterns instead.
            written.push_back(static_cast<uint8_t>(std::rand() % 255));
            b = written.back();
            return true;
        });
        // The size check keeps the read inside the vector should this walk cover more bytes than
        // the first one did.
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
                    same = b == pattern;
                    b = pattern;
                    return same;
                });
            CheckTerminate();
        }
    }
    // Reached after a failed step as well, so the window and the DirectDraw objects are given up
    // however far the setup got.
    if (plat::is_window(window)) plat::destroy_window(window);
    ownDraw_->ReleaseSurfaces(s);
    ownDraw_->Release(s);
    ReleaseTestWindow();
    return ok && same ? 1 : 0;
}

bool VRAMTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    NewPassNumber();
    SetWrongAnswers(0);
    // RunMemoryTest leaves the changed mode in place; the guard's destructor puts it back when
    // Execute ends, after any reruns.
    RestoreGuard guard(*this);
    int result = RunMemoryTest();
    if (CheckTerminate()) {
        PostTestAborted();
    } else if (result == 1) {
        PostProgress(100, -1);
        PostTestPassed();
    } else {
        const bool factory = GetTestingInterface();
        bool rerunFailed = false;
        // With the testing interface on, a first failure is overruled only if all ten reruns
        // succeed. If reruns 1 to 3 succeed and the fourth does not, the loop stops there and the
        // error is posted. Otherwise the first failure is final.
        if (factory)
            for (uint32_t i = 0; i < kReruns && !rerunFailed && !CheckTerminate(); ++i) rerunFailed = RunMemoryTest() != 1;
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
