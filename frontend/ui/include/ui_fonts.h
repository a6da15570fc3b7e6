// The three fonts the pages use and the big-text prompt's font, by the rules
// of the face table: the larger set for Japanese or a screen wider than 640.
#pragma once
#include <QFont>
#include <cstdint>

struct ZVXFonts {
    QFont text;   // fixed pitch
    QFont label;  // bold
    QFont title;  // bold
};
// Japanese is language index 11.
ZVXFonts MakeApplicationFonts(int32_t languageIndex, int32_t fullScreenWidth);
QFont MakePromptFont(int32_t languageIndex);

// The application's fonts; built from the front end's language and the
// metrics on first use unless the application installed its own. A change
// of language builds them again.
const ZVXFonts& ApplicationFonts();
void SetApplicationFonts(const ZVXFonts& fonts);
void SetFontLanguage(int32_t languageIndex);
