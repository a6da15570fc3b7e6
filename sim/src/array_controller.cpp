/*
 * Emulates drive-array controllers that take 66-byte command blocks and carry them out on drives
 * held in memory. EISA ports, PCI ports and PCI memory windows hand a block's physical address to
 * execute, which copies the block in, calls carry_out and writes it back with its status; run does
 * the same for a transport that holds block and data itself. ArrayControllers builds the
 * controllers from the description and places their ports or windows. It owns them through
 * unique_ptr, so pointers to them survive growth of the list.
 */
#include "sim/array_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "sim/fc_description.h"

namespace sim {
namespace {

enum : uint8_t {
    kIdentifyLogical = 0x10, kIdentifyController = 0x11, kDriveStatus = 0x12, kIdentifyPhysical = 0x15,
    kSenseConfiguration = 0x50, kRead = 0x20, kWrite = 0x30,
    kPassThrough = 0x90, kDriveInfo = 0x92, kControllerNames = 0x66,
};
enum : uint8_t { kScsiGood = 0x00, kScsiCheck = 0x02 };
constexpr uint32_t kBlock = 512;
constexpr uint32_t kDriveInfoSize = 802, kControllerNamesSize = 656;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
// Copies without a terminator or padding, so the rest of the field keeps the zeros the reply was
// made with. The vector must already reach the end of the field.
void put_text(std::vector<uint8_t>& v, size_t at, const std::string& text, size_t most) {
    std::memcpy(v.data() + at, text.data(), std::min(text.size(), most));
}
// A physical drive's bit in a logical drive's drive map: bus 0 targets 0-6,
// then bus 1 from bit 7.
uint32_t map_bit(uint8_t bus, uint8_t target) {
    // Bus 1 target 2 gives bit 9. A drive that would need bit 32 or above gets no bit, because
    // shifting a 32-bit value that far is undefined.
    const unsigned bit = bus == 0 ? target : 7u + target;
    return bit < 32 ? 1u << bit : 0;
}

}  // namespace

// Where a command block's data lies: the machine's memory at the block's
// data address, or the buffer of the transport that carried the block.
struct ArrayController::Space {
    // execute sets memory and run sets buffer; memory is used whenever it is set. With a buffer,
    // the block's data address is an offset from its start.
    PhysMemory* memory = nullptr;
    std::vector<uint8_t>* buffer = nullptr;
    bool read(uint32_t at, void* to, size_t n) const {
        if (memory) return memory->read(at, to, n);
        // The sum is taken in 64 bits, as an address near 4 GiB would otherwise wrap and pass the
        // check.
        if (uint64_t(at) + n > buffer->size()) return false;
        std::memcpy(to, buffer->data() + at, n);
        return true;
    }
    bool write(uint32_t at, const void* from, size_t n) {
        if (memory) return memory->write(at, from, n);
        if (uint64_t(at) + n > buffer->size()) return false;
        std::memcpy(buffer->data() + at, from, n);
        return true;
    }
};

// A drive's bytes are made, zeroed, on first use: most machines that
// describe a controller never touch its drives.
ArrayController::ArrayController(const ArrayControllerDesc& d, PhysMemory& memory)
    : d_(d), memory_(memory), drives_(d.drives) {
    // Indexing the map creates an empty entry, and having an entry is what makes a physical drive
    // exist for the commands below.
    for (const auto& p : d.physical) physical_[p];
}

// An empty vector marks a drive not touched yet. The first call allocates blocks × 512 zero bytes,
// and later calls return the same storage with whatever was written to it.
std::vector<uint8_t>& ArrayController::bytes(std::vector<uint8_t>& disk) {
    if (disk.empty()) disk.assign(size_t(d_.blocks) * kBlock, 0);
    return disk;
}

std::vector<uint8_t>& ArrayController::drive(unsigned n) { return bytes(drives_.at(n)); }

// Returns null for a drive that the description does not name; finding one allocates its bytes.
std::vector<uint8_t>* ArrayController::physical(uint8_t bus, uint8_t target) {
    auto it = physical_.find({bus, target});
    return it == physical_.end() ? nullptr : &bytes(it->second);
}

// Gives the lowest bad block in the run, or nothing; a count of zero finds none.
std::optional<uint32_t> ArrayController::bad_block(unsigned drive, uint32_t first, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i)
        if (d_.bad_blocks.count({drive, first + i})) return first + i;
    return std::nullopt;
}

std::optional<uint32_t> ArrayController::physical_bad_block(uint8_t bus, uint8_t target, uint32_t first,
                                                            uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i)
        if (d_.physical_bad_blocks.count({bus, target, first + i})) return first + i;
    return std::nullopt;
}

