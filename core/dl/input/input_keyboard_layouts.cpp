/*
 * Builds two read-only tables: the definitions of single keys (codes, label, kind) and the
 * keyboard layouts that place those keys in rows and columns. A layout entry holds an index into
 * the definitions instead of a copy, so the index constants tie the tables together. Each layout
 * is computed from its key, whose bits select the country group, the Windows keys, the compact
 * form and the extra keys. The tables are made on first use and then stay in place;
 * FindKeyboardLayout looks a layout up by its full key.
 */
#include "input_keyboard_layouts.h"

#include <array>

namespace {

// The order here becomes the order of the layout table, so inserting a key shifts the index of
// those after it.
constexpr uint32_t kLayoutKeys[kLayoutCount] = {
    0x00100000, 0x10100000, 0x50100000, 0x90100000, 0x00100001, 0x10100001, 0x50100001, 0x90100001, 0x00100006,
    0x10100006, 0x50100006, 0x90100006, 0x00100007, 0x10100007, 0x50100007, 0x90100007, 0x10100008, 0x90100008,
    0x00100002, 0x10100002, 0x50100002, 0x90100002, 0x1010000A, 0x9010000A, 0x1010000B, 0x9010000B, 0x10100004,
    0x90100004, 0x10100009, 0x90100009, 0x10100005, 0x90100005, 0x01200000, 0x00200000, 0x80200000, 0xA0200000,
    0xE0200000, 0xA1200000, 0xE1200000, 0x90200000, 0x10200000, 0x12200000, 0x20200000, 0x01200005, 0x00200005,
    0x10200005, 0x20200005, 0x01200003, 0x00200003, 0x20200003, 0x10200003, 0x01200009, 0x20200009, 0x10200009,
    0x00200009,
};

// Definition indices of the keys the layouts place by name.
enum : int32_t {
    // Gaps in the numbering are runs filled by loops: kF1 covers 2 to 13, kDigit1 19 to 28, kQ 40
    // to 49, kA 61 to 69 and kZ 79 to 85. Nothing else may be given a number inside them. The
    // national block starts at 128 and takes 11 times 8 entries, up to 215.
    kGrave = 0, kEsc = 1, kF1 = 2, kPrint = 14, kScroll = 16, kPause = 17, kBlankArea = 18, kDigit1 = 19,
    kMinus = 29, kEquals = 30, kBackspace = 31, kInsert = 32, kHome = 33, kPageUp = 34, kNumLock = 35,
    kPadSlash = 36, kPadStar = 37, kPadMinus = 38, kTab = 39, kQ = 40, kLeftBracket = 50, kRightBracket = 51,
    kBackslash = 52, kDelete = 53, kEnd = 54, kPageDown = 55, kPad7 = 56, kPad8 = 57, kPad9 = 58, kPadPlus = 59,
    kCaps = 60, kA = 61, kSemicolon = 70, kQuote = 71, kIsoHash = 72, kEnter = 73, kPad4 = 74, kPad5 = 75,
    kPad6 = 76, kLeftShift = 77, kIsoLess = 78, kZ = 79, kComma = 86, kPeriod = 87, kSlash = 88, kRightShift = 89,
    kUp = 90, kPad1 = 91, kPad2 = 92, kPadEnter = 93, kPad3 = 94, kLeftCtrl = 95, kLeftAlt = 96, kSpace = 97,
    kRightAlt = 98, kRightCtrl = 99, kLeft = 100, kDown = 101, kRight = 102, kPad0 = 103, kLeftWin = 104,
    kRightWin = 105, kApps = 106, kPadPoint = 107, kRo = 108, kYen = 109, kMuhenkan = 110, kHenkan = 111,
    kKana = 112, kBrazilSlash = 114, kBrazilPadComma = 115, kSplitSpace = 116, kSplitErase = 117,
    kKovoFirst = 118, kProgrammableFirst = 122, kNationalFirst = 128, kFn = 256, kFnEnd = 269, kFnShift = 270,
};

// The keys whose labels differ by country, and each country group's labels
// for them (groups 1 to 11).
constexpr uint32_t kNationalScans[8] = {0x29, 0x0C, 0x0D, 0x1A, 0x1B, 0x27, 0x28, 0x2B};
// Scan codes, key codes and label columns run in parallel, and in the same order as the list in
// Builder::national. A change to one has to be made in the others too.
constexpr uint32_t kNationalKeyCodes[8] = {0xC0, 0xBD, 0xBB, 0xDB, 0xDD, 0xBA, 0xDE, 0xDC};
constexpr const char* kNationalLabels[11][8] = {
    {"º", "'", "¡", "`", "+", "Ñ", "´", "Ç"},     // 1 Spanish
    {"²", ")", "=", "^", "$", "M", "ù", "*"},     // 2 French
    {"`", "-", "=", "[", "]", ";", "'", "\\"},    // 3
    {"½", "+", "´", "Å", "¨", "Æ", "Ø", "'"},     // 4 Danish
    {"半/全", "-", "^", "@", "[", ";", ":", "]"},  // 5 Japanese
    {"^", "ß", "´", "Ü", "+", "Ö", "Ä", "#"},     // 6 German
    {"\\", "'", "ì", "è", "+", "ò", "à", "ù"},    // 7 Italian
    {"§", "+", "´", "Å", "¨", "Ö", "Ä", "'"},     // 8 Swedish
    {"'", "-", "=", "´", "[", "Ç", "~", "]"},     // 9 Brazilian
    {"\"", "*", "-", "Ğ", "Ü", "Ş", "İ", ","},    // 10 Turkish
    {"0", "Ö", "Ó", "Ő", "Ú", "É", "Á", "Ű"},     // 11 Hungarian
};

// The fifth value is 0 for a real key and 1 for kBlank.
constexpr KeyDefinition key(uint32_t scan, uint32_t code, const char* label, uint32_t extended = 0,
                            int32_t kind = kKeyNormal) {
    return {scan, code, label, extended, 0, kind};
}
constexpr KeyDefinition kBlank{0, 0, "", 0, 1, kKeyBlank};

std::array<KeyDefinition, kKeyDefinitionCount> make_definitions() {
    std::array<KeyDefinition, kKeyDefinitionCount> d;
    // Indices without an assignment below, kBlankArea among them, keep the blank definition and
    // can still be placed or read.
    d.fill(kBlank);
    d[kGrave] = key(0x29, 0xC0, "`");
    d[kEsc] = key(0x01, 0x1B, "Esc");
    static const char* const fkeys[12] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    // The scan codes aren't continuous: F1 to F10 run from 0x3B to 0x44, then F11 and F12 jump to
    // 0x57 and 0x58, while the key codes go straight from 0x70 to 0x7B.
    for (uint32_t i = 0; i < 12; ++i) d[kF1 + i] = key(i < 10 ? 0x3B + i : 0x57 + (i - 10), 0x70 + i, fkeys[i]);
    d[kPrint] = key(0x37, 0x2C, "Print", 1);
    d[15] = key(0x01, 0x2C, "Print");
    d[kScroll] = key(0x46, 0x91, "Scr");
    d[kPause] = key(0x45, 0x13, "Pau");
    static const char* const digits[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    // The scan codes follow the keys from left to right, so 0 comes last with 0x0B, while its key
    // code is the character '0'.
    for (uint32_t i = 0; i < 10; ++i) d[kDigit1 + i] = key(0x02 + i, i < 9 ? '1' + i : '0', digits[i]);
    d[kMinus] = key(0x0C, 0xBD, "-");
    d[kEquals] = key(0x0D, 0xBB, "=");
    d[kBackspace] = key(0x0E, 0x08, "Bksp", 0, kKeyDoubleWidth);
    // The extended value separates this key from the pad's 0, which has the same scan code 0x52
    // and key code 0x2D. Home, End, Delete, the page keys and the arrows pair up with pad keys in
    // the same way.
    d[kInsert] = key(0x52, 0x2D, "Ins", 1);
    d[kHome] = key(0x47, 0x24, "Home", 1);
    d[kPageUp] = key(0x49, 0x21, "PgUp", 1);
    d[kNumLock] = key(0x45, 0x90, "Num", 1);
    d[kPadSlash] = key(0x35, 0x6F, "/", 1);
    d[kPadStar] = key(0x37, 0x6A, "*");
    d[kPadMinus] = key(0x4A, 0x6D, "-");
    d[kTab] = key(0x0F, 0x09, "Tab", 0, kKeyDoubleWidth);
    static const char* const top[10] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"};
    // For letters the Windows key code equals the capital's character code, so it is taken from
    // the label.
    for (uint32_t i = 0; i < 10; ++i) d[kQ + i] = key(0x10 + i, uint32_t(top[i][0]), top[i]);
    d[kLeftBracket] = key(0x1A, 0xDB, "[");
    d[kRightBracket] = key(0x1B, 0xDD, "]");
    d[kBackslash] = key(0x2B, 0xDC, "\\");
    d[kDelete] = key(0x53, 0x2E, "Del", 1);
    d[kEnd] = key(0x4F, 0x23, "End", 1);
    d[kPageDown] = key(0x51, 0x22, "PgDn", 1);
    // The pad digits carry the navigation codes that Windows sends while Num Lock is off, such as
    // 0x24 (Home) for 7. With Num Lock on the key codes would differ from these.
    d[kPad7] = key(0x47, 0x24, "7");
    d[kPad8] = key(0x48, 0x26, "8");
    d[kPad9] = key(0x49, 0x21, "9");
    d[kPadPlus] = key(0x4E, 0x6B, "+", 0, kKeyDoubleHeight);
    d[kCaps] = key(0x3A, 0x14, "Caps", 0, kKeyDoubleWidth);
    static const char* const home[9] = {"A", "S", "D", "F", "G", "H", "J", "K", "L"};
    for (uint32_t i = 0; i < 9; ++i) d[kA + i] = key(0x1E + i, uint32_t(home[i][0]), home[i]);
    d[kSemicolon] = key(0x27, 0xBA, ";");
    d[kQuote] = key(0x28, 0xDE, "'");
    // Same codes as the backslash key: it is one key in another place, and a layout gets one of
    // the two.
    d[kIsoHash] = key(0x2B, 0xDC, "#");
    d[kEnter] = key(0x1C, 0x0D, "Enter", 0, kKeyDoubleWidth);
    d[kPad4] = key(0x4B, 0x25, "4");
    d[kPad5] = key(0x4C, 0x0C, "5");
    d[kPad6] = key(0x4D, 0x27, "6");
    d[kLeftShift] = key(0x2A, 0x10, "Shift", 0, kKeyDoubleWidth);
    d[kIsoLess] = key(0x56, 0xE2, "<>");
    static const char* const bottom[7] = {"Z", "X", "C", "V", "B", "N", "M"};
    for (uint32_t i = 0; i < 7; ++i) d[kZ + i] = key(0x2C + i, uint32_t(bottom[i][0]), bottom[i]);
    d[kComma] = key(0x33, 0xBC, ",");
    d[kPeriod] = key(0x34, 0xBE, ".");
    d[kSlash] = key(0x35, 0xBF, "/");
    // Both Shift keys have key code 0x10, so the scan code, 0x2A or 0x36, is what tells left from
    // right.
    d[kRightShift] = key(0x36, 0x10, "Shift", 0, kKeyDoubleWidth);
    d[kUp] = key(0x48, 0x26, "Up", 1);
    d[kPad1] = key(0x4F, 0x23, "1");
    d[kPad2] = key(0x50, 0x28, "2");
    // Differs from the main Enter key by the extended value and the shape; right Ctrl and right
    // Alt are told from the left ones by the extended value too.
    d[kPadEnter] = key(0x1C, 0x0D, "Enter", 1, kKeyDoubleHeight);
    d[kPad3] = key(0x51, 0x22, "3");
    d[kLeftCtrl] = key(0x1D, 0x11, "Ctrl");
    d[kLeftAlt] = key(0x38, 0x12, "Alt");
    d[kSpace] = key(0x39, 0x20, "", 0, kKeySpaceBar);
    d[kRightAlt] = key(0x38, 0x12, "Alt", 1);
    d[kRightCtrl] = key(0x1D, 0x11, "Ctrl", 1);
    d[kLeft] = key(0x4B, 0x25, "Left", 1);
    d[kDown] = key(0x50, 0x28, "Down", 1);
    d[kRight] = key(0x4D, 0x27, "Right", 1);
    d[kPad0] = key(0x52, 0x2D, "0", 0, kKeyDoubleWidth);
    d[kLeftWin] = key(0x5B, 0x5B, "Win", 1);
    d[kRightWin] = key(0x5C, 0x5C, "Win", 1);
    d[kApps] = key(0x5D, 0x5D, "App", 1);
    d[kPadPoint] = key(0x53, 0x2E, ".");
    d[kRo] = key(0x73, 0xC1, "Ro");
    d[kYen] = key(0x7D, 0xDC, "Yen");
    d[kMuhenkan] = key(0x7B, 0x1D, "Muhen");
    d[kHenkan] = key(0x79, 0x1C, "Henk");
    d[kKana] = key(0x70, 0x15, "Kana");
    d[113] = key(0x29, 0xF3, "Hank");
    // Shares scan code and key code with kRo. No layout holds both, as one is placed for group 5
    // and the other for group 9.
    d[kBrazilSlash] = key(0x73, 0xC1, "/?");
    d[kBrazilPadComma] = key(0x7E, 0xC2, ".");
    d[kSplitSpace] = key(0x39, 0x20, "", 0, kKeyDoubleWidth);
    d[kSplitErase] = key(0x0E, 0x08, "Erase", 0, kKeyDoubleWidth);
    static const char* const kovo[4] = {"Mail", "Web", "Find", "Comp"};
    static const uint32_t kovoScans[4] = {0x6C, 0x32, 0x65, 0x6B};
    // These four and the programmable keys all have key code 0xFF, so their scan codes identify
    // them.
    for (uint32_t i = 0; i < 4; ++i) d[kKovoFirst + i] = key(kovoScans[i], 0xFF, kovo[i], 1, kKeyMakerExtra);
    static const char* const programmable[4] = {"P1", "P2", "P3", "P4"};
    static const uint32_t programmableScans[4] = {0x10, 0x19, 0x24, 0x22};
    for (uint32_t i = 0; i < 4; ++i)
        d[kProgrammableFirst + i] = key(programmableScans[i], 0xFF, programmable[i], 1, kKeyMakerExtra);
    for (uint32_t g = 0; g < 11; ++g)
        for (uint32_t j = 0; j < 8; ++j)
            d[kNationalFirst + g * 8 + j] = key(kNationalScans[j], kNationalKeyCodes[j], kNationalLabels[g][j]);
    d[kFn] = key(0x50, 0x28, "Fn");
    d[kFnEnd] = key(0x4F, 0x23, "Fn");
    d[kFnShift] = key(0x2A, 0x28, "Fn");
    d[kFailDefinition] = key(0x78, 0xFF, "FAIL", 0, kKeyDoubleWidth);
    d[kPassDefinition] = key(0xFF, 0xFF, "PASS", 0, kKeyDoubleWidth);
    return d;
}

// Appends entries to a layout owned by the caller, which must outlive the builder. Calls go add,
// then end once, since end writes the closing entry with definition -1 that marks where the list
// stops.
class Builder {
public:
    Builder(KeyboardLayout& layout, uint32_t group) : layout_(layout), group_(group) {}
    void add(int32_t definition, int32_t row, int32_t column, bool shown = true) {
        // One place is always kept for the closing entry. Further keys are dropped silently when
        // the layout is full, and FAIL and PASS, added last, would be the first to go.
        if (n_ + 1 >= kLayoutEntries) return;
        layout_.entries[n_++] = {national(definition), row, column, uint8_t(shown ? 1 : 0)};
    }
    void end() { layout_.entries[n_] = {-1, 0, 0, 0}; }

private:
    // A key whose label differs by country takes the group's definition.
    int32_t national(int32_t definition) const {
        // Group 0 and groups outside the label table keep the common definitions, which also
        // prevents reading past the table.
        if (group_ == 0 || group_ > 11) return definition;
        static const int32_t us[8] = {kGrave, kMinus, kEquals, kLeftBracket, kRightBracket, kSemicolon, kQuote,
                                      kBackslash};
        // For group 6, kMinus is column 1 and becomes 128 + 5 * 8 + 1 = 169, labelled "ß". Both
        // the backslash and kIsoHash map to column 7, as they are the same key.
        for (int32_t j = 0; j < 8; ++j)
            if (definition == us[j] || (j == 7 && definition == kIsoHash))
                return kNationalFirst + int32_t(group_ - 1) * 8 + j;
        return definition;
    }
    KeyboardLayout& layout_;
    uint32_t group_;
    size_t n_ = 0;
};

// Rows 0 (function keys), 2 to 6 (the main block), 8 (extra keys) and 10
// (FAIL and PASS).
KeyboardLayout make_layout(uint32_t key) {
    KeyboardLayout layout{};
    layout.key = key;
    const uint32_t group = key & kLayoutCountryMask;
    // Groups other than 0 and 5 get the extra key beside the left Shift, and their key with scan
    // code 0x2B moves from row 3 to row 4.
    const bool compact = key & kLayoutCompact, iso = group != 0 && group != 5, japanese = group == 5,
               brazil = group == 9;
    // When both bits are set, two Windows keys win over one.
    const int winKeys = key & kLayoutTwoWinKeys ? 2 : key & kLayoutOneWinKey ? 1 : 0;
    Builder b(layout, group);

    b.add(kEsc, 0, 0);
    for (int32_t i = 0; i < 12; ++i) b.add(kF1 + i, 0, 2 + i);
    b.add(kPrint, 0, 16);
    // A compact keyboard still lists these two keys, but marks them as not on the screen.
    b.add(kScroll, 0, 17, !compact);
    b.add(kPause, 0, 18, !compact);
    if (!compact) b.add(kBlankArea, 0, 19);

    b.add(kGrave, 2, 0);
    for (int32_t i = 0; i < 10; ++i) b.add(kDigit1 + i, 2, 1 + i);
    b.add(kMinus, 2, 11);
    b.add(kEquals, 2, 12);
    if (japanese) b.add(kYen, 2, 13);
    // The Yen key takes column 13, so Backspace moves one column right.
    b.add(kBackspace, 2, japanese ? 14 : 13);
    b.add(kInsert, 2, 16);
    b.add(kHome, 2, 17);
    b.add(kPageUp, 2, 18);

    b.add(kTab, 3, 0);
    // Letters start at column 2 because the double-width Tab key covers 0 and 1; Caps and Shift do
    // the same in the next rows.
    for (int32_t i = 0; i < 10; ++i) b.add(kQ + i, 3, 2 + i);
    b.add(kLeftBracket, 3, 12);
    b.add(kRightBracket, 3, 13);
    if (!iso) b.add(kBackslash, 3, 14);
    b.add(kDelete, 3, 16);
    b.add(kEnd, 3, 17);
    b.add(kPageDown, 3, 18);

    b.add(kCaps, 4, 0);
    for (int32_t i = 0; i < 9; ++i) b.add(kA + i, 4, 2 + i);
    b.add(kSemicolon, 4, 11);
    b.add(kQuote, 4, 12);
    if (iso) b.add(kIsoHash, 4, 13);
    // The additional key at column 13 pushes Enter to 14.
    b.add(kEnter, 4, iso ? 14 : 13);

    b.add(kLeftShift, 5, 0);
    // The key at column 2 shifts the whole letter row: Z moves from 2 to 3 and the slash from 11
    // to 12.
    const int32_t z = iso ? 3 : 2;
    if (iso) b.add(kIsoLess, 5, 2);
    for (int32_t i = 0; i < 7; ++i) b.add(kZ + i, 5, z + i);
    b.add(kComma, 5, z + 7);
    b.add(kPeriod, 5, z + 8);
    b.add(kSlash, 5, z + 9);
    int32_t shift = z + 10;
    // Each country key placed here moves the right Shift one further. It ends at 12 for group 0,
    // 13 for group 5 and 14 for group 9.
    if (japanese) b.add(kRo, 5, shift++);
    if (brazil) b.add(kBrazilSlash, 5, shift++);
    b.add(kRightShift, 5, shift);
    b.add(kUp, 5, 17);

    // The bottom row is filled from left to right, so c depends on which optional keys came
    // before. With two Windows keys on a full keyboard of group 0, the space bar starts at 3 and
    // the right Ctrl key is at 12.
    int32_t c = 0;
    if (compact) b.add(kFn, 6, c++);
    b.add(kLeftCtrl, 6, c++);
    if (winKeys) b.add(kLeftWin, 6, c++);
    b.add(kLeftAlt, 6, c++);
    if (japanese) b.add(kMuhenkan, 6, c++);
    if (key & kLayoutSplitSpace) {
        b.add(kSplitSpace, 6, c);
        // The two halves start three columns apart and together take the six columns of the full
        // bar, so what follows is the same in both cases.
        b.add(kSplitErase, 6, c + 3);
    } else {
        b.add(kSpace, 6, c);
    }
    c += 6;
    if (japanese) {
        b.add(kHenkan, 6, c++);
        b.add(kKana, 6, c++);
    }
    b.add(kRightAlt, 6, c++);
    if (winKeys == 2) b.add(kRightWin, 6, c++);
    if (winKeys) b.add(kApps, 6, c++);
    b.add(kRightCtrl, 6, c);
    b.add(kLeft, 6, 16);
    b.add(kDown, 6, 17);
    b.add(kRight, 6, 18);

    if (!compact) {
        b.add(kNumLock, 2, 19);
        b.add(kPadSlash, 2, 20);
        b.add(kPadStar, 2, 21);
        b.add(kPadMinus, 2, 22);
        b.add(kPad7, 3, 19);
        b.add(kPad8, 3, 20);
        b.add(kPad9, 3, 21);
        // Double-height plus covers row 4 as well, and Enter below covers row 6, so column 22
        // stays free there. The double-width 0 likewise leaves column 20 empty.
        b.add(kPadPlus, 3, 22);
        b.add(kPad4, 4, 19);
        b.add(kPad5, 4, 20);
        b.add(kPad6, 4, 21);
        b.add(kPad1, 5, 19);
        b.add(kPad2, 5, 20);
        b.add(kPad3, 5, 21);
        b.add(kPadEnter, 5, 22);
        b.add(kPad0, 6, 19);
        b.add(kPadPoint, 6, 21);
        if (brazil) b.add(kBrazilPadComma, 8, 19);
    } else {
        // The compact form has no pad, and its blank area goes to row 8 instead of the end of row
        // 0.
        b.add(kBlankArea, 8, 14);
    }
    if (key & kLayoutKovo)
        for (int32_t i = 0; i < 4; ++i) b.add(kKovoFirst + i, 8, 2 + i);
    if (key & kLayoutProgrammable)
        for (int32_t i = 0; i < 4; ++i) b.add(kProgrammableFirst + i, 8, 8 + i);
    b.add(kFailDefinition, 10, 16);
    b.add(kPassDefinition, 10, 19);
    b.end();
    return layout;
}

}  // namespace

const KeyDefinition* KeyDefinitions() {
    // A local static is built once, on the first call, and C++ makes that safe when threads call
    // together. The pointer stays valid until the program ends and must not be freed.
    static const std::array<KeyDefinition, kKeyDefinitionCount> table = make_definitions();
    return table.data();
}

const KeyboardLayout* KeyboardLayouts() {
    static const std::array<KeyboardLayout, kLayoutCount> table = [] {
        std::array<KeyboardLayout, kLayoutCount> t{};
        // A layout stores definition indices, so this table can be built before or after the
        // definitions.
        for (size_t i = 0; i < kLayoutCount; ++i) t[i] = make_layout(kLayoutKeys[i]);
        return t;
    }();
    return table.data();
}

const KeyboardLayout* FindKeyboardLayout(uint32_t key) {
    const KeyboardLayout* layouts = KeyboardLayouts();
    // The whole key has to match, flags included: a known country group with an unlisted
    // combination of flags gives null, so callers must check the result.
    for (size_t i = 0; i < kLayoutCount; ++i)
        if (layouts[i].key == key) return &layouts[i];
    return nullptr;
}
