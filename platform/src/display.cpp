// The display facility: EDID blocks, the host's display from sysfs, and the
// registry keys the video drivers keep for it.
#include "platform/display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/hardware.h"
#include "platform/registry.h"

namespace plat {
namespace {

constexpr uint8_t kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t kEdidBlock = 128;

// A descriptor's text: up to 13 characters, ending at a line feed.
std::string descriptor_text(const uint8_t* d) {
    std::string s;
    // The text field is bytes 5 to 17 of the 18-byte descriptor. Trailing spaces are cut too,
    // since they pad a text that does not fill the field.
    for (int i = 5; i < 18 && d[i] != '\n' && d[i] != 0; ++i) s += static_cast<char>(d[i]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What display() hands out when the machine has no display backend, so callers need no null test.
// It reports an adapter that was never filled in, empty lists, and refuses each mode.
class EmptyDisplay : public DisplayBackend {
public:
    DisplayAdapter adapter() override { return {}; }
    std::vector<DisplayMode> modes() override { return {}; }
    DisplayMode current() override { return {}; }
    bool set_mode(const DisplayMode&) override { return false; }
    std::vector<std::vector<uint8_t>> edid() override { return {}; }
    std::vector<uint8_t> rom() override { return {}; }
};

// Guards host_screen, which set_host_screen writes while a HostDisplay may be reading it. A width
// of zero means that no screen was reported.
std::mutex screen_mu;
DisplayMode host_screen;

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& p, size_t limit) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> out;
    if (!in) return out;
    char buf[4096];
    while (out.size() < limit && in.read(buf, std::min<size_t>(sizeof buf, limit - out.size())), in.gcount() > 0)
        out.insert(out.end(), buf, buf + in.gcount());
    return out;
}

// Base 16 accepts the "0x" prefix that sysfs writes. Text without a number, such as that of a
// missing file, gives 0.
uint32_t hex_number(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16)); }

// The X server's DPMS, bound at run time so that the platform needs no X
// library where none is installed. The server's own DPMS switch is turned
// on for a forced level and put back as it was once the display is on.
class XPower {
public:
    // True when the server of $DISPLAY offers DPMS and took the level.
    bool set(uint32_t state) {
        // Without a display name or the libraries the answer is false, which sends set_power_state
        // on to the frame buffer.
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name || !bind()) return false;
        void* d = open_display_(name);
        if (!d) return false;
        bool done = false;
        int event = 0, error = 0;
        auto* previous = set_error_handler_(&ignore_error);  // a refusal must not end the process
        failed_ = false;
        if (query_(d, &event, &error) && capable_(d)) {
            uint16_t level = 0;
            unsigned char enabled = 0;
            info_(d, &level, &enabled);
            if (state == 1) {
                force_(d, 0);
                // The level is raised first, while DPMS is still enabled. The switch is turned off
                // only if an earlier call here found it off and turned it on.
                if (saved_ && !was_enabled_) disable_(d);
                saved_ = false;
            } else {
                // Only the first forced level saves the switch. On a change from standby to off,
                // the server would report the enabled state set here by the first call, and the
                // user's own setting would be lost.
                if (!saved_) was_enabled_ = enabled != 0, saved_ = true;
                // The extension refuses a forced level while DPMS is disabled, so enabling has to
                // come first.
                enable_(d);
                force_(d, state == 0x101 ? 1 : state == 0x201 ? 2 : 3);
            }
            // Xlib buffers requests and errors arrive later. The sync makes the server answer them
            // all while ignore_error is still installed, so failed_ is final when it is read next.
            sync_(d, 0);
            done = !failed_;
        }
        set_error_handler_(previous);
        close_display_(d);
        return done;
    }

