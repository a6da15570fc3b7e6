/*
 * Draws a keyboard as a set of key pictures and works out which keys were never pressed. Prepare
 * chooses picture sizes, font and label offset from the screen width, and KeyRect and PaintKey
 * depend on those values, so it has to run before them. The keys_ list is the shared state: its
 * rows, columns and kinds place the pictures, and its counts drive FirstMissing and AllPressed.
 * Report turns a failed run into an error record that describes the missing key.
 */
#include "input_key_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input_ids.h"

namespace {

// Sizes by screen width: default, kinds 1, 2, 3, 6 and 5.
constexpr struct {
    int32_t minimumWidth;
    // The rows run from the widest screen down because Prepare takes the first that fits, and the
    // six pairs are in the order of the numbers Slot returns. Changing either order changes which
    // picture a key gets.
    int32_t sizes[6][2];
} kSlotSizes[3] = {
    {1024, {{47, 46}, {90, 46}, {47, 89}, {261, 46}, {47, 43}, {200, 41}}},
    {800, {{35, 31}, {69, 31}, {35, 62}, {206, 31}, {35, 31}, {142, 37}}},
    {640, {{28, 28}, {54, 28}, {28, 55}, {159, 28}, {28, 28}, {106, 30}}},
};

// The key pictures stand for the module's bitmaps: a light face with a
// darker rim.
plat::Hgdi MakeKeyPicture(int32_t width, int32_t height) {
    const plat::Hdc screen = plat::create_dc("Display");
    // No picture is made for an empty size, but a context already obtained still has to be
    // released.
    if (!screen || width <= 0 || height <= 0) {
        if (screen) plat::delete_dc(screen);
        return 0;
    }
    const plat::Hgdi bitmap = plat::create_compatible_bitmap(screen, width, height);
    const plat::Hdc memory = plat::create_compatible_dc(screen);
    if (bitmap && memory) {
        const plat::Hgdi old = plat::select_object(memory, bitmap);
        const plat::Hgdi face = plat::create_solid_brush(plat::rgb(0xE8, 0xE8, 0xE8));
        plat::fill_rect(memory, {0, 0, width, height}, face);
        plat::delete_object(face);
        const plat::Hgdi rim = plat::create_pen(plat::kPsSolid, 2, plat::rgb(0x50, 0x50, 0x50));
        const plat::Hgdi oldPen = plat::select_object(memory, rim);
        const plat::Hgdi oldBrush = plat::select_object(memory, plat::get_stock_object(plat::kNullBrush));
        plat::rectangle(memory, 1, 1, width - 1, height - 1);
        plat::select_object(memory, oldBrush);
        plat::select_object(memory, oldPen);
        plat::delete_object(rim);
        plat::select_object(memory, old);
    }
    if (memory) plat::delete_dc(memory);
    plat::delete_dc(screen);
    return bitmap;
}

}  // namespace

KeyLayoutTest::~KeyLayoutTest() { Release(); }

int32_t KeyLayoutTest::Slot(int32_t kind) const {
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
    // Frees the previous pictures and font, so Prepare can be called again after the screen mode
    // has changed.
    Release();
    screenWidth_ = plat::system_metric(0);
    for (const auto& row : kSlotSizes) {
        // A 900-pixel screen skips the 1024 row and uses the 800 one. Below 640 no row fits, and
        // the slots stay without bitmap or size.
        if (screenWidth_ < row.minimumWidth) continue;
        for (int s = 0; s < 6; ++s) {
            slots_[s].bitmap = MakeKeyPicture(row.sizes[s][0], row.sizes[s][1]);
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
    // The label inset is 10 pixels from 1024 up, 6 from 800 to 1023 and 5 below that.
    offset_ = screenWidth_ >= 1024 ? 10 : screenWidth_ < 800 ? 5 : 6;
}

void KeyLayoutTest::Release() {
    for (auto& s : slots_) {
        if (s.bitmap) plat::delete_object(s.bitmap);
        // Resetting the slot clears the handle as well as the size, so a second Release, such as
        // the destructor's, deletes nothing twice.
        s = {};
    }
    if (font_) plat::delete_object(font_);
    font_ = 0;
}

plat::Rect KeyLayoutTest::KeyRect(size_t i) const {
    const int32_t across = screenWidth_ >= 1000 ? 43 : screenWidth_ >= 800 ? 34 : 26;
    const int32_t down = screenWidth_ >= 1000 ? 43 : screenWidth_ >= 800 ? 31 : 27;
    const auto& s = slots_[Slot(keys_[i].kind)];
    // On a 1024-pixel screen an ordinary key in row 2, column 3 starts at (134, 106) and, with its
    // 47 by 46 picture, ends at (181, 152).
    const int32_t x = keys_[i].column * across + 5, y = keys_[i].row * down + 20;
    return {x, y, x + s.width, y + s.height};
}

void KeyLayoutTest::PaintKey(plat::Hdc dc, size_t i, bool invert, bool held) const {
    const plat::Rect r = KeyRect(i);
    // The area is cleared first, so the scan code and dark label background of a held key don't
    // remain after release.
    plat::fill_rect(dc, r, plat::get_stock_object(plat::kWhiteBrush));
    DrawBitmap(dc, slots_[Slot(keys_[i].kind)].bitmap, r.left, r.top, invert);
    const plat::Hgdi old = font_ ? plat::select_object(dc, font_) : 0;
    const LayoutKey& k = keys_[i];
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
    if (old) plat::select_object(dc, old);
}

// The result 0 is ambiguous: it means either the first key or no key at all. AllPressed tells the
// two apart.
size_t KeyLayoutTest::FirstMissing() const {
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].count == 0) return i;
    return 0;
}

bool KeyLayoutTest::AllPressed() const {
    // A count of -1 passes as pressed, and an empty key list gives true.
    return std::all_of(keys_.begin(), keys_.end(), [](const LayoutKey& k) { return k.count != 0; });
}

int32_t KeyLayoutTest::Report(int32_t result, uint16_t key1, size_t missing) {
    // Just a result of 0 gets the detailed record; a pass or an aborted run takes the common
    // report.
    if (result != 0) return ReportTestResult(result, key1, kLayoutKeysKey2, kErrLayoutKey);
    VErrorEventList* list = GetErrorEventList();
    if (!list) return 0;
    VErrorClass* record = list->NewError(key1, kLayoutKeysKey2, kErrLayoutKey);
    if (!record) return 0;
    // An index beyond the list still posts the error, without the key's details.
    if (missing < keys_.size()) {
        const LayoutKey& k = keys_[missing];
        // Keys with an empty label get no character line and are identified by their two codes.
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
