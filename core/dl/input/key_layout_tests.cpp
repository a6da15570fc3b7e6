/*
 * Draws a keyboard in a full-screen window and checks that its keys get pressed. KeyLayoutTest
 * holds what the two tests share: key pictures chosen by screen width, key drawing and the error
 * report. The customized keyboard test reads its keys from keyboard.ini and waits for Pass or
 * Fail; the tablet test has six fixed keys, which vanish when pressed, and a time limit. Each
 * Execute fills keys_ and calls Prepare before RunWindow, then Release and Report. The window
 * procedures record presses in keys_ and set closing_, which ends the message loop.
 */
#include "key_layout_tests.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input_devices.h"
#include "input_window.h"
#include "platform/input.h"
#include "point_size_font.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    IDS_TABLET_PROMPT = 2064, IDS_CUSTOMIZED_PROMPT = 2077, IDS_NO_LAYOUT = 2079, IDS_KEY_CHARACTER = 2413,
    IDS_SCAN_CODE_TEXT = 2403, IDS_KEY_CODE_TEXT = 2404, IDS_PASS = 2935, IDS_FAIL = 2936, IDS_LABEL_SCAN_CODE = 7101,
    IDS_LABEL_KEY_CODE = 7102,
};
// Both the background of the test windows and the colour Press paints over a pressed key; the two
// must be equal, or a patch would stay where the key was.
constexpr plat::Colour kButtonFace = plat::rgb(0xC0, 0xC0, 0xC0);
// The layout file is read from KEY_0 up to KEY_126 at most.
constexpr size_t kMaxLayoutKeys = 127;
constexpr uint32_t kVkPrint = 0x2C, kVkDown = 0x28, kVkAlt = 0x12, kVkCtrl = 0x11;

// Sizes by screen width: default, kinds 1, 2, 3, 6 and 5.
constexpr struct {
    // The rows run from the widest screen to the narrowest, because Prepare takes the first that
    // fits: a width of 1280 uses the 1024 row, 720 the 640 row.
    int32_t minimumWidth;
    int32_t sizes[6][2];
} kSlotSizes[3] = {
    {1024, {{47, 46}, {90, 46}, {47, 89}, {261, 46}, {47, 43}, {200, 41}}},
    {800, {{35, 31}, {69, 31}, {35, 62}, {206, 31}, {35, 31}, {142, 37}}},
    {640, {{28, 28}, {54, 28}, {28, 55}, {159, 28}, {28, 28}, {106, 30}}},
};

// The key pictures stand for the module's bitmaps: a light face with a
// darker rim.
plat::Hgdi MakeKeyPicture(int32_t width, int32_t height) {
    // Returns 0 when there is no screen context or a size is not positive. The caller owns the
    // bitmap; for the slots, Release deletes it.
    const plat::Hdc screen = plat::create_dc("Display");
    if (!screen || width <= 0 || height <= 0) {
        if (screen) plat::delete_dc(screen);
        return 0;
    }
    // Made compatible with the screen, not with the memory context: a new memory context holds a
    // monochrome bitmap, and a bitmap compatible with it would lose the colours.
    const plat::Hgdi bitmap = plat::create_compatible_bitmap(screen, width, height);
    const plat::Hdc memory = plat::create_compatible_dc(screen);
    if (bitmap && memory) {
        const plat::Hgdi old = plat::select_object(memory, bitmap);
        const plat::Hgdi face = plat::create_solid_brush(plat::rgb(0xE8, 0xE8, 0xE8));
        plat::fill_rect(memory, {0, 0, width, height}, face);
        plat::delete_object(face);
        const plat::Hgdi rim = plat::create_pen(plat::kPsSolid, 2, plat::rgb(0x50, 0x50, 0x50));
        const plat::Hgdi oldPen = plat::select_object(memory, rim);
        // The null brush keeps the rectangle from filling its inside, so only the rim is drawn
        // over the light face.
        const plat::Hgdi oldBrush = plat::select_object(memory, plat::get_stock_object(plat::kNullBrush));
        plat::rectangle(memory, 1, 1, width - 1, height - 1);
        // The old brush and pen go back first, since GDI does not delete a pen that is still
        // selected.
        plat::select_object(memory, oldBrush);
        plat::select_object(memory, oldPen);
        plat::delete_object(rim);
        // The bitmap must leave this context before DrawBitmap can use it, as GDI lets a bitmap be
        // selected into one context at a time.
        plat::select_object(memory, old);
    }
    if (memory) plat::delete_dc(memory);
    plat::delete_dc(screen);
    return bitmap;
}

