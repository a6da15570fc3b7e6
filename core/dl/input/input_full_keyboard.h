// The full keyboard test: a picture of the keyboard in a maximized window,
// one key area per key of the layout chosen in the parameters dialog; each
// key shows inverted once it has been seen, and the operator ends the
// attempt on the PASS or FAIL key.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "input_test_base.h"
#include "kbc8042.h"
#include "input_keyboard_layouts.h"

inline constexpr size_t kMaxKeys = 127;
inline constexpr uint16_t kKeyTestKey2 = 1;
inline constexpr uint16_t kErrKeyFailure = 5, kErrLayoutNotSupported = 17, kErrCountryMismatch = 19;

struct KeyRecord {
    uint32_t scanCode = 0, keyCode = 0;
    int32_t row = 0, column = 0;
    const char* label = "";
    uint32_t extended = 0, pressCount = 0;
    int32_t kind = kKeyNormal;
};

// Dialog 2900: the keyboard's type, country, Windows keys and split space
// bar, whose OK gives the layout key.
class KeyboardParametersDialog {
public:
    enum : uint32_t {
        kFull = 2921, kCompact = 2922, kWin0 = 2907, kWin1 = 2908, kWin2 = 2909, kEraseYes = 2925, kEraseNo = 2926,
        kCountry = 2923, kOk = 1, kInstruction = 2910,
    };
    // Dialog flags of the parameters.
    enum : uint32_t { kFlagFull = 0x1, kFlagTwoWin = 0x10, kFlagOneWin = 0x100, kFlagErase = 0x1000 };
    struct Country {
        uint32_t stringId;
        int32_t group;
    };
    static const Country kCountries[29];

    void Open(uint32_t flags, const std::string& firstCountry);
    void Click(uint32_t control);
    // The combo box's text: a country of the list, or anything typed.
    void SetCountryText(const std::string& text) { countryText_ = text; }
    void SetCountryTexts(const std::string* texts) { countryTexts_ = texts; }
    // OK: the layout key (-1 as a country not in the list).
    uint32_t Ok() const;

    uint32_t instruction() const { return instruction_; }
    bool full() const { return full_; }
    int winKeys() const { return winKeys_; }
    bool erase() const { return erase_; }
    const std::string& countryText() const { return countryText_; }

private:
    bool full_ = true, erase_ = false;
    int winKeys_ = 0;
    uint32_t instruction_ = 2912;
    std::string countryText_;
    const std::string* countryTexts_ = nullptr;  // the 29 names in list order
};

class FullKeyboardTest : public InputTest {
public:
    FullKeyboardTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device);
    ~FullKeyboardTest() override;

    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    uint32_t GetDialogFlags() const;
    bool LoadLayout(uint32_t key);
    void ResetPressCounts();
    // 1 passed, 0 failed; the key reported (the first never seen) in keyIndex.
    int32_t CheckResult(int32_t* keyIndex) const;
    int32_t ReportKeyboardResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, int32_t keyIndex);

    bool RegisterWindowClasses();
    void PrepareBitmaps();
    void SetLabelMargins();
    void RunWindow(plat::Window frontEnd);
    int32_t FindKey(uint32_t scanCode, uint32_t keyCode, uint32_t extended) const;
    // The layout key for "ADTCountry": the dialog's answer made from the
    // parameters and the system's language, without showing the dialog.
    uint32_t DetectedLayoutKey() const;

    // The main window's procedure (keys, timer, clicks on PASS and FAIL).
    int32_t MainWindowProc(plat::Window window, uint32_t message, uint32_t wparam, int32_t lparam);

    // State seen by tests and the window.
    size_t GetKeyCount() const { return keyCount_; }
    const KeyRecord& GetKey(size_t i) const { return keys_[i]; }
    // A key's press count, read safely from another thread than the window's.
    uint32_t PressCount(size_t i) const;
    plat::Window GetMainWindow() const { return mainWindow_; }
    // The pixel rectangle of a key's area in the main window.
    plat::Rect KeyRect(size_t i) const;
    uint32_t GetLastScanCode() const { return lastScan_; }

protected:
    // Shows dialog 2900 and returns its layout key.
    virtual uint32_t RunParametersDialog(plat::Window frontEnd, uint32_t flags);

private:
    void PaintMain(plat::Window window);
    void Repaint(plat::Window window);
    void PaintKey(plat::Hdc dc, size_t i);
    void CreateKeyWindows();
    void DestroyBitmaps();
    int32_t KindSizeIndex(int32_t kind) const;

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXComboBox> typeBox_, winKeysBox_;
    std::unique_ptr<ZVXItemText> full_, compact_, twoWinKeys_, oneWinKey_, noWinKeys_;
    std::unique_ptr<ZVXCheckBox> eraseEase_, kovo_, programmable_, externFile_, disableInt_, autoCountry_,
        verifySku_, disablePort_[4];

    KeyRecord keys_[kMaxKeys + 1];
    bool keyWindow_[kMaxKeys] = {};
    uint32_t screenWidth_ = 0;
    struct KindBitmap {
        int32_t width = 0, height = 0;
        uint32_t id = 0;
        plat::Hgdi bitmap = 0;
    } bitmaps_[6];
    size_t keyCount_ = 0;
    int32_t marginX_ = 0, marginY_ = 0;
    uint32_t ticks_ = 0;
    bool failClicked_ = false, passClicked_ = false;
    uint32_t lastScan_ = 0, lastKeyCode_ = 0, lastExtended_ = 0;
    plat::Hgdi smallFont_ = 0;
    bool internalDisabled_ = false, portDisabled_[4] = {};
    int32_t retries_ = 0;
    bool quit_[4] = {}, shiftDown_ = false;
    plat::Window mainWindow_ = 0;
    bool closing_ = false, paintPending_ = false;
    std::string countryNames_[29];
};