private:
    using Handler = int (*)(void*, void*);
    static int ignore_error(void*, void*) {
        failed_ = true;
        return 0;
    }
    bool bind() {
        // Binding is tried once. After that open_display_ carries the verdict: null means the
        // libraries cannot be used, and no later call loads them again.
        if (bound_) return open_display_ != nullptr;
        bound_ = true;
        void* x = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* ext = x ? ::dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!ext) return false;
        auto sym = [](void* lib, const char* n) { return ::dlsym(lib, n); };
        open_display_ = reinterpret_cast<void* (*)(const char*)>(sym(x, "XOpenDisplay"));
        close_display_ = reinterpret_cast<int (*)(void*)>(sym(x, "XCloseDisplay"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(sym(x, "XSync"));
        set_error_handler_ = reinterpret_cast<Handler (*)(Handler)>(sym(x, "XSetErrorHandler"));
        query_ = reinterpret_cast<int (*)(void*, int*, int*)>(sym(ext, "DPMSQueryExtension"));
        capable_ = reinterpret_cast<unsigned char (*)(void*)>(sym(ext, "DPMSCapable"));
        info_ = reinterpret_cast<int (*)(void*, uint16_t*, unsigned char*)>(sym(ext, "DPMSInfo"));
        enable_ = reinterpret_cast<int (*)(void*)>(sym(ext, "DPMSEnable"));
        disable_ = reinterpret_cast<int (*)(void*)>(sym(ext, "DPMSDisable"));
        force_ = reinterpret_cast<int (*)(void*, uint16_t)>(sym(ext, "DPMSForceLevel"));
        // One missing function makes the whole set unusable. Clearing open_display_ records that,
        // so set() never calls through a null pointer.
        if (!close_display_ || !sync_ || !set_error_handler_ || !query_ || !capable_ || !info_ || !enable_ ||
            !disable_ || !force_)
            open_display_ = nullptr;
        return open_display_ != nullptr;
    }

    // Static because an X error handler gets no pointer to its caller's object; per thread so that
    // calls on two threads do not mix their results.
    static inline thread_local bool failed_ = false;
    bool bound_ = false, saved_ = false, was_enabled_ = false;
    void* (*open_display_)(const char*) = nullptr;
    int (*close_display_)(void*) = nullptr;
    int (*sync_)(void*, int) = nullptr;
    Handler (*set_error_handler_)(Handler) = nullptr;
    int (*query_)(void*, int*, int*) = nullptr;
    unsigned char (*capable_)(void*) = nullptr;
    int (*info_)(void*, uint16_t*, unsigned char*) = nullptr;
    int (*enable_)(void*) = nullptr;
    int (*disable_)(void*) = nullptr;
    int (*force_)(void*, uint16_t) = nullptr;
};

// The host: the first DRM card with a connected connector, else the frame
// buffer device, else the screen a window host reported.
class HostDisplay : public DisplayBackend {
public:
    // The scan runs once, here. Adapter, modes, EDID blocks and ROM path do not change afterwards,
    // which is why their getters take no lock; a monitor plugged in later is not noticed.
    HostDisplay(std::string sysfs, std::string dev) : sysfs_(std::move(sysfs)), dev_(std::move(dev)) { scan(); }

