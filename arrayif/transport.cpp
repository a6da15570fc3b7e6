// The command block and the exchanges that carry it: the EISA mailbox, the
// PCI ports and the PCI memory window. Every wait is bounded: an exchange
// whose context gives no time-out of its own ends after kExchangeBoundMs on
// the platform clock, so a controller that never answers ends with the
// exchange's time-out result instead of holding the caller for ever.
#include <algorithm>
#include <cstring>

#include "fcm/manager.h"
#include "kcxhal95.h"
#include "krab_library.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/hardware.h"

namespace krab {
namespace {

// Carries a command to an array controller and turns its answer into a result code. issue_command
// fills the shared command block and send_command_block adds the data buffer, checks the
// permission and picks the exchange by interface kind; send_cdb sends a caller's SCSI command over
// Fibre Channel instead. Both paths copy data through the one shared buffer, so a command's data
// must be taken out before the next one starts. g_last_status keeps the latest error, and a good
// completion does not clear it.
uint16_t g_last_status = 0;

// EISA mailbox ports, from the slot's I/O base.
enum : uint16_t {
    // Offsets added to the slot's base: with ioBase 6000h the status port is 6C8Fh and the mailbox
    // runs from 6C90h to 6C9Fh.
    kEisaStatus = 0xC8F, kEisaDoorbell = 0xC8D, kEisaMailbox = 0xC90, kEisaInterrupt = 0xCC0,
};
// The same bits serve the status and doorbell ports: read from status they tell the controller's
// state, written to the doorbell they take the mailbox (02h) or hand it over (01h).
enum : uint8_t { kEisaReady = 0x02, kEisaComplete = 0x01, kEisaEnableInterrupt = 0x04 };
// PCI port registers, from ioBase; memory-window registers, from memoryBase.
enum : uint16_t { kPortInbound = 4, kPortOutbound = 8, kPortMask = 0x0C };
enum : uint32_t { kWindowMask = 0x34, kWindowInbound = 0x40, kWindowOutbound = 0x44 };
// Leaves out bits 0 and 7, so a status of 81h counts as success.
constexpr uint8_t kErrorBits = 0x7E;
constexpr uint16_t kPciHeader = 0x0011;
constexpr uint8_t kEisaRoute = 0x7F;
// Stored as the last status when an exchange fails without a status byte from the command block.
constexpr uint16_t kPciErrorStatus = 4, kFcErrorStatus = 4;
// The wrapped controller commands (data from the controller, and to it or
// none) and the FCP command's CDB area.
constexpr uint8_t kWrappedIn = 0x26, kWrappedOut = 0x27;
constexpr size_t kCdbOffset = 12, kCdbArea = 16;
constexpr int kDirectRounds = 2;
// Register polls run without sleeping; every so many passes the wait gives
// the clock a millisecond, so a bound is reached in time on any clock.
constexpr unsigned kPassesPerMs = 16;

// Measures one limit over a whole exchange, not per step. The clock starts at construction, and a
// time-out of 0 selects kExchangeBoundMs.
class Deadline {
public:
    explicit Deadline(uint32_t timeout_ms) : start_(plat::tick_count64()), limit_(timeout_ms ? timeout_ms : kExchangeBoundMs) {}
    // After a pass that has not finished.
    bool expired() {
        // On a clock that moves only when slept on, a 50 ms limit is reached at pass 800, 16
        // passes for each millisecond.
        if (++passes_ % kPassesPerMs == 0) plat::sleep_ms(1);
        return plat::tick_count64() - start_ >= limit_;
    }

private:
    uint64_t start_;
    uint64_t limit_;
    unsigned passes_ = 0;
};

// error means that the controller flagged the command in its answer; failed means that a register
// access did not work. send_command_block maps them to different results.
enum class Outcome { completed, error, timed_out, failed };

// Waits for the ready bit, writes the mailbox, then polls for completion, one step per pass under
// a single deadline. The cleanup after the loop runs for a time-out as well as for a completion.
Outcome eisa_exchange(const ControllerContext& c, KrabCommandBlock& block, uint32_t block_phys) {
    block.route = kEisaRoute;
    block.header = 0;
    uint8_t mailbox[16] = {};
    // Bytes 0 to 3 carry the block's physical address and byte 4 its size; the other bytes stay
    // zero.
    std::memcpy(mailbox, &block_phys, 4);
    mailbox[4] = kCommandBlockSize;
    const uint16_t base = c.ioBase;
    bool kept = false, completed = false;
    uint8_t interrupt = 0;
    Deadline deadline(c.timeoutMs);
    for (int step = 1;;) {
        if (step == 1) {
            if (bInPortBYTE(uint16_t(base + kEisaStatus)) & kEisaReady) {
                OutPortBYTE(uint16_t(base + kEisaDoorbell), kEisaReady);
                // The old interrupt setting is read before it is changed, so that it can be put
                // back at the end.
                interrupt = bInPortBYTE(uint16_t(base + kEisaInterrupt));
                kept = true;
                OutPortBYTE(uint16_t(base + kEisaInterrupt), interrupt | kEisaEnableInterrupt);
                step = 2;
            }
        } else if (step == 2) {
            for (unsigned i = 0; i < sizeof mailbox; ++i) OutPortBYTE(uint16_t(base + kEisaMailbox + i), mailbox[i]);
            // Rung after all sixteen bytes are in place, because this tells the controller to take
            // the mailbox.
            OutPortBYTE(uint16_t(base + kEisaDoorbell), kEisaComplete);
            step = 3;
        } else if (bInPortBYTE(uint16_t(base + kEisaStatus)) & kEisaComplete) {
            completed = true;
            break;
        }
        if (deadline.expired()) break;
    }
    OutPortBYTE(uint16_t(base + kEisaStatus), kEisaComplete);
    OutPortBYTE(uint16_t(base + kEisaDoorbell), kEisaReady);
    // Without a saved value there is nothing to restore, and writing the initial 0 would change a
    // register the exchange had not touched.
    if (kept) OutPortBYTE(uint16_t(base + kEisaInterrupt), interrupt);
    return completed ? Outcome::completed : Outcome::timed_out;
}

// The low two bits carry flags, so they are left out of the comparison. For a block at 1000h,
// 1000h and 1001h both match, 1004h belongs to another command and 0 means no answer yet.
bool answers(uint32_t value, uint32_t phys) { return value != 0 && (value & ~3u) == (phys & ~3u); }

// Posts the block's address to the inbound register and polls the outbound one until that address
// comes back. Answers for other addresses are passed over while the deadline runs.
Outcome port_exchange(const ControllerContext& c, KrabCommandBlock& block, uint32_t block_phys) {
    block.header = kPciHeader;
    const uint16_t base = c.ioBase;
    bool kept = false;
    uint32_t mask = 0;
    Outcome outcome = Outcome::timed_out;
    Deadline deadline(c.timeoutMs);
    for (int step = 1;;) {
        if (step == 1) {
            // Here a value other than zero means that a command can be posted, the opposite of the
            // memory window.
            if (dwInPortDWORD(uint16_t(base + kPortInbound)) != 0) {
                mask = dwInPortDWORD(uint16_t(base + kPortMask));
                kept = true;
                OutPortDWORD(uint16_t(base + kPortMask), 0);
                step = 2;
            }
        } else if (step == 2) {
            OutPortDWORD(uint16_t(base + kPortInbound), block_phys);
            step = 3;
        } else {
            const uint32_t v = dwInPortDWORD(uint16_t(base + kPortOutbound));
            // All ones also ends the wait, and since its bit 0 is set it is reported as an error
            // and not as a completion.
            if (v == 0xFFFFFFFFu || answers(v, block_phys)) {
                outcome = (v & 1) ? Outcome::error : Outcome::completed;
                break;
            }
        }
        if (deadline.expired()) break;
    }
    if (kept) OutPortDWORD(uint16_t(base + kPortMask), mask);
    return outcome;
}

// Works like the port exchange but through physical memory, where each access can fail. Step 1,
// saving the mask, comes before the loop: if that read fails, nothing has been changed and the
// function can return at once. After it, every exit must break out of the loop so that the mask is
// restored.
Outcome window_exchange(const ControllerContext& c, KrabCommandBlock& block, uint32_t block_phys) {
    block.header = kPciHeader;
    const uint32_t base = c.memoryBase;
    uint32_t mask = 0;
    if (readPhysMemDword(&mask, base + kWindowMask) != 1) return Outcome::failed;
    Outcome outcome = Outcome::timed_out;
    Deadline deadline(c.timeoutMs);
    for (int step = 2;;) {
        uint32_t v = 0;
        if (step == 2) {
            if (readPhysMemDword(&v, base + kWindowInbound) != 1) { outcome = Outcome::failed; break; }
            // Zero means that the inbound register is free to take a command.
            if (v == 0) {
                if (writePhysMemDword(base + kWindowMask, 8) != 1) { outcome = Outcome::failed; break; }
                step = 3;
            }
        } else if (step == 3) {
            if (writePhysMemDword(base + kWindowInbound, block_phys) != 1) { outcome = Outcome::failed; break; }
            step = 4;
        } else {
            if (readPhysMemDword(&v, base + kWindowOutbound) != 1) { outcome = Outcome::failed; break; }
            if (answers(v, block_phys)) {
                // The answer is cleared so that a later exchange does not find it again. If the
                // clearing fails, that outweighs the controller's own result.
                outcome = writePhysMemDword(base + kWindowOutbound, 0) != 1 ? Outcome::failed
                          : (v & 1)                                        ? Outcome::error
                                                                           : Outcome::completed;
                break;
            }
        }
        if (deadline.expired()) break;
    }
    // A mask that can't be restored makes even a completed command fail.
    if (writePhysMemDword(base + kWindowMask, mask) != 1) outcome = Outcome::failed;
    return outcome;
}

// The encapsulated command: the block's fields in a 10-byte SCSI command
// sent through the manager that reaches the target.
int32_t wrapped_exchange(const ControllerContext& c, const KrabCommandBlock& block, int32_t direction) {
    fcm::FCMNGR_ROOT* r = fc_record(c);
    fcm::FcExchange* x = r ? r->entry.FcmAllocExchange(r, uint32_t(c.targetAddress), fcm::kPoolScsi) : nullptr;
    if (!x) return kFailed;
    uint8_t* cdb = x->payload + kCdbOffset;
    cdb[0] = direction == kFromController ? kWrappedIn : kWrappedOut;
    cdb[1] = block.unit;
    // The parameter goes in high byte first: 105h becomes 00 00 01 05.
    for (int i = 0; i < 4; ++i) cdb[2 + i] = uint8_t(block.parameter >> (24 - 8 * i));
    cdb[6] = block.command;
    // CDB bytes 0 to 6 are already in the payload here, so fc_prepare must leave them alone.
    fc_prepare(x, block.dataLength, 0, 0, direction);
    // Read back after fc_prepare, so that the CDB names the length the exchange's descriptor holds
    // and not the block's own. Bytes 7 and 8 have room for its low 16 bits.
    const uint32_t rounded = *fcm::desc_len(x, 0);
    cdb[7] = uint8_t(rounded >> 8), cdb[8] = uint8_t(rounded);
    return fc_send(x);
}

// Adds the retries. A busy target is polled first and the poll's result replaces the error; a
// time-out, from either the send or the poll, is followed by one more send.
int32_t encapsulated(const ControllerContext& c, const KrabCommandBlock& block, int32_t direction) {
    int32_t result = wrapped_exchange(c, block, direction);
    if (result == kControllerError && fc_target_busy()) result = fc_poll_busy(fc_record(c), uint32_t(c.targetAddress));
    // active is looked at again because the context may have been switched off during the wait.
    if (result == kTimedOut) result = c.active ? wrapped_exchange(c, block, direction) : kInactive;
    return result;
}

}  // namespace

uint16_t last_status() { return g_last_status; }
void set_last_status(uint16_t status) { g_last_status = status; }

// Governs commands of either direction, since even a read writes to the controller's registers.
bool commands_reach_machine() { return plat::machine().writes_allowed(); }
// Stricter test for operations that change data: the devices must also be the machine's own
// models.
bool writes_reach_machine() {
    return commands_reach_machine() && plat::machine().device_source() == plat::DeviceSource::machine;
}

// Sends a caller's CDB directly, without the command block's fields. The block is still cleared,
// since its status is looked at after each round. An unknown handle gives kFailed here, where
// send_command_block gives kInactive.
int32_t send_cdb(uint16_t handle, uint8_t address1, const uint8_t* cdb, int32_t cdb_length, void* buffer,
                 uint32_t length, int32_t direction, uint8_t address0) {
    Buffers& b = buffers();
    if (!b.block || !b.data) return kFailed;
    std::memset(b.block, 0, sizeof *b.block);
    ControllerContext* c = find_controller(handle);
    if (!c) return kFailed;
    // kTimedOut doubles as the loop's "try again" value, so an inactive context skips the loop and
    // returns kInactive.
    int32_t result = c->active ? kTimedOut : kInactive;
    if (result == kTimedOut && (!dwPhysicalAddr(b.data) || !commands_reach_machine())) return kFailed;
    const uint32_t n = buffer ? std::min(length, kDataBufferSize) : 0;
    // A missing CDB or a length of zero or less copies nothing, and a longer one is cut to the 16
    // bytes of the CDB area.
    const size_t command_length = cdb && cdb_length > 0 ? std::min<size_t>(size_t(cdb_length), kCdbArea) : 0;
    fcm::FCMNGR_ROOT* r = fc_record(*c);
    auto exchange = [&]() -> fcm::FcExchange* {
        fcm::FcExchange* x = r ? r->entry.FcmAllocExchange(r, uint32_t(c->targetAddress), fcm::kPoolScsi) : nullptr;
        if (!x) return nullptr;
        fc_prepare(x, length, address0, address1, direction);
        if (command_length) std::memcpy(x->payload + kCdbOffset, cdb, command_length);
        return x;
    };
    // A second round runs only if the first ended in kTimedOut.
    for (int round = 0; result == kTimedOut && round < kDirectRounds; ++round) {
        // Set before the exchange is allocated, so that running out of exchanges leaves by the
        // break as a controller error with status 4.
        g_last_status = kFcErrorStatus;
        result = kControllerError;
        fcm::FcExchange* x = exchange();
        if (!x) break;
        if (n) std::memcpy(b.data, buffer, n);
        result = fc_send(x);
        if (result == kControllerError && fc_target_busy()) {
            result = fc_poll_busy(r, uint32_t(c->targetAddress));
            // The poll shows the state of the target, not of the command, so the command is sent
            // again on a fresh exchange with the old status cleared.
            if ((result == kDone || result == kTimedOut) && c->active) {
                b.block->status = 0;
                x = exchange();
                result = x ? fc_send(x) : kFailed;
            }
        }
        // Called for its effect on the last status; its result is dropped, so the exchange's own
        // result decides what is returned.
        completion_status(*b.block);
        if (n) std::memcpy(buffer, b.data, n);
    }
    return result;
}

// Stores the status only when an error bit is set: 02h is kept and gives kControllerError, while
// 81h gives kDone and leaves the earlier value.
int32_t completion_status(const KrabCommandBlock& block) {
    if (block.status & kErrorBits) {
        g_last_status = block.status;
        return kControllerError;
    }
    return kDone;
}

int32_t issue_command(uint16_t handle, uint8_t unit, uint8_t command, uint32_t parameter, uint16_t blocks,
                      void* buffer, uint32_t length, int32_t direction) {
    KrabCommandBlock* block = buffers().block;
    if (!block) return kFailed;
    // Clears what the previous command left, including its status, which would otherwise be read
    // as this command's.
    std::memset(block, 0, sizeof *block);
    block->unit = unit;
    block->command = command;
    block->parameter = parameter;
    block->blockCount = blocks;
    block->one = 1;
    return send_command_block(handle, buffer, length, direction);
}

// Expects the caller to have filled the command block, and adds the data address and length. An
// unknown handle and an inactive context both answer kInactive.
int32_t send_command_block(uint16_t handle, void* buffer, uint32_t length, int32_t direction) {
    const ControllerContext* c = find_controller(handle);
    if (!c || c->active == 0) return kInactive;
    Buffers& b = buffers();
    if (!b.block || !b.data) return kFailed;
    // Cuts the transfer to the data buffer; without a caller's buffer the length is 0 and no data
    // is copied either way.
    const uint32_t n = buffer ? std::min(length, kDataBufferSize) : 0;
    // Keeps an earlier command's data from reaching the caller when the controller fills less than
    // was asked for.
    std::memset(b.data, 0, kDataBufferSize);
    if (n) std::memcpy(b.data, buffer, n);
    const uint32_t block_phys = dwPhysicalAddr(b.block), data_phys = dwPhysicalAddr(b.data);
    b.block->dataAddress = data_phys;
    b.block->dataLength = n;
    // Must stay ahead of the choice below, where any kind not named falls to the memory window.
    if (c->interfaceKind < kKindEisaMailbox || c->interfaceKind > kKindFcArray) return kFailed;
    // A command names memory the controller writes: never a made-up
    // address, never a controller of this computer without the user's leave.
    if (!block_phys || !data_phys || !commands_reach_machine()) {
        plat::debug_output("krabw95: a command was not sent (no physical buffers, or hardware access not allowed)\n");
        return kFailed;
    }
    if (c->interfaceKind == kKindFcArray) {
        const int32_t result = encapsulated(*c, *b.block, direction);
        // With other results no answer came from the controller, so neither the status nor the
        // data is looked at.
        if (result != kDone && result != kControllerError) return result;
        const int32_t status = completion_status(*b.block);
        if (n) std::memcpy(buffer, b.data, n);
        return status;
    }
    Outcome outcome = c->interfaceKind == kKindEisaMailbox ? eisa_exchange(*c, *b.block, block_phys)
                      : c->interfaceKind == kKindPciPorts  ? port_exchange(*c, *b.block, block_phys)
                                                           : window_exchange(*c, *b.block, block_phys);
    switch (outcome) {
    case Outcome::timed_out:
        // Callers can tell a time-out from a failure on the EISA mailbox alone.
        return c->interfaceKind == kKindEisaMailbox ? kTimedOut : kFailed;
    case Outcome::failed:
        return kFailed;
    case Outcome::error:
        // The error came from the answer's flag bit, so a fixed status is stored and the caller's
        // buffer stays as it was.
        g_last_status = kPciErrorStatus;
        return kControllerError;
    case Outcome::completed:
        break;
    }
    const int32_t status = completion_status(*b.block);
    // Data is copied back even when the status reports an error, so a caller must go by the result
    // before using it.
    if (n) std::memcpy(buffer, b.data, n);
    return status;
}

}  // namespace krab
