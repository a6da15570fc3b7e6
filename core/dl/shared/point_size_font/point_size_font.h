// A font whose character height (and, when given, average width) is in
// tenths of a point, in the logical units of the context it is made for.
#pragma once
#include <cstdint>

#include "platform/gdi.h"

inline constexpr uint32_t kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8;

// The caller owns the font. The context's state is as before the call.
plat::Hgdi CreatePointSizeFont(plat::Hdc dc, const char* faceName, int32_t height, int32_t width,
                               uint32_t attributes, bool logicalResolution);