    // DPMS of the X display, else the frame buffer's blanking: standby,
    // suspend and off are its VESA levels.
    bool set_power_state(uint32_t state) override {
        std::lock_guard g(power_mu_);
        // Recorded before the check below, so a state that is then refused, or that no device
        // takes, has been recorded as well.
        record_power_state(state);
        if (state != 1 && state != 0x101 && state != 0x201 && state != 0x401) return false;
        if (x_power_.set(state)) return true;
        if (!std::filesystem::exists(std::filesystem::path(sysfs_) / "class/graphics/fb0")) return false;
        const int fd = ::open((dev_ + "/fb0").c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        const int level = state == 1 ? FB_BLANK_UNBLANK
                          : state == 0x101 ? FB_BLANK_VSYNC_SUSPEND
                          : state == 0x201 ? FB_BLANK_HSYNC_SUSPEND
                                           : FB_BLANK_POWERDOWN;
        const bool done = ::ioctl(fd, FBIOBLANK, level) == 0;
        ::close(fd);
        return done;
    }

    DisplayAdapter adapter() override { return adapter_; }
    std::vector<DisplayMode> modes() override {
        if (modes_.empty()) {
            // Reached only when the scan found no mode. The reported screen then becomes the
            // single mode on offer, and set_mode can match against it.
            std::lock_guard g(screen_mu);
            if (host_screen.width) return {host_screen};
        }
        return modes_;
    }
    DisplayMode current() override {
        std::lock_guard g(mu_);
        // The scanned or chosen mode comes before the reported screen. Both locks are held on the
        // fallback path, mu_ first; code that needs both must keep that order.
        if (current_.width) return current_;
        std::lock_guard s(screen_mu);
        return host_screen;
    }
    bool set_mode(const DisplayMode& m) override {
        // modes() returns a copy and has released screen_mu by the time mu_ is taken below, so the
        // lock order of current() is not reversed.
        for (const DisplayMode& listed : modes())
            if (listed.same_size(m)) {
                std::lock_guard g(mu_);
                // The caller's mode is stored, not the listed one it matched. Only this record
                // changes: no request goes to the device, and current() reports the new mode from
                // now on.
                current_ = m;
                return true;
            }
        return false;
    }
    std::vector<std::vector<uint8_t>> edid() override { return edid_; }
    std::vector<uint8_t> rom() override {
        if (rom_path_.empty()) return {};
        // The ROM's file reads only while it is switched on, and switching
        // it on is a write to the device: only as the user's setting allows.
        std::vector<uint8_t> image = read_bytes(rom_path_, 1u << 20);
        // Each inner block closes its stream, which flushes the digit to the device before the
        // next step. Without that the second read could run while the ROM is still switched off.
        if (image.empty() && host_writes_allowed()) {
            { std::ofstream on(rom_path_); on << "1"; }
            image = read_bytes(rom_path_, 1u << 20);
            { std::ofstream off(rom_path_); off << "0"; }
        }
        return image;
    }

private:
    void scan() {
        namespace fs = std::filesystem;
        const fs::path drm = fs::path(sysfs_) / "class/drm";
        std::error_code ec;
        std::vector<fs::path> connectors;
        for (const auto& e : fs::directory_iterator(drm, ec)) {
            const std::string name = e.path().filename().string();
            // A connector is named after its card, as in "card0-HDMI-A-1". The dash tells it from
            // the entry of the card itself, "card0".
            if (name.rfind("card", 0) == 0 && name.find('-') != std::string::npos) connectors.push_back(e.path());
        }
        // A folder is listed in no fixed order. Sorting makes the choice of the first connected
        // card, and the order of the EDID blocks, the same on each run.
        std::sort(connectors.begin(), connectors.end());
        uint32_t bits = 32;
        const std::string fb_bits = read_text(fs::path(sysfs_) / "class/graphics/fb0/bits_per_pixel");
        if (!fb_bits.empty()) bits = static_cast<uint32_t>(std::strtoul(fb_bits.c_str(), nullptr, 10));
        std::string card;
        for (const fs::path& c : connectors) {
            if (read_text(c / "status") != "connected") continue;
            std::vector<DisplayMode> sizes;
            std::ifstream in(c / "modes");
            for (std::string line; std::getline(in, line);) {
                unsigned w = 0, h = 0;
                // A line such as "1920x1080" gives both numbers; lines that do not parse or hold a
                // zero are dropped. The list names no refresh rate, so 60 is assumed, and the
                // depth of 0 is filled in below.
                if (std::sscanf(line.c_str(), "%ux%u", &w, &h) == 2 && w && h) sizes.push_back({w, h, 0, 60});
            }
            std::vector<uint8_t> block = read_bytes(c / "edid", 32768);
            if (!block.empty()) edid_.push_back(std::move(block));
            // EDID blocks are gathered from each connected connector, but modes come only from the
            // first that lists a usable size. A non-empty card therefore also means that modes_
            // and current_ are set.
            if (card.empty() && !sizes.empty()) {
                // Cuts at the first dash, so "card0-HDMI-A-1" becomes "card0", the folder whose
                // device link read_pci follows.
                card = c.filename().string().substr(0, c.filename().string().find('-'));
                // Every listed size at the depths a driver offers.
                for (uint32_t depth : {8u, 16u, 32u})
                    for (DisplayMode m : sizes) {
                        m.bits = depth;
                        modes_.push_back(m);
                    }
                // The first listed size counts as the current one, at the frame buffer's depth, or
                // 32 bits if the host tells none.
                current_ = sizes.front();
                current_.bits = bits;
            }
        }
        if (card.empty()) {
            // The frame buffer device alone.
            const fs::path fb = fs::path(sysfs_) / "class/graphics/fb0";
            unsigned w = 0, h = 0;
            // The file holds a pair such as "1024,768". If it is missing or has a zero, modes_
            // stays empty and the screen reported by the window host is used instead.
            if (std::sscanf(read_text(fb / "virtual_size").c_str(), "%u,%u", &w, &h) == 2 && w && h) {
                current_ = {w, h, bits, 60};
                modes_.push_back(current_);
            }
            read_pci(fb / "device");
            // The frame buffer need not belong to a PCI function. read_pci then leaves present
            // false, and the search goes on elsewhere.
            if (!adapter_.present) read_unconnected_adapter();
            return;
        }
        read_pci(drm / card / "device");
    }

    // A graphics device without a monitor or a console on it is still the
    // machine's: the first DRM card, else the first PCI function of the
    // display class.
    void read_unconnected_adapter() {
        namespace fs = std::filesystem;
        std::error_code ec;
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(fs::path(sysfs_) / "class/drm", ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) found.push_back(e.path() / "device");
        }
        std::sort(found.begin(), found.end());
        // The comma runs read_pci and then tests its outcome, so the loop stops at the first card
        // that resolves to a PCI function.
        for (const fs::path& d : found)
            if (read_pci(d), adapter_.present) return;
        found.clear();
        for (const auto& e : fs::directory_iterator(fs::path(sysfs_) / "bus/pci/devices", ec))
            if ((hex_number(read_text(e.path() / "class")) >> 16) == kDisplayClass) found.push_back(e.path());
        std::sort(found.begin(), found.end());
        if (!found.empty()) read_pci(found.front());
    }
    // The top byte of the three-byte PCI class code: sysfs gives "0x030000" for a VGA controller,
    // and shifting that right by 16 bits leaves 0x03.
    static constexpr uint32_t kDisplayClass = 0x03;

