// Super I/O controller detection and the controllers' register sequences.
#include "superio.h"

#include <cstring>

#include "hrv_list.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "zvx_util.h"

namespace {

// Finds a Super I/O chip by probing index and data ports, then lets a controller object switch its
// parallel port mode and put saved registers back. Detection walks the family tables in a fixed
// order, and the first match decides the class, chip id and ports. Registers are reached by
// selecting an index and using the port above it; SMC, Winbond, SiS and VIA chips must be opened
// before that and closed afterwards. Saved bytes live in the controller, so a restore needs the
// same object that did the save.
void out(uint16_t port, uint8_t value) { Zvx_OutportByte(port, value); }
uint8_t in(uint16_t port) { return Zvx_InportByte(port); }
void wait(uint32_t ms) { plat::sleep_ms(ms); }

// The low three bits of a parallel mode register for a mode.
uint8_t mode_bits(int mode) { return mode == 1 ? 1 : mode == 2 ? 3 : 0; }

constexpr uint16_t kViaVendor = 0x1106, kViaDevice = 0x0686;
constexpr uint16_t kIntelVendor = 0x8086, kIch2Lpc = 0x2410;
constexpr uint8_t kViaConfigEnable = 0x85;

}  // namespace

// ---- base -------------------------------------------------------------------

IOController::IOController(uint8_t chip_id, uint16_t index_port)
    : ChipId(chip_id), IndexPort(index_port), DataPort(uint16_t(index_port + 1)) {}

void IOController::SetName(const char* name) { HrvCopyText(Name, sizeof Name, name); }
// The chosen index stays in force until the next Select, so a Read followed by a Write reaches the
// same register.
void IOController::Select(uint8_t reg) { out(IndexPort, reg); }
uint8_t IOController::Read() { return in(DataPort); }
void IOController::Write(uint8_t value) { out(DataPort, value); }
void IOController::WriteTwice(uint8_t value) {
    Write(value);
    Write(value);
}
// Register 7 is the Plug and Play logical device number. The index is left at 7, so a Select must
// follow before the device's own registers are used.
void IOController::SelectDevice(uint8_t device) {
    Select(7);
    Write(device);
}

// ---- National ---------------------------------------------------------------

NationalIOController::Layout NationalIOController::GetLayout() const {
    // The layout decides the logical device numbers: with A the parallel port is device 4 and the
    // serial port 5, with B they are 1 and 2. Other ids, such as 0x05, are programmed through
    // plain registers with no device select.
    if (ChipId == 0x02 || ChipId == 0x03 || ChipId == 0x08) return Layout::A;
    if (ChipId == 0x04 || ChipId == 0x0B) return Layout::B;
    return Layout::Legacy;
}

bool NationalIOController::SavesRegisters() const {
    return ChipId == 0x05 || ChipId == 0x06 || ChipId == 0x07 || ChipId == 0x09 || ChipId == 0x0A;
}

void NationalIOController::SaveConfiguration() {
    if (!SavesRegisters()) return;
    Select(4);
    SavedReg4 = Read();
    Select(2);
    SavedReg2 = Read();
}

void NationalIOController::RestoreConfiguration() {
    if (!SavesRegisters()) return;
    Select(4);
    Write(SavedReg4);
    Select(2);
    Write(SavedReg2);
}

void NationalIOController::SetPortMode(int mode) {
    // Base plus 2 is the parallel port's control register. For mode 2 it is set before the chip's
    // own mode changes, with bit 2 as the only bit on.
    if (mode == 2) out(uint16_t(ParallelBase + 2), 4);
    const Layout layout = GetLayout();
    if (layout != Layout::Legacy) {
        SelectDevice(layout == Layout::A ? 4 : 1);
        Select(0xF0);
        const uint8_t high = mode == 1 ? 0x60 : mode == 2 ? 0xE0 : 0x20;
        // Read runs before the first write, while the argument is worked out, so both writes carry
        // the same byte. The low five bits survive: 0x13 becomes 0x33 in mode 0, 0x73 in mode 1
        // and 0xF3 in mode 2.
        WriteTwice(uint8_t((Read() & 0x1F) | high));
        return;
    }
    const uint8_t reg4 = mode == 1 ? 0x01 : mode == 2 ? 0x04 : 0x00;
    const uint8_t reg2 = mode == 1 ? 0x04 : 0x84;
    Select(4);
    WriteTwice(reg4);
    Select(2);
    WriteTwice(reg2);
}

