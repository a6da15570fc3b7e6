// The host's input devices: the kernel's input list, evdev for the lock
// keys and the keyboard's repeat, /dev/uinput for a synthesised key press
// (only with hardware writes allowed: it reaches the user's session), the
// USB tree of sysfs with each device's raw descriptors, and the ACPI lid.
#include <fcntl.h>
#include <poll.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <cerrno>

#include "platform/debug.h"
#include "platform/hardware.h"
#include "platform/input.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p, size_t limit = 1 << 20) {
    std::ifstream in(p, std::ios::binary);
    std::string out;
    char buf[4096];
    while (in && out.size() < limit) {
        in.read(buf, sizeof buf);
        out.append(buf, static_cast<size_t>(in.gcount()));
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

std::string first_line(const fs::path& p) {
    std::string s = read_file(p, 4096);
    const size_t nl = s.find('\n');
    if (nl != std::string::npos) s.resize(nl);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

uint64_t hex_value(const std::string& s) {
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        if (v >> 60) break;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

// The lowest word of a capability bitmap ("120013" or "... 3 0 7").
uint64_t low_bits(const std::string& words) {
    const size_t last = words.find_last_of(' ');
    return hex_value(last == std::string::npos ? words : words.substr(last + 1));
}

std::string value_of(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=");
    if (at == std::string::npos) return "";
    size_t from = at + key.size() + 1;
    if (from < line.size() && line[from] == '"') {
        const size_t end = line.find('"', from + 1);
        return line.substr(from + 1, end == std::string::npos ? std::string::npos : end - from - 1);
    }
    const size_t end = line.find(' ', from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

const char* driver_of(const std::string& phys, uint16_t bus) {
    if (bus == kInputBusI8042 || phys.rfind("isa0060/serio", 0) == 0) return "i8042";
    if (bus == kInputBusUsb || phys.rfind("usb-", 0) == 0) return "usbhid";
    if (bus == kInputBusGameport || phys.find("gameport") != std::string::npos) return "gameport";
    return "";
}

struct Block {
    InputDeviceInfo info;
    std::string handlers;
    uint64_t ev = 0, key = 0, rel = 0, abs = 0;
    bool has_key = false;
};

InputKind kind_of(const Block& b) {
    const std::string& h = b.handlers;
    auto handler = [&h](const char* stem) {
        std::istringstream words(h);
        for (std::string w; words >> w;)
            if (w.rfind(stem, 0) == 0) return true;
        return false;
    };
    if (handler("js")) return InputKind::Joystick;
    if (handler("mouse")) return InputKind::Mouse;
    constexpr uint64_t kEvKey = 1u << EV_KEY, kEvRep = 1u << EV_REP;
    // A keyboard repeats its keys; power buttons and speakers with a "kbd"
    // handler do not.
    if (handler("kbd") && (b.ev & kEvKey) && (b.ev & kEvRep)) return InputKind::Keyboard;
    return InputKind::Other;
}

}  // namespace

std::vector<InputDeviceInfo> parse_input_devices(const std::string& text) {
    std::vector<InputDeviceInfo> out;
    Block b;
    bool open = false;
    auto finish = [&] {
        if (open && !b.info.name.empty()) {
            b.info.kind = kind_of(b);
            b.info.driver = driver_of(b.info.phys, b.info.bus);
            std::istringstream words(b.handlers);
            for (std::string w; words >> w;)
                if (w.rfind("event", 0) == 0) b.info.event = w;
            out.push_back(b.info);
        }
        b = Block{};
        open = false;
    };
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 3 || line[1] != ':') {
            finish();
            continue;
        }
        open = true;
        const std::string rest = line.substr(3);
        switch (line[0]) {
        case 'I':
            b.info.bus = static_cast<uint16_t>(hex_value(value_of(rest, "Bus")));
            b.info.vendor = static_cast<uint16_t>(hex_value(value_of(rest, "Vendor")));
            b.info.product = static_cast<uint16_t>(hex_value(value_of(rest, "Product")));
            break;
        case 'N': b.info.name = value_of(rest, "Name"); break;
        case 'P': b.info.phys = value_of(rest, "Phys"); break;
        case 'H': {
            const size_t eq = rest.find('=');
            b.handlers = eq == std::string::npos ? "" : rest.substr(eq + 1);
            break;
        }
        case 'B': {
            const size_t eq = rest.find('=');
            if (eq == std::string::npos) break;
            const std::string name = rest.substr(0, eq), words = rest.substr(eq + 1);
            if (name == "EV") b.ev = low_bits(words);
            break;
        }
        default: break;
        }
    }
    finish();
    return out;
}

namespace {

const char* controller_text(const std::string& driver) {
    if (driver.find("ehci") != std::string::npos) return "Standard Enhanced PCI to USB Host Controller";
    if (driver.find("uhci") != std::string::npos) return "Standard Universal PCI to USB Host Controller";
    if (driver.find("ohci") != std::string::npos) return "Standard OpenHCD USB Host Controller";
    if (driver.find("xhci") != std::string::npos) return "USB xHCI Compliant Host Controller";
    return "USB Host Controller";
}

const char* device_text(const std::string& driver, const std::string& product) {
    if (driver == "usbhid") return "USB Human Interface Device";
    if (driver == "hub") return "Generic USB Hub";
    if (driver == "usb-storage" || driver == "uas") return "USB Mass Storage Device";
    return product.empty() ? "USB Device" : nullptr;
}

class HostInput : public InputBackend {
public:
    explicit HostInput(InputHostPaths p) : p_(std::move(p)) {}

    std::vector<InputDeviceInfo> devices() override {
        return parse_input_devices(read_file(fs::path(p_.proc) / "bus/input/devices"));
    }

    std::vector<UsbControllerInfo> usb_controllers() override {
        std::vector<UsbControllerInfo> out;
        const fs::path dir = fs::path(p_.sys) / "bus/usb/devices";
        std::vector<std::pair<int, fs::path>> roots;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("usb", 0) != 0) continue;
            try {
                roots.emplace_back(std::stoi(n.substr(3)), e.path());
            } catch (...) {
            }
        }
        std::sort(roots.begin(), roots.end());
        for (const auto& [number, root] : roots) {
            UsbControllerInfo c;
            const fs::path controller = fs::canonical(root, ec).parent_path();
            const std::string driver = fs::read_symlink(controller / "driver", ec).filename().string();
            c.description = controller_text(driver);
            // "0x8086"; a controller that is no PCI function has no ids
            const auto id = [&](const char* file) {
                const std::string text = first_line(controller / file);
                return static_cast<uint16_t>(text.rfind("0x", 0) == 0 ? hex_value(text.substr(2)) : 0);
            };
            c.pci_vendor = id("vendor");
            c.pci_device = id("device");
            // An xHCI controller's SuperSpeed root hub is as fast as its high-speed one.
            try {
                c.usb2 = std::stoi(first_line(root / "speed")) >= 480;
            } catch (...) {
            }
            c.ports = ports_of(root, std::to_string(number) + "-", 0);
            out.push_back(std::move(c));
        }
        return out;
    }

    std::vector<JoystickInfo> joysticks() override {
        std::vector<JoystickInfo> out;
        for (const auto& d : devices()) {
            if (d.kind != InputKind::Joystick) continue;
            JoystickInfo j;
            j.name = d.name;
            j.manufacturer = d.vendor;
            j.product = d.product;
            out.push_back(j);
        }
        return out;
    }

    InputSettings settings() override {
        InputSettings s;
        const int fd = open_keyboard(O_RDONLY);
        if (fd < 0) return s;
        unsigned int rep[2] = {};
        if (::ioctl(fd, EVIOCGREP, rep) == 0) {
            s.keyboard_delay = rep[0] <= 250 ? 0 : std::min(3u, (rep[0] + 125) / 250 - 1);
            // The repeat setting whose period comes nearest the kernel's.
            uint32_t best = 31, gap = ~0u;
            for (uint32_t v = 2; v <= 31; ++v) {
                const uint32_t ms = v == 31 ? 33 : 1000 / static_cast<uint32_t>(v * 0.9);
                const uint32_t d = ms > rep[1] ? ms - rep[1] : rep[1] - ms;
                if (d < gap) gap = d, best = v;
            }
            s.keyboard_speed = best;
        }
        ::close(fd);
        return s;
    }

    bool key_press(uint8_t virtual_key, uint8_t) override {
        const int code = evdev_key(virtual_key);
        if (code < 0) return false;
        if (!host_writes_allowed()) {
            debug_output("key press refused (hardware writes are not allowed: it would reach the session)\n");
            return false;
        }
        const int fd = ::open((p_.dev + "/uinput").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            debug_output("key press: /dev/uinput cannot be opened\n");
            return false;
        }
        bool ok = ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd, UI_SET_KEYBIT, code) == 0;
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        std::snprintf(setup.name, sizeof setup.name, "vsldiag key");
        ok = ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
        if (ok) {
            auto emit = [fd](uint16_t type, uint16_t c, int32_t v) {
                input_event e{};
                e.type = type, e.code = c, e.value = v;
                return ::write(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e);
            };
            ok = emit(EV_KEY, static_cast<uint16_t>(code), 1) && emit(EV_SYN, SYN_REPORT, 0) &&
                 emit(EV_KEY, static_cast<uint16_t>(code), 0) && emit(EV_SYN, SYN_REPORT, 0);
            ::ioctl(fd, UI_DEV_DESTROY);
        }
        ::close(fd);
        return ok;
    }

    bool lock_state(uint8_t* state) override {
        const int fd = open_keyboard(O_RDONLY);
        if (fd < 0) return false;
        uint8_t leds[(LED_MAX + 7) / 8] = {};
        const bool ok = ::ioctl(fd, EVIOCGLED(sizeof leds), leds) >= 0;
        ::close(fd);
        if (!ok) return false;
        auto on = [&leds](int bit) { return (leds[bit / 8] >> (bit % 8)) & 1; };
        *state = static_cast<uint8_t>((on(LED_SCROLLL) ? kLockScroll : 0) | (on(LED_NUML) ? kLockNum : 0) |
                                      (on(LED_CAPSL) ? kLockCaps : 0));
        return true;
    }

    bool lid_closed(bool* closed) override {
        // The lid switch of an evdev node (SW_LID) where one has it, else ACPI's.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(p_.dev) / "input", ec)) {
            if (e.path().filename().string().rfind("event", 0) != 0) continue;
            const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) continue;
            uint8_t kinds[(SW_MAX + 8) / 8] = {}, states[(SW_MAX + 8) / 8] = {};
            const bool has = ::ioctl(fd, EVIOCGBIT(EV_SW, sizeof kinds), kinds) >= 0 && (kinds[SW_LID / 8] >> (SW_LID % 8)) & 1;
            const bool read = has && ::ioctl(fd, EVIOCGSW(sizeof states), states) >= 0;
            ::close(fd);
            if (read) return *closed = (states[SW_LID / 8] >> (SW_LID % 8)) & 1, true;
        }
        for (const auto& e : fs::directory_iterator(fs::path(p_.proc) / "acpi/button/lid", ec)) {
            const std::string s = read_file(e.path() / "state", 256);
            if (s.find("closed") != std::string::npos) return *closed = true, true;
            if (s.find("open") != std::string::npos) return *closed = false, true;
        }
        return false;
    }

    bool set_internal_keyboard(bool) override { return false; }

    // Reading an evdev node takes nothing from the session's own readers.
    bool start_key_reader(std::function<void(uint16_t, int32_t)> sink) override {
        stop_key_reader();
        std::vector<int> fds;
        for (const auto& d : devices()) {
            if (d.kind != InputKind::Keyboard || d.event.empty()) continue;
            const int fd = ::open((p_.dev + "/input/" + d.event).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) fds.push_back(fd);
        }
        int wake[2];
        if (fds.empty() || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            for (int fd : fds) ::close(fd);
            if (fds.empty()) debug_output("key reader: no keyboard's event node can be read\n");
            return false;
        }
        wake_ = wake[1];
        debug_output(("key reader: reading " + std::to_string(fds.size()) + " keyboard(s)\n").c_str());
        reader_ = std::thread([fds, stop = wake[0], sink = std::move(sink)] {
            std::vector<pollfd> polls;
            for (int fd : fds) polls.push_back({fd, POLLIN, 0});
            polls.push_back({stop, POLLIN, 0});
            for (;;) {
                if (::poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) break;
                if (polls.back().revents) break;
                for (size_t i = 0; i + 1 < polls.size(); ++i) {
                    if (!(polls[i].revents & POLLIN)) continue;
                    input_event events[32];
                    const ssize_t n = ::read(polls[i].fd, events, sizeof events);
                    for (ssize_t k = 0; k < n / ssize_t(sizeof(input_event)); ++k)
                        if (events[k].type == EV_KEY) sink(events[k].code, events[k].value);
                }
            }
            for (int fd : fds) ::close(fd);
            ::close(stop);
        });
        return true;
    }

    void stop_key_reader() override {
        if (!reader_.joinable()) return;
        const char byte = 1;
        (void)!::write(wake_, &byte, 1);
        reader_.join();
        ::close(wake_);
        wake_ = -1;
    }

    ~HostInput() override { stop_key_reader(); }

