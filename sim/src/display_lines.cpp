// The display lines (display-*) and the display adapter with its modes and
// monitors behind the display back end.
#include <algorithm>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// "<w>x<h>x<bits>[@<refresh>]".
plat::DisplayMode display_mode(const std::string& s) {
    // Starts from the struct's default values, so a mode written without "@" keeps the default
    // refresh rate.
    plat::DisplayMode m;
    const size_t at = s.find('@');
    const std::string size = s.substr(0, at);
    // When the first x is missing, the second search starts at npos and finds nothing either, so
    // one check covers both. For "1024x768x32@75", at is 11, x1 is 4 and x2 is 8, which cuts out
    // 1024, 768 and 32.
    const size_t x1 = size.find('x'), x2 = size.find('x', x1 == std::string::npos ? x1 : x1 + 1);
    if (x1 == std::string::npos || x2 == std::string::npos) fail("bad mode '" + s + "' (<width>x<height>x<bits>[@<Hz>])");
    m.width = static_cast<uint32_t>(number(size.substr(0, x1), 16384, "width"));
    m.height = static_cast<uint32_t>(number(size.substr(x1 + 1, x2 - x1 - 1), 16384, "height"));
    m.bits = static_cast<uint32_t>(number(size.substr(x2 + 1), 32, "bits per pixel"));
    // The limit of 32 given to number would still let depths such as 2 or 15 through, so the
    // accepted values are tested one by one.
    if (m.bits != 1 && m.bits != 4 && m.bits != 8 && m.bits != 16 && m.bits != 24 && m.bits != 32)
        fail("bits per pixel are 1, 4, 8, 16, 24 or 32");
    if (!m.width || !m.height) fail("a mode has a width and a height");
    if (at != std::string::npos) m.refresh = static_cast<uint32_t>(number(s.substr(at + 1), 500, "refresh rate"));
    return m;
}

// Fills the adapter record from the quoted texts and takes the PCI identity from a function that
// is already in d.pci, so the line for that function has to come first. The code relies on fail
// not returning: the token indexes below hold only after the size check has passed.
void display_adapter_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    if (t.size() < 6 || !t[2].quoted || !t[3].quoted || !t[4].quoted || !t[5].quoted)
        fail("usage: display-adapter <bb:dd.f> \"description\" \"chip\" \"dac\" \"BIOS text\" [memory=<size>] [service=<name>]");
    uint8_t bus = 0, dev = 0, fn = 0;
    location(t[1].text, &bus, &dev, &fn, true);
    plat::DisplayAdapter& a = v.adapter;
    a.present = true;
    a.bus = bus, a.dev = dev, a.fn = fn;
    a.description = a.adapter_string = t[2].text;
    a.chip = t[3].text;
    a.dac = t[4].text;
    a.bios_string = t[5].text;
    bool found = false;
    for (const auto& f : d.pci)
        if (f.bus == bus && f.dev == dev && f.fn == fn) {
            // Configuration space is little-endian, so the low byte comes first: bytes 34h 12h at
            // offset 0 give vendor 1234h. The loop does not stop at a match, so if two entries had
            // the same location the later one would win.
            a.vendor = static_cast<uint16_t>(f.config[0] | f.config[1] << 8);
            a.device = static_cast<uint16_t>(f.config[2] | f.config[3] << 8);
            a.subvendor = static_cast<uint16_t>(f.config[0x2C] | f.config[0x2D] << 8);
            a.subdevice = static_cast<uint16_t>(f.config[0x2E] | f.config[0x2F] << 8);
            a.revision = f.config[8];
            found = true;
        }
    if (!found) fail("no PCI function " + t[1].text + " declared before this line");
    auto at = attributes(t, 6, {"memory", "service"});
    if (at.count("service")) a.service = at["service"];
    if (at.count("memory")) a.memory_bytes = size_value(at["memory"]);
    // wire tests this flag before it builds a DisplayModel. The other display lines here fill in
    // fields but do not set it.
    v.present = true;
}