uint8_t ArrayController::transfer(Space& space, std::vector<uint8_t>& disk, uint32_t block, uint32_t count,
                                  uint32_t data, uint32_t length, bool write, bool bad) {
    // The range is checked before the medium, so a request past the end is refused as bad even
    // when it also covers a bad block. Neither failure moves any data.
    if (uint64_t(block) + count > disk.size() / kBlock) return kBadRequest;
    if (bad) return kMediumError;
    // The length given in the block caps the copy: 4 blocks with a length of 1000 move 1000 bytes,
    // not 2048, and still succeed. The callers take count from 16 bits, so count × 512 fits in 32.
    const uint32_t n = std::min(count * kBlock, length);
    uint8_t* at = disk.data() + size_t(block) * kBlock;
    // A write to the disk reads from the space and a read of the disk writes to it, hence the
    // crossed calls.
    const bool moved = write ? space.read(data, at, n) : space.write(data, at, n);
    return moved ? kOk : kBadRequest;
}

uint8_t ArrayController::pass_through(Space& space, const uint8_t* b, uint32_t data, uint32_t length) {
    const uint8_t target = b[24], bus = b[25];
    // The SCSI command starts at byte 54 of the block. Test unit ready, READ(10) and WRITE(10) are
    // served and other opcodes refused, after the addressed drive has been found.
    const uint8_t* cdb = b + 54;
    std::vector<uint8_t>* disk = physical(bus, target);
    if (!disk) return kBadRequest;
    if (cdb[0] == 0x00) return kOk;  // TEST UNIT READY
    if (cdb[0] != 0x28 && cdb[0] != 0x2A) return kBadRequest;
    // SCSI fields are big-endian, unlike the little-endian ones of the block around them: bytes 7
    // and 8 of 01 00 ask for 256 blocks.
    const uint32_t block = be32(cdb + 2), count = uint32_t(cdb[7]) << 8 | cdb[8];
    const bool bad = physical_bad_block(bus, target, block, count).has_value();
    return transfer(space, *disk, block, count, data, length, cdb[0] == 0x2A, bad);
}

// False means that the block itself could not be read or written back. A command that fails still
// returns true, and its outcome is in byte 7 of the block.
bool ArrayController::execute(uint32_t block_phys) {
    uint8_t b[66];
    if (!memory_.read(block_phys, b, sizeof b)) return false;
    Space space{&memory_, nullptr};
    carry_out(b, space);
    return memory_.write(block_phys, b, sizeof b);
}

// The caller's block is updated in place and is read as far as byte 62 for a pass-through. The
// data buffer is not grown, so a reply that does not fit gives kBadRequest.
uint8_t ArrayController::run(uint8_t* block, std::vector<uint8_t>& data) {
    Space space{nullptr, &data};
    return carry_out(block, space);
}