// A value without its comment (from ';') and trailing blanks.
std::string Uncommented(const char* text) {
    std::string s(text);
    // "30,1,0,2 ; Q" becomes "30,1,0,2". The cut is at the first semicolon, so a key label cannot
    // contain one. Blanks at the front stay.
    if (const size_t at = s.find(';'); at != std::string::npos) s.erase(at);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

}  // namespace

// --- the shared layout -----------------------------------------------------

KeyLayoutTest::~KeyLayoutTest() { Release(); }

int32_t KeyLayoutTest::Slot(int32_t kind) const {
    // Turns a key's kind into its column in kSlotSizes; kinds 6 and 5 stand in that order there. A
    // kind the file makes up falls to slot 0, so the index stays within the six slots.
    switch (kind) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 6: return 4;
    case 5: return 5;
    default: return 0;
    }
}

void KeyLayoutTest::Prepare() {
    // Frees the pictures and font of an earlier run first; the tablet test calls this again for
    // each attempt.
    Release();
    screenWidth_ = plat::system_metric(0);
    for (const auto& row : kSlotSizes) {
        // On a screen narrower than 640 no row fits: the slots stay empty, and KeyRect gives
        // rectangles without area.
        if (screenWidth_ < row.minimumWidth) continue;
        for (int s = 0; s < 6; ++s) {
            slots_[s].bitmap = MakeKeyPicture(row.sizes[s][0], row.sizes[s][1]);
            // The size is read back from the bitmap, so KeyRect works with what was really made;
            // without a bitmap it stays 0.
            if (slots_[s].bitmap) plat::get_object_bitmap(slots_[s].bitmap, &slots_[s].width, &slots_[s].height);
        }
        break;
    }
    plat::LogFont font;
    const bool small = screenWidth_ < 800;
    font.height = small ? 9 : 12;
    font.weight = small ? 200 : 500;
    font.out_precision = 7;
    font.clip_precision = 2;
    font.quality = 2;
    font.pitch_and_family = 0x22;
    std::snprintf(font.face_name, sizeof font.face_name, "%s", "Arial");
    font_ = plat::create_font_indirect(font);
    offset_ = screenWidth_ >= 1024 ? 10 : screenWidth_ < 800 ? 5 : 6;
}

void KeyLayoutTest::Release() {
    for (auto& s : slots_) {
        if (s.bitmap) plat::delete_object(s.bitmap);
        // Cleared along with the font handle below, so a second call, such as the destructor's
        // after a run, deletes nothing twice.
        s = {};
    }
    if (font_) plat::delete_object(font_);
    font_ = 0;
}

plat::Rect KeyLayoutTest::KeyRect(size_t i) const {
    // The grid's spacing follows the screen width, while a key's own size comes from its slot. At
    // a width of 800, a default key in row 2, column 3 starts at x = 3 * 34 + 5 = 107 and y = 2 *
    // 31 + 20 = 82, and ends at 142 and 113.
    const int32_t across = screenWidth_ >= 1000 ? 43 : screenWidth_ >= 800 ? 34 : 26;
    const int32_t down = screenWidth_ >= 1000 ? 43 : screenWidth_ >= 800 ? 31 : 27;
    const auto& s = slots_[Slot(keys_[i].kind)];
    const int32_t x = keys_[i].column * across + 5, y = keys_[i].row * down + 20;
    return {x, y, x + s.width, y + s.height};
}

