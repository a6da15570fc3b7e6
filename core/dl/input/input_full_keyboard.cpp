/*
 * Shows a picture of the keyboard, counts the presses and releases of its keys, and passes when
 * the keys have been seen and Pass is clicked. Execute gets a layout key from the parameters
 * dialog or the system language, loads that layout into keys_, runs the window and judges the
 * counts. The window procedure, the painting and CheckResult all work on keys_ and keyCount_, so
 * LoadLayout must come before RunWindow. Bitmaps and screen width are prepared before the window,
 * since key areas, and with them mouse hits, are computed from both.
 */
#include "input_full_keyboard.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "input_device.h"
#include "input_ids.h"
#include "input_window.h"
#include "platform/input.h"
#include "platform/system.h"
#include "point_size_font.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kMask = int32_t(0xFFFFFFFC);
// Equal to -1 as an unsigned number. It stands for "no country matched" and for a key that has no
// layout; Execute reports both as an unsupported layout.
constexpr uint32_t kNoLayout = 0xFFFFFFFFu;
// Clicks on Pass and Fail and terminate requests are acted on at a timer tick, so the window may
// stay open for about half a second after a click.
constexpr uint32_t kTimerMs = 500;

enum : uint32_t {
    IDS_COMPACT_PROMPT = 2029, IDS_PRESS_KEYS_PROMPT = 2075, IDS_TITLE_WIN_KEYS = 2151, IDS_TITLE_SPLIT = 2152,
    IDS_TITLE_TYPE = 2154, IDS_TITLE_FULL = 2155, IDS_TITLE_COMPACT = 2156, IDS_TITLE_DISABLE_PS2 = 2163,
    IDS_TITLE_PROGRAMMABLE = 2168, IDS_TITLE_AUTO_COUNTRY = 2169, IDS_TITLE_VERIFY_SKU = 2170, IDS_TITLE_KOVO = 2173,
    IDS_TITLE_2WIN = 2174, IDS_TITLE_1WIN = 2175, IDS_TITLE_NOWIN = 2176, IDS_TITLE_EXTERN = 2180,
    IDS_DIALOG_TITLE = 2902, IDS_DIALOG_LAYOUT = 2904, IDS_DIALOG_WIN_KEYS = 2906, IDS_DIALOG_FULL_TEXT = 2912,
    IDS_DIALOG_COMPACT_TEXT = 2913, IDS_DIALOG_OK_TEXT = 2914, IDS_NAME_TYPE_BOX = 7052, IDS_NAME_FULL = 7053,
    IDS_NAME_COMPACT = 7054, IDS_NAME_WIN_KEYS = 7055, IDS_NAME_ERASE = 7056, IDS_NAME_DISABLE_PT0 = 7063,
    IDS_NAME_PROGRAMMABLE = 7068, IDS_NAME_AUTO_COUNTRY = 7069, IDS_NAME_VERIFY_SKU = 7070, IDS_NAME_KOVO = 7071,
    IDS_NAME_2WIN = 7072, IDS_NAME_1WIN = 7073, IDS_NAME_NOWIN = 7074, IDS_NAME_EXTERN = 7078,
};

// Bitmap sets by screen width: ids and sizes for kinds 0, 1, 2, 3, 5, 6.
struct BitmapSet {
    uint32_t minimumWidth;
    struct {
        uint32_t id;
        int32_t width, height;
    } kinds[6];
};
// Ordered from wide to narrow because PrepareBitmaps takes the first set that fits: a width of
// 1280 gets the 1024 set, 1023 gets the 800 set, and below 640 none is taken. The order inside a
// set is the one KindSizeIndex returns.
constexpr BitmapSet kBitmapSets[3] = {
    {1024, {{2820, 47, 46}, {2821, 90, 46}, {2822, 47, 89}, {2823, 261, 46}, {2824, 200, 41}, {2835, 47, 43}}},
    {800, {{2825, 35, 31}, {2826, 69, 31}, {2827, 35, 62}, {2828, 206, 31}, {2829, 142, 37}, {2836, 35, 31}}},
    {640, {{2830, 28, 28}, {2831, 54, 28}, {2832, 28, 55}, {2833, 159, 28}, {2834, 106, 30}, {2837, 28, 28}}},
};

// The key-cap pictures stand for the module's bitmaps: a face with a
// darker rim, drawn once per attempt in the bitmap's size.
plat::Hgdi MakeKeyBitmap(int32_t width, int32_t height, bool blank) {
    // The caller owns the bitmap returned; DestroyBitmaps deletes it. The result is 0 when no
    // screen context can be had.
    const plat::Hdc screen = plat::create_dc("Display");
    if (!screen) return 0;
    const plat::Hgdi bitmap = plat::create_compatible_bitmap(screen, width, height);
    const plat::Hdc memory = plat::create_compatible_dc(screen);
    if (bitmap && memory) {
        const plat::Hgdi old = plat::select_object(memory, bitmap);
        const plat::Hgdi face = plat::create_solid_brush(blank ? kButtonFace : plat::rgb(0xE8, 0xE8, 0xE8));
        plat::fill_rect(memory, {0, 0, width, height}, face);
        if (!blank) {
            const plat::Hgdi rim = plat::create_pen(plat::kPsSolid, 2, plat::rgb(0x50, 0x50, 0x50));
            const plat::Hgdi oldPen = plat::select_object(memory, rim);
            // The null brush keeps the rectangle from painting over the face just filled, so only
            // its rim is drawn.
            const plat::Hgdi oldBrush = plat::select_object(memory, plat::get_stock_object(plat::kNullBrush));
            plat::rectangle(memory, 1, 1, width - 1, height - 1);
            plat::select_object(memory, oldBrush);
            plat::select_object(memory, oldPen);
            plat::delete_object(rim);
        }
        // The new bitmap is taken out of the memory context before that context is deleted, so it
        // is free to be drawn from later.
        plat::select_object(memory, old);
        plat::delete_object(face);
    }
    if (memory) plat::delete_dc(memory);
    plat::delete_dc(screen);
    return bitmap;
}