void NationalIOController::Infrared(bool on) {
    const Layout layout = GetLayout();
    if (layout != Layout::Legacy) {
        SelectDevice(layout == Layout::A ? 5 : 2);
        // The value at base plus 3 goes ahead of each group of accesses, 0xE8 before base plus 2
        // and 0xEC before base plus 4, so these steps must keep their order.
        out(uint16_t(SerialBase + 3), 0xE8);
        uint8_t v = in(uint16_t(SerialBase + 2));
        wait(100);
        v = on ? uint8_t(v | 0x0C) : uint8_t(v & ~0x0C);
        out(uint16_t(SerialBase + 2), v);
        out(uint16_t(SerialBase + 2), v);
        out(uint16_t(SerialBase + 3), 0xEC);
        v = in(uint16_t(SerialBase + 4));
        wait(100);
        v = on ? uint8_t(v | 0x03) : uint8_t(v & ~0x01);
        out(uint16_t(SerialBase + 4), v);
        out(uint16_t(SerialBase + 4), v);
        return;
    }
    // Ids with layout A or B have returned above, so register 0x0E is written for 0x01, 0x05,
    // 0x06, 0x07, 0x09 and 0x0A.
    if (ChipId == 0x00 || ChipId > 0x0B) return;
    Select(0x0E);
    WriteTwice(on ? 1 : 0);
    wait(100);
}

// ---- SMC --------------------------------------------------------------------

SMCIOController::SMCIOController(uint8_t chip_id, uint16_t index_port, uint16_t entry_port, uint16_t exit_port)
    : IOController(chip_id, index_port), EntryPort(entry_port), ExitPort(exit_port) {
    // Only id 0x3C looks for the PCI bridge. SetPortMode and RestoreConfiguration leave the bridge
    // alone unless the flag set here says that it was found.
    if (chip_id == 0x3C) {
        uint16_t location = 0;
        if (Zvx_PCIUnitSearch(kIntelVendor, kIch2Lpc, 0, &location) == ZVX_PCI_SUCCESSFUL) {
            BridgeFlag = 1;
            BridgeLocation = location;
        }
    }
}

void SMCIOController::Open() {
    out(EntryPort, 0x55);
    out(EntryPort, 0x55);
}

void SMCIOController::Close() {
    out(ExitPort, 0xAA);
    out(ExitPort, 0xAA);
}

// Ids 0x3D to 0x40 keep the mode in register 4, the others in 0xF0. Save, set and restore all ask
// here, so they agree on the register.
uint8_t SMCIOController::ModeRegister() const { return (ChipId >= 0x3D && ChipId <= 0x40) ? 0x04 : 0xF0; }

void SMCIOController::SaveConfiguration() {
    Open();
    SelectDevice(3);
    Select(ModeRegister());
    SavedMode = Read();
    Close();
    if (!HasSecondController()) return;
    // The second controller has fixed ports: 0xFF opens it, 0xE4 and 0xE5 are index and data, and
    // 0xFD closes it. The steps again pick device 3 and register 0xF0.
    out(0xFF, 0x55);
    out(0xFF, 0x55);
    out(0xE4, 7);
    out(0xE5, 3);
    out(0xE4, 0xF0);
    wait(10);
    SavedSecond = in(0xE5);
    out(0xFD, 0xAA);
    out(0xFD, 0xAA);
    wait(10);
}

void SMCIOController::RestoreConfiguration() {
    Open();
    SelectDevice(3);
    Select(ModeRegister());
    Write(SavedMode);
    // The words go back only after a switch to mode 2 has read them; before that the saved fields
    // hold nothing that came from the bridge.
    if (BridgeFlag && BridgeSaved) {
        Zvx_PCIWriteWord(BridgeLocation, 0xE4, SavedBridgeE4);
        Zvx_PCIWriteWord(BridgeLocation, 0xE6, SavedBridgeE6);
    }
    Close();
    if (!HasSecondController()) return;
    out(0xFF, 0x55);
    out(0xFF, 0x55);
    out(0xE4, 7);
    out(0xE5, 3);
    out(0xE4, 0xF0);
    out(0xE5, SavedSecond);
    out(0xFD, 0xAA);
    out(0xFD, 0xAA);
    wait(10);
}

