// The keyboards drawn on the screen that the customized keyboard and tablet
// special keys tests share: one picture per key, each marked as the
// operator presses it, and the report of the first key never pressed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input_test_base.h"

inline constexpr uint16_t kLayoutKeysKey2 = 15, kErrLayoutKey = 5;

struct LayoutKey {
    uint32_t scanCode = 0, keyCode = 0;
    int32_t row = 0, column = 0;
    std::string label;
    uint32_t extended = 0;
    int32_t count = 0;  // -1: never needs pressing
    int32_t kind = 0;
    bool shown = true;  // its key area is on the screen
};

class KeyLayoutTest : public InputTest {
public:
    using InputTest::InputTest;
    ~KeyLayoutTest() override;
    size_t GetKeyCount() const { return keys_.size(); }
    const LayoutKey& GetKey(size_t i) const { return keys_[i]; }
    // A key's area of the main window.
    plat::Rect KeyRect(size_t i) const;

protected:
    // Bitmaps, label font and offsets for the screen of the moment.
    void Prepare();
    void Release();
    void PaintKey(plat::Hdc dc, size_t i, bool invert, bool held) const;
    // The first key whose count is 0 (0 when none).
    size_t FirstMissing() const;
    bool AllPressed() const;
    int32_t Report(int32_t result, uint16_t key1, size_t missing);

    std::vector<LayoutKey> keys_;
    int32_t screenWidth_ = 0;
    int32_t offset_ = 0;
    plat::Hgdi font_ = 0;
    struct Slot {
        int32_t width = 0, height = 0;
        plat::Hgdi bitmap = 0;
    } slots_[6];
    bool factory_ = false, closing_ = false;

private:
    int32_t Slot(int32_t kind) const;
};
