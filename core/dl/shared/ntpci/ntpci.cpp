/*
 * Turns PCI BIOS requests into register blocks and sends them through one device handle. The
 * constructor opens the driver and runs the installation check; after that the lookups and the
 * configuration reads and writes fill a block with a function number in EAX, pass it to CallBios
 * and take the status from AH. The handle is the shared state: while it is invalid, CallBios
 * refuses at once. A refused block keeps its 0xB1 in AH, so a caller sees a non-zero status
 * without a separate error path.
 */
#include "ntpci.h"

#include <cstring>
#include <new>

#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1, kShareWrite = 2, kOpenExisting = 3;
constexpr uint32_t kPciSignature = 0x20494350u;  // "PCI "
constexpr uint32_t kRoutingBuffer = 512;

// AH is bits 8 to 15 of EAX: 0x8602 gives 0x86.
uint8_t ah(const NtPciRegisters& r) { return static_cast<uint8_t>(r.eax >> 8); }

}  // namespace

// Present means three things at once: the driver answered, EDX holds "PCI " and AH is 0. If the
// check fails, the handle stays open until the destructor.
NTPCI::NTPCI() {
    if (OpenDevice() != 0) return;
    NtPciRegisters r{};
    r.eax = 0xB101;
    if (CallBios(&r) == 0 && r.edx == kPciSignature && ah(r) == 0) present_ = 1;
}

NTPCI::~NTPCI() {
    // CloseDevice shows a message box when closing fails; the other branch closes without one.
    if (present_) CloseDevice();
    else if (device_ != plat::kInvalidHandle) plat::device_close(device_);  // not left open on failure
}

int NTPCI::OpenDevice() {
    device_ = plat::device_open(kNtPciDevice, kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting,
                                0);
    return device_ == plat::kInvalidHandle ? 1 : 0;
}

int NTPCI::CloseDevice() {
    const bool closed = plat::device_close(device_);
    // Cleared even when the close failed, so a later CallBios returns 1 instead of using the old
    // handle.
    device_ = plat::kInvalidHandle;
    if (closed) return 0;
    plat::message_box(0, "ERROR: Device VURUDIZ Not CLOSED", "NTPCI", plat::kMbOk);
    return 1;
}

int NTPCI::CallBios(NtPciRegisters* registers) {
    // The driver writes into a copy, which replaces the caller's block only on success.
    NtPciRegisters answer = *registers;
    uint32_t returned = 0;
    if (device_ == plat::kInvalidHandle ||
        !plat::device_control(device_, kNtPciBiosCall, registers, sizeof *registers, &answer, sizeof answer,
                              &returned))
        return 1;
    *registers = answer;
    return 0;
}

uint8_t NTPCI::FindDevice(uint16_t deviceId, uint16_t vendorId, uint8_t index, uint8_t* bus, uint8_t* device,
                          uint8_t* function) {
    NtPciRegisters r{};
    r.eax = 0xB102;
    r.ecx = deviceId;
    r.edx = vendorId;
    r.esi = index;
    if (CallBios(&r) == 0 && ah(r) == 0) {
        // BX packs the place: 0x0110 is bus 1, device 2, function 0.
        if (bus) *bus = static_cast<uint8_t>(r.ebx >> 8);
        if (device) *device = static_cast<uint8_t>((r.ebx & 0xFF) >> 3);
        if (function) *function = static_cast<uint8_t>(r.ebx & 7);
    }
    return ah(r);
}

uint8_t NTPCI::FindClassCode(uint32_t classCode, uint8_t index, uint16_t* busDevFn) {
    NtPciRegisters r{};
    r.eax = 0xB103;
    r.ecx = classCode;
    r.esi = index;
    if (CallBios(&r) == 0 && ah(r) == 0 && busDevFn) *busDevFn = static_cast<uint16_t>(r.ebx);
    return ah(r);
}

uint8_t NTPCI::Config(uint32_t function, uint8_t bus, uint8_t device, uint8_t fn, uint8_t reg, uint32_t value,
                      NtPciRegisters* out) {
    NtPciRegisters& r = *out;
    // Clears the whole block, so the read and write methods may pass an uninitialised one.
    r = NtPciRegisters{};
    r.eax = function;
    r.ebx = PackBusDevFn(bus, device, fn);
    r.edi = reg;
    r.ecx = value;
    // The result can be ignored: without an answer AH is still 0xB1, which the callers see as
    // failure.
    CallBios(&r);
    return ah(r);
}

uint8_t NTPCI::ReadConfigByte(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint8_t* value) {
    NtPciRegisters r;
    const uint8_t status = Config(0xB108, bus, device, function, reg, 0, &r);
    if (status == 0 && value) *value = static_cast<uint8_t>(r.ecx);
    return status;
}

uint8_t NTPCI::ReadConfigWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint16_t* value) {
    NtPciRegisters r;
    const uint8_t status = Config(0xB109, bus, device, function, reg, 0, &r);
    if (status == 0 && value) *value = static_cast<uint16_t>(r.ecx);
    return status;
}

uint8_t NTPCI::ReadConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint32_t* value) {
    NtPciRegisters r;
    const uint8_t status = Config(0xB10A, bus, device, function, reg, 0, &r);
    if (status == 0 && value) *value = r.ecx;
    return status;
}

uint8_t NTPCI::WriteConfigByte(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint8_t value) {
    NtPciRegisters r;
    return Config(0xB10B, bus, device, function, reg, value, &r);
}

uint8_t NTPCI::WriteConfigWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint16_t value) {
    NtPciRegisters r;
    return Config(0xB10C, bus, device, function, reg, value, &r);
}

uint8_t NTPCI::WriteConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint32_t value) {
    NtPciRegisters r;
    return Config(0xB10D, bus, device, function, reg, value, &r);
}

uint8_t* NTPCI::GetIrqRoutingOptions() {
    // The header and the table travel by 32-bit address: both in the low arena.
    auto* buffer = static_cast<uint8_t*>(plat::low_alloc(kRoutingBuffer));
    if (!buffer) return nullptr;
    std::memset(buffer, 0, kRoutingBuffer);
    uint8_t header[6];
    auto* lowHeader = static_cast<uint8_t*>(plat::low_alloc(sizeof header));
    if (!lowHeader) {
        plat::low_free(buffer);
        return nullptr;
    }
    const uint16_t size = kRoutingBuffer / 2;
    const uint32_t address = plat::low_addr(buffer);
    // Six bytes with no padding: the length in bytes 0 and 1, the address from byte 2, where a
    // plain struct would leave a gap.
    std::memcpy(lowHeader, &size, 2);
    std::memcpy(lowHeader + 2, &address, 4);
    NtPciRegisters r{};
    r.eax = 0xB10E;
    r.edi = plat::low_addr(lowHeader);
    // Carry goes in set, so an answer that leaves the flags alone counts as a refusal.
    r.flags = 1;
    const int failed = CallBios(&r);
    plat::low_free(lowHeader);
    if (failed || (r.flags & 1) || ah(r) != 0) {
        plat::low_free(buffer);
        return nullptr;
    }
    // The caller's copy, so it frees with delete[] like any other block.
    auto* out = new (std::nothrow) uint8_t[kRoutingBuffer];
    // With no memory for the copy the result is null, and the low block is freed either way.
    if (out) std::memcpy(out, buffer, kRoutingBuffer);
    plat::low_free(buffer);
    return out;
}
