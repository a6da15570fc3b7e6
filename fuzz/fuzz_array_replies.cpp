// What a drive-array controller sends back, as the array controller
// interface library reads it: the command block with its status byte and
// pass-through status, the data buffer, and the outbound value of the PCI
// port exchange. A controller on a simulated machine answers every command
// with the input (byte 0 picks the slot, byte 1 the outbound value's low
// bits, then the 66-byte block and the data). Nothing read beyond the data
// buffer reaches the caller, the caller's buffer past the slot's length is
// never written, a status byte with an error bit gives 240 with that byte as
// the last status, and the drive report's state is one the report defines.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "forwarding_machine.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "slots.h"

namespace {

using namespace krab;

constexpr uint16_t kIo = 0xC800;  // the port controller of sim/machines/array

struct Reply {
    uint8_t outbound_bits = 0;
    std::string block, data;
};

// The controller's side: the block and buffer the library named are
// overwritten with the reply, then the outbound register gives the block's
// address back with the reply's low bits.
class ReplyingMachine : public vsltest::ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;
    bool port_read(uint16_t p, unsigned w, uint32_t* v) override {
        if (p == kIo + 4) return *v = 1, true;
        if (p == kIo + 8) return *v = outbound_, true;
        return ForwardingMachine::port_read(p, w, v);
    }
    bool port_write(uint16_t p, unsigned w, uint32_t v) override {
        if (p != kIo + 4) return ForwardingMachine::port_write(p, w, v);
        uint8_t b[kCommandBlockSize];
        if (!mem_read(v, b, sizeof b)) return true;
        uint32_t data = 0;
        std::memcpy(&data, b + 20, 4);
        std::memcpy(b, reply.block.data(), std::min(reply.block.size(), sizeof b));
        std::memcpy(b + 20, &data, 4);  // the data address stays where the library put it
        mem_write(v, b, sizeof b);
        mem_write(data, reply.data.data(), std::min<size_t>(reply.data.size(), kDataBufferSize));
        outbound_ = (v & ~3u) | (reply.outbound_bits & 3u);
        if (reply.outbound_bits & 0x80) outbound_ = 0xFFFFFFFFu;
        return true;
    }
    Reply reply;

private:
    uint32_t outbound_ = 0;
};

struct Bench {
    ReplyingMachine* machine = nullptr;
    uint16_t handle = 0;
};

Bench& bench() {
    static Bench b = [] {
        fuzz::setup();
        Bench made;
        std::string error;
        auto sim = plat::make_machine(std::string("sim:") + VSL_SIM_MACHINES_DIR + "/array", &error);
        if (!sim) fuzz::fail("the machine", error);
        auto m = std::make_unique<ReplyingMachine>(std::move(sim));
        made.machine = m.get();
        plat::install_machine(std::move(m));
        plat::set_clock(std::make_shared<plat::ManualClock>());
        FUZZ_CHECK(load());
        HostContext host{};
        host.signature = kHostSignature;
        host.version = kRecordVersion;
        const int32_t client = register_client(&host);
        ControllerContext c{};
        c.signature = kControllerSignature;
        c.version = kRecordVersion;
        c.clientId = uint16_t(client);
        c.interfaceKind = kKindPciPorts;
        c.ioBase = kIo;
        c.active = 1;
        made.handle = add_controller(&c);
        FUZZ_CHECK(made.handle != 0);
        return made;
    }();
    return b;
}

constexpr uint8_t kGuard = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bench& b = bench();
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    Reply& r = b.machine->reply;
    r.outbound_bits = data[1];
    const size_t block = std::min<size_t>(size - 2, kCommandBlockSize);
    r.block.assign(reinterpret_cast<const char*>(data + 2), block);
    r.data.assign(reinterpret_cast<const char*>(data + 2 + block), size - 2 - block);
    const uint8_t status_sent = r.block.size() > 7 ? uint8_t(r.block[7]) : 0;

    std::vector<uint8_t> buffer(kDataBufferSize + 64, kGuard);
    size_t length = 0;
    int32_t result = 0;
    const uint16_t h = b.handle;
    switch (pick % 6) {
    case 0: length = 109; result = slots::IdentifyController(h, buffer.data()); break;
    case 1: length = 1390; result = slots::Command70(h, buffer.data()); break;
    case 2: length = 8792; result = slots::CommandA8(h, 0, 0, buffer.data()); break;
    case 3: length = 1024; result = slots::ReadBlocks(h, 0, 0, buffer.data(), 1024); break;
    case 4: {
        uint8_t status[kPassThroughStatusSize + 4];
        std::memset(status, kGuard, sizeof status);
        const uint8_t cdb[10] = {0x28};
        length = 512;
        result = slots::ScsiPassThroughEx(h, 0, 0, cdb, 10, buffer.data(), 512, 2, 0, status);
        for (size_t i = kPassThroughStatusSize; i < sizeof status; ++i) FUZZ_CHECK(status[i] == kGuard, "status record overrun");
        break;
    }
    default: {
        uint8_t report[kDriveReportSize + 4];
        std::memset(report, kGuard, sizeof report);
        int32_t state = -1;
        result = slots::GetDriveInfo92(h, 0, report, &state);
        for (size_t i = kDriveReportSize; i < sizeof report; ++i) FUZZ_CHECK(report[i] == kGuard, "report overrun");
        if (result == kDone) FUZZ_CHECK(state >= 0 && state <= 3, "state " + std::to_string(state));
        else FUZZ_CHECK(state == -1, "a state without a completed command");
        break;
    }
    }
    for (size_t i = length; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == kGuard, "written past the slot's length");
    const bool pci_error = (r.outbound_bits & 0x80) || (r.outbound_bits & 1);
    if (pci_error) {
        FUZZ_CHECK(result == kControllerError && slots::GetLastStatus() == 4, "a PCI error");
    } else if (status_sent & 0x7E) {
        FUZZ_CHECK(result == kControllerError && slots::GetLastStatus() == status_sent, "an error status");
    } else {
        FUZZ_CHECK(result == kDone, "result " + std::to_string(result));
    }
    return 0;
}