// The country group of the system's language, as the dialog's list groups
// its countries.
int32_t CountryGroupOfLanguage(uint16_t language) {
    // These two full ids are tested before the mask below drops the region. 0x0416 & 0x3FF is
    // 0x16, which would give group 7, and 0x0C0C & 0x3FF is 0x0C, which would give group 2.
    if (language == 0x0416) return 9;  // Portuguese (Brazil)
    if (language == 0x0C0C) return 7;  // French (Canada)
    switch (language & 0x3FF) {
    case 0x07: case 0x1A: case 0x15: case 0x1B: return 6;  // German, Croatian/Serbian, Polish, Slovak
    case 0x0C: return 2;
    case 0x0A: return 1;
    case 0x1D: case 0x0B: case 0x14: return 8;  // Swedish, Finnish, Norwegian
    case 0x10: case 0x16: case 0x05: return 7;  // Italian, Portuguese, Czech
    case 0x06: return 4;
    case 0x0E: return 11;
    case 0x11: return 5;
    case 0x1F: return 10;
    // A language not listed falls into group 0. Each group returned here occurs in kCountries, so
    // DetectedLayoutKey finds a country for it.
    default: return 0;
    }
}

// The window's key handler counts presses while a watcher on another
// thread may read the counts.
void bump_count(uint32_t& count) { std::atomic_ref<uint32_t>(count).fetch_add(1, std::memory_order_relaxed); }
// Relaxed order is enough for a single number that is read by itself; the atomic access just keeps
// a reader from seeing a torn value.
void set_count(uint32_t& count, uint32_t value) { std::atomic_ref<uint32_t>(count).store(value, std::memory_order_relaxed); }

}  // namespace

// --- the parameters dialog -----------------------------------------------

const KeyboardParametersDialog::Country KeyboardParametersDialog::kCountries[29] = {
    {2250, 0}, {2274, 0}, {2275, 0}, {2276, 0}, {2277, 0}, {2278, 0}, {2279, 0}, {2251, 6}, {2265, 6}, {2270, 6},
    {2269, 6}, {2267, 6}, {2252, 2}, {2264, 2}, {2256, 1}, {2261, 1}, {2254, 8}, {2258, 8}, {2259, 8}, {2253, 7},
    {2257, 7}, {2266, 7}, {2263, 7}, {2255, 4}, {2272, 11}, {2260, 9}, {2271, 0}, {2262, 5}, {2268, 10},
};

// Sets the dialog's starting choices from the flags that GetDialogFlags collects. When both
// Windows key flags are set, two keys win over one.
void KeyboardParametersDialog::Open(uint32_t flags, const std::string& firstCountry) {
    countryText_ = firstCountry;
    full_ = flags & kFlagFull;
    instruction_ = full_ ? IDS_DIALOG_FULL_TEXT : IDS_DIALOG_COMPACT_TEXT;
    erase_ = flags & kFlagErase;
    winKeys_ = flags & kFlagTwoWin ? 2 : flags & kFlagOneWin ? 1 : 0;
}

// Some choices pull others along: asking for no Windows keys clears the erase choice, and choosing
// erase sets two Windows keys. No click therefore creates the pair of erase and no Windows keys.
// Unknown control ids change nothing.
void KeyboardParametersDialog::Click(uint32_t control) {
    switch (control) {
    case kFull: full_ = true, instruction_ = IDS_DIALOG_FULL_TEXT; break;
    case kCompact: full_ = false, instruction_ = IDS_DIALOG_COMPACT_TEXT; break;
    case kWin0: winKeys_ = 0, erase_ = false; break;
    case kWin1: winKeys_ = 1; break;
    case kWin2: winKeys_ = 2; break;
    case kEraseYes: erase_ = true, winKeys_ = 2; break;
    case kEraseNo: erase_ = false; break;
    default: break;
    }
}

// Builds the layout key by finding the country text in the table set with SetCountryTexts, taking
// that country's group and adding the choice bits. The country at index 12 has group 2, so full
// size with two Windows keys gives 2 | kLayoutFull | kLayoutTwoWinKeys. If no table was set, the
// loop does not run and the result is kNoLayout.
uint32_t KeyboardParametersDialog::Ok() const {
    int32_t group = -1;
    for (size_t i = 0; i < 29 && countryTexts_; ++i)
        if (countryTexts_[i] == countryText_) {
            // Texts and kCountries run in parallel, so the index found in one serves the other.
            // With equal texts the first counts.
            group = kCountries[i].group;
            break;
        }
    if (group < 0) return kNoLayout;  // every further bit leaves -1 as it is
    uint32_t key = uint32_t(group) | (full_ ? kLayoutFull : kLayoutCompact);
    if (winKeys_ == 2) key |= kLayoutTwoWinKeys;
    else if (winKeys_ == 1) key |= kLayoutOneWinKey;
    if (erase_) key |= kLayoutSplitSpace;
    return key;
}