void KeyLayoutTest::PaintKey(plat::Hdc dc, size_t i, bool invert, bool held) const {
    const plat::Rect r = KeyRect(i);
    // The white ground comes first because DrawBitmap can invert its target: a repaint then does
    // not depend on how the key looked before.
    plat::fill_rect(dc, r, plat::get_stock_object(plat::kWhiteBrush));
    DrawBitmap(dc, slots_[Slot(keys_[i].kind)].bitmap, r.left, r.top, invert);
    const plat::Hgdi old = font_ ? plat::select_object(dc, font_) : 0;
    const LayoutKey& k = keys_[i];
    // A held key shows its label in yellow on near black, and below also its scan code in
    // hexadecimal in the lower right corner.
    if (held) {
        plat::set_bk_mode(dc, plat::kOpaque);
        plat::set_bk_color(dc, plat::rgb(10, 10, 10));
        plat::set_text_color(dc, plat::rgb(255, 255, 0));
    } else {
        plat::set_bk_mode(dc, plat::kTransparent);
        plat::set_text_color(dc, plat::rgb(0, 0, 0));
    }
    plat::text_out(dc, r.left + offset_, r.top + offset_, k.label.c_str(), int32_t(k.label.size()));
    if (held) {
        char scan[8];
        std::snprintf(scan, sizeof scan, "%X", k.scanCode);
        plat::text_out(dc, r.right - 13, r.bottom - 14, scan, int32_t(std::strlen(scan)));
    }
    // The font is taken out of the context again, so that Release can delete it later.
    if (old) plat::select_object(dc, old);
}

size_t KeyLayoutTest::FirstMissing() const {
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].count == 0) return i;
    return 0;
}

bool KeyLayoutTest::AllPressed() const {
    // A count other than 0 is enough, including the -1 that ReadLayout sets. An empty list gives
    // true, so a test must deal with an empty layout before it asks.
    return std::all_of(keys_.begin(), keys_.end(), [](const LayoutKey& k) { return k.count != 0; });
}

int32_t KeyLayoutTest::Report(int32_t result, uint16_t key1, size_t missing) {
    // Passed and aborted runs take the usual way; only a failure goes on to a record that
    // describes the missing key.
    if (result != 0) return ReportTestResult(result, key1, kLayoutKeysKey2, kErrLayoutKey);
    VErrorEventList* list = GetErrorEventList();
    if (!list) return 0;
    VErrorClass* record = list->NewError(key1, kLayoutKeysKey2, kErrLayoutKey);
    if (!record) return 0;
    // An index past the end means that no key is to be named, as for an empty layout; the record
    // is then posted without key details.
    if (missing < keys_.size()) {
        const LayoutKey& k = keys_[missing];
        if (!k.label.empty()) {
            char line[80];
            std::snprintf(line, sizeof line, "%s%s", Text(IDS_KEY_CHARACTER).c_str(), k.label.c_str());
            record->AddTextItem(line);
        }
        record->AddUnsignedItem16ById(IDS_LABEL_SCAN_CODE, IDS_SCAN_CODE_TEXT, uint16_t(k.scanCode), 1);
        record->AddUnsignedItem16ById(IDS_LABEL_KEY_CODE, IDS_KEY_CODE_TEXT, uint16_t(k.keyCode), 1);
    }
    return PostError(record);
}

void KeyLayoutTest::PressEscape() {
    // Both events carry the extended flag, which FindKey and Press compare, so this Escape can
    // match only a layout key that is marked extended.
    plat::keybd_event(kVkEscape, 1, plat::kKeyEventExtendedKey);
    plat::keybd_event(kVkEscape, 1, plat::kKeyEventExtendedKey | plat::kKeyEventKeyUp);
}

// --- the customized keyboard test -------------------------------------------

bool CustomizedKeyboardTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // The parameter block has no controls, but it is still begun and ended before its offset goes
    // into the record.
    result = parameters_->End() && result;
    InputRecordFields fields;
    fields.userLevels = 0xFFFFFFFCu;
    fields.longTest = 1;
    fields.interactive = 1;
    fields.multiThread = 0;
    fields.needWindow = 1;
    fields.parameterOffset = parameters_->GetOffset();
    return RegisterInputRecord(fields) && result;
}