uint8_t ArrayController::carry_out(uint8_t* b, Space& space) {
    ++commands_;
    const uint8_t unit = b[0], command = b[6];
    const uint32_t parameter = le32(b + 8), count = uint32_t(b[12]) | uint32_t(b[13]) << 8;
    const uint32_t length = le32(b + 16), data = le32(b + 20);
    // A reply is cut to the length asked for: 100 bytes asked of a 220-byte answer get its first
    // 100 and kOk.
    auto reply = [&](const std::vector<uint8_t>& bytes) {
        return space.write(data, bytes.data(), std::min<size_t>(bytes.size(), length)) ? kOk : kBadRequest;
    };
    uint8_t status = kOk;
    // An inactive controller refuses before the command is looked at, so no data moves.
    if (d_.answer == ArrayControllerDesc::Answer::inactive) {
        status = kNotActive;
    } else {
        switch (command) {
        case kIdentifyLogical: {
            if (unit >= drives_.size()) { status = kBadRequest; break; }
            std::vector<uint8_t> r(94, 0);
            r[0] = uint8_t(kBlock), r[1] = uint8_t(kBlock >> 8);
            put32(r, 2, d_.blocks);
            r[22] = d_.fault_tolerance;
            status = reply(r);
            break;
        }
        case kIdentifyController: {
            std::vector<uint8_t> r(109, 0);
            r[0] = uint8_t(drives_.size());
            r[1] = uint8_t(physical_.size());
            put_text(r, 5, d_.firmware, 4);
            put_text(r, 9, d_.firmware, 4);
            put32(r, 26, d_.board);
            status = reply(r);
            break;
        }
        case kDriveStatus: {
            if (unit >= drives_.size()) { status = kBadRequest; break; }
            std::vector<uint8_t> r(988, 0);
            r[0] = d_.state;
            status = reply(r);
            break;
        }
        case kSenseConfiguration: {
            // Every logical drive spans all the physical drives.
            if (unit >= drives_.size()) { status = kBadRequest; break; }
            std::vector<uint8_t> r(220, 0);
            r[10] = uint8_t(physical_.size());
            uint32_t map = 0;
            // Only the map's keys are used, so building the drive map does not allocate the
            // drives' bytes.
            for (const auto& [at, disk] : physical_) map |= map_bit(at.first, at.second);
            put32(r, 46, map);
            put32(r, 78, d_.blocks);
            status = reply(r);
            break;
        }
        case kIdentifyPhysical: {
            // The drive index: in the low byte for a controller on a loop,
            // else in the high byte with bit 31 over it for bus × 16 + target.
            const bool fibre = d_.exchange == ArrayControllerDesc::Exchange::fibre;
            const bool wide = !fibre && (parameter & 0x80000000u);
            // Off a loop, 0x92000000 has bit 31 set and gives index 0x12, bus 1 target 2 by
            // sixteens. Without that bit, 0x09000000 gives index 9, which is also bus 1 target 2,
            // by sevens.
            const uint8_t index = fibre ? uint8_t(parameter) : uint8_t(parameter >> 24) & (wide ? 0x7F : 0xFF);
            const uint8_t bus = wide ? index / 16 : index / 7, target = wide ? index % 16 : index % 7;
            if (!physical_.count({bus, target})) { status = kBadRequest; break; }
            std::vector<uint8_t> r(116, 0);
            r[0] = bus;
            r[1] = target;
            put_text(r, 12, "VASTEL VS9100 DISK", 40);
            // The serial as drives report it, right-aligned in its field.
            put_text(r, 52, "   VD" + std::to_string(bus) + std::to_string(target / 10) + std::to_string(target % 10), 40);
            put_text(r, 92, "1.04", 8);
            status = reply(r);
            break;
        }
        case kRead:
        case kWrite: {
            if (unit >= drives_.size()) { status = kBadRequest; break; }
            const bool bad = bad_block(unit, parameter, count).has_value();
            status = transfer(space, bytes(drives_[unit]), parameter, count, data, length, command == kWrite, bad);
            break;
        }
        case kPassThrough:
            status = pass_through(space, b, data, length);
            // The SCSI status follows the outcome: a missing drive, a refused opcode and a bad
            // block all become check condition.
            b[35] = status == kOk ? kScsiGood : kScsiCheck;
            break;
        case kDriveInfo:
            status = reply(std::vector<uint8_t>(kDriveInfoSize, 0));
            break;
        case kControllerNames: {
            // A controller on a loop: its serial number, and its node name
            // as its loop port announces it.
            std::vector<uint8_t> r(kControllerNamesSize, 0);
            // On the other exchanges the reply is still sent, filled with zeros.
            if (d_.exchange == ArrayControllerDesc::Exchange::fibre) {
                char serial[16];
                // Loop 1 and port 0000EFh give VF010000EF. The masks hold the text to ten
                // characters, which fit the array with their terminator.
                std::snprintf(serial, sizeof serial, "VF%02X%06X", d_.loop & 0xFF, d_.port & 0xFFFFFF);
                put_text(r, 4, serial, 32);
                const uint64_t name = kFcNodeNameBase | d_.port;
                // The name goes out most significant byte first, unlike the fields written by
                // put32.
                for (int i = 0; i < 8; ++i) r[36 + i] = uint8_t(name >> (56 - 8 * i));
            }
            status = reply(r);
            break;
        }
        default:
            break;  // taken, nothing to answer
        }
    }
    // A status forced by the description replaces the real one only after the work is done, so
    // data has moved and byte 35 keeps the true SCSI outcome. A negative value forces nothing.
    if (d_.status >= 0) status = uint8_t(d_.status);
    b[7] = status;
    return status;
}

uint32_t ArrayEisaPorts::port_in(uint16_t port, unsigned width) {
    (void)width;
    // The slot is in the top four bits of the port, so the mask leaves the same offsets for every
    // slot.
    const uint16_t off = port & 0xFFF;
    if (off == 0xC8F) {
        // A silent controller reads as 0 here even after a command has completed.
        if (c_.desc().answer == ArrayControllerDesc::Answer::silent) return 0;
        return 0x02u | (complete_ ? 0x01u : 0);
    }
    if (off == 0xCC0) return interrupt_;
    if (off >= 0xC90 && off < 0xCA0) return mailbox_[off - 0xC90];
    return 0xFF;
}