void SMCIOController::SetPortMode(int mode) {
    const uint8_t bits = mode_bits(mode);
    Open();
    SelectDevice(3);
    if (mode == 2 && BridgeFlag) {
        // Each word is read before it is changed, so that it can be restored. 0xE4 is replaced
        // outright, while 0xE6 only gains bits: 0x0020 becomes 0x1024.
        Zvx_PCIReadWord(BridgeLocation, 0xE4, &SavedBridgeE4);
        Zvx_PCIWriteWord(BridgeLocation, 0xE4, 0x0701);
        Zvx_PCIReadWord(BridgeLocation, 0xE6, &SavedBridgeE6);
        Zvx_PCIWriteWord(BridgeLocation, 0xE6, uint16_t(SavedBridgeE6 | 0x1004));
        BridgeSaved = true;
    }
    Select(ModeRegister());
    // The low three bits carry the mode and the upper five are kept: 0x3C becomes 0x38 in mode 0,
    // 0x39 in mode 1 and 0x3B in mode 2.
    WriteTwice(uint8_t((Read() & ~0x07) | bits));
    wait(10);
    Close();
    if (!HasSecondController()) return;
    out(0xFF, 1);
    out(0xE4, 7);
    out(0xE5, 3);
    out(0xE4, 0xF0);
    wait(10);
    uint8_t second = mode == 1 ? 1 : 0;
    if (mode == 2) second = uint8_t((in(0xE5) & ~0x07) | 3);
    out(0xE5, second);
    wait(10);
    out(0xFD, 0xAA);
}

// ---- Winbond ----------------------------------------------------------------

void WINBONDIOController::Open() {
    out(EntryPort, 0x87);
    out(EntryPort, 0x87);
}

void WINBONDIOController::Close() {
    out(ExitPort, 0xAA);
    out(ExitPort, 0xAA);
}

void WINBONDIOController::SaveConfiguration() {
    Open();
    // Winbond chips hold the mode in device 1, where SMC and SiS use device 3. Save, restore and
    // set must name the same device and register, or the saved byte would land elsewhere.
    SelectDevice(1);
    Select(0xF0);
    SavedF0 = Read();
    Close();
}

void WINBONDIOController::RestoreConfiguration() {
    Open();
    SelectDevice(1);
    Select(0xF0);
    Write(SavedF0);
    Close();
}

void WINBONDIOController::SetPortMode(int mode) {
    Open();
    SelectDevice(1);
    Select(0xF0);
    WriteTwice(uint8_t((Read() & ~0x07) | mode_bits(mode)));
    wait(10);
    Close();
}

// ---- SiS --------------------------------------------------------------------

void SISIOController::SendKey(uint16_t key_port, uint16_t index_port) {
    static const uint8_t kKeyPort[] = {0x00, 0x00, 0x86, 0x61, 0x55, 0x55};
    for (uint8_t b : kKeyPort) out(key_port, b);
    // The Plug and Play initiation key: a linear-feedback sequence from 6Ah.
    uint8_t v = 0x6A;
    for (int i = 0; i < 32; ++i) {
        out(index_port, v);
        // The new top bit is the exclusive or of the two lowest bits. 0x6A ends in binary 10,
        // which gives 1, so 0x35 becomes 0xB5; that ends in 01, so the next byte is 0xDA. The chip
        // compares the bytes in sequence, so none may be skipped.
        v = uint8_t((v >> 1) | (((v ^ (v >> 1)) & 1) << 7));
    }
}

void SISIOController::CloseRegisters(uint16_t index_port, uint8_t control_register) {
    out(index_port, control_register);
    // The read keeps the other bits. In the Plug and Play control register, bit 1 sends the chip
    // back to waiting for its key, which is why each later access starts with SendKey.
    const uint8_t v = in(uint16_t(index_port + 1));
    out(uint16_t(index_port + 1), uint8_t(v | 0x02));
}

void SISIOController::SaveConfiguration() {
    SendKey(KeyPort, IndexPort);
    SelectDevice(3);
    Select(0xF0);
    SavedF0 = Read();
    CloseRegisters(IndexPort, uint8_t(ControlRegister));
}

