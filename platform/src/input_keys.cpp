// Keys of the machine's keyboards as key messages: the Linux key codes in
// set-1 scan codes with their extended flags and virtual-key codes, and
// the keyboard focus that the key reader posts to.
#include <mutex>

#include <string>

#include "platform/debug.h"
#include "platform/gdi.h"
#include "platform/input.h"

namespace plat {
namespace {

struct Entry {
    uint8_t scan, extended, vk;
};

// Linux key codes 1-83 are the set-1 scan codes themselves.
constexpr uint8_t kMainBlockKeys[84] = {
    0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09, 'Q',
    'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',  'D',  'F',
    'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C',  'V',  'B',  'N',  'M',
    0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78,
    0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23, 0x28, 0x22, 0x2D, 0x2E,
};

bool other_key(uint16_t code, Entry* e) {
    switch (code) {
    case 86: *e = {0x56, 0, 0xE2}; return true;   // the 102nd key
    case 87: *e = {0x57, 0, 0x7A}; return true;   // F11
    case 88: *e = {0x58, 0, 0x7B}; return true;   // F12
    case 89: *e = {0x73, 0, 0xC1}; return true;   // Ro
    case 92: *e = {0x79, 0, 0x1C}; return true;   // Henkan
    case 93: *e = {0x70, 0, 0x15}; return true;   // Katakana/Hiragana
    case 94: *e = {0x7B, 0, 0x1D}; return true;   // Muhenkan
    case 96: *e = {0x1C, 1, 0x0D}; return true;   // keypad Enter
    case 97: *e = {0x1D, 1, 0x11}; return true;   // right Ctrl
    case 98: *e = {0x35, 1, 0x6F}; return true;   // keypad /
    case 99: *e = {0x37, 1, 0x2C}; return true;   // Print Screen
    case 100: *e = {0x38, 1, 0x12}; return true;  // right Alt
    case 102: *e = {0x47, 1, 0x24}; return true;
    case 103: *e = {0x48, 1, 0x26}; return true;
    case 104: *e = {0x49, 1, 0x21}; return true;
    case 105: *e = {0x4B, 1, 0x25}; return true;
    case 106: *e = {0x4D, 1, 0x27}; return true;
    case 107: *e = {0x4F, 1, 0x23}; return true;
    case 108: *e = {0x50, 1, 0x28}; return true;
    case 109: *e = {0x51, 1, 0x22}; return true;
    case 110: *e = {0x52, 1, 0x2D}; return true;
    case 111: *e = {0x53, 1, 0x2E}; return true;
    case 119: *e = {0x45, 0, 0x13}; return true;  // Pause
    case 124: *e = {0x7D, 0, 0xDC}; return true;  // Yen
    case 125: *e = {0x5B, 1, 0x5B}; return true;  // left Windows key
    case 126: *e = {0x5C, 1, 0x5C}; return true;  // right Windows key
    case 127: *e = {0x5D, 1, 0x5D}; return true;  // application key
    default: return false;
    }
}

std::mutex focus_mu;
Window focus = 0;
bool reading = false;

}  // namespace

bool key_from_evdev(uint16_t code, KeyCodes* out) {
    Entry e{};
    if (code >= 1 && code < 84) e = {uint8_t(code), code == 69 ? uint8_t(1) : uint8_t(0), kMainBlockKeys[code]};
    else if (!other_key(code, &e)) return false;
    if (out) *out = {e.scan, e.extended != 0, e.vk};
    return true;
}

int32_t key_message_data(const KeyCodes& key, bool up) {
    uint32_t data = 1u | uint32_t(key.scan) << 16 | (key.extended ? 1u << 24 : 0u);
    if (up) data |= 0xC0000000u;
    return int32_t(data);
}

Window set_keyboard_focus(Window w) {
    // A window that waits for a key nobody will press is closed: every key
    // protocol of the tests takes a closed window as its default answer.
    if (w && !await_operator(w)) {
        std::lock_guard lock(focus_mu);
        return focus;
    }
    InputBackend* backend = input_backend();
    Window previous;
    bool start = false, stop = false;
    {
        std::lock_guard lock(focus_mu);
        previous = focus;
        focus = w;
        start = w && !reading && backend && !surfaces_shown();
        stop = !w && reading && backend;
        if (start || stop) reading = start;
    }
    // The reader's sink takes the focus lock, so the reader starts and
    // stops outside it.
    if (stop) backend->stop_key_reader();
    if (start && !backend->start_key_reader([](uint16_t code, int32_t value) {
            KeyCodes key;
            if (!key_from_evdev(code, &key)) return;
            Window target;
            {
                std::lock_guard g(focus_mu);
                target = focus;
            }
            if (!target || !post_message(target, value == 0 ? 0x101 : 0x100, key.virtual_key,
                                         key_message_data(key, value == 0)))
                debug_output(("key reader: key " + std::to_string(code) + " reached no window\n").c_str());
        })) {
        std::lock_guard lock(focus_mu);
        reading = false;
    }
    return previous;
}

}  // namespace plat