    void read_pci(const std::filesystem::path& dev) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // The path is a link, and only its target carries the PCI address as its name, for example
        // "0000:01:00.0". A name without four such hexadecimal fields is no PCI function, and the
        // adapter is left untouched.
        const fs::path target = fs::canonical(dev, ec);
        if (ec) return;
        unsigned domain = 0, bus = 0, slot = 0, fn = 0;
        if (std::sscanf(target.filename().string().c_str(), "%x:%x:%x.%x", &domain, &bus, &slot, &fn) != 4) return;
        adapter_.present = true;
        adapter_.bus = bus, adapter_.dev = slot, adapter_.fn = fn;
        adapter_.vendor = static_cast<uint16_t>(hex_number(read_text(dev / "vendor")));
        adapter_.device = static_cast<uint16_t>(hex_number(read_text(dev / "device")));
        adapter_.subvendor = static_cast<uint16_t>(hex_number(read_text(dev / "subsystem_vendor")));
        adapter_.subdevice = static_cast<uint16_t>(hex_number(read_text(dev / "subsystem_device")));
        adapter_.revision = static_cast<uint8_t>(hex_number(read_text(dev / "revision")));
        // The link's target is named after the bound driver. With no driver the read fails, the
        // name is empty, and the adapter gets a general description and the vgasave service.
        const fs::path driver = fs::read_symlink(dev / "driver", ec);
        const std::string driver_name = ec ? "" : driver.filename().string();
        char ids[64];
        std::snprintf(ids, sizeof ids, "%04X:%04X", adapter_.vendor, adapter_.device);
        adapter_.chip = ids;
        adapter_.description = driver_name.empty() ? std::string("VGA compatible display adapter")
                                                   : driver_name + " display adapter";
        adapter_.adapter_string = adapter_.description;
        adapter_.dac = "Internal";
        adapter_.service = driver_name.empty() ? "vgasave" : driver_name;
        // The largest memory range of the function: its frame buffer.
        std::ifstream res(dev / "resource");
        uint64_t best = 0;
        for (std::string line; std::getline(res, line);) {
            unsigned long long start = 0, end = 0, flags = 0;
            if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) != 3 || !end) continue;
            if (!(flags & 0x200)) continue;  // memory ranges only
            // Both ends are inclusive, hence the 1: from 0xE0000000 to 0xEFFFFFFF is 0x10000000
            // bytes, or 256 MB. Unused ranges are all zero and were skipped above.
            best = std::max<uint64_t>(best, end - start + 1);
        }
        adapter_.memory_bytes = best;
        // Only the path is kept here; rom() reads the image on request.
        if (fs::exists(dev / "rom")) rom_path_ = (dev / "rom").string();
    }

    std::string sysfs_, dev_;
    // mu_ guards current_ alone. power_mu_ is held through the whole of set_power_state, because
    // XPower keeps its bindings and the saved switch without a lock of its own.
    std::mutex mu_, power_mu_;
    XPower x_power_;
    DisplayAdapter adapter_;
    std::vector<DisplayMode> modes_;
    DisplayMode current_;
    std::vector<std::vector<uint8_t>> edid_;
    std::string rom_path_;
};