private:
    std::thread reader_;
    int wake_ = -1;

    static int evdev_key(uint8_t vk) {
        switch (vk) {
        case 0x90: return KEY_NUMLOCK;
        case 0x91: return KEY_SCROLLLOCK;
        case 0x14: return KEY_CAPSLOCK;
        default: return -1;
        }
    }

    int open_keyboard(int mode) {
        for (const auto& d : devices()) {
            if (d.kind != InputKind::Keyboard || d.event.empty()) continue;
            const int fd = ::open((p_.dev + "/input/" + d.event).c_str(), mode | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) return fd;
        }
        return -1;
    }

    // The devices on a hub's ports: "<prefix><port>" for each port of
    // maxchild, their own hubs followed to a bounded depth.
    std::vector<std::optional<UsbNode>> ports_of(const fs::path& hub, const std::string& prefix, int depth) {
        std::vector<std::optional<UsbNode>> ports;
        int count = 0;
        try {
            count = std::stoi(first_line(hub / "maxchild"));
        } catch (...) {
        }
        count = std::clamp(count, 0, 31);
        const fs::path dir = fs::path(p_.sys) / "bus/usb/devices";
        for (int port = 1; port <= count; ++port) {
            const std::string name = prefix + std::to_string(port);
            std::error_code ec;
            if (!fs::exists(dir / name, ec)) {
                ports.emplace_back();
                continue;
            }
            ports.push_back(node_of(dir / name, name, depth));
        }
        return ports;
    }

    UsbNode node_of(const fs::path& d, const std::string& name, int depth) {
        UsbNode n;
        const std::string raw = read_file(d / "descriptors", 65536);
        if (raw.size() >= 18) n.device_descriptor.assign(raw.begin(), raw.begin() + 18);
        if (raw.size() >= 18 + 9) {
            const size_t total = static_cast<uint8_t>(raw[20]) | static_cast<size_t>(static_cast<uint8_t>(raw[21])) << 8;
            const size_t take = std::min(total, raw.size() - 18);
            n.configuration.assign(raw.begin() + 18, raw.begin() + 18 + static_cast<std::ptrdiff_t>(take));
        }
        try {
            n.address = static_cast<uint8_t>(std::stoi(first_line(d / "devnum")));
        } catch (...) {
        }
        const std::string speed = first_line(d / "speed");
        n.speed = speed == "1.5" ? 0 : speed == "12" ? 1 : std::atoi(speed.c_str()) >= 5000 ? 3 : 2;
        std::error_code ec;
        std::string driver;
        for (const auto& e : fs::directory_iterator(d, ec)) {
            const std::string f = e.path().filename().string();
            if (f.rfind(name + ":", 0) != 0) continue;
            driver = fs::read_symlink(e.path() / "driver", ec).filename().string();
            if (!driver.empty()) break;
        }
        const std::string product = first_line(d / "product");
        const char* text = device_text(driver, product);
        n.description = text ? text : product;
        n.hub = n.device_descriptor.size() >= 5 && n.device_descriptor[4] == 9;
        if (n.hub && depth < 6) n.ports = ports_of(d, name + ".", depth + 1);
        return n;
    }

    InputHostPaths p_;
};

}  // namespace

std::unique_ptr<InputBackend> make_host_input(const InputHostPaths& paths) {
    return std::make_unique<HostInput>(paths);
}

}  // namespace plat