void ArrayEisaPorts::port_out(uint16_t port, unsigned width, uint32_t value) {
    (void)width;
    const uint16_t off = port & 0xFFF;
    if (off == 0xC8D && (value & 0x01)) {
        // The mailbox's first four bytes hold the block's address, low byte first, and must be
        // written before this port. The command runs to its end within the write, so completion
        // can be shown at once.
        c_.execute(le32(mailbox_));
        complete_ = true;
    } else if (off == 0xC8F && (value & 0x01)) {
        complete_ = false;
    } else if (off == 0xCC0) {
        interrupt_ = uint8_t(value);
    } else if (off >= 0xC90 && off < 0xCA0) {
        mailbox_[off - 0xC90] = uint8_t(value);
    }
}

uint32_t ArrayPciPorts::port_in(uint16_t port, unsigned width) {
    (void)width;
    switch (port - c_.desc().io) {
    case 4: return c_.desc().answer == ArrayControllerDesc::Answer::silent ? 0 : 1;
    // Reading takes the answer away: a second read gives 0 until another command is submitted.
    case 8: return std::exchange(outbound_, 0);
    case 0xC: return mask_;
    default: return 0xFFFFFFFFu;
    }
}

void ArrayPciPorts::port_out(uint16_t port, unsigned width, uint32_t value) {
    (void)width;
    switch (port - c_.desc().io) {
    // The answer is the block's address with the result in its low bits: 0x12340 comes back
    // unchanged, or as 0x12341 when the block could not be read or written back. A command's own
    // failure does not show here.
    case 4: outbound_ = c_.execute(value) ? (value & ~3u) : (value | 1u); break;
    case 0xC: mask_ = value; break;
    default: break;
    }
}

ArrayControllers::ArrayControllers(const ArrayDescription& d, PhysMemory& memory, PortBus& ports) {
    for (const ArrayControllerDesc& cd : d.controllers) {
        controllers_.push_back(std::make_unique<ArrayController>(cd, memory));
        ArrayController& c = *controllers_.back();
        switch (cd.exchange) {
        case ArrayControllerDesc::Exchange::eisa:
            ports_.push_back(std::make_unique<ArrayEisaPorts>(c));
            // Slot 3 claims 3C84h to 3CFFh, which takes in the mailbox at C90h and the registers
            // at C8Dh, C8Fh and CC0h.
            ports.claim(uint16_t(cd.slot * 0x1000 + 0xC84), 0x7C, ports_.back().get());
            break;
        case ArrayControllerDesc::Exchange::pci_ports:
            ports_.push_back(std::make_unique<ArrayPciPorts>(c));
            ports.claim(cd.io, 0x10, ports_.back().get());
            break;
        case ArrayControllerDesc::Exchange::pci_memory:
            windows_.push_back({&c, cd.address});
            break;
        case ArrayControllerDesc::Exchange::fibre:
            break;  // a port of its loop (fc_loop.h)
        }
    }
}

// An access must lie wholly inside one window; one that crosses the edge finds none, and the read
// or write returns false.
ArrayControllers::Window* ArrayControllers::window_at(uint32_t phys, size_t len) {
    for (Window& w : windows_)
        if (phys >= w.base && uint64_t(phys) + len <= uint64_t(w.base) + kWindowSize) return &w;
    return nullptr;
}

bool ArrayControllers::window_read(uint32_t phys, void* buf, size_t len) {
    Window* w = window_at(phys, len);
    if (!w) return false;
    uint32_t v = 0;
    switch (phys - w->base) {
    case 0x34: v = w->mask; break;
    // The sense is the reverse of offset 4 in ArrayPciPorts: here a silent controller reads 1 and
    // the others 0.
    case 0x40: v = w->c->desc().answer == ArrayControllerDesc::Answer::silent ? 1 : 0; break;
    // Unlike the PCI port, reading leaves the answer in place; a write to 0x44 replaces it.
    case 0x44: v = w->outbound; break;
    default: break;
    }
    // Offsets without a register read as zero, and so do bytes past the first four of a wider
    // access.
    std::memset(buf, 0, len);
    std::memcpy(buf, &v, std::min<size_t>(len, 4));
    return true;
}

bool ArrayControllers::window_write(uint32_t phys, const void* buf, size_t len) {
    Window* w = window_at(phys, len);
    if (!w) return false;
    uint32_t v = 0;
    std::memcpy(&v, buf, std::min<size_t>(len, 4));
    switch (phys - w->base) {
    case 0x34: w->mask = v; break;
    case 0x40: w->outbound = w->c->execute(v) ? (v & ~3u) : (v | 1u); break;
    case 0x44: w->outbound = v; break;
    default: break;
    }
    return true;
}

}  // namespace sim