// --- the test ------------------------------------------------------------

FullKeyboardTest::FullKeyboardTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device)
    : InputTest(nameId, keywordId, testId, device) {}

FullKeyboardTest::~FullKeyboardTest() { DestroyBitmaps(); }

// The const_cast is there because atomic_ref wants a non-const object; the count is only read. The
// index is not checked, so the caller must keep it within keys_.
uint32_t FullKeyboardTest::PressCount(size_t i) const {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(keys_[i].pressCount)).load(std::memory_order_relaxed);
}

// Builds the test's parameters between Begin and End, with the radio items nested between Begin
// and End of their own boxes. Each call stands left of "&& result", so a failure is remembered but
// the remaining items are still added.
bool FullKeyboardTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    bool result = parameters_->Begin(GetTestId());
    result = AddCheck(externFile_, IDS_NAME_EXTERN, IDS_TITLE_EXTERN, kMask) && result;
    typeBox_ = std::make_unique<ZVXComboBox>(library, IDS_NAME_TYPE_BOX);
    result = typeBox_->Begin(TitleHandle(IDS_TITLE_TYPE), kMask) && result;
    result = AddItem(full_, IDS_NAME_FULL, IDS_TITLE_FULL, true, kMask) && result;
    result = AddItem(compact_, IDS_NAME_COMPACT, IDS_TITLE_COMPACT, false, kMask) && result;
    result = typeBox_->End() && result;
    winKeysBox_ = std::make_unique<ZVXComboBox>(library, IDS_NAME_WIN_KEYS);
    result = winKeysBox_->Begin(TitleHandle(IDS_TITLE_WIN_KEYS), kMask) && result;
    result = AddItem(noWinKeys_, IDS_NAME_NOWIN, IDS_TITLE_NOWIN, true, kMask) && result;
    result = AddItem(oneWinKey_, IDS_NAME_1WIN, IDS_TITLE_1WIN, false, kMask) && result;
    result = AddItem(twoWinKeys_, IDS_NAME_2WIN, IDS_TITLE_2WIN, false, kMask) && result;
    result = winKeysBox_->End() && result;
    result = AddCheck(eraseEase_, IDS_NAME_ERASE, IDS_TITLE_SPLIT, kMask) && result;
    result = AddCheck(kovo_, IDS_NAME_KOVO, IDS_TITLE_KOVO, kMask) && result;
    result = AddCheck(programmable_, IDS_NAME_PROGRAMMABLE, IDS_TITLE_PROGRAMMABLE, kMask) && result;
    result = AddCheck(disableInt_, IDS_NAME_DISABLE_INT, IDS_TITLE_DISABLE_INT, kMask) && result;
    result = AddCheck(autoCountry_, IDS_NAME_AUTO_COUNTRY, IDS_TITLE_AUTO_COUNTRY, kMask) && result;
    result = AddCheck(verifySku_, IDS_NAME_VERIFY_SKU, IDS_TITLE_VERIFY_SKU, kMask) && result;
    // The four port checks use consecutive ids: names 7063 to 7066 and titles 2163 to 2166. The
    // ids must stay adjacent.
    for (uint32_t n = 0; n < 4; ++n)
        result = AddCheck(disablePort_[n], IDS_NAME_DISABLE_PT0 + n, IDS_TITLE_DISABLE_PS2 + n, kMask) && result;
    result = parameters_->End() && result;
    // Register comes after End and is handed the offset of the parameter record. It runs even when
    // an earlier step failed; the failure still shows in the result.
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true, .window = true, .multiThread = false,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

// Turns the selected parameters into the dialog's starting flags. The items are null until
// CreateTestRecord has made them, and a null item counts as not selected.
uint32_t FullKeyboardTest::GetDialogFlags() const {
    uint32_t flags = 0;
    if (full_ && full_->IsSelected() == 1) flags |= KeyboardParametersDialog::kFlagFull;
    if (twoWinKeys_ && twoWinKeys_->IsSelected() == 1) flags |= KeyboardParametersDialog::kFlagTwoWin;
    else if (oneWinKey_ && oneWinKey_->IsSelected() == 1) flags |= KeyboardParametersDialog::kFlagOneWin;
    if (eraseEase_ && eraseEase_->IsChecked()) {
        flags |= KeyboardParametersDialog::kFlagErase;
        // Erase with no Windows keys becomes erase with two, the same rule as the dialog's own
        // erase choice. With one key selected it stays at one.
        if (noWinKeys_ && noWinKeys_->IsSelected() == 1) flags |= KeyboardParametersDialog::kFlagTwoWin;
    }
    return flags;
}

// Answers the dialog's questions without showing it, then builds the key through the same Ok.
// Language 0x0407 gives group 6, whose first country is at index 7; its text is what Ok looks up.
// Execute must have filled countryNames_ before.
uint32_t FullKeyboardTest::DetectedLayoutKey() const {
    KeyboardParametersDialog dialog;
    dialog.Open(GetDialogFlags(), countryNames_[0]);
    const int32_t group = CountryGroupOfLanguage(plat::system_language());
    for (size_t i = 0; i < 29; ++i)
        if (KeyboardParametersDialog::kCountries[i].group == group) {
            dialog.SetCountryText(countryNames_[i]);
            break;
        }
    dialog.SetCountryTexts(countryNames_);
    return dialog.Ok();
}

