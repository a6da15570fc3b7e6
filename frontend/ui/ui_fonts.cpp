/*
 * Chooses font faces and sizes by language and screen width. The application set is built on first
 * request and kept until the language changes; prompt fonts are made anew on each call.
 */
#include "ui_fonts.h"

#include <optional>

#include "ui_metrics.h"

namespace {
constexpr int32_t kJapanese = 11;
std::optional<ZVXFonts> g_fonts;
int32_t g_language = 0;

QFont font(const char* face, const char* japaneseFace, bool japanese, int32_t pixels, bool bold) {
    QFont f(QString::fromUtf8(japanese ? japaneseFace : face));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
}  // namespace

ZVXFonts MakeApplicationFonts(int32_t languageIndex, int32_t fullScreenWidth) {
    const bool japanese = languageIndex == kJapanese;
    // An English screen 640 wide gets 11, 16 and 18 pixels; one 641 wide, or Japanese at any
    // width, gets 14, 18 and 24.
    const bool large = japanese || fullScreenWidth > 640;
    ZVXFonts f;
    f.text = font("Courier New", "システム", japanese, large ? 14 : 11, false);
    f.text.setFixedPitch(true);
    f.text.setStyleHint(QFont::TypeWriter);
    f.label = font("MS Sans Serif", "ＭＳ ゴシック", japanese, large ? 18 : 16, true);
    f.title = font("Times New Roman Bold", "システム", japanese, large ? 24 : 18, true);
    return f;
}

QFont MakePromptFont(int32_t languageIndex) {
    QFont f = font("Times New Roman Bold", "ＭＳ Ｐゴシック", languageIndex == kJapanese, 20, true);
    f.setStyleStrategy(QFont::PreferQuality);
    return f;
}

const ZVXFonts& ApplicationFonts() {
    if (!g_fonts) g_fonts = MakeApplicationFonts(g_language, Metrics().FullScreenWidth());
    return *g_fonts;
}

void SetApplicationFonts(const ZVXFonts& fonts) { g_fonts = fonts; }

void SetFontLanguage(int32_t languageIndex) {
    // Setting the same language again keeps fonts installed through SetApplicationFonts; a real
    // change discards them.
    if (languageIndex == g_language) return;
    g_language = languageIndex;
    g_fonts.reset();
}