void SISIOController::RestoreConfiguration() {
    SendKey(KeyPort, IndexPort);
    SelectDevice(3);
    Select(0xF0);
    Write(SavedF0);
    CloseRegisters(IndexPort, uint8_t(ControlRegister));
}

void SISIOController::SetPortMode(int mode) {
    SendKey(KeyPort, IndexPort);
    SelectDevice(3);
    Select(0xF0);
    WriteTwice(uint8_t((Read() & ~0x07) | mode_bits(mode)));
    wait(10);
    CloseRegisters(IndexPort, uint8_t(ControlRegister));
}

// ---- VIA --------------------------------------------------------------------

VIAIOController::VIAIOController(uint8_t chip_id, uint16_t index_port) : IOController(chip_id, index_port) {
    // Open and Close address the bridge location stored here, because these registers are unlocked
    // through PCI configuration space and not by a key on a port.
    Zvx_PCIUnitSearch(kViaVendor, kViaDevice, 0, &SouthBridge);
}

void VIAIOController::Open() { Zvx_PCIWriteByte(SouthBridge, kViaConfigEnable, 3); }
void VIAIOController::Close() { Zvx_PCIWriteByte(SouthBridge, kViaConfigEnable, 1); }

void VIAIOController::SaveConfiguration() {
    Open();
    Select(0xE2);
    SavedE2 = Read();
    Select(0xF0);
    SavedF0 = Read();
    Close();
}

void VIAIOController::RestoreConfiguration() {
    Open();
    Select(0xE2);
    Write(SavedE2);
    Select(0xF0);
    Write(SavedF0);
    Close();
}

void VIAIOController::SetPortMode(int mode) {
    Open();
    Select(0xF0);
    // Both registers are replaced whole. The values for 0xF0 and 0xE2 are 0x80 and 0x10 in mode 0,
    // 0x80 and 0x12 in mode 1, 0xA0 and 0x11 in mode 2.
    Write(mode == 2 ? 0xA0 : 0x80);
    Select(0xE2);
    Write(mode == 1 ? 0x12 : mode == 2 ? 0x11 : 0x10);
    Close();
}

// ---- detection --------------------------------------------------------------