std::vector<LayoutKey> CustomizedKeyboardTest::ReadLayout() {
    // Read afresh at each run: keys a previous file had are gone.
    std::vector<LayoutKey> out;
    for (size_t n = 0; n < kMaxLayoutKeys; ++n) {
        char key[32], text[128] = {};
        std::snprintf(key, sizeof key, "KEY_%zu_LOC", n);
        ReadIniString("KeysLocations", key, "", text, sizeof text, "keyboard.ini");
        const std::string location = Uncommented(text);
        LayoutKey k;
        // The first number without a valid location ends the list, so a gap hides the keys behind
        // it: with KEY_0, KEY_1 and KEY_3 present, only two keys are read. "3,5 ; Tab" gives row
        // 3, column 5.
        if (std::sscanf(location.c_str(), "%d,%d", &k.row, &k.column) != 2) break;
        std::snprintf(key, sizeof key, "KEY_%zu_ATTRIB", n);
        // Emptied before the next read, so the location's text cannot be taken for attributes if
        // the read leaves the buffer alone.
        text[0] = 0;
        ReadIniString("KeysDefinitions", key, "", text, sizeof text, "keyboard.ini");
        int scan = 0, code = 0, extended = 0, kind = 0;
        // All four numbers are needed; with fewer, the key keeps its default codes and kind but
        // stays in the layout.
        if (std::sscanf(Uncommented(text).c_str(), "%d,%d,%d,%d", &scan, &code, &extended, &kind) == 4) {
            k.scanCode = uint32_t(scan) & 0xFF;
            k.keyCode = uint32_t(code) & 0xFF;
            k.extended = extended ? 1 : 0;
            k.kind = kind;
        }
        std::snprintf(key, sizeof key, "KEY_%zu_DESC", n);
        text[0] = 0;
        // The smaller size of 16 keeps the label short enough for a key's face.
        ReadIniString("KeysDescriptions", key, "", text, 16, "keyboard.ini");
        k.label = Uncommented(text);
        // A key without a scan code cannot be recognised by one. Its count starts at -1, which
        // AllPressed and FirstMissing take as done, so it does not hold up a pass.
        k.count = k.scanCode ? 0 : -1;
        out.push_back(k);
    }
    return out;
}

int32_t CustomizedKeyboardTest::FindKey(uint32_t scanCode, uint32_t keyCode, uint32_t extended) const {
    for (size_t i = 0; i < keys_.size(); ++i) {
        const LayoutKey& k = keys_[i];
        // Print Screen is matched by key code alone, whatever its scan code and extended flag.
        if (keyCode == kVkPrint && k.keyCode == kVkPrint) return int32_t(i);
        // Two keys of some keyboards go to position 90, where a layout has one.
        if (((scanCode == 0x71 && keyCode == 0xE9) || (scanCode == 0x73 && keyCode == 0xC1)) && keys_.size() > 90)
            return 90;
        if (k.extended == extended && (k.scanCode == scanCode || (scanCode == 0x2A && k.keyCode == kVkDown))) {
            // Print Screen and Escape are kept apart even where scan code and extended flag agree;
            // the search goes on with the next key.
            if ((keyCode == kVkPrint && k.keyCode == kVkEscape) || (keyCode == kVkEscape && k.keyCode == kVkPrint))
                continue;
            return int32_t(i);
        }
    }
    // Count turns this down, so a key that is not in the layout changes nothing.
    return -1;
}

plat::Rect CustomizedKeyboardTest::ButtonRect(bool pass) const {
    // Measured from the bottom of the screen: at a height of 768 both buttons span y 568 to 598,
    // Pass from x 200 to 260 and Fail from 300 to 360.
    const int32_t x = pass ? 200 : 300, y = height_ - 200;
    return {x, y, x + 60, y + 30};
}

