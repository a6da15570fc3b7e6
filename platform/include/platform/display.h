// The display of the active machine: its adapter, the modes it lists, the
// current mode, the monitors' EDID blocks, the adapter's ROM and the faults
// its frame buffer has.
//
// Sim: the description's display model. Host: DRM's connectors in sysfs
// (modes, EDID, the PCI function behind the card), else the frame buffer
// device, else the screen a window host reported; a graphics device without
// a monitor (a DRM card, else a PCI function of the display class) is the
// adapter all the same, without modes. A machine whose adapter is not
// present and that shows no screen has no graphics device. A mode change on the host
// is kept for the process (the windows of tests take it); the host's real
// mode is never changed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct DisplayMode {
    uint32_t width = 0, height = 0, bits = 0, refresh = 0;  // refresh 0: the default
    bool same_size(const DisplayMode& o) const { return width == o.width && height == o.height && bits == o.bits; }
    bool operator==(const DisplayMode& o) const = default;
};

struct DisplayAdapter {
    bool present = false;
    unsigned bus = 0, dev = 0, fn = 0;
    uint16_t vendor = 0, device = 0, subvendor = 0, subdevice = 0;
    uint8_t revision = 0;
    std::string description;     // the set-up class's device description
    std::string chip, dac, adapter_string, bios_string;
    uint64_t memory_bytes = 0;   // 0: unknown
    std::string service = "vgasave";  // the driver's service name
};

// A frame-buffer fault (sim): a pixel that always shows one colour, or a
// byte of the visible area that always reads one value.
struct FrameBufferFault {
    enum Kind { Pixel, Byte } kind = Pixel;
    uint32_t x = 0, y = 0;      // Pixel
    uint32_t offset = 0;        // Byte: from the start of the visible area, line by line
    uint32_t value = 0;         // a colour 00BBGGRRh, or the byte
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual DisplayAdapter adapter() = 0;
    // As listed, duplicates kept (a mode at several refresh rates).
    virtual std::vector<DisplayMode> modes() = 0;
    virtual DisplayMode current() = 0;
    // False when the display refuses the mode (not listed, or refused).
    virtual bool set_mode(const DisplayMode& m) = 0;
    // One raw block per monitor, as read (possibly short or corrupt).
    virtual std::vector<std::vector<uint8_t>> edid() = 0;
    // The adapter's ROM image; empty when it cannot be read.
    virtual std::vector<uint8_t> rom() = 0;
    // Bytes from one line of the frame buffer to the next.
    virtual uint32_t pitch(uint32_t width, uint32_t bits) { return ((width * bits / 8) + 3) & ~3u; }
    virtual std::vector<FrameBufferFault> faults() { return {}; }
    // The VBE controller's total memory in 64 KB units; 0 when none answers.
    virtual uint16_t vbe_memory_64k() { return 0; }
    // Display power states set through the power interfaces (1 on, 0x101
    // standby, 0x201 suspend, 0x401 off), for the record.
    virtual void record_power_state(uint32_t state) { power_states_.push_back(state); }
    // Puts the display into a power state (the codes above) and records it;
    // false when the display offers no power control (recorded all the
    // same). Sim: recorded. Host: the X display's DPMS where the server
    // offers it, else the frame buffer device's blanking levels.
    virtual bool set_power_state(uint32_t state) {
        record_power_state(state);
        return true;
    }
    const std::vector<uint32_t>& power_states() const { return power_states_; }

private:
    std::vector<uint32_t> power_states_;
};

// The active machine's display (never null: a machine without one answers
// an empty display).
DisplayBackend& display();
// The host's display read from a folder laid out as /sys (tests), its
// frame buffer devices in `dev`.
std::unique_ptr<DisplayBackend> make_host_display(const std::string& sysfs, const std::string& dev = "/dev");
// A window host tells the platform the size and depth of its screen, the
// host display's last resort when neither DRM nor a frame buffer answers
// (a host without a screen, the offscreen platform's, tells nothing).
void set_host_screen(uint32_t width, uint32_t height, uint32_t bits);

// Writes the registry keys that the video drivers and the set-up classes
// keep for the display (device map, driver key with its hardware
// information, the display and monitor instances with their EDID) from the
// active machine's display, unless the device map exists already. True when
// it wrote them. On the 9x family's side the adapter's function keeps its one
// configuration manager node (pci_names_9x), which the device keys may have
// made already: its instance takes the driver's description and class.

bool fill_display_keys();

// --- EDID ----------------------------------------------------------------
struct EdidInfo {
    bool header_ok = false;     // 00 FF FF FF FF FF FF 00
    bool checksum_ok = false;   // the 128 bytes sum to 0
    uint16_t manufacturer = 0;  // bytes 8-9 read little-endian (as stored)
    std::string maker;          // the three letters of the big-endian code
    uint16_t product = 0;
    uint32_t serial = 0;
    uint8_t week = 0, year = 0;  // year since 1990
    std::string name;           // descriptor FCh
    std::string serial_text;    // descriptor FFh
    DisplayMode preferred;      // the first detailed timing (bits 0)
};
// Reads a block without reading past `size` bytes; a block shorter than 128
// bytes is never valid (header_ok and checksum_ok stay false and only the
// fields it holds are read).
EdidInfo parse_edid(const uint8_t* data, size_t size);
// A valid 128-byte block for a monitor (the sim's and the tests').
std::vector<uint8_t> make_edid(const std::string& maker, uint16_t product, uint32_t serial, uint8_t week,
                               uint8_t year, const std::string& name, const std::string& serial_text,
                               const DisplayMode& preferred);

}  // namespace plat