// Copies the layout's entries into keys_, joining each position with its key definition. The old
// keys are cleared before the layout is checked, so an unknown key leaves an empty keyboard and
// returns false.
bool FullKeyboardTest::LoadLayout(uint32_t key) {
    const KeyboardLayout* layout = FindKeyboardLayout(key);
    keyCount_ = 0;
    for (KeyRecord& k : keys_) k = KeyRecord{};
    if (!layout) return false;
    const bool factory = GetTestingInterface();
    const KeyDefinition* definitions = KeyDefinitions();
    for (const LayoutEntry& e : layout->entries) {
        // An index outside the definition table ends the list; entries after it are not read.
        if (e.definition < 0 || size_t(e.definition) >= kKeyDefinitionCount) break;
        // Entries not marked alwaysShown appear only while the testing interface is on.
        if (!factory && !e.alwaysShown) continue;
        const KeyDefinition& d = definitions[e.definition];
        keys_[keyCount_++] = {d.scanCode, d.keyCode, e.row, e.column, d.label, d.extended, d.initialCount, d.kind};
        // The count may reach kMaxKeys, and one more record is written after the loop, so keys_
        // needs room for kMaxKeys + 1 records.
        if (keyCount_ == kMaxKeys) break;
    }
    // The record after the last: zeros, count 1 and an empty label.
    keys_[keyCount_] = KeyRecord{};
    keys_[keyCount_].pressCount = 1;
    return true;
}

// Sets the table's initial counts to zero, except for records with scan code 0. Those keep their
// initial count, and a nonzero one makes CheckResult take the key as seen without a press.
void FullKeyboardTest::ResetPressCounts() {
    for (size_t i = 0; i < keyCount_; ++i)
        if (keys_[i].scanCode != 0) keys_[i].pressCount = 0;
}

// Returns 1 for pass and 0 for failure. The keys labelled PASS and FAIL are left out of the tally,
// as they are clicked and not typed.
int32_t FullKeyboardTest::CheckResult(int32_t* keyIndex) const {
    size_t ends = 0, seen = 0;
    int32_t firstMissed = -1, failKey = -1;
    for (size_t i = 0; i < keyCount_; ++i) {
        const bool fail = std::strcmp(keys_[i].label, "FAIL") == 0, pass = std::strcmp(keys_[i].label, "PASS") == 0;
        if (fail) failKey = int32_t(i);
        if (fail || pass) {
            ++ends;
            continue;
        }
        if (keys_[i].pressCount != 0) ++seen;
        else if (firstMissed < 0) firstMissed = int32_t(i);
    }
    // The key reported is the first never seen; with every key seen and
    // FAIL clicked, the FAIL key itself.
    if (keyIndex) *keyIndex = firstMissed >= 0 ? firstMissed : failKey >= 0 ? failKey : 0;
    if (failClicked_) return 0;
    // With 87 keys, two of them PASS and FAIL, seen must be 85 and Pass must have been clicked. A
    // click on Pass with one key missing still fails, and that key is reported. Without such end
    // keys the counts alone decide.
    if (ends) return seen == keyCount_ - ends && passClicked_ ? 1 : 0;
    return firstMissed < 0 ? 1 : 0;
}

int32_t FullKeyboardTest::ReportKeyboardResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                               int32_t keyIndex) {
    // A pass (1) and a terminated run (-1) take the common report; only a failure gets the key
    // details added below.
    if (result != 0) return ReportTestResult(result, key1, key2, key3);
    VErrorEventList* list = GetErrorEventList();
    if (!list) return 0;
    VErrorClass* record = list->NewError(key1, key2, key3);
    if (!record) return 0;
    // An index equal to keyCount_ is accepted because LoadLayout fills in the record after the
    // last key. Negative values are ruled out before the cast to size_t.
    if (key3 == kErrKeyFailure && keyIndex >= 0 && size_t(keyIndex) <= keyCount_) {
        const KeyRecord& k = keys_[keyIndex];
        if (k.label && *k.label) {
            char line[80];
            std::snprintf(line, sizeof line, "%s%s", Text(IDS_KEY_CHARACTER).c_str(), k.label);
            record->AddTextItem(line);
        }
        record->AddUnsignedItem16ById(IDS_LABEL_SCAN_CODE, IDS_SCAN_CODE_TEXT, uint16_t(k.scanCode), 1);
        record->AddUnsignedItem16ById(IDS_LABEL_KEY_CODE, IDS_KEY_CODE_TEXT, uint16_t(k.keyCode), 1);
    }
    return PostError(record);
}