// --- registry keys --------------------------------------------------------
std::vector<uint8_t> utf16(const std::string& s) {
    std::vector<uint8_t> out;
    // Each byte becomes one little-endian 16-bit unit, and a zero unit ends the text: "A" is
    // stored as 41 00 00 00. This is right for ASCII; the bytes of a multi-byte character would
    // each become a character.
    for (unsigned char c : s) {
        out.push_back(c);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

HKey create(HKey root, const std::string& path) {
    // The result code is not passed on, so the handle stays 0 unless the call fills it in. The
    // caller closes the key.
    HKey k = 0;
    reg_create_key(root, path.c_str(), &k);
    return k;
}
void set_sz(HKey k, const char* name, const std::string& v) {
    // The length includes the terminating zero, as registry strings are stored with it.
    reg_set_value(k, name, kRegSz, v.c_str(), static_cast<uint32_t>(v.size() + 1));
}
void set_bin(HKey k, const char* name, const std::vector<uint8_t>& v) {
    reg_set_value(k, name, kRegBinary, v.data(), static_cast<uint32_t>(v.size()));
}
void set_dword(HKey k, const char* name, uint32_t v) { reg_set_value(k, name, kRegDword, &v, 4); }

// The driver key's hardware information, as a miniport leaves it.
void write_hardware_information(HKey k, const DisplayAdapter& a) {
    set_bin(k, "HardwareInformation.ChipType", utf16(a.chip));
    set_bin(k, "HardwareInformation.DacType", utf16(a.dac));
    // The value has 32 bits, so 4 GB and more is stored as 0xFFFFFFFF instead of wrapping round to
    // a small size. Its bytes are then written lowest first.
    const uint32_t memory = static_cast<uint32_t>(std::min<uint64_t>(a.memory_bytes, 0xFFFFFFFFu));
    set_bin(k, "HardwareInformation.MemorySize",
            {uint8_t(memory), uint8_t(memory >> 8), uint8_t(memory >> 16), uint8_t(memory >> 24)});
    set_bin(k, "HardwareInformation.AdapterString", utf16(a.adapter_string));
    set_bin(k, "HardwareInformation.BiosString", utf16(a.bios_string));
}

}  // namespace

EdidInfo parse_edid(const uint8_t* data, size_t size) {
    EdidInfo info;
    if (!data) return info;
    // Bytes past the end read as 0, so the fields up to the size check can be taken from a block
    // of any length.
    auto byte = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
    info.header_ok = size >= 8 && std::memcmp(data, kEdidHeader, 8) == 0;
    info.manufacturer = static_cast<uint16_t>(byte(8) | byte(9) << 8);
    // The maker's three letters are packed five bits each, high byte first, with A as 1. Bytes 04
    // 43 give 0x0443, which splits into 1, 2, 3 or "ABC"; manufacturer holds the same bytes the
    // other way round, 0x4304.
    const uint16_t be = static_cast<uint16_t>(byte(8) << 8 | byte(9));
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (be >> shift) & 0x1F;
        info.maker += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    }
    info.product = static_cast<uint16_t>(byte(10) | byte(11) << 8);
    // The top byte is widened to unsigned before its shift, since shifting it as an int could
    // reach the sign bit.
    info.serial = static_cast<uint32_t>(byte(12) | byte(13) << 8 | byte(14) << 16) | uint32_t(byte(15)) << 24;
    info.week = byte(16);
    info.year = byte(17);
    // The checksum and the descriptors below read data directly, without the bounds check of
    // byte(), so a short block must leave here. It keeps the fields read so far but never counts
    // as having a good header.
    if (size < kEdidBlock) {
        info.header_ok = false;
        return info;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < kEdidBlock; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    // The last byte is chosen so that all 128 add up to 0 modulo 256.
    info.checksum_ok = sum == 0;
    // Four descriptors of 18 bytes, at 54, 72, 90 and 108; the last ends at 126, before the
    // extension count and the checksum.
    for (size_t d = 54; d + 18 <= 126; d += 18) {
        const uint8_t* p = data + d;
        const unsigned clock = p[0] | p[1] << 8;
        // A pixel clock other than zero marks a timing. Zero marks a descriptor whose type is in
        // byte 3. Only the first timing with a width is kept as the preferred one.
        if (clock) {
            if (!info.preferred.width) {
                // Sizes have 12 bits: the low eight in a byte of their own, the high four in a
                // shared one. For 1920, or 0x780, p[2] is 0x80 and the upper half of p[4] is 7.
                const unsigned h = p[2] | (p[4] & 0xF0) << 4, hblank = p[3] | (p[4] & 0x0F) << 8;
                const unsigned v = p[5] | (p[7] & 0xF0) << 4, vblank = p[6] | (p[7] & 0x0F) << 8;
                const uint64_t total = uint64_t(h + hblank) * (v + vblank);
                // The clock counts units of 10 kHz, and adding half the total rounds to the
                // nearest rate. A clock of 14850 with 2200 by 1125 total pixels gives 148500000 /
                // 2475000 = 60.
                info.preferred = {h, v, 0, total ? static_cast<uint32_t>((uint64_t(clock) * 10000 + total / 2) / total) : 0};
            }
            continue;
        }
        if (p[3] == 0xFC) info.name = descriptor_text(p);
        if (p[3] == 0xFF) info.serial_text = descriptor_text(p);
    }
    return info;
}

std::vector<uint8_t> make_edid(const std::string& maker, uint16_t product, uint32_t serial, uint8_t week,
                               uint8_t year, const std::string& name, const std::string& serial_text,
                               const DisplayMode& preferred) {
    std::vector<uint8_t> b(kEdidBlock, 0);
    std::memcpy(b.data(), kEdidHeader, 8);
    uint16_t code = 0;
    for (size_t i = 0; i < 3; ++i) {
        // A maker shorter than three letters is filled up with A, and a character outside A to Z
        // is also coded as A, so parse_edid finds a valid letter in each place.
        const char c = i < maker.size() ? maker[i] : 'A';
        code = static_cast<uint16_t>(code << 5 | ((c >= 'A' && c <= 'Z') ? c - 'A' + 1 : 1));
    }
    b[8] = uint8_t(code >> 8), b[9] = uint8_t(code);
    b[10] = uint8_t(product), b[11] = uint8_t(product >> 8);
    for (int i = 0; i < 4; ++i) b[12 + i] = uint8_t(serial >> (8 * i));
    b[16] = week, b[17] = year, b[18] = 1, b[19] = 3;
    // The preferred timing: blanking of a quarter line and a twentieth frame.
    const unsigned h = preferred.width, v = preferred.height;
    const unsigned hb = h / 4, vb = v / 20 ? v / 20 : 1;
    const unsigned refresh = preferred.refresh ? preferred.refresh : 60;
    // For 1024x768 at 60 the blanking is 256 and 38, so 1280 * 806 * 60 / 10000 gives 6190 after
    // truncation. parse_edid gets 59.999 from that and rounds it back to 60.
    const unsigned clock = static_cast<unsigned>(uint64_t(h + hb) * (v + vb) * refresh / 10000);
    uint8_t* t = b.data() + 54;
    t[0] = uint8_t(clock), t[1] = uint8_t(clock >> 8);
    t[2] = uint8_t(h), t[3] = uint8_t(hb), t[4] = uint8_t((h >> 8) << 4 | (hb >> 8 & 0x0F));
    t[5] = uint8_t(v), t[6] = uint8_t(vb), t[7] = uint8_t((v >> 8) << 4 | (vb >> 8 & 0x0F));
    auto text = [&](size_t at, uint8_t tag, const std::string& s) {
        uint8_t* d = b.data() + at;
        d[3] = tag;
        size_t i = 0;
        for (; i < s.size() && i < 13; ++i) d[5 + i] = static_cast<uint8_t>(s[i]);
        // A text shorter than 13 characters ends in a line feed and is padded with spaces; one of
        // 13 or more fills the field without a line feed. descriptor_text reads both forms back.
        if (i < 13) d[5 + i++] = '\n';
        for (; i < 13; ++i) d[5 + i] = ' ';
    };
    text(72, 0xFD, "");
    text(90, 0xFC, name);
    text(108, 0xFF, serial_text);
    uint8_t sum = 0;
    for (size_t i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    // Makes the whole block add up to 0 modulo 256. It must come last, as a later change to any
    // byte would break the sum; a sum of 0 gives 0x100, which the cast turns into 0.
    b[127] = static_cast<uint8_t>(0x100 - sum);
    return b;
}

DisplayBackend& display() {
    if (DisplayBackend* d = machine().display()) return *d;
    static EmptyDisplay empty;
    return empty;
}

std::unique_ptr<DisplayBackend> make_host_display(const std::string& sysfs, const std::string& dev) {
    return std::make_unique<HostDisplay>(sysfs, dev);
}

void set_host_screen(uint32_t width, uint32_t height, uint32_t bits) {
    std::lock_guard g(screen_mu);
    // A width of 0 withdraws the report, because the readers take that as no screen.
    host_screen = {width, height, bits, 60};
}

bool fill_display_keys() {
    HKey probe = 0;
    // An existing device map means the display keys are already there, and nothing is touched. As
    // this function creates that key itself, a second call on the same registry returns false.
    if (reg_open_key(kHkeyLocalMachine, "HARDWARE\\DEVICEMAP\\VIDEO", &probe) == 0) {
        reg_close_key(probe);
        return false;
    }
    DisplayBackend& d = display();
    const DisplayAdapter a = d.adapter();
    const char* kDriverKey = "System\\CurrentControlSet\\Control\\Video\\{6A2C9D10-3F1B-4E57-8A41-0C5D7E9B2F63}\\0000";
    HKey map = create(kHkeyLocalMachine, "HARDWARE\\DEVICEMAP\\VIDEO");
    set_sz(map, "\\Device\\Video0", a.present ? std::string("\\Registry\\Machine\\") + kDriverKey
                                              : "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\VgaSave\\Device0");
    set_sz(map, "\\Device\\Video1", "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\VgaSave\\Device0");
    // The highest device number in the map, not a count: it holds Video0 and Video1.
    set_dword(map, "MaxObjectNumber", 1);
    reg_close_key(map);
    // Without an adapter the map alone is written, with both devices pointing at VgaSave.
    if (!a.present) return true;

    // Windows 2000 and later: the driver key of the device map.
    HKey k = create(kHkeyLocalMachine, kDriverKey);
    write_hardware_information(k, a);
    set_sz(k, "Device Description", a.description);
    set_dword(k, "HardwareInformation.Crc32", 0);
    set_dword(k, "VideoDebugLevel", 0);
    reg_close_key(k);
    // Windows NT 4: the resource map and the service's device key.
    k = create(kHkeyLocalMachine, "HARDWARE\\RESOURCEMAP\\VIDEO\\" + a.service);
    // A single zero byte each: the values exist under their expected names but describe no
    // resources.
    set_bin(k, "\\Device\\Video0.Raw", {0});
    set_bin(k, "\\Device\\Video0.Translated", {0});
    reg_close_key(k);
    k = create(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\" + a.service + "\\Device0");
    write_hardware_information(k, a);
    reg_close_key(k);

    // The monitors: one display instance each, with the EDID its driver read.
    const std::vector<std::vector<uint8_t>> blocks = d.edid();
    for (size_t i = 0; i < blocks.size(); ++i) {
        const EdidInfo e = parse_edid(blocks[i].data(), blocks[i].size());
        char id[16];
        // Three letters and four hexadecimal digits, as in "ABC0012" for product 0x12. parse_edid
        // puts a question mark for an invalid letter, so the length stays at seven.
        std::snprintf(id, sizeof id, "%s%04X", e.maker.c_str(), e.product);
        const std::string instance = std::string("SYSTEM\\ControlSet001\\Enum\\Display\\") + id + "\\" +
                                     std::to_string(i + 1);
        const std::string name = e.name.empty() ? "Plug and Play Monitor" : e.name;
        k = create(kHkeyLocalMachine, instance);
        set_sz(k, "DeviceDesc", name);
        char driver[80];
        // The same string is the Driver value here and the end of the class key's path below; the
        // two must match for a reader to get from the monitor to its driver. Numbers start at
        // 0000, while instances start at 1.
        std::snprintf(driver, sizeof driver, "{4D36E96E-E325-11CE-BFC1-08002BE10318}\\%04zu", i);
        set_sz(k, "Driver", driver);
        reg_close_key(k);
        reg_close_key(create(kHkeyLocalMachine, instance + "\\Control"));
        reg_close_key(create(kHkeyLocalMachine, instance + "\\LogConf"));
        k = create(kHkeyLocalMachine, instance + "\\Device Parameters");
        // At most 256 bytes are kept, the base block and one extension; a shorter block is stored
        // whole.
        std::vector<uint8_t> edid(blocks[i].begin(), blocks[i].begin() + std::min<size_t>(blocks[i].size(), 256));
        set_bin(k, "EDID", edid);
        reg_close_key(k);
        k = create(kHkeyLocalMachine, std::string("SYSTEM\\ControlSet001\\Control\\Class\\") + driver);
        set_sz(k, "DriverDesc", name);
        reg_close_key(k);
    }

    // Windows 9x: the function's configuration manager node and its Enum
    // instance, which take the driver's description and class.
    const PciNames9x names = pci_names_9x(a.vendor, a.device, uint32_t(a.subdevice) << 16 | a.subvendor, a.revision,
                                          a.bus, a.dev, a.fn);
    // Configuration data on Windows 9x is read in two steps: the node's HardWareKey names the
    // instance under Enum, which holds class and description. Both keys are built from the same
    // names so that the link resolves.
    k = create(kHkeyDynData, "Config Manager\\Enum\\" + names.node);
    set_sz(k, "HardWareKey", names.instance);
    reg_close_key(k);
    k = create(kHkeyLocalMachine, "Enum\\" + names.instance);
    set_sz(k, "Class", "DISPLAY");
    set_sz(k, "DeviceDesc", a.description);
    reg_close_key(k);
    // Only the first monitor gets a node here, under fixed names; the instances written above
    // cover all of them.
    if (!blocks.empty()) {
        const EdidInfo e = parse_edid(blocks[0].data(), blocks[0].size());
        k = create(kHkeyDynData, "Config Manager\\Enum\\C1A2B001");
        set_sz(k, "HardWareKey", "MONITOR\\DEFAULT_MONITOR\\0001");
        reg_close_key(k);
        k = create(kHkeyLocalMachine, "Enum\\MONITOR\\DEFAULT_MONITOR\\0001");
        set_sz(k, "Class", "Monitor");
        set_sz(k, "DeviceDesc", e.name.empty() ? "Plug and Play Monitor" : e.name);
        reg_close_key(k);
    }
    return true;
}

}  // namespace plat
