// The system's keyboard, mouse and joystick functions over the active
// machine's input back end.
#include "platform/input.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/hardware.h"

namespace plat {

InputBackend* input_backend() { return machine().input(); }

namespace {

bool has_kind(InputKind kind) {
    InputBackend* b = input_backend();
    if (!b) return false;
    for (const auto& d : b->devices())
        if (d.kind == kind) return true;
    return false;
}

std::mutex key_mu;
int key_down = -1;  // the virtual key whose key-down waits for its key-up

}  // namespace

int get_system_metrics_input(int index) {
    InputBackend* b = input_backend();
    switch (index) {
    case kSmMousePresent: return has_kind(InputKind::Mouse) ? 1 : 0;
    case kSmSwapButton: return b && has_kind(InputKind::Mouse) && b->settings().swap_buttons ? 1 : 0;
    case kSmCMouseButtons: return has_kind(InputKind::Mouse) ? 3 : 0;
    default: return 0;
    }
}

int get_keyboard_type(int which) {
    InputBackend* b = input_backend();
    if (!b || !has_kind(InputKind::Keyboard)) return 0;
    const InputSettings s = b->settings();
    switch (which) {
    case 0: return s.keyboard_type;
    case 1: return s.keyboard_subtype;
    case 2: return s.function_keys;
    default: return 0;
    }
}

bool get_keyboard_speed(uint32_t* speed) {
    InputBackend* b = input_backend();
    if (!b || !speed) return false;
    *speed = b->settings().keyboard_speed;
    return true;
}

bool get_keyboard_delay(uint32_t* delay) {
    InputBackend* b = input_backend();
    if (!b || !delay) return false;
    *delay = b->settings().keyboard_delay;
    return true;
}

bool get_mouse_parameters(int values[3]) {
    InputBackend* b = input_backend();
    if (!b || !values) return false;
    const InputSettings s = b->settings();
    std::memcpy(values, s.mouse, sizeof s.mouse);
    return true;
}

uint32_t get_double_click_time() {
    InputBackend* b = input_backend();
    return b ? b->settings().double_click_ms : 500;
}

void keybd_event(uint8_t virtual_key, uint8_t scan_code, uint32_t flags) {
    std::lock_guard g(key_mu);
    if (!(flags & kKeyEventKeyUp)) {
        key_down = virtual_key;
        return;
    }
    // A key-up without its key-down is a release of a key nobody pressed.
    if (key_down != virtual_key) return;
    key_down = -1;
    if (InputBackend* b = input_backend()) b->key_press(virtual_key, scan_code);
}

uint32_t joy_get_num_devs() {
    InputBackend* b = input_backend();
    // The multimedia system offers its joystick slots whether or not a
    // joystick is plugged in; a machine without a game port has none.
    return b ? static_cast<uint32_t>(b->joysticks().size()) : 0;
}

uint32_t joy_get_dev_caps(uint32_t id, JoyCaps* caps) {
    InputBackend* b = input_backend();
    if (!b || !caps) return kJoyErrParams;
    const auto sticks = b->joysticks();
    if (id >= sticks.size()) return kJoyErrParams;
    const JoystickInfo& j = sticks[id];
    *caps = JoyCaps{};
    caps->wMid = j.manufacturer;
    caps->wPid = j.product;
    const size_t n = std::min(j.name.size(), sizeof caps->szPname - 1);
    std::memcpy(caps->szPname, j.name.data(), n);
    caps->wXmin = j.x_min, caps->wXmax = j.x_max, caps->wYmin = j.y_min, caps->wYmax = j.y_max;
    caps->wNumButtons = j.buttons;
    caps->wPeriodMin = j.period_min, caps->wPeriodMax = j.period_max;
    return kJoyErrNoError;
}

uint32_t joy_get_pos(uint32_t id, JoyInfo* info) {
    InputBackend* b = input_backend();
    if (!b || !info) return kJoyErrParams;
    const auto sticks = b->joysticks();
    if (id >= sticks.size()) return kJoyErrParams;
    const JoystickInfo& j = sticks[id];
    if (!j.connected) return kJoyErrUnplugged;
    info->wXpos = j.x, info->wYpos = j.y, info->wZpos = j.z, info->wButtons = j.button_state;
    return kJoyErrNoError;
}

}  // namespace plat

namespace plat {

namespace {

struct JoyCapture {
    Window window = 0;
    uint32_t timer = 0;
    bool changed = false;
    bool polled = false;
    JoyInfo last;
};
std::mutex joy_mu;
JoyCapture joy_captures[2];

void joy_poll(uint32_t id) {
    JoyInfo now;
    if (joy_get_pos(id, &now) != kJoyErrNoError) return;
    Window w;
    bool moved, first;
    uint32_t pressed;
    {
        std::lock_guard g(joy_mu);
        JoyCapture& c = joy_captures[id];
        if (!c.window) return;
        first = !c.polled;
        moved = !c.changed || first || now.wXpos != c.last.wXpos || now.wYpos != c.last.wYpos;
        pressed = (now.wButtons & ~(first ? 0u : c.last.wButtons)) & 0x0F;
        c.last = now;
        c.polled = true;
        w = c.window;
    }
    if (moved)
        post_message(w, kMmJoy1Move + id, now.wButtons & 0x0F,
                     int32_t((now.wYpos & 0xFFFF) << 16 | (now.wXpos & 0xFFFF)));
    if (pressed) post_message(w, kMmJoy1ButtonDown + id, (now.wButtons & 0x0F) | pressed << 8, 0);
}

}  // namespace

uint32_t joy_set_capture(Window w, uint32_t id, uint32_t period_ms, bool changed) {
    if (!is_window(w) || id > 1) return kJoyErrParams;
    JoyCaps caps;
    if (joy_get_dev_caps(id, &caps) != kJoyErrNoError) return kJoyErrParams;
    JoyInfo probe;
    if (const uint32_t e = joy_get_pos(id, &probe); e != kJoyErrNoError) return e;
    if (period_ms == 0) period_ms = caps.wPeriodMin ? caps.wPeriodMin : 10;
    std::lock_guard g(joy_mu);
    JoyCapture& c = joy_captures[id];
    if (c.window && is_window(c.window)) return kJoyErrNoCanDo;
    if (c.timer) kill_timer(c.timer);
    c = JoyCapture{};
    c.window = w;
    c.changed = changed;
    c.timer = set_timer(period_ms, [id](uint32_t) { joy_poll(id); });
    return kJoyErrNoError;
}

uint32_t joy_release_capture(uint32_t id) {
    if (id > 1) return kJoyErrParams;
    std::lock_guard g(joy_mu);
    JoyCapture& c = joy_captures[id];
    if (c.timer) kill_timer(c.timer);
    c = JoyCapture{};
    return kJoyErrNoError;
}

}  // namespace plat