// Appends to the mode list, so several lines add up and their order is kept. The first entry
// matters: DisplayModel starts in it when no current mode is given.
void display_mode_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    if (t.size() < 2) fail("usage: display-mode <w>x<h>x<bits>[@<Hz>]... [times=<n>]");
    size_t last = t.size();
    uint64_t times = 1;
    // The repeat count is recognised only as the last token; it is then left out of the modes by
    // shortening last. With times=0, or with no mode before it, the line adds nothing.
    if (lower(t.back().text).rfind("times=", 0) == 0) {
        times = number(t.back().text.substr(6), 2000, "repeat count");
        --last;
    }
    // The whole list is repeated, not each mode in turn: two modes A and B with times=3 give A B A
    // B A B.
    for (uint64_t n = 0; n < times; ++n)
        for (size_t i = 1; i < last; ++i) {
            // Tested before each push and against the total, so the cap holds across several
            // display-mode lines as well as within one.
            if (v.modes.size() >= 4000) fail("a display lists at most 4000 modes");
            v.modes.push_back(display_mode(t[i].text));
        }
}

// Sets the start mode explicitly, which takes precedence over the first listed mode. A second line
// replaces the first, and the mode is not compared with the list here.
void display_current_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    need(t, 2, 2, "display-current <w>x<h>x<bits>[@<Hz>]");
    v.current = display_mode(t[1].text);
}

void display_refuse_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    need(t, 2, 2, "display-refuse <w>x<h>x<bits>");
    // DisplayModel::set_mode looks through this list before the listed modes, so a mode can be
    // advertised and still be refused.
    v.refused.push_back(display_mode(t[1].text));
}

// Each line appends one block, either built by make_edid from the monitor's details or given as
// raw bytes. Blocks stay in line order, and display-edid-byte works on the last one.
void display_edid_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    if (t.size() < 2) fail("usage: display-edid <bytes> | display-edid monitor \"maker\" <product> <serial> <week> <year> \"name\" \"serial text\" <w>x<h>");
    if (lower(t[1].text) == "monitor") {
        need(t, 10, 10, "display-edid monitor \"maker\" <product> <serial> <week> <year> \"name\" \"serial text\" <w>x<h>x<bits>");
        // Only the length is tested here, not whether the characters are letters.
        if (t[2].text.size() != 3) fail("a maker code has three letters");
        v.edid.push_back(plat::make_edid(t[2].text, static_cast<uint16_t>(number(t[3].text, 0xFFFF, "product")),
                                         static_cast<uint32_t>(number(t[4].text, 0xFFFFFFFFull, "serial")),
                                         static_cast<uint8_t>(number(t[5].text, 0xFF, "week")),
                                         static_cast<uint8_t>(number(t[6].text, 0xFF, "year")), t[7].text,
                                         t[8].text, display_mode(t[9].text)));
    } else {
        // Raw bytes start at token 1 and are stored as given, with no checksum test here, so a
        // damaged block can be described on purpose.
        v.edid.push_back(byte_list(t, 1, 512));
    }
}

void display_edid_byte_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    need(t, 3, 3, "display-edid-byte <offset> <byte>   (changes the last block, checksum left as it is)");
    if (v.edid.empty()) fail("no display-edid block before this line");
    // 511 is the highest offset in the largest raw block; the next check narrows it to the real
    // size, so a 128-byte block takes offsets 0 to 127.
    const size_t off = static_cast<size_t>(number(t[1].text, 511, "offset"));
    if (off >= v.edid.back().size()) fail("the block is shorter than that offset");
    v.edid.back()[off] = hex_byte(t[2].text);
}

void display_rom_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    if (t.size() < 2) fail("usage: display-rom <bytes> | display-rom-at <offset> <bytes>");
    // Replaces the whole image, so bytes placed earlier by display-rom-at are lost. Patches belong
    // after this line.
    v.rom = byte_list(t, 1, 0x20000);
}

