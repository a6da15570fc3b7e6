// Parallel ports: which LPT ports the machine has, a claim on one for the
// length of a test, and its registers.
//
// The active machine decides the back end (Machine::parallel): the host
// lists the kernel's ports (/sys/class/ppdev, each base from
// /proc/sys/dev/parport/*/base-addr) and claims them through ppdev with a
// time limit, a port whose print queue holds jobs never (the queue of the
// spooler whose device is the port's ppdev node or one of the printer
// driver's nodes on it, /sys/class/printer); its registers go through the
// port layer when hardware writes are allowed, else through ppdev's data,
// status and control calls. A simulated machine answers from its LPT models.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct ParallelPortInfo {
    uint16_t base = 0;
    std::string node;  // "/dev/parport0" on the host, "sim:378" on a simulated machine
};

enum class ParallelClaim {
    claimed,  // this process holds the port until release
    busy,     // another driver or program holds it, or a print job runs on it or waits for it
    absent,   // no such port, or it cannot be opened
};

// Register offsets from a port's base.
enum : uint16_t {
    kLptData = 0,
    kLptStatus = 1,
    kLptControl = 2,
    kLptEppAddress = 3,
    kLptEppData = 4,
    kLptEcpFifo = 0x400,
    kLptEcpControl = 0x402,
};

class ParallelBackend {
public:
    virtual ~ParallelBackend() = default;
    // The ports in the machine's order (LPT1 first).
    virtual std::vector<ParallelPortInfo> ports() = 0;
    // Waits at most timeout_ms for the port. A claim is released by
    // release, or when the process ends.
    virtual ParallelClaim claim(uint16_t base, uint32_t timeout_ms) = 0;
    virtual void release(uint16_t base) = 0;
    // A register of a port by its offset; false when it cannot be reached
    // (*value then 0xFF, as an undriven bus reads).
    virtual bool read(uint16_t base, uint16_t offset, uint8_t* value) = 0;
    virtual bool write(uint16_t base, uint16_t offset, uint8_t value) = 0;
    // False when a control register read answers a copy of what was written
    // (ppdev keeps one) rather than the register: a test of the register
    // through it could not fail.
    virtual bool control_reads_hardware(uint16_t base) = 0;
};

// The active machine's ports; null on a machine without any.
ParallelBackend* parallel();

class PrintBackend;
// The host's back end (the machine seam's choice; tests build their own
// with a root folder in place of "/"), asking the spooler that `printing`
// gives (null: none) for the jobs of a port's queues.
std::unique_ptr<ParallelBackend> make_host_parallel(const std::string& root,
                                                    std::function<PrintBackend*()> printing = {});

}  // namespace plat
