// What the block kernels need of the memory test object and of the machine.
//
// The kernels are templates over a cell-access policy (cell_access.h) and,
// for the random kernels, over the pattern generator. Everything else they
// touch comes through the small interfaces below, so the test object, the
// memory driver and the ports can each be replaced by a double.
#pragma once
#include <cstdint>

namespace memk {

// Error codes the kernels set (the block error code of the run loops).
inline constexpr uint16_t kErrorBlockSize = 2;
inline constexpr uint16_t kErrorCompare = 3;
inline constexpr uint16_t kTrapCodeBase = 0x8000;
inline constexpr uint16_t kErrorNmi = 0x8005;
inline constexpr uint16_t kErrorInt13 = 0x8006;
inline constexpr uint16_t kErrorPageFault = 0x8007;
inline constexpr uint16_t kErrorGeneralProtection = 0x8008;
inline constexpr uint16_t kErrorDoubleFault = 0x8009;
inline constexpr uint16_t kErrorInvalidTss = 0x800A;
inline constexpr uint16_t kErrorStackFault = 0x800B;

// Captured-event bits of the driver's answer; a nonzero value with none of
// them counts as INT13.
inline constexpr uint32_t kTrapNmi = 0x01;
inline constexpr uint32_t kTrapPageFault = 0x04;
inline constexpr uint32_t kTrapGeneralProtection = 0x08;
inline constexpr uint32_t kTrapDoubleFault = 0x10;
inline constexpr uint32_t kTrapInvalidTss = 0x20;
inline constexpr uint32_t kTrapStackFault = 0x40;

// Processor exceptions a kernel can leave with (the codes the run loop posts).
inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr uint32_t kExceptionIntegerDivide = 0xC0000094;

inline constexpr uint32_t kPageBytes = 4096;
inline constexpr uint32_t kPageWords = kPageBytes / 4;
// Blocks starting at or below this physical address pass untested.
inline constexpr uint32_t kUntestedBelow = 0x400000;
// Blocks of this many KB or more switch heartbeat detection off meanwhile.
inline constexpr uint32_t kHeartbeatOffKB = 4000;
inline constexpr uint32_t kPhaseWaitMs = 4;

// Ports of NMI reporting.
inline constexpr uint16_t kCmosIndexPort = 0x70;
inline constexpr uint16_t kCmosDataPort = 0x71;
inline constexpr uint16_t kNmiGatePort = 0x461;
inline constexpr uint16_t kNmiReportPort = 0xCC9;
inline constexpr uint8_t kCmosNmiAllowed = 0x00;
inline constexpr uint8_t kCmosNmiMasked = 0x80;
inline constexpr uint8_t kNmiReportOn = 0x10;
inline constexpr uint8_t kNmiReportOff = 0x20;
// Raw system ids whose NMI enable goes through port 0x461.
inline constexpr uint16_t kNmiGateSystemA = 0x1561;
inline constexpr uint16_t kNmiGateSystemB = 0x1562;

// Status text ids of the trap codes (the module's string table).
inline constexpr uint16_t kTextNmiError = 2084;
inline constexpr uint16_t kTextInt13Error = 2085;
inline constexpr uint16_t kTextPageFault = 2086;
inline constexpr uint16_t kTextGeneralProtection = 2095;
inline constexpr uint16_t kTextDoubleFault = 2098;
inline constexpr uint16_t kTextInvalidTss = 2099;
inline constexpr uint16_t kTextStackFault = 2100;

// The memory driver's capture of NMI, INT13 and fault events. A closed
// driver sends nothing and answers 0.
class TrapCapture {
public:
    virtual ~TrapCapture() = default;
    // MEMDRV_ARM_CAPTURE: capture from now on; forgets what came before.
    virtual void Arm() = 0;
    // MEMDRV_READ_CAPTURE: the event flags captured since the last Arm, 0 for none.
    virtual uint32_t ReadCaptured() = 0;
};

// Byte port access (the utility library's port calls in production).
class PortIo {
public:
    virtual ~PortIo() = default;
    virtual uint8_t InByte(uint16_t port) = 0;
    virtual void OutByte(uint16_t port, uint8_t value) = 0;
};

// Services of the test object and the machine that the kernels call between
// their cell loops (never per cell, except the Rambus hooks of the address
// and drain kernels).
class KernelServices {
public:
    virtual ~KernelServices() = default;
    // The fixed busy wait between phases (DelayMilli).
    virtual void Delay(uint32_t milliseconds) = 0;
    // The framework's heartbeat switch of the launched test.
    virtual void DisableHeartbeat() = 0;
    virtual void EnableHeartbeat() = 0;
    // The C library generator seeded from the calendar time in whole
    // seconds, its next value modulo 16 (0 to 15).
    virtual uint32_t RandomRepeatCount() = 0;
    // The C library generator seeded from the calendar time in whole
    // seconds, its next value.
    virtual uint32_t ClockSeededRandom() = 0;
    // A locked, zero-filled 4 KB page buffer, or null; freed by FreePageBuffer.
    virtual uint32_t* AllocPageBuffer() = 0;
    virtual void FreePageBuffer(uint32_t* buffer) = 0;
};

// Fields of the memory test object that the kernels read and write. The
// outputs point at the object's own ExpectedValue and ActualValue, which keep
// their contents unless a compare mismatch writes them.
struct KernelFields {
    uint32_t* ExpectedValue = nullptr;
    uint32_t* ActualValue = nullptr;
    bool TrapCheck = false;       // read the block and check events before testing
    bool BufferedWrites = false;  // W/R/C, random data, walk: write through a page buffer
    bool RambusMemory = false;    // switches on RewriteCell and RereadCell
    uint16_t RawSystemId = 0;
};

// One kernel call's view of the test object and the machine.
struct KernelContext {
    KernelFields fields;
    TrapCapture& capture;
    PortIo& ports;
    KernelServices& services;
    // Set by a kernel that a processor exception left (access violation,
    // integer division by zero): the exception code, else 0. The kernel's
    // epilogue has run; its result is 0 and its error code is untouched.
    uint32_t ExceptionCode = 0;
};

// NMI reporting (the CMOS index port's mask and the system port).
void SetNmiEnable(PortIo& ports, uint16_t rawSystemId, int32_t on);
void EnableNmiReporting(PortIo& ports, uint16_t rawSystemId);
void DisableNmiReporting(PortIo& ports, uint16_t rawSystemId);

// Error code 0x8005..0x800B for nonzero captured-event flags.
uint16_t TrapEventToErrorCode(uint32_t flags);
// Status text id of a trap code with 0x8000 removed (5..11); 0 otherwise.
uint16_t ErrorCodeToTextId(uint16_t code);

// Production port access through the utility library.
class UtilPortIo final : public PortIo {
public:
    uint8_t InByte(uint16_t port) override;
    void OutByte(uint16_t port, uint8_t value) override;
};

// Production services but the heartbeat switch, which belongs to the test.
class StandardKernelServices : public KernelServices {
public:
    void Delay(uint32_t milliseconds) override;
    uint32_t RandomRepeatCount() override;
    uint32_t ClockSeededRandom() override;
    uint32_t* AllocPageBuffer() override;
    void FreePageBuffer(uint32_t* buffer) override;
};

}  // namespace memk