// Runs one attempt after another until one passes, the test is terminated or the retries are used
// up, then turns the locks off and posts a single report for the last result.
bool FullKeyboardTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    KeyboardController8042 kbc;
    int32_t result = 0, keyIndex = 0;
    const bool factory = GetTestingInterface();
    // One retry means up to two attempts, and only with the testing interface on. The key sequence
    // in MainWindowProc can set this back to 0 during an attempt.
    retries_ = factory ? 1 : 0;
    internalDisabled_ = false;
    std::fill(std::begin(portDisabled_), std::end(portDisabled_), false);
    // Both ways to a layout key look countries up by these texts, so they are filled before the
    // first attempt.
    for (size_t i = 0; i < 29; ++i) countryNames_[i] = Text(KeyboardParametersDialog::kCountries[i].stringId);
    // Nothing of an earlier run survives into this one.
    keyCount_ = 0;
    for (KeyRecord& k : keys_) k = KeyRecord{};

    RegisterWindowClasses();
    AcquireTestWindow();
    PromptOkId(IDS_PRESS_KEYS_PROMPT);
    uint32_t layoutKey = kNoLayout;
    for (int32_t i = 0; i <= retries_ && result == 0; ++i) {
        failClicked_ = passClicked_ = false;
        // This also reads the screen width, on which SetLabelMargins and KeyRect depend, so it has
        // to come first.
        PrepareBitmaps();
        SetLabelMargins();
        if (!(autoCountry_ && autoCountry_->IsChecked())) {
            // The heartbeat is off while the dialog waits for the user, and comes back on as soon
            // as it returns.
            DisableHeartbeat();
            layoutKey = RunParametersDialog(window, GetDialogFlags());
            EnableHeartbeat();
        } else {
            layoutKey = DetectedLayoutKey();
        }
        if (layoutKey != kNoLayout) {
            if (programmable_ && programmable_->IsChecked()) layoutKey |= kLayoutProgrammable;
            if (kovo_ && kovo_->IsChecked()) layoutKey |= kLayoutKovo;
            if (externFile_ && externFile_->IsChecked()) layoutKey |= kLayoutExternalFile;
            // The added bits can make a combination that has no layout. Testing the final key here
            // means LoadLayout below gets a key that exists.
            if (!FindKeyboardLayout(layoutKey)) layoutKey = kNoLayout;
        }
        if (layoutKey == kNoLayout) {
            result = 0;
            key3 = kErrLayoutNotSupported;
        } else {
            ReportProgress(i, 0, retries_ + 1);
            LoadLayout(layoutKey);
            // Must follow LoadLayout, which copies the initial counts from the definitions.
            ResetPressCounts();
            ticks_ = 0;
            if (!factory && (layoutKey & kLayoutCompact)) PromptOkId(IDS_COMPACT_PROMPT);
            std::fill(std::begin(quit_), std::end(quit_), false);
            shiftDown_ = false;
            // Blocks until the window closes; only then are the counts and clicks final for
            // CheckResult.
            RunWindow(window);
            result = CheckResult(&keyIndex);
            if (result == 0) key3 = kErrKeyFailure;
        }
        DestroyBitmaps();
        // A terminate request overrides the attempt's result, even a pass, and ends the loop
        // because -1 is not 0.
        if (CheckTerminate()) result = -1;
    }
    // The locks and LEDs are cleared twice, half a second apart.
    for (int pass = 0; pass < 2; ++pass) {
        LocksOff();
        kbc.SetLeds(0);
        Sleep(500);
    }
    ReleaseTestWindow();
    ReportKeyboardResult(result, key1, kKeyTestKey2, key3, keyIndex);
    FreeMessageArea();
    return result > 0;
}

// --- windows ---------------------------------------------------------------

bool FullKeyboardTest::RegisterWindowClasses() {
    // The platform's windows carry their class name themselves.
    return true;
}

// Chooses the key pictures and the label font for the present screen width. What an earlier call
// made is freed first, so repeated calls do not pile up handles.
void FullKeyboardTest::PrepareBitmaps() {
    DestroyBitmaps();
    screenWidth_ = uint32_t(std::max(0, plat::system_metric(0)));
    for (const BitmapSet& set : kBitmapSets) {
        if (screenWidth_ < set.minimumWidth) continue;
        for (int k = 0; k < 6; ++k) {
            bitmaps_[k].id = set.kinds[k].id;
            bitmaps_[k].width = set.kinds[k].width;
            bitmaps_[k].height = set.kinds[k].height;
            // Place 4 is the blank key, drawn in the window's face colour without a rim.
            bitmaps_[k].bitmap = MakeKeyBitmap(bitmaps_[k].width, bitmaps_[k].height, k == 4);
        }
        break;
    }
    plat::LogFont font;
    const bool small = screenWidth_ < 800;
    font.height = small ? 9 : 12;
    font.weight = small ? 200 : 500;
    font.out_precision = 7;        // TrueType
    font.quality = 2;              // proof
    font.pitch_and_family = 0x22;  // variable pitch, Swiss
    std::snprintf(font.face_name, sizeof font.face_name, "%s", "Arial");
    smallFont_ = plat::create_font_indirect(font);
}

// Frees the pictures and the font and zeroes their handles, so a second call finds nothing left to
// delete. Execute, PrepareBitmaps and the destructor all rely on that.
void FullKeyboardTest::DestroyBitmaps() {
    for (KindBitmap& b : bitmaps_) {
        if (b.bitmap) plat::delete_object(b.bitmap);
        b = KindBitmap{};
    }
    if (smallFont_) plat::delete_object(smallFont_);
    smallFont_ = 0;
}

void FullKeyboardTest::SetLabelMargins() {
    marginX_ = marginY_ = screenWidth_ >= 1024 ? 10 : screenWidth_ < 800 ? 5 : 6;
}