// Overlays bytes on the image built so far; where lines overlap, the later one wins. It also works
// without a display-rom line, starting from an empty image.
void display_rom_at_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    if (t.size() < 3) fail("usage: display-rom-at <offset> <bytes>");
    const size_t off = static_cast<size_t>(number(t[1].text, 0x1FFFF, "offset"));
    const std::vector<uint8_t> bytes = byte_list(t, 2, 0x20000);
    // Growing has to come before the copy, which writes through iterators and cannot extend the
    // vector. With a 100h-byte image, 4 bytes at offset 200h make it 204h long, and 100h to 1FFh
    // read as zero.
    if (v.rom.size() < off + bytes.size()) v.rom.resize(off + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), v.rom.begin() + static_cast<long>(off));
}

void display_pitch_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    need(t, 2, 2, "display-pitch <alignment in bytes>");
    v.pitch_align = static_cast<uint32_t>(number(t[1].text, 65536, "alignment"));
    // Zero is refused because the alignment ends up as a divisor in DisplayModel::pitch.
    if (!v.pitch_align) fail("an alignment is at least 1");
}

void display_vbe_memory_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    need(t, 2, 2, "display-vbe-memory <64 KB units>");
    // The count is in units of 64 KB, so 256 means 16 MB.
    v.vbe_memory_64k = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "memory count"));
}

void display_fault_line(const std::string&, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    if (t.size() < 2) fail("usage: display-fault pixel <x> <y> <colour> | byte <offset> <byte>");
    // One record serves both kinds of fault: a pixel fault sets x, y and value, a byte fault sets
    // offset and value, and the fields of the other kind keep their defaults. Each line adds one
    // fault.
    plat::FrameBufferFault f;
    const std::string kind = lower(t[1].text);
    if (kind == "pixel") {
        need(t, 5, 5, "display-fault pixel <x> <y> <colour 00BBGGRRh>");
        f.kind = plat::FrameBufferFault::Pixel;
        // Coordinates count from 0, so 16383 is the last one inside the widest mode that
        // display_mode accepts.
        f.x = static_cast<uint32_t>(number(t[2].text, 16383, "x"));
        f.y = static_cast<uint32_t>(number(t[3].text, 16383, "y"));
        f.value = static_cast<uint32_t>(number(t[4].text, 0xFFFFFF, "colour"));
    } else if (kind == "byte") {
        need(t, 4, 4, "display-fault byte <offset> <byte>");
        f.kind = plat::FrameBufferFault::Byte;
        f.offset = static_cast<uint32_t>(number(t[2].text, 0xFFFFFFFFull, "offset"));
        f.value = hex_byte(t[3].text);
    } else {
        fail("a display fault is a pixel or a byte");
    }
    v.faults.push_back(f);
}

constexpr LineParser kLines[] = {
    {"display-adapter", display_adapter_line},
    {"display-mode", display_mode_line},
    {"display-current", display_current_line},
    {"display-refuse", display_refuse_line},
    {"display-edid", display_edid_line},
    {"display-edid-byte", display_edid_byte_line},
    {"display-rom", display_rom_line},
    {"display-rom-at", display_rom_at_line},
    {"display-pitch", display_pitch_line},
    {"display-vbe-memory", display_vbe_memory_line},
    {"display-fault", display_fault_line},
};

// Builds the model only if an adapter was declared. A machine without a display is valid, so the
// result is true either way.
bool wire(const MachineBuild& b) {
    if (b.d.display.present) b.models.display = std::make_unique<DisplayModel>(b.d.display);
    return true;
}

}  // namespace

// constinit forces initialisation at compile time, so the table is ready before any dynamic
// initialiser in another source file could use it.
constinit const DeviceTable kDisplayDevice{kLines, wire};

}  // namespace sim
