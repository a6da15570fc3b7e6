// The full keyboard test's built-in tables: the key definitions (scan code,
// virtual-key code, label, extended flag, initial press count, kind) and the
// layouts, each a list of definitions placed by row and column, chosen by a
// layout key.
#pragma once
#include <cstddef>
#include <cstdint>

enum KeyKind : int32_t { kKeyNormal = 0, kKeyDoubleWidth = 1, kKeyDoubleHeight = 2, kKeySpaceBar = 3, kKeyBlank = 5,
                         kKeyMakerExtra = 6 };

struct KeyDefinition {
    uint32_t scanCode;
    uint32_t keyCode;
    const char* label;
    uint32_t extended;
    uint32_t initialCount;
    int32_t kind;
};

struct LayoutEntry {
    int32_t definition;  // -1 ends the list
    int32_t row, column;
    uint8_t alwaysShown;
};

inline constexpr size_t kKeyDefinitionCount = 282;
inline constexpr size_t kLayoutCount = 55;
inline constexpr size_t kLayoutEntries = 127;
inline constexpr int32_t kFailDefinition = 280, kPassDefinition = 281;

// Layout key bits.
enum : uint32_t {
    kLayoutCountryMask = 0xF,
    kLayoutFull = 0x100000,
    kLayoutCompact = 0x200000,
    kLayoutProgrammable = 0x1000000,
    kLayoutExternalFile = 0x2000000,
    kLayoutTwoWinKeys = 0x10000000,
    kLayoutOneWinKey = 0x20000000,
    kLayoutSplitSpace = 0x40000000,
    kLayoutKovo = 0x80000000,
};

struct KeyboardLayout {
    uint32_t key;
    LayoutEntry entries[kLayoutEntries];  // ends with definition -1 when shorter
};

const KeyDefinition* KeyDefinitions();
const KeyboardLayout* KeyboardLayouts();
// The layout of that key, or null.
const KeyboardLayout* FindKeyboardLayout(uint32_t key);