// Gives a key kind's place in the bitmap sets. Kinds not named here use the normal key at place 0.
int32_t FullKeyboardTest::KindSizeIndex(int32_t kind) const {
    switch (kind) {
    case kKeyDoubleWidth: return 1;
    case kKeyDoubleHeight: return 2;
    case kKeySpaceBar: return 3;
    case kKeyBlank: return 4;
    case kKeyMakerExtra: return 5;
    default: return 0;
    }
}

// Computes a key's area from its grid place and its picture's size. On a 1280 wide screen a normal
// key at column 2, row 1 starts at x = 2 * 43 + 5 = 91 and y = 43 + 20 = 63; at 47 by 46 it ends
// at 138 and 109. Painting and mouse hits share this, so they agree.
plat::Rect FullKeyboardTest::KeyRect(size_t i) const {
    const int32_t across = screenWidth_ >= 1000 ? 43 : screenWidth_ < 800 ? 26 : 34;
    const int32_t down = screenWidth_ >= 1000 ? 43 : screenWidth_ < 800 ? 27 : 31;
    const KindBitmap& b = bitmaps_[KindSizeIndex(keys_[i].kind)];
    const int32_t x = keys_[i].column * across + 5, y = keys_[i].row * down + 20;
    return {x, y, x + b.width, y + b.height};
}

void FullKeyboardTest::RunWindow(plat::Window frontEnd) {
    NumLockOffInBda();
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.fullscreen = true;
    spec.background = kButtonFace;
    closing_ = paintPending_ = false;
    mainWindow_ = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return MainWindowProc(m.window, m.message, m.wparam, m.lparam); },
        spec);
    if (mainWindow_) {
        // Create and size are passed to the procedure by hand, so the key flags are set before the
        // first paint is posted.
        MainWindowProc(mainWindow_, kWmCreate, 0, 0);
        MainWindowProc(mainWindow_, kWmSize, 0, 0);
        plat::show_window(mainWindow_, plat::kSwShowMaximized);
        plat::post_message(mainWindow_, kWmPaint, 0, 0);
        // The timer's callback holds this copy of the handle, not the member, which goes back to 0
        // below.
        const plat::Window w = mainWindow_;
        const plat::Window focus = plat::set_keyboard_focus(w);
        const uint32_t timer = plat::set_timer(kTimerMs, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
        while (plat::is_window(w) && !closing_) {
            // The wait has no time limit of its own; the timer posts a message every 500 ms, which
            // wakes the loop and lets terminate requests be noticed.
            plat::wait_message(plat::kInfinite);
            plat::pump_messages();
        }
        // The timer is stopped first, so it posts no more messages to a window about to be
        // destroyed.
        plat::kill_timer(timer);
        plat::set_keyboard_focus(focus);
        if (plat::is_window(w)) plat::destroy_window(w);
    }
    mainWindow_ = 0;
    if (smallFont_) plat::delete_object(smallFont_);
    smallFont_ = 0;
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}

void FullKeyboardTest::CreateKeyWindows() {
    // No real child windows are made: a flag marks the places below keyCount_ as present, and
    // painting and counting ask for it.
    for (size_t i = 0; i < kMaxKeys; ++i) keyWindow_[i] = i < keyCount_;
}

// Finds the record for a key event, or -1; the first match wins. Normally both the scan code and
// the extended bit must agree.
int32_t FullKeyboardTest::FindKey(uint32_t scanCode, uint32_t keyCode, uint32_t extended) const {
    for (size_t i = 0; i < keyCount_; ++i) {
        const KeyRecord& k = keys_[i];
        // Print Screen is matched by its key code alone, whatever scan code or extended bit came
        // with it.
        if (keyCode == kVkSnapshot && k.keyCode == kVkSnapshot) return int32_t(i);
        // These two pairs of scan code and key code belong to the fixed place 90, which exists
        // only in layouts of more than 90 keys.
        if ((scanCode == 0x71 && keyCode == 0xE9) || (scanCode == 0x73 && keyCode == 0xC1))
            return keyCount_ > 90 ? 90 : -1;
        // Scan code 0x2A also matches a record with key code 0x28 if the extended bits agree. The
        // last two terms keep Print Screen and Escape from being taken for each other when their
        // scan codes agree.
        if (k.extended == extended && (k.scanCode == scanCode || (scanCode == 0x2A && k.keyCode == 0x28)) &&
            !(keyCode == kVkSnapshot && k.keyCode == kVkEscape) && !(keyCode == kVkEscape && k.keyCode == kVkSnapshot))
            return int32_t(i);
    }
    return -1;
}

