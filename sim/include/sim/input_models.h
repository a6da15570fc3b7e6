// The input devices of a simulated PC: the 8042 keyboard controller with
// its keyboard and up to four multiplexed auxiliary ports, the game port,
// the USB tree, and the input back end the platform's input calls reach.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/input.h"
#include "sim/input_description.h"
#include "sim/port_bus.h"

namespace sim {

class PhysMemory;

// Ports 60h (data) and 64h (status and command). Each reply waits in the
// output buffer until read; the status shows it (bit 0) and whether it came
// from an auxiliary device (bit 5).
class Kbc8042 : public PortDevice {
public:
    explicit Kbc8042(const InputDescription& d);
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

    // What the controller was sent, in order: (port, byte).
    const std::vector<std::pair<uint16_t, uint8_t>>& written() const { return written_; }
    void clear_written() { written_.clear(); }
    uint8_t command_byte() const { return command_byte_; }
    uint8_t leds() const { return leds_; }
    // Data reporting of the pointing device on an auxiliary port.
    bool reporting(unsigned port) const { return port < 4 && reporting_[port]; }
    bool keyboard_enabled() const { return !(command_byte_ & 0x10); }
    void set_keyboard_enabled(bool on);

private:
    enum class Next { Nothing, CommandByte, AuxEcho, AuxDevice, KeyboardLeds, KeyboardArgument, KeyboardOutput };
    void reply(uint8_t b, bool aux = false) { out_.push_back({b, aux}); }
    void command(uint8_t c);
    void data(uint8_t b);
    void aux_command(unsigned port, uint8_t c);
    void keyboard_command(uint8_t c);
    bool has_device(unsigned port) const;

    KbcDesc d_;
    std::vector<uint8_t> aux_ports_;  // ports with a pointing device
    std::deque<std::pair<uint8_t, bool>> out_;
    std::vector<std::pair<uint16_t, uint8_t>> written_;
    Next next_ = Next::Nothing;
    unsigned aux_target_ = 0;
    uint8_t command_byte_ = 0x47;
    uint8_t leds_ = 0;
    unsigned handshake_ = 0;  // bytes of F0h, 56h, A4h seen in a row
    bool muxed_ = false;
    bool reporting_[4] = {};
    bool streaming_ = false;
    bool keyboard_absent_ = false;
    uint8_t last_ = 0;
};

// The game port: buttons in bits 4-7 (0 while pressed), and the four axis
// one-shots in bits 0-3, started by a write and running out after as many
// reads as the axis position asks.
class GamePort : public PortDevice {
public:
    explicit GamePort(const InputDescription& d);
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;

private:
    bool present_;
    uint8_t buttons_;
    unsigned reads_ = 0;
    bool running_ = false;
    bool loopback_;
    uint8_t stuckHigh_ = 0, stuckLow_ = 0;  // button-line bits
    unsigned loopReads_ = 0;
};

// The platform's input calls on a simulated machine. Every call takes the
// machine's lock, so it sees the models as the port bus does.
class SimInput : public plat::InputBackend {
public:
    SimInput(const InputDescription& d, Kbc8042* kbc, PhysMemory* memory, std::recursive_mutex& mu);

    std::vector<plat::InputDeviceInfo> devices() override;
    std::vector<plat::UsbControllerInfo> usb_controllers() override;
    std::vector<plat::JoystickInfo> joysticks() override;
    plat::InputSettings settings() override;
    bool key_press(uint8_t virtual_key, uint8_t scan_code) override;
    bool lock_state(uint8_t* state) override;
    bool lid_closed(bool* closed) override;
    bool set_internal_keyboard(bool enabled) override;

    // The key presses received, in order (virtual-key codes).
    const std::vector<uint8_t>& presses() const { return presses_; }
    void set_lid_closed(bool closed) { d_.lid_closed = closed; }
    // Moves a joystick's stick and sets its buttons (false for no such one).
    bool set_joystick(size_t index, uint32_t x, uint32_t y, uint32_t buttons);

    // A device's descriptors as the model answers them (tests, fuzz seeds).
    static plat::UsbNode make_node(const UsbDeviceDesc& u, uint8_t address);

private:
    InputDescription d_;
    Kbc8042* kbc_;
    PhysMemory* memory_;
    std::recursive_mutex& mu_;
    std::vector<uint8_t> presses_;
};

}  // namespace sim
