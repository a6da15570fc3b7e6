/*
 * Builds a font from a size in tenths of a point. It finds the context's dots per inch, turns
 * height and width into device dots, converts those to logical units and only then divides the
 * height by ten. A requested width needs a second pass: a first font is made and measured, and its
 * average character width is scaled by width over height.
 */
#include "point_size_font.h"

#include <cstdlib>
#include <cstring>

plat::Hgdi CreatePointSizeFont(plat::Hdc dc, const char* faceName, int32_t height, int32_t width,
                               uint32_t attributes, bool logicalResolution) {
    const int32_t saved = plat::save_dc(dc);
    float horizontal = 0, vertical = 0;
    const int32_t horzSize = plat::get_device_caps(dc, plat::kHorzSize);
    const int32_t vertSize = plat::get_device_caps(dc, plat::kVertSize);
    // A device that reports no physical size has only its logical resolution.
    if (logicalResolution || horzSize <= 0 || vertSize <= 0) {
        horizontal = static_cast<float>(plat::get_device_caps(dc, plat::kLogPixelsX));
        vertical = static_cast<float>(plat::get_device_caps(dc, plat::kLogPixelsY));
    } else {
        // Dots per inch from the physical size, 25.4 mm to the inch: 1920 dots over 508 mm give
        // 96.
        horizontal = static_cast<float>(25.4 * plat::get_device_caps(dc, plat::kHorzRes) / horzSize);
        vertical = static_cast<float>(25.4 * plat::get_device_caps(dc, plat::kVertRes) / vertSize);
    }
    constexpr long double kPerPoint = 1.0L / 72;
    plat::Point p{static_cast<int32_t>(width * horizontal * kPerPoint),
                  static_cast<int32_t>(height * vertical * kPerPoint)};
    plat::dp_to_lp(dc, &p, 1);

    plat::LogFont font;
    // Negative asks for character height rather than cell height. At 96 dots per inch 200 tenths
    // become 266 dots, 26.6 after the division, and round to -27.
    font.height = -static_cast<int32_t>(std::abs(p.y) / 10.0 + 0.5);
    font.weight = (attributes & kFontBold) ? 700 : 0;
    font.italic = (attributes & kFontItalic) ? 1 : 0;
    font.underline = (attributes & kFontUnderline) ? 1 : 0;
    font.strike_out = (attributes & kFontStrikeOut) ? 1 : 0;
    if (faceName) {
        std::strncpy(font.face_name, faceName, sizeof font.face_name - 1);
        font.face_name[sizeof font.face_name - 1] = '\0';
    }
    plat::Hgdi result = plat::create_font_indirect(font);

    // Without a height there is nothing to scale the width by.
    if (width != 0 && p.y != 0) {
        const plat::Hgdi previous = plat::select_object(dc, result);
        plat::TextMetrics metrics;
        plat::get_text_metrics(dc, &metrics);
        // The first font must be out of the context before it is deleted.
        plat::select_object(dc, previous);
        plat::delete_object(result);
        font.width = static_cast<int32_t>(static_cast<double>(metrics.ave_char_width) * std::abs(p.x) / std::abs(p.y) + 0.5);
        result = plat::create_font_indirect(font);
    }
    plat::restore_dc(dc, saved);
    return result;
}