void FullKeyboardTest::PaintKey(plat::Hdc dc, size_t i) {
    const KeyRecord& k = keys_[i];
    const plat::Rect r = KeyRect(i);
    const plat::Hgdi face = plat::create_solid_brush(kButtonFace);
    plat::fill_rect(dc, r, face);
    plat::delete_object(face);
    const KindBitmap& b = bitmaps_[KindSizeIndex(k.kind)];
    if (b.bitmap) DrawBitmap(dc, b.bitmap, r.left, r.top, k.pressCount != 0 && k.kind != kKeyBlank);
    const plat::Hgdi oldFont = smallFont_ ? plat::select_object(dc, smallFont_) : 0;
    // Press and release both add one, so an odd count means down. A count of 1 shows yellow text
    // and the scan code in hex; a count of 2 shows the plain black label, with the picture still
    // marked as seen.
    const bool down = (k.pressCount & 1) && k.kind != kKeyBlank;
    plat::set_bk_mode(dc, down ? plat::kOpaque : plat::kTransparent);
    plat::set_text_color(dc, down ? plat::rgb(255, 255, 0) : plat::rgb(0, 0, 0));
    plat::set_bk_color(dc, plat::rgb(10, 10, 10));
    if (k.label && *k.label)
        plat::text_out(dc, r.left + marginX_, r.top + marginY_, k.label, int32_t(std::strlen(k.label)));
    if (down) {
        char scan[8];
        std::snprintf(scan, sizeof scan, "%x", k.scanCode);
        plat::text_out(dc, r.right - 13, r.bottom - 14, scan, int32_t(std::strlen(scan)));
    }
    if (oldFont) plat::select_object(dc, oldFont);
}

void FullKeyboardTest::PaintMain(plat::Window window) {
    const plat::Hdc dc = plat::get_dc(window);
    if (!dc) return;
    const plat::WindowSpec spec = plat::window_spec(window);
    // A window without a height of its own uses the screen's. With 768 the scan code line lands at
    // y = 768 - 350 = 418.
    const int32_t bottom = int32_t(spec.height ? spec.height : uint32_t(plat::system_metric(1)));
    const plat::Hgdi font = CreatePointSizeFont(dc, "Times New Roman", 200, 0, kFontBold, true);
    const plat::Hgdi oldFont = font ? plat::select_object(dc, font) : 0;
    plat::set_bk_mode(dc, plat::kOpaque);
    plat::set_text_color(dc, plat::rgb(255, 0, 0));
    plat::set_bk_color(dc, plat::rgb(150, 150, 150));
    char text[40];
    // The blanks at the end, drawn opaque, wipe out leftover digits when a shorter code follows a
    // longer one.
    std::snprintf(text, sizeof text, "Scan Code = %x   ", lastScan_);
    plat::text_out(dc, 200, bottom - 350, text, int32_t(std::strlen(text)));
    if (oldFont) plat::select_object(dc, oldFont);
    if (font) plat::delete_object(font);
    for (size_t i = 0; i < keyCount_; ++i)
        if (keyWindow_[i]) PaintKey(dc, i);
    plat::release_dc(window, dc);
}

void FullKeyboardTest::Repaint(plat::Window window) {
    // One paint for every change queued before it, as invalidated areas add up.
    if (paintPending_ || !window) return;
    // The flag takes the result of the post, so if posting fails the next change tries again.
    paintPending_ = plat::post_message(window, kWmPaint, 0, 0);
}