namespace {

// The probe clears the low four bits of the byte it reads, so expected must end in a zero digit or
// the row can never match. A chip answering 0xC7 counts as 0xC0.
struct NationalRow {
    uint8_t chip;
    uint16_t port;
    uint8_t reg, expected;
    const char* name;
};
constexpr NationalRow kNational[] = {
    {0x02, 0x2E, 0x20, 0xC0, "National Semiconductor  PC87307VUL"},
    {0x0B, 0x2E, 0x20, 0xE0, "National Semiconductor  PC87351"},
    {0x02, 0x15C, 0x20, 0xC0, "National Semiconductor  PC87307VUL"},
    {0x03, 0x15C, 0x20, 0xA0, "National Semiconductor  PC87308VUL"},
    {0x04, 0x15C, 0x20, 0xE0, "National Semiconductor  PC87309VLJ"},
    {0x05, 0x398, 0x08, 0x70, "National Semiconductor  PC87332V"},
    {0x08, 0x15C, 0x20, 0xD0, "National Semiconductor  PC87317VUL"},
    {0x08, 0x2E, 0x20, 0xD0, "National Semiconductor  PC87317VUL"},
    {0x01, 0x398, 0x08, 0x70, "National Semiconductor  PC87306"},
    {0x07, 0x398, 0x08, 0xB0, "National Semiconductor  PC97338"},
    {0x06, 0x2E, 0x08, 0x50, "National Semiconductor  PC87334V"},
    {0x09, 0x2E, 0x08, 0xB0, "National Semiconductor  PC97338"},
    {0x0A, 0x15C, 0x08, 0xB0, "National Semiconductor  PC97338"},
};

struct KeyedRow {
    uint8_t chip;
    uint16_t index, entry, exit;
    uint8_t reg, expected;
    const char* name;
};
constexpr KeyedRow kSmc[] = {
    {0x30, 0xEA, 0xFB, 0xF9, 0x20, 0x02, "SMC  FDC37C93x"},
    {0x32, 0x370, 0x370, 0x370, 0x20, 0x02, "SMC  FDC37C93x"},
    {0x3D, 0x370, 0x370, 0x370, 0x0D, 0x28, "SMC  FDC37N769"},
    {0x3E, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x28, "SMC  FDC37N769"},
    {0x3F, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x03, "SMC  FDC37C669"},
    {0x40, 0x370, 0x370, 0x370, 0x0D, 0x03, "SMC  FDC37C669"},
    {0x34, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x03, "SMC  FDC37C932FR"},
    {0x38, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x02, "SMC  FDC37C932QS"},
    {0x31, 0xE2, 0xFB, 0xF9, 0x20, 0x06, "SMC  FDC37C951"},
    {0x43, 0xE2, 0xFB, 0xF9, 0x20, 0x08, "SMC  FDC37C951FR"},
    {0x35, 0x370, 0x370, 0x370, 0x20, 0x07, "SMC  FDC37C951FR"},
    {0x42, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x07, "SMC  FDC37C951FR"},
    {0x39, 0xE0, 0xE0, 0xE0, 0x20, 0x0A, "SMC  FDC37N97x"},
    {0x37, 0xEA, 0xFB, 0xF9, 0x0D, 0x40, "SMC  FDC37C682"},
    {0x33, 0xEA, 0xEA, 0xEA, 0x20, 0x48, "SMC  FDC37C68x"},
    {0x36, 0x3F0, 0x3F0, 0x3F0, 0x0D, 0x03, "SMC  FDC37C669"},
    {0x3A, 0x2E, 0x2E, 0x2E, 0x20, 0x56, "SMC  LPC47B34x"},
    {0x44, 0x2E, 0x2E, 0x2E, 0x20, 0x5D, "SMC  LPC47U35x"},
    {0x3C, 0x2E, 0x2E, 0x2E, 0x20, 0x58, "SMC  LPC47U32x"},
    {0x3B, 0x4E, 0x4E, 0x4E, 0x20, 0x54, "SMC  LPC47U33x"},
    {0x45, 0x2E, 0x2E, 0x2E, 0x20, 0x51, "SMC  LPC47B27x"},
    {0x46, 0x2E, 0x2E, 0x2E, 0x20, 0x59, "SMC  LPC47M10x"},
    {0x46, 0x4E, 0x4E, 0x4E, 0x20, 0x59, "SMC  LPC47M10x"},
    {0x41, 0x370, 0x370, 0x370, 0x20, 0x42, "SMC  FDC37B807"},
    {0x48, 0x2E, 0x2E, 0x2E, 0x20, 0x6D, "SMC  LPC47B36x"},
    {0x48, 0x4E, 0x4E, 0x4E, 0x20, 0x6D, "SMC  LPC47B36x"},
    {0x49, 0x2E, 0x2E, 0x2E, 0x20, 0x52, "SMC  LPC47B37x"},
    {0x49, 0x4E, 0x4E, 0x4E, 0x20, 0x52, "SMC  LPC47B37x"},
    {0x47, 0x2E, 0x2E, 0x2E, 0x20, 0x0E, "SMC  LPC47N252"},
    {0x47, 0x4E, 0x4E, 0x4E, 0x20, 0x0E, "SMC  LPC47N252"},
    {0x4A, 0x2E, 0x2E, 0x2E, 0x20, 0x60, "SMC  LPC47M192"},
    {0x4A, 0x4E, 0x4E, 0x4E, 0x20, 0x60, "SMC  LPC47M192"},
    {0x4B, 0x2E, 0x2E, 0x2E, 0x20, 0x6E, "SMC  LPC47B38x"},
    {0x4B, 0x4E, 0x4E, 0x4E, 0x20, 0x6E, "SMC  LPC47B38x"},
    {0x4C, 0x2E, 0x2E, 0x2E, 0x20, 0x6F, "SMC  LPC47B397"},
    {0x4C, 0x162E, 0x162E, 0x162E, 0x20, 0x6F, "SMC  LPC47B397"},
    {0x4C, 0x164E, 0x164E, 0x164E, 0x20, 0x6F, "SMC  LPC47B397"},
    {0x4C, 0x4E, 0x4E, 0x4E, 0x20, 0x6F, "SMC  LPC47B397"},
};
static_assert(sizeof kSmc / sizeof kSmc[0] == 38);
// The value 0x52 at ports 0x2E and 0x4E also occurs in the SMC table. The key tells the families
// apart: SMC rows are probed first, with 0x55, and these rows with 0x87.
constexpr KeyedRow kWinbond[] = {
    {0x70, 0x3F0, 0x3F0, 0x3F0, 0x20, 0x52, "WINBOND  83977EF"},
    {0x70, 0x370, 0x370, 0x370, 0x20, 0x52, "WINBOND  83977EF"},
    {0x71, 0x2E, 0x2E, 0x2E, 0x20, 0x52, "WINBOND  83627HF"},
    {0x71, 0x4E, 0x4E, 0x4E, 0x20, 0x52, "WINBOND  83627HF"},
};

struct SisRow {
    uint8_t chip;
    uint16_t index, key_port;
    uint8_t control, id_reg;
    uint16_t expected;
    const char* name;
};
constexpr SisRow kSis[] = {
    {0x50, 0x3F0, 0x279, 0x02, 0x20, 0x8661, "SIS  680x"},
    {0x51, 0x3BD, 0x279, 0x02, 0x20, 0x8661, "SIS  680x"},
    {0x52, 0x370, 0x279, 0x02, 0x20, 0x8661, "SIS  680x"},
};

// The exit byte goes out whether or not the value matches, so a chip that answered is not left
// open while the next row is tried. A controller built from a match therefore has to call Open
// again.
uint8_t probe_keyed(const KeyedRow& r, uint8_t key) {
    out(r.entry, key);
    out(r.entry, key);
    out(r.index, r.reg);
    const uint8_t v = in(uint16_t(r.index + 1));
    out(r.exit, 0xAA);
    return v;
}

template <typename T>
T* named(T* c, const char* name) {
    c->SetName(name);
    return c;
}

}  // namespace

