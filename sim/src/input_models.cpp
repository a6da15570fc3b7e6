/*
 * Answers port reads and writes as a keyboard and mouse controller and as a game port, and reports
 * the described input devices to the platform layer. Bytes written to the controller go through
 * port_out to a command or data handler; the handlers queue replies that later port_in calls take
 * out in order. The game port counts reads after a write to time its axes. SimInput builds its
 * device lists, USB trees and settings from the description under the shared mutex. The keyboard
 * lock states live in a BIOS data byte in simulated memory, so key presses and lock queries meet
 * there.
 */
#include "sim/input_models.h"

#include <algorithm>
#include <functional>

#include "sim/phys_memory.h"
#include "sim/traffic_record.h"

namespace sim {

namespace {

constexpr uint16_t kStatus = 0x64;
constexpr uint8_t kAck = 0xFA, kResend = 0xFE;
// Physical address of the BIOS keyboard flags byte. The code below uses bit 10h for Scroll Lock,
// 20h for Num Lock and 40h for Caps Lock.
constexpr uint32_t kBdaKeyboardFlags = 0x417;

}  // namespace

// Each described mouse makes its aux port answer; has_device looks the port up here. Without a
// keyboard, keyboard commands go unanswered, while the controller's own commands still reply.
Kbc8042::Kbc8042(const InputDescription& d) : d_(d.kbc) {
    for (const MouseDesc& m : d.mice) aux_ports_.push_back(m.port);
    if (d.keyboards.empty()) keyboard_absent_ = true;
}

bool Kbc8042::has_device(unsigned port) const {
    return std::find(aux_ports_.begin(), aux_ports_.end(), port) != aux_ports_.end();
}

// Bit 10h of the command byte disables the keyboard, so enabling clears it. Commands ADh and AEh
// change the same bit, and command 20h shows the result: 47h becomes 57h when disabled.
void Kbc8042::set_keyboard_enabled(bool on) {
    command_byte_ = static_cast<uint8_t>(on ? command_byte_ & ~0x10 : command_byte_ | 0x10);
}

uint32_t Kbc8042::port_in(uint16_t port, unsigned) {
    if (d_.silent) return port == kStatus ? 0x06 : 0xFF;  // input buffer full for ever, nothing to read
    // While a mouse streams, an empty queue is refilled on every read, of status as well as data.
    // The output buffer therefore never looks empty until a write to the command port ends the
    // stream.
    if (out_.empty() && streaming_) reply(0x08, true);
    if (port == kStatus) {
        uint8_t s = 0x04;  // system flag: the self-test passed at power-on
        // Bit 0 says a byte waits and bit 5 that it came from the aux side. The status read only
        // looks at the front of the queue, so a driver can learn the source before fetching the
        // byte: 25h for a mouse byte, 05h for a keyboard byte.
        if (!out_.empty()) s |= out_.front().second ? 0x21 : 0x01;
        return s;
    }
    // With nothing queued the data port repeats the last byte delivered.
    if (out_.empty()) return last_;
    last_ = out_.front().first;
    out_.pop_front();
    return last_;
}

void Kbc8042::port_out(uint16_t port, unsigned, uint32_t value) {
    const auto b = static_cast<uint8_t>(value);
    // Recorded before the silent check, so writes to a dead controller show up in the traffic too.
    record_traffic(written_, {port, b});
    if (d_.silent) return;
    if (port == kStatus) {
        // Any controller command stops the stream; bytes already queued stay. Without this a
        // driver could never drain the buffer and see it empty.
        streaming_ = false;
        command(b);
    } else {
        data(b);
    }
}

void Kbc8042::command(uint8_t c) {
    // A new command cancels the argument an earlier one was still waiting for.
    next_ = Next::Nothing;
    switch (c) {
    case 0x20: reply(command_byte_); break;
    case 0x60: next_ = Next::CommandByte; break;
    case 0xAA: reply(d_.self_test); break;
    case 0xA7: command_byte_ |= 0x20; break;
    case 0xA8: command_byte_ &= static_cast<uint8_t>(~0x20); break;
    case 0xAD: command_byte_ |= 0x10; break;
    case 0xAE: command_byte_ &= static_cast<uint8_t>(~0x10); break;
    case 0xD2: next_ = Next::KeyboardOutput; break;
    case 0xD3: next_ = Next::AuxEcho; break;
    // The next data byte goes to aux port 0 instead of the keyboard.
    case 0xD4:
        next_ = Next::AuxDevice;
        aux_target_ = 0;
        break;
    case 0x38:
    case 0x39:
    case 0x3A: reply(d_.firmware[c - 0x38]); break;
    default:
        // These prefixes address one of four aux ports, but only once the multiplexing handshake
        // has succeeded: 92h sends the next data byte to port 2. Before that they are ignored.
        if (c >= 0x90 && c <= 0x93 && muxed_) {
            next_ = Next::AuxDevice;
            aux_target_ = c - 0x90u;
        }
        break;
    }
}

void Kbc8042::data(uint8_t b) {
    // The pending state is taken and cleared before the dispatch, because keyboard_command may set
    // a new one for EDh or F3h. Clearing it afterwards would lose that argument.
    const Next next = next_;
    next_ = Next::Nothing;
    switch (next) {
    case Next::CommandByte: command_byte_ = b; break;
    // Every handshake byte needs its own D3h command, since the pending state lasts for one data
    // byte. F0h restarts the sequence at any point, and any other byte out of order resets it.
    case Next::AuxEcho:
        // F0h, 56h, A4h written in a row ask for multiplexing: a controller
        // that has it answers the last with its version instead of the echo.
        if (b == 0xF0) {
            handshake_ = 1;
        } else if (b == 0x56 && handshake_ == 1) {
            handshake_ = 2;
        } else if (b == 0xA4 && handshake_ == 2) {
            handshake_ = 0;
            if (d_.mux) {
                muxed_ = true;
                reply(d_.mux_version, true);
                return;
            }
        } else {
            handshake_ = 0;
        }
        reply(b, true);
        break;
    case Next::AuxDevice: aux_command(aux_target_, b); break;
    case Next::KeyboardLeds:
        leds_ = b & 0x07;
        reply(kAck);
        break;
    case Next::KeyboardArgument: reply(kAck); break;
    // The byte comes back as though the keyboard had sent it, even when no keyboard is attached.
    case Next::KeyboardOutput: reply(b); break;
    case Next::Nothing: keyboard_command(b); break;
    }
}

// The acknowledgement is queued ahead of any further answer, so a reset (FFh) reads back as FAh,
// AAh, 00h and an identify (F2h) as FAh, 00h.
void Kbc8042::aux_command(unsigned port, uint8_t c) {
    if (!has_device(port)) return;  // the port stays silent
    reply(kAck, true);
    switch (c) {
    case 0xF2: reply(0x00, true); break;
    case 0xF4: reporting_[port] = true; break;
    case 0xF5: reporting_[port] = false; break;
    case 0xFF:
        reply(0xAA, true);
        reply(0x00, true);
        break;
    default: break;
    }
    // The D4h prefix has just stopped any stream, so each command to the streaming port starts it
    // again, except F5h. Sending D4h, F5h is thus the way to quiet that port and leave it quiet.
    if (d_.stream_port && *d_.stream_port == port && c != 0xF5) streaming_ = true;
}

void Kbc8042::keyboard_command(uint8_t c) {
    if (keyboard_absent_) return;
    switch (c) {
    // The acknowledgement goes out first, then the next data byte is taken as the LED mask rather
    // than as a command.
    case 0xED:
        reply(kAck);
        next_ = Next::KeyboardLeds;
        break;
    case 0xF3:
        reply(kAck);
        next_ = Next::KeyboardArgument;
        break;
    case 0xF2:
        reply(kAck);
        reply(0xAB);
        reply(0x83);
        break;
    case 0xEE: reply(0xEE); break;
    case 0xFF:
        reply(kAck);
        reply(0xAA);
        break;
    // A keyboard that lacks these commands asks for a resend (FEh) instead of acknowledging.
    case 0xE1:
    case 0xE2: reply(d_.vendor_commands ? kAck : kResend); break;
    default: reply(kAck); break;
    }
}

GamePort::GamePort(const InputDescription& d)
    : present_(!d.joysticks.empty() || d.gameport_loopback), loopback_(d.gameport_loopback) {
    if (d.loopback_stuck_high) stuckHigh_ = static_cast<uint8_t>(1u << *d.loopback_stuck_high);
    if (d.loopback_stuck_low) stuckLow_ = static_cast<uint8_t>(1u << *d.loopback_stuck_low);
    uint32_t pressed = 0;
    // Two button bits per joystick, the first stick in bits 0-1 and the second in bits 2-3. States
    // 1 and 2 give 09h; further joysticks do not reach the port.
    for (size_t i = 0; i < d.joysticks.size() && i < 2; ++i) pressed |= (d.joysticks[i].button_state & 3u) << (2 * i);
    buttons_ = static_cast<uint8_t>(pressed & 0x0F);
}

uint32_t GamePort::port_in(uint16_t, unsigned) {
    // A port without a joystick floats high: no button low, no one-shot ends.
    if (!present_) return 0xFF;
    uint8_t axes = 0;
    if (running_) {
        // Centred: each axis one-shot of the first joystick runs for 64 reads.
        if (++reads_ < 64) axes = 0x03;
        else running_ = false;
        axes |= 0x0C;  // no second joystick: its one-shots never end
    }
    if (loopback_) {
        // The fixture's lines: 64 reads low, 64 reads high, in turn.
        uint8_t lines = (loopReads_++ / 64) & 1 ? 0xF0 : 0x00;
        // Stuck low is applied last, so it wins if both faults name the same line.
        lines = static_cast<uint8_t>((lines | stuckHigh_) & ~stuckLow_);
        return static_cast<uint8_t>(lines | axes);
    }
    // Buttons read active low in the upper four bits: pressed bits 09h invert to 06h and appear as
    // 60h.
    return static_cast<uint8_t>((~buttons_ & 0x0F) << 4 | axes);
}

// Any write triggers the axis one-shots, whatever its value, and restarts the count. An absent
// port never starts them.
void GamePort::port_out(uint16_t, unsigned, uint32_t) {
    running_ = present_;
    reads_ = 0;
}

// Puts the first keyboard's lock states into the BIOS flags byte, replacing bits 10h, 20h and 40h
// and keeping the others. Without a keyboard the three are cleared; without memory nothing is
// written.
SimInput::SimInput(const InputDescription& d, Kbc8042* kbc, PhysMemory* memory, std::recursive_mutex& mu)
    : d_(d), kbc_(kbc), memory_(memory), mu_(mu) {
    const uint8_t locks = d_.keyboards.empty() ? 0 : d_.keyboards.front().locks;
    uint8_t flags = 0;
    if (memory_ && memory_->read(kBdaKeyboardFlags, &flags, 1)) {
        flags = static_cast<uint8_t>((flags & ~0x70) | (locks & plat::kLockScroll ? 0x10 : 0) |
                                     (locks & plat::kLockNum ? 0x20 : 0) | (locks & plat::kLockCaps ? 0x40 : 0));
        memory_->write(kBdaKeyboardFlags, &flags, 1);
    }
}

std::vector<plat::InputDeviceInfo> SimInput::devices() {
    std::lock_guard g(mu_);
    std::vector<plat::InputDeviceInfo> out;
    for (const KeyboardDesc& k : d_.keyboards)
        out.push_back({plat::InputKind::Keyboard, k.name, "isa0060/serio0/input0", plat::kInputBusI8042, 1, 1, "i8042", ""});
    // Aux port 0 is named serio1, because serio0 belongs to the keyboard.
    for (const MouseDesc& m : d_.mice)
        out.push_back({plat::InputKind::Mouse, m.name, "isa0060/serio" + std::to_string(1 + m.port) + "/input0",
                       plat::kInputBusI8042, 2, 6, "i8042", ""});
    for (size_t i = 0; i < d_.joysticks.size(); ++i)
        out.push_back({plat::InputKind::Joystick, d_.joysticks[i].name, "gameport" + std::to_string(i) + "/input0",
                       plat::kInputBusGameport, d_.joysticks[i].manufacturer, d_.joysticks[i].product, "gameport", ""});
    for (const UsbDeviceDesc& u : d_.usb_devices) {
        std::string where = "usb-sim" + std::to_string(u.controller) + "-";
        // Joins the port path with dots: controller 0 with path 1, 3 becomes usb-sim0-1.3.
        for (size_t i = 0; i < u.path.size(); ++i) where += (i ? "." : "") + std::to_string(u.path[i]);
        for (size_t i = 0; i < u.interfaces.size(); ++i) {
            const std::string& f = u.interfaces[i];
            // One entry per keyboard or mouse interface, so a composite device can appear more
            // than once. The input number is the interface's index, counting skipped interfaces
            // too.
            if (f != "keyboard" && f != "mouse") continue;
            out.push_back({f == "keyboard" ? plat::InputKind::Keyboard : plat::InputKind::Mouse,
                           u.product.empty() ? u.description : u.product, where + "/input" + std::to_string(i),
                           plat::kInputBusUsb, u.vendor_id, u.product_id, "usbhid", ""});
        }
    }
    return out;
}

// Builds the node with the raw descriptors a host would read from the device; multi-byte fields
// are stored low byte first.
plat::UsbNode SimInput::make_node(const UsbDeviceDesc& u, uint8_t address) {
    plat::UsbNode n;
    n.address = address;
    n.speed = u.speed;
    n.description = u.description;
    n.enumerates = u.enumerates;
    n.in_range = u.in_range;
    const bool hub = std::find(u.interfaces.begin(), u.interfaces.end(), "hub") != u.interfaces.end();
    n.hub = hub;
    // Speed 2 gives a USB 2.0 device with 64-byte control packets; other speeds give USB 1.1 with
    // 8-byte packets.
    const uint16_t bcd = u.speed == 2 ? 0x0200 : 0x0110;
    n.device_descriptor = {18,
                           1,
                           static_cast<uint8_t>(bcd),
                           static_cast<uint8_t>(bcd >> 8),
                           static_cast<uint8_t>(hub ? 9 : 0),
                           0,
                           static_cast<uint8_t>(hub && u.speed == 2 ? 1 : 0),
                           static_cast<uint8_t>(u.speed == 2 ? 64 : 8),
                           static_cast<uint8_t>(u.vendor_id),
                           static_cast<uint8_t>(u.vendor_id >> 8),
                           static_cast<uint8_t>(u.product_id),
                           static_cast<uint8_t>(u.product_id >> 8),
                           0x00,
                           0x01,
                           1,
                           2,
                           0,
                           1};
    std::vector<uint8_t>& c = n.configuration;
    // Bytes 2 and 3, the total length, stay zero until all interfaces are appended.
    c = {9, 2, 0, 0, static_cast<uint8_t>(u.interfaces.size()), 1, 0, 0xA0, 50};
    for (size_t i = 0; i < u.interfaces.size(); ++i) {
        const std::string& f = u.interfaces[i];
        // An interface name not matched below keeps these defaults: a HID interface with one
        // endpoint and no boot protocol.
        uint8_t cls = 3, sub = 0, proto = 0, endpoints = 1;
        if (f == "keyboard") sub = 1, proto = 1;
        else if (f == "mouse") sub = 1, proto = 2;
        else if (f == "storage") cls = 8, sub = 6, proto = 0x50, endpoints = 2;
        else if (f == "floppy") cls = 8, sub = 4, proto = 0, endpoints = 2;  // UFI, control/bulk
        else if (f == "hub") cls = 9;
        else if (f == "bluetooth") cls = 224, sub = 1, proto = 1, endpoints = 3;
        else if (f == "board") cls = 0, endpoints = 2;  // the test board's vendor interface
        c.insert(c.end(), {9, 4, static_cast<uint8_t>(i), 0, endpoints, cls, sub, proto, 0});
        // The HID descriptor has to stand between its interface and the endpoints. Its report
        // length is 63 for a keyboard and 52 for other HID interfaces.
        if (cls == 3) c.insert(c.end(), {9, 0x21, 0x11, 0x01, 0, 1, 0x22, static_cast<uint8_t>(proto == 1 ? 63 : 52), 0});
        for (uint8_t e = 0; e < endpoints; ++e)
            c.insert(c.end(), {7, 5, static_cast<uint8_t>(cls == 8 && e == 1 ? 0x02 + i : 0x81 + i),
                               static_cast<uint8_t>(cls == 8 ? 2 : 3), 8, 0, 10});
    }
    // A lone keyboard takes 9 + 9 + 9 + 7 = 34 bytes. With short_configuration the header claims
    // 50 while only 34 are present, which imitates a device that returns less than it announces.
    const size_t total = c.size() + (u.short_configuration ? 16 : 0);
    c[2] = static_cast<uint8_t>(total);
    c[3] = static_cast<uint8_t>(total >> 8);
    return n;
}

// Rebuilds the tree on each call. A hub must come before its children in the description, because
// a child is attached only where its hub is already placed. Each device needs a valid controller
// index and a path of at least one port.
std::vector<plat::UsbControllerInfo> SimInput::usb_controllers() {
    std::lock_guard g(mu_);
    std::vector<plat::UsbControllerInfo> out;
    for (const UsbControllerDesc& c : d_.usb_controllers) {
        plat::UsbControllerInfo info;
        info.description = c.description;
        info.usb2 = c.usb2;
        info.pci_vendor = c.pci_vendor;
        info.pci_device = c.pci_device;
        info.ports.resize(c.ports);
        out.push_back(std::move(info));
    }
    // Addresses count from 1 on each controller, and a device that cannot be attached uses none
    // up.
    std::vector<uint8_t> next_address(out.size(), 1);
    for (const UsbDeviceDesc& u : d_.usb_devices) {
        std::vector<std::optional<plat::UsbNode>>* ports = &out[u.controller].ports;
        bool placed = true;
        // Walks down all but the last path element. Port numbers start at 1; a 0 wraps to a huge
        // index and fails the range test.
        for (size_t i = 0; i + 1 < u.path.size() && placed; ++i) {
            const size_t p = u.path[i] - 1u;
            if (p >= ports->size() || !(*ports)[p] || !(*ports)[p]->hub) placed = false;
            else ports = &(*ports)[p]->ports;
        }
        const size_t p = u.path.back() - 1u;
        if (!placed || p >= ports->size()) continue;  // no hub there: the device is not attached
        (*ports)[p] = make_node(u, next_address[u.controller]++);
        // Gives the hub its empty ports, without which no later device could attach below it.
        if ((*ports)[p]->hub) (*ports)[p]->ports.resize(u.hub_ports);
    }
    return out;
}

// Changes the entry that joysticks() reports from. An index out of range changes nothing and
// returns false.
bool SimInput::set_joystick(size_t index, uint32_t x, uint32_t y, uint32_t buttons) {
    std::lock_guard g(mu_);
    if (index >= d_.joysticks.size()) return false;
    JoystickDesc& j = d_.joysticks[index];
    j.x = x, j.y = y, j.button_state = buttons;
    return true;
}

std::vector<plat::JoystickInfo> SimInput::joysticks() {
    std::lock_guard g(mu_);
    std::vector<plat::JoystickInfo> out;
    for (const JoystickDesc& j : d_.joysticks) {
        plat::JoystickInfo info;
        info.name = j.name;
        info.manufacturer = j.manufacturer;
        info.product = j.product;
        info.buttons = j.buttons;
        info.button_state = j.button_state;
        info.x = j.x, info.y = j.y;
        out.push_back(info);
    }
    return out;
}

// Only the first keyboard and the first mouse count; if one is missing, its fields keep the
// defaults of InputSettings.
plat::InputSettings SimInput::settings() {
    std::lock_guard g(mu_);
    plat::InputSettings s;
    if (!d_.keyboards.empty()) {
        const KeyboardDesc& k = d_.keyboards.front();
        s.keyboard_type = k.type, s.keyboard_subtype = k.subtype, s.function_keys = k.function_keys;
        s.keyboard_speed = k.speed, s.keyboard_delay = k.delay;
    }
    if (!d_.mice.empty()) {
        const MouseDesc& m = d_.mice.front();
        s.mouse[0] = static_cast<int>(d_.mouse_threshold1);
        s.mouse[1] = static_cast<int>(d_.mouse_threshold2);
        s.mouse[2] = m.speed;
        s.double_click_ms = m.double_click;
        s.swap_buttons = m.swap;
    }
    return s;
}

// Succeeds only if a keyboard exists, either on the controller or as a USB interface; otherwise
// the press is not recorded.
bool SimInput::key_press(uint8_t virtual_key, uint8_t) {
    std::lock_guard g(mu_);
    if (d_.keyboards.empty() && std::none_of(d_.usb_devices.begin(), d_.usb_devices.end(), [](const UsbDeviceDesc& u) {
            return std::find(u.interfaces.begin(), u.interfaces.end(), "keyboard") != u.interfaces.end();
        }))
        return false;
    presses_.push_back(virtual_key);
    uint8_t flag = 0;
    switch (virtual_key) {
    case 0x90: flag = 0x20; break;
    case 0x91: flag = 0x10; break;
    case 0x14: flag = 0x40; break;
    default: return true;
    }
    // The keyboard interrupt's handler keeps the lock states in the BIOS
    // flags, so they are the state itself.
    uint8_t flags = 0;
    if (memory_ && memory_->read(kBdaKeyboardFlags, &flags, 1)) {
        // Each press of a lock key flips its bit: Num Lock turns 20h into 00h and the next press
        // turns it back.
        flags ^= flag;
        memory_->write(kBdaKeyboardFlags, &flags, 1);
    }
    return true;
}

// On failure the caller's byte is left untouched.
bool SimInput::lock_state(uint8_t* state) {
    std::lock_guard g(mu_);
    uint8_t flags = 0;
    if (!state || !memory_ || !memory_->read(kBdaKeyboardFlags, &flags, 1)) return false;
    *state = static_cast<uint8_t>((flags & 0x10 ? plat::kLockScroll : 0) | (flags & 0x20 ? plat::kLockNum : 0) |
                                  (flags & 0x40 ? plat::kLockCaps : 0));
    return true;
}

// Returns false when the description says nothing about a lid, which differs from an open lid.
bool SimInput::lid_closed(bool* closed) {
    std::lock_guard g(mu_);
    if (!d_.lid_closed || !closed) return false;
    *closed = *d_.lid_closed;
    return true;
}

bool SimInput::set_internal_keyboard(bool enabled) {
    std::lock_guard g(mu_);
    if (!d_.internal_keyboard || !kbc_) return false;
    kbc_->set_keyboard_enabled(enabled);
    return true;
}

}  // namespace sim