int32_t FullKeyboardTest::MainWindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam) {
    const bool factory = GetTestingInterface();
    switch (message) {
    case kWmCreate: CreateKeyWindows(); break;
    case kWmSize: break;  // key areas take their places from their rows and columns
    case kWmKillFocus:
        // Losing the focus is turned into a press and release of Escape, which then run through
        // the same key handling as typed ones.
        plat::post_message(window, kWmKeyDown, kVkEscape, KeyData(1, 1));
        plat::post_message(window, kWmKeyUp, kVkEscape, KeyData(1, 1));
        break;
    case kWmPaint:
        // Cleared before painting, so a change that arrives from here on can queue a new paint.
        paintPending_ = false;
        PaintMain(window);
        break;
    case kWmKeyDown:
    case kWmSysKeyDown: {
        const uint32_t scan = KeyScanCode(lparam), extended = KeyExtended(lparam);
        const int32_t index = FindKey(scan, wparam, extended);
        // Messages without a scan code, such as the ones posted below after F10 and Alt, leave the
        // displayed code alone.
        if (scan != 0) {
            lastScan_ = scan, lastKeyCode_ = wparam, lastExtended_ = extended;
            Repaint(window);
        }
        // Shift is not counted on the press; its count comes from the release.
        if (index >= 0 && keyWindow_[index] && wparam != kVkShift) bump_count(keys_[index].pressCount);
        shiftDown_ = wparam == kVkShift;
        if (wparam == kVkF10 || wparam == kVkMenu) {
            plat::post_message(window, kWmSysKeyDown, 0, 0);
            plat::post_message(window, kWmSysKeyUp, 0, 0);
        }
        // Without the testing interface, Ctrl or Alt also marks its twin with the opposite
        // extended bit as seen. The count is set to 1 and not raised, so repeated presses leave it
        // at 1.
        if (!factory && (wparam == kVkControl || wparam == kVkMenu)) {
            const int32_t other = FindKey(scan, wparam, extended ? 0 : 1);
            if (other >= 0 && keyWindow_[other]) set_count(keys_[other].pressCount, 1);
        }
        // Typing Q, U, I, T in a row sets the retries to 0, so Execute makes no further attempt
        // after this one. Q starts the sequence afresh at any point, and the flags hold how far it
        // has come.
        if (wparam == 'Q') {
            quit_[0] = quit_[1] = true, quit_[2] = quit_[3] = false;
        } else if (wparam == 'U' && quit_[0] && quit_[1]) {
            quit_[2] = true;
        } else if (wparam == 'I' && quit_[2]) {
            quit_[3] = true;
        } else if (wparam == 'T' && quit_[3]) {
            retries_ = 0;
        } else if (wparam != 0) {
            // Another key breaks the sequence. Key code 0 does not, so the messages posted after
            // F10 or Alt leave it intact.
            std::fill(std::begin(quit_), std::end(quit_), false);
        }
        NumLockOffInBda();
        break;
    }
    case kWmKeyUp: {
        const int32_t index = FindKey(KeyScanCode(lparam), wparam, KeyExtended(lparam));
        if (index >= 0 && keyWindow_[index]) {
            bump_count(keys_[index].pressCount);
            // Letting go of a key in the layout puts the displayed scan code back to 0.
            lastScan_ = lastKeyCode_ = lastExtended_ = 0;
            Repaint(window);
            shiftDown_ = false;
        }
        break;
    }
    case kWmLButtonDown: {
        // The key areas stand for the child windows: a click lands on the
        // area under the point.
        const int32_t x = MouseX(lparam), y = MouseY(lparam);
        // Neighbouring areas can overlap, and the key with the lower index gets the click: at 1280
        // wide, column 0 covers x from 5 to 51 and column 1 starts at 48, so x = 50 belongs to the
        // first in the list.
        for (size_t i = 0; i < keyCount_; ++i) {
            const plat::Rect r = KeyRect(i);
            if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
            // Fail and Pass are taken by place, as the last two keys, while CheckResult knows them
            // by label. A layout must therefore end with FAIL and then PASS for the two to agree.
            if (keyCount_ >= 2 && i == keyCount_ - 2) failClicked_ = true;
            if (keyCount_ >= 1 && i == keyCount_ - 1) passClicked_ = true;
            break;
        }
        break;
    }
    case kWmTimer:
        CheckTerminate();
        // The clicks only set flags; closing happens here, by ending RunWindow's loop.
        if (failClicked_ || passClicked_ || CheckTerminate()) closing_ = true;
        ++ticks_;
        break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}

// Shows the choices as lines of text and returns the layout key for the state they are left in.
// The window's callbacks refer to locals of this call, so the window is destroyed before
// returning.
uint32_t FullKeyboardTest::RunParametersDialog(plat::Window, uint32_t flags) {
    KeyboardParametersDialog dialog;
    dialog.Open(flags, countryNames_[0]);
    dialog.SetCountryTexts(countryNames_);
    plat::WindowSpec spec;
    spec.class_name = "#32770";
    spec.title = Text(IDS_DIALOG_TITLE);
    spec.width = 420;
    spec.height = 260;
    spec.x = std::max(0, plat::system_metric(0) / 2 - 210);
    spec.y = std::max(0, plat::system_metric(1) / 2 - 130);
    spec.topmost = true;
    bool done = false;
    plat::Window w = 0;
    auto paint = [&] {
        const plat::Hdc dc = plat::get_dc(w);
        if (!dc) return;
        const plat::Hgdi face = plat::create_solid_brush(kButtonFace);
        plat::fill_rect(dc, {0, 0, 420, 260}, face);
        plat::delete_object(face);
        plat::set_bk_mode(dc, plat::kTransparent);
        int32_t y = 8;
        auto line = [&](const std::string& text) {
            plat::text_out(dc, 10, y, text.c_str(), int32_t(text.size()));
            y += 20;
        };
        line(spec.title);
        line(Text(IDS_DIALOG_LAYOUT) + ": " + dialog.countryText());
        line(Text(IDS_TITLE_TYPE) + ": " + Text(dialog.full() ? IDS_TITLE_FULL : IDS_TITLE_COMPACT));
        line(Text(IDS_DIALOG_WIN_KEYS) + ": " + std::to_string(dialog.winKeys()));
        line(Text(2927) + ": " + Text(dialog.erase() ? 2915 : 2916));
        std::string text = Text(dialog.instruction());
        // The text is drawn as one line, so each line break becomes a blank.
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
        line(text);
        line(Text(IDS_DIALOG_OK_TEXT));
        plat::release_dc(w, dc);
    };
    w = plat::create_surface_window(
        [&](const plat::WindowMessage& m) {
            if (m.message == kWmCommand) {
                // The low 16 bits carry the control id; for the country list lparam is the row,
                // accepted from 0 to 28.
                const uint32_t control = m.wparam & 0xFFFF;
                if (control == KeyboardParametersDialog::kOk) done = true;
                else if (control == KeyboardParametersDialog::kCountry && m.lparam >= 0 && m.lparam < 29)
                    dialog.SetCountryText(countryNames_[m.lparam]);
                else dialog.Click(control);
                paint();
            } else if (m.message == kWmKeyDown && m.wparam == kVkReturn) {
                done = true;
            } else if (m.message == kWmPaint) {
                paint();
            }
            return 0;
        },
        spec);
    // Without a window the starting choices stand as the answer.
    if (!w) return dialog.Ok();
    plat::show_window(w, plat::kSwShowNormal);
    paint();
    const plat::Window focus = plat::set_keyboard_focus(w);
    while (!done && plat::is_window(w)) {
        // Waking at least twice a second lets a terminate request end the dialog with no input.
        // The choices made so far are still returned, and Execute checks for termination itself.
        plat::wait_message(500);
        plat::pump_messages();
        if (CheckTerminate()) break;
    }
    plat::set_keyboard_focus(focus);
    if (plat::is_window(w)) plat::destroy_window(w);
    return dialog.Ok();
}