bool CustomizedKeyboardTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    factory_ = GetTestingInterface();
    AcquireTestWindow();
    keys_ = ReadLayout();
    int32_t result = 0;
    size_t missing = 0;
    if (keys_.empty()) {
        // No layout, nothing to test: that is no pass.
        PostStatusLineId(IDS_NO_LAYOUT, -1, true);
        // The largest index, so that Report names no key.
        missing = size_t(-1);
    } else {
        Prepare();
        if (auto* keyboard = dynamic_cast<KeyboardDevice*>(GetInputDevice())) keyboard->SetNumLock(false);
        PromptOkId(IDS_CUSTOMIZED_PROMPT);
        // Set before the window runs, so a window that cannot be created, or one closed without a
        // button, does not pass.
        pass_ = false;
        RunWindow(window);
        Release();
        // The user's Pass alone is not enough: each key must also have a count, or the run fails.
        result = AllPressed() && pass_ ? 1 : 0;
        if (result == 0) missing = FirstMissing();
        // A request to stop overrides even a pass.
        if (CheckTerminate()) result = -1;
    }
    Sleep(100);
    ReleaseTestWindow();
    Report(result, key1, missing);
    FreeMessageArea();
    return result > 0;
}

void CustomizedKeyboardTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = kButtonFace;
    spec.fullscreen = true;
    closing_ = false;
    lastScan_ = lastCode_ = lastExtended_ = 0;
    // ButtonRect and Paint place things by this height, so it is set before the window exists.
    height_ = plat::system_metric(1);
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwShowMaximized);
    Paint(w);
    // The loop below sleeps until a message comes. This timer wakes it twice a second, so a
    // request to stop is noticed even when no key is touched.
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    const plat::Window focus = plat::set_keyboard_focus(w);
    while (plat::is_window(w) && !closing_) {
        plat::wait_message(plat::kInfinite);
        plat::pump_messages();
    }
    // The focus goes back before the window is destroyed, and the timer stops first too, so that
    // it posts no more messages to a window that is gone.
    plat::set_keyboard_focus(focus);
    plat::kill_timer(timer);
    if (plat::is_window(w)) plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

void CustomizedKeyboardTest::Paint(plat::Window window) {
    const plat::Hdc dc = plat::get_dc(window);
    if (!dc) return;
    for (size_t i = 0; i < keys_.size(); ++i) {
        const LayoutKey& k = keys_[i];
        // Keys with a count are inverted, and those with an odd count also get the held look. Kind
        // 5 is left out of both and keeps its plain picture.
        PaintKey(dc, i, k.count != 0 && k.kind != 5, (k.count & 1) && k.kind != 5);
    }
    for (bool pass : {true, false}) {
        const plat::Rect r = ButtonRect(pass);
        plat::fill_rect(dc, r, plat::get_stock_object(plat::kLtGrayBrush));
        const std::string text = Text(pass ? IDS_PASS : IDS_FAIL);
        plat::set_bk_mode(dc, plat::kTransparent);
        plat::set_text_color(dc, plat::rgb(0, 0, 0));
        plat::text_out(dc, r.left + 12, r.top + 8, text.c_str(), int32_t(text.size()));
    }
    const plat::Hgdi font = CreatePointSizeFont(dc, "Times New Roman", 200, 0, kFontBold, true);
    if (font) plat::select_object(dc, font);
    plat::set_bk_mode(dc, plat::kOpaque);
    plat::set_bk_color(dc, plat::rgb(150, 150, 150));
    plat::set_text_color(dc, plat::rgb(255, 0, 0));
    char line[160];
    std::snprintf(line, sizeof line, "Scan Code = 0x%X (%d)    Virtual Code = 0x%X (%d)   Extended Flag = %d  ", lastScan_,
                  int(lastScan_), lastCode_, int(lastCode_), int(lastExtended_));
    plat::text_out(dc, 50, height_ - 350, line, int32_t(std::strlen(line)));
    // Puts a stock font in the place of the one made above, which can then be deleted.
    plat::select_object(dc, plat::get_stock_object(plat::kSystemFont));
    if (font) plat::delete_object(font);
    plat::release_dc(window, dc);
}

void CustomizedKeyboardTest::Count(int32_t index, bool down, uint32_t keyCode) {
    // Takes FindKey's -1 as well as an index past the end, and ignores keys that are not shown.
    if (index < 0 || size_t(index) >= keys_.size() || !keys_[size_t(index)].shown) return;
    // Shift counts on its release only.
    if (down && keyCode == kVkShift) return;
    // Presses and releases both count: one press without repeats makes it 1, the release 2. An odd
    // count is what Paint draws as held.
    ++keys_[size_t(index)].count;
}