IOController* DetectIOController() {
    // The probe writes the chips' ports: where the user has not let writes
    // reach the hardware, nothing is probed.
    if (plat::machine().writes_allowed()) {
        for (const auto& r : kNational) {
            out(r.port, r.reg);
            if ((in(uint16_t(r.port + 1)) & 0xF0) == r.expected)
                return named(new NationalIOController(r.chip, r.port), r.name);
        }
        for (const auto& r : kSmc)
            if (probe_keyed(r, 0x55) == r.expected)
                return named(new SMCIOController(r.chip, r.index, r.entry, r.exit), r.name);
        for (const auto& r : kWinbond)
            if (probe_keyed(r, 0x87) == r.expected)
                return named(new WINBONDIOController(r.chip, r.index, r.entry, r.exit), r.name);
        for (const auto& r : kSis) {
            SISIOController::SendKey(r.key_port, r.index);
            out(r.index, r.id_reg);
            const uint8_t high = in(uint16_t(r.index + 1));
            out(r.index, uint8_t(r.id_reg + 1));
            const uint8_t low = in(uint16_t(r.index + 1));
            SISIOController::CloseRegisters(r.index, r.control);
            // The bytes 0x86 and 0x61 join to 0x8661. The registers are closed before this test,
            // so a miss also leaves them closed.
            if ((uint16_t(high) << 8 | low) == r.expected)
                return named(new SISIOController(r.chip, r.index, r.key_port, r.control), r.name);
        }
        uint16_t bridge = 0;
        // The VIA chip is tried last, and only if its PCI bridge is present. Register 0xE0 must
        // then read 0x30 to 0x3F, as only the upper four bits are compared.
        if (Zvx_PCIUnitSearch(kViaVendor, kViaDevice, 0, &bridge) == ZVX_PCI_SUCCESSFUL) {
            Zvx_PCIWriteByte(bridge, kViaConfigEnable, 3);
            out(0x3F0, 0xE0);
            if ((in(0x3F1) & 0xF0) == 0x30) return named(new VIAIOController(0x60, 0x3F0), "VIA  82C686A");
        }
    }
    // Reached when writes are not allowed and also when nothing matched, so a non-null result does
    // not prove that a chip was found. This object is given no name. As with the matches above,
    // nothing here keeps the pointer, so the caller takes it over.
    return new SMCIOController(0x33, 0xEA, 0xFB, 0xF9);
}
