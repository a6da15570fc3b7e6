// Serial communication ports: the COMn names the system opens and the calls
// on an opened port (line settings, time-outs, modem status, queues, errors),
// served by the active machine's back end (Machine::comm). The host's is the
// kernel's serial ports over termios (COMn is /dev/ttyS<n-1>); a simulated
// machine's are its UART models. A port the console writes through, or that
// another program holds, never opens: its open fails with access denied, so
// nothing of this layer ever writes to it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// One serial port as the machine lists it.
struct CommPortInfo {
    unsigned number = 0;   // the n of COMn
    std::string device;    // "/dev/ttyS0", or the model's name
    uint16_t base = 0;     // I/O base of its UART (0 when it has none there)
    unsigned irq = 0;
    std::string type;      // the UART's type as the kernel names it ("16550A")
    bool console = false;  // the console writes through it
    bool held = false;     // another program holds it (open, locked, exclusive)
    // Its far end is the machine's own line model: a dial from it reaches
    // only modems of that model, never a telephone line.
    bool line_model = false;
};

// The line settings the system's callers set (a DCB's fields).
enum : uint8_t { kDtrDisable = 0, kDtrEnable = 1, kDtrHandshake = 2 };
enum : uint8_t { kRtsDisable = 0, kRtsEnable = 1, kRtsHandshake = 2 };
struct CommDcb {
    uint32_t baud = 9600;
    uint8_t data_bits = 8;
    uint8_t parity = 0;     // 0 none, 1 odd, 2 even
    uint8_t stop_bits = 0;  // 0 one, 2 two
    bool cts_flow = false;  // output waits for CTS
    bool dsr_flow = false;  // output waits for DSR
    bool dsr_sensitivity = false;
    uint8_t dtr_control = kDtrEnable;
    uint8_t rts_control = kRtsEnable;
    bool xon_out = false;
    bool xon_in = false;
};

struct CommTimeouts {
    uint32_t read_interval = 0, read_multiplier = 0, read_constant = 0;
    uint32_t write_multiplier = 0, write_constant = 0;
};

// Modem status bits (upper nibble of the UART's modem status register).
enum : uint32_t { kMsCts = 0x10, kMsDsr = 0x20, kMsRing = 0x40, kMsRlsd = 0x80 };
// Purge flags.
enum : uint32_t { kPurgeTxAbort = 1, kPurgeRxAbort = 2, kPurgeTxClear = 4, kPurgeRxClear = 8 };

// An opened line, as a back end serves it.
class CommLine {
public:
    virtual ~CommLine() = default;
    virtual bool configure(const CommDcb& dcb) = 0;
    // Sends what it can within the time-out; *written says how much.
    virtual bool write(const uint8_t* data, uint32_t length, uint32_t timeout_ms, uint32_t* written) = 0;
    // Reads up to length bytes, waiting as the time-outs say.
    virtual bool read(uint8_t* data, uint32_t length, const CommTimeouts& timeouts, uint32_t* got) = 0;
    virtual uint32_t queued_in() = 0;
    virtual void purge(bool tx, bool rx) = 0;
    virtual uint32_t modem_status() = 0;
    // The UART's own loop-back, set through its driver: what the line sends
    // comes back to it and nothing reaches the connector. False where the
    // driver has no such mode.
    virtual bool set_loopback(bool on) {
        (void)on;
        return false;
    }
    // Line errors since the last call (CE_* bits); 0 none.
    virtual uint32_t take_errors() { return 0; }
};

// An ISDN adapter as the machine's CAPI 2.0 interface describes it.
struct IsdnAdapterInfo {
    std::string manufacturer;
    uint32_t capi_major = 2, capi_minor = 0, maker_major = 1, maker_minor = 0;
    bool version_fails = false;  // its version query fails (a fault)
};

class CommBackend {
public:
    virtual ~CommBackend() = default;
    // The ISDN adapter behind the machine's CAPI interface; false for none
    // (the host has no CAPI).
    virtual bool isdn_adapter(IsdnAdapterInfo* info) {
        (void)info;
        return false;
    }
    virtual std::vector<CommPortInfo> ports() = 0;
    // Null with *error a Win32 code: 2 no such port, 5 in use (held, the
    // console's, already open), 31 the device failed.
    virtual std::unique_ptr<CommLine> open(unsigned number, uint32_t* error) = 0;
};

// The host's back end (termios); `sysfs`, `dev` and `proc` name the roots it
// reads (tests give folders of their own).
std::unique_ptr<CommBackend> make_host_comm(const std::string& sysfs = "/sys", const std::string& dev = "/dev",
                                            const std::string& proc = "/proc", const std::string& lock_dir = "");

// --- the calls ----------------------------------------------------------------
// Handles of their own range, never reused; 0 is no handle.
using CommHandle = uint32_t;

// The active machine's ports, in COM order.
std::vector<CommPortInfo> comm_ports();
// The COM number of "COM3", "Com3" or "\\.\COM3"; 0 for any other name.
unsigned comm_number(const char* name);
// Opens a port by name (CreateFile); 0 with last_error set on failure.
CommHandle comm_open(const char* name);
bool comm_close(CommHandle h);
bool comm_is_handle(CommHandle h);
bool comm_get_state(CommHandle h, CommDcb* dcb);
bool comm_set_state(CommHandle h, const CommDcb& dcb);
bool comm_get_timeouts(CommHandle h, CommTimeouts* t);
bool comm_set_timeouts(CommHandle h, const CommTimeouts& t);
bool comm_write(CommHandle h, const void* data, uint32_t length, uint32_t* written);
bool comm_read(CommHandle h, void* data, uint32_t length, uint32_t* got);
// ClearCommError: the errors since the last call and the input queue's count.
bool comm_clear_error(CommHandle h, uint32_t* errors, uint32_t* in_queue);
bool comm_purge(CommHandle h, uint32_t flags);
// GetCommModemStatus: kMs* bits.
bool comm_modem_status(CommHandle h, uint32_t* status);
// The port's loop-back mode through its driver (CommLine::set_loopback).
bool comm_set_loopback(CommHandle h, bool on);
// True when a port this process has open shows its ring indicator (what a
// ring-detect driver watches).
bool comm_ring_indicated();
bool comm_isdn_adapter(IsdnAdapterInfo* info);

}  // namespace plat