int32_t CustomizedKeyboardTest::WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown: {
        const uint32_t scan = KeyScanCode(lparam), extended = KeyExtended(lparam);
        // Messages without a scan code, such as the pair posted below, leave the last key's values
        // on display.
        if (scan) lastScan_ = scan, lastCode_ = wparam, lastExtended_ = extended;
        Count(FindKey(scan, wparam, extended), true, wparam);
        if (wparam == kVkF10 || wparam == kVkAlt) {
            // The posted messages carry key code 0, which is neither F10 nor Alt, so they do not
            // cause another pair.
            plat::post_message(window, kWmSysKeyDown, 0, 0);
            plat::post_message(window, kWmSysKeyUp, 0, 0);
        }
        // Outside factory mode, one Ctrl or Alt key stands for both. The left Ctrl has extended
        // flag 0; pressing it also marks the layout's key with the same scan code and flag 1, if
        // there is one. In factory mode each needs its own press.
        if (!factory_ && (wparam == kVkCtrl || wparam == kVkAlt)) {
            const int32_t other = FindKey(scan, wparam, extended ^ 1);
            if (other >= 0 && size_t(other) < keys_.size() && keys_[size_t(other)].shown) keys_[size_t(other)].count = 1;
        }
        uint8_t locks = 0;
        plat::InputBackend* input = plat::input_backend();
        // The key event pair toggles Num Lock, so it is sent only while the lock is on; sent at
        // other times it would switch it on.
        if (input && input->lock_state(&locks) && (locks & plat::kLockNum)) {
            plat::keybd_event(0x90, 0x45, plat::kKeyEventExtendedKey);
            plat::keybd_event(0x90, 0x45, plat::kKeyEventExtendedKey | plat::kKeyEventKeyUp);
        }
        Paint(window);
        break;
    }
    case kWmKeyUp:
        Count(FindKey(KeyScanCode(lparam), wparam, KeyExtended(lparam)), false, wparam);
        // The next painting shows zeros until another key goes down.
        lastScan_ = lastCode_ = lastExtended_ = 0;
        Paint(window);
        break;
    case kWmLButtonUp:
        for (bool pass : {true, false}) {
            const plat::Rect r = ButtonRect(pass);
            const int32_t x = MouseX(lparam), y = MouseY(lparam);
            // The right and bottom edges are outside, as in a GDI rectangle: x 259 still hits
            // Pass, 260 does not.
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                pass_ = pass;
                closing_ = true;
            }
        }
        break;
    case kWmCommand:
        // The command's identifier is in the low 16 bits, so the high half is masked off before
        // the comparison.
        if ((wparam & 0xFFFF) == PassId() || (wparam & 0xFFFF) == FailId()) {
            pass_ = (wparam & 0xFFFF) == PassId();
            closing_ = true;
        }
        break;
    case kWmTimer:
        if (CheckTerminate()) closing_ = true;
        break;
    case kWmPaint: Paint(window); break;
    case kWmKillFocus: PressEscape(); break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

// --- the tablet special keys test ---------------------------------------------

bool TabletPcSpecialKeyTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = parameters_->End() && result;
    InputRecordFields fields;
    fields.userLevels = 0xFFFFFFFCu;
    fields.longTest = 1;
    fields.interactive = 1;
    fields.multiThread = 0;
    fields.needWindow = 1;
    fields.parameterOffset = parameters_->GetOffset();
    return RegisterInputRecord(fields) && result;
}

bool TabletPcSpecialKeyTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    factory_ = GetTestingInterface();
    AcquireTestWindow();
    // A factory run gets a second attempt after a failure; a pass or an abort ends the loop at
    // once.
    const int32_t attempts = factory_ ? 2 : 1;
    int32_t result = 0;
    for (int32_t i = 0; i < attempts && result == 0; ++i) {
        Prepare();
        // The list is set anew for each attempt, so keys pressed in a failed attempt must be
        // pressed again and are visible again.
        keys_ = {
            {0x10, 0x51, 0, 1, "Q", 0, 0, 0},    {0x0F, 0x09, 0, 2, "tab ->|", 0, 0, 0},
            {0x01, 0x1B, 0, 3, "esc", 0, 0, 0},  {0x48, 0x26, 0, 4, "<", 1, 0, 0},
            {0x1C, 0x0D, 0, 5, "Enter", 0, 0, 6}, {0x50, 0x28, 0, 6, ">", 1, 0, 0},
        };
        ReportProgress(i, 0, attempts);
        // Each attempt gets the full time, counted by the window's timer.
        ticks_ = 0;
        PromptOkId(IDS_TABLET_PROMPT);
        RunWindow(window);
        Release();
        result = AllPressed() ? 1 : 0;
        // Unlike in the customized test, a request to stop does not undo a pass already reached.
        if (CheckTerminate() && result == 0) result = -1;
    }
    Sleep(100);
    ReleaseTestWindow();
    // The index matters only for a failure, and a failed run has at least one key with count 0 for
    // FirstMissing to find.
    Report(result, key1, FirstMissing());
    FreeMessageArea();
    return result > 0;
}

void TabletPcSpecialKeyTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = kButtonFace;
    spec.fullscreen = true;
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return;
    plat::show_window(w, plat::kSwShowMaximized);
    // Draws the keys at once through the same code that answers a paint message.
    WindowProc(w, kWmPaint, 0, 0);
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    const plat::Window focus = plat::set_keyboard_focus(w);
    while (plat::is_window(w) && !closing_) {
        plat::wait_message(plat::kInfinite);
        plat::pump_messages();
    }
    plat::set_keyboard_focus(focus);
    plat::kill_timer(timer);
    if (plat::is_window(w)) plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

void TabletPcSpecialKeyTest::Press(uint32_t scanCode, uint32_t extended, uint32_t keyCode, plat::Window window) {
    for (size_t i = 0; i < keys_.size(); ++i) {
        LayoutKey& k = keys_[i];
        // Keys already pressed are passed over, so a repeat changes nothing, and a second layout
        // key with the same codes would be reached by a second press.
        if (k.scanCode != scanCode || k.extended != extended || k.count != 0) continue;
        if (!k.shown || keyCode == kVkShift) return;
        // The pressed button leaves the screen.
        k.count = 1;
        // Hidden as well as painted over: a later paint message draws only keys still shown. The
        // press counts even if no device context can be had.
        k.shown = false;
        if (const plat::Hdc dc = plat::get_dc(window)) {
            const plat::Hgdi face = plat::create_solid_brush(kButtonFace);
            plat::fill_rect(dc, KeyRect(i), face);
            plat::delete_object(face);
            plat::release_dc(window, dc);
        }
        return;
    }
}

int32_t TabletPcSpecialKeyTest::WindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown: {
        const uint32_t scan = KeyScanCode(lparam), extended = KeyExtended(lparam);
        Press(scan, extended, wparam, window);
        // As in the customized test, outside factory mode a Ctrl or Alt press also counts for its
        // twin on the other side.
        if (!factory_ && (wparam == kVkCtrl || wparam == kVkAlt)) Press(scan, extended ^ 1, wparam, window);
        break;
    }
    case kWmPaint:
        if (const plat::Hdc dc = plat::get_dc(window)) {
            for (size_t i = 0; i < keys_.size(); ++i)
                if (keys_[i].shown) PaintKey(dc, i, false, false);
            plat::release_dc(window, dc);
        }
        break;
    case kWmTimer:
        CheckTerminate();
        // The timer ticks every 500 ms and the window closes on the tick after ticks_ reaches 120,
        // about a minute after opening. Once all keys are pressed, the next tick closes it, so the
        // end can lag the last press by half a second.
        if (AllPressed() || ticks_ >= 120) closing_ = true;
        else ++ticks_;
        break;
    case kWmKillFocus: PressEscape(); break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

DiagnosticTest* MakeCustomizedKeyboardTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device) {
    return new CustomizedKeyboardTest(nameId, keywordId, testId, device);
}
DiagnosticTest* MakeTabletPcSpecialKeyTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device) {
    return new TabletPcSpecialKeyTest(nameId, keywordId, testId, device);
}
