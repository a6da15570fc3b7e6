/*
 * Simulates a SCSI disk that keeps its contents in memory. The command method decodes the opcode
 * and passes the exchange to a handler, which answers with x.reply, takes data with x.received or
 * reports an error with x.check. Reads and writes go through ready and then in_range before blocks
 * are touched. Stored blocks live in a sparse map, written_, and a block without an entry reads as
 * zeros. Faults from the description, such as bad_blocks and lost_writes, are looked up on the
 * way. Self-test progress is worked out from the clock when it is asked for.
 */
#include "sim/scsi_disk.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace sim {

namespace {

constexpr uint64_t kDefaultBlocks = 2'000'000;  // about 1 GB of 512-byte blocks
constexpr uint32_t kDefaultBlockSize = 512;
constexpr size_t kBufferSize = 4096;
constexpr uint8_t kHeads = 16;
constexpr uint8_t kSectorsPerTrack = 63;
constexpr uint16_t kRotationRpm = 7200;
constexpr size_t kSelfTestEntries = 20;
constexpr size_t kSelfTestEntrySize = 20;

// Stores value big-endian, as SCSI fields are laid out: 0x1234 with width 2 becomes 0x12, 0x34.
// The vector must already reach at + width. Bytes above width are dropped, so cap the value first
// where it could be too wide.
void put_be(std::vector<uint8_t>& v, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

}  // namespace

// A zero block count or block size in the description selects the default. That also keeps blocks_
// at 1 or more, which READ CAPACITY needs when it subtracts one.
DiskTarget::DiskTarget(const ScsiUnitDesc& d, Kind kind)
    : ScsiTarget(d), kind_(kind), blocks_(d.blocks ? d.blocks : kDefaultBlocks),
      block_size_(d.block_size ? d.block_size : kDefaultBlockSize), medium_(d.medium), buffer_(kBufferSize, 0) {}

std::vector<uint8_t> DiskTarget::block(uint64_t lba) const {
    auto it = written_.find(lba);
    return it == written_.end() ? std::vector<uint8_t>(block_size_, 0) : it->second;
}

// Callers must stop when this returns false, since the error is already set. The medium is tested
// first, so an empty drive that is also stopped reports the missing medium.
bool DiskTarget::ready(ScsiExchange& x) {
    if (removable() && !medium_) {
        x.check(kSenseNotReady, 0x3A, 0x00);  // medium not present
        return false;
    }
    if (!spinning_) {
        x.check(kSenseNotReady, 0x04, 0x02);  // initializing command required
        return false;
    }
    return true;
}

void DiskTarget::format_track(uint8_t cylinder, uint8_t head) {
    // A 1.44 MB diskette's track: 18 blocks, two heads, filled with F6h.
    const uint64_t first = uint64_t(cylinder) * 36 + head * 18;
    // The blocks_ bound keeps a high cylinder from adding entries past the end. Cylinder 2, head 1
    // starts at 2 * 36 + 18 = 90 and covers blocks 90 to 107.
    for (uint64_t b = first; b < first + 18 && b < blocks_; ++b)
        if (!d_.lost_writes.count(b)) written_[b].assign(block_size_, 0xF6);
}

bool DiskTarget::in_range(ScsiExchange& x, uint64_t lba, uint64_t count) {
    // Testing lba first keeps blocks_ - lba from wrapping, and no sum is formed that could
    // overflow. With 100 blocks, lba 98 passes with count 2 and fails with count 3; lba 100 passes
    // with count 0.
    if (lba > blocks_ || count > blocks_ - lba) {
        x.check(kSenseIllegalRequest, 0x21, 0x00);  // block address out of range
        return false;
    }
    return true;
}

void DiskTarget::read(ScsiExchange& x, uint64_t lba, uint32_t count, bool verify_only) {
    if (!ready(x) || !in_range(x, lba, count)) return;
    // The whole range is searched for bad blocks before data is gathered, so a failing read
    // returns no partial data. The sense carries the address of the first bad block.
    for (uint64_t b = lba; b < lba + count; ++b)
        if (d_.bad_blocks.count(b)) return x.check(kSenseMediumError, 0x11, 0x00, static_cast<uint32_t>(b));
    if (verify_only) return;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(count) * block_size_);
    for (uint64_t b = lba; b < lba + count && bytes.size() < x.length; ++b) {
        std::vector<uint8_t> one = block(b);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    x.reply(bytes, bytes.size());
}

void DiskTarget::write(ScsiExchange& x, uint64_t lba, uint32_t count) {
    if (!ready(x) || !in_range(x, lba, count)) return;
    if (d_.write_protected) return x.check(kSenseDataProtect, 0x27, 0x00);
    // Faults are looked for before anything is stored, so a write that hits one leaves the earlier
    // blocks of its range unchanged as well.
    for (uint64_t b = lba; b < lba + count; ++b)
        if (d_.write_faults.count(b)) return x.check(kSenseMediumError, 0x0C, 0x00, static_cast<uint32_t>(b));
    std::vector<uint8_t> got = x.received(size_t(count) * block_size_);
    got.resize(size_t(count) * block_size_, 0);  // a short transfer leaves the rest of the blocks zero
    // A block in lost_writes is skipped without an error: the command succeeds and the old content
    // stays.
    for (uint32_t i = 0; i < count; ++i)
        if (!d_.lost_writes.count(lba + i)) written_[lba + i].assign(got.begin() + ptrdiff_t(i) * block_size_, got.begin() + ptrdiff_t(i + 1) * block_size_);
    x.transferred = std::min<uint32_t>(x.length, count * block_size_);
}

std::vector<uint8_t> DiskTarget::mode_page(uint8_t page) const {
    switch (page) {
    case 0x01: return {0x01, 0x0A, 0xC0, 0x08, 0, 0, 0, 0, 0x08, 0, 0, 0};  // error recovery
    case 0x02: return {0x02, 0x0E, 0x80, 0x80, 0, 0x0A, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0};  // disconnect-reconnect
    case 0x04: {  // rigid disk geometry
        std::vector<uint8_t> p(0x18, 0);
        p[0] = 0x04;
        p[1] = 0x16;
        // Cylinders are the block count over 16 * 63 = 1008, rounded down: the default 2,000,000
        // blocks give 1984. The cap keeps the number inside its three bytes.
        put_be(p, 2, std::min<uint64_t>(blocks_ / (kHeads * kSectorsPerTrack), 0xFFFFFF), 3);
        p[5] = kHeads;
        put_be(p, 20, kRotationRpm, 2);
        return p;
    }
    case 0x08: return {0x08, 0x12, 0x04, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x10, 0, 0, 0, 0, 0, 0};
    case 0x0A:  // control: the extended self-test's time in seconds
        return {0x0A, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(d_.self_test_seconds >> 8),
                static_cast<uint8_t>(d_.self_test_seconds)};
    case 0x1C: return {0x1C, 0x0A, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x01};  // informational exceptions, enabled
    default: return {};
    }
}

void DiskTarget::mode_sense(ScsiExchange& x, bool ten) {
    const bool dbd = x.at(1) & 0x08;
    const uint8_t page = x.at(2) & 0x3F;
    const size_t allocation = ten ? x.be(7, 2) : x.at(4);
    std::vector<uint8_t> pages;
    for (uint8_t p : {0x01, 0x02, 0x04, 0x08, 0x0A, 0x1C}) {
        // Page 0x3F asks for the whole set, in the order of this list; a new page needs a case in
        // mode_page and an entry here.
        if (page != 0x3F && page != p) continue;
        std::vector<uint8_t> one = mode_page(p);
        pages.insert(pages.end(), one.begin(), one.end());
    }
    if (pages.empty() && page != 0x00) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    std::vector<uint8_t> descriptor;
    if (!dbd) {
        descriptor.assign(8, 0);
        put_be(descriptor, 1, std::min<uint64_t>(blocks_, 0xFFFFFF), 3);
        put_be(descriptor, 5, block_size_, 3);
    }
    const uint8_t specific = d_.write_protected ? 0x80 : 0x00;
    std::vector<uint8_t> reply;
    if (ten) {
        reply.assign(8, 0);
        reply[3] = specific;
        put_be(reply, 6, descriptor.size(), 2);
    } else {
        reply.assign(4, 0);
        reply[2] = specific;
        reply[3] = static_cast<uint8_t>(descriptor.size());
    }
    reply.insert(reply.end(), descriptor.begin(), descriptor.end());
    reply.insert(reply.end(), pages.begin(), pages.end());
    // The length field does not count itself: two bytes in the ten-byte form, one in the six-byte
    // form. Page 0x08 with a descriptor is 8 + 8 + 20 = 36 bytes in the ten-byte form and reports
    // 34.
    if (ten) put_be(reply, 0, reply.size() - 2, 2);
    else reply[0] = static_cast<uint8_t>(reply.size() - 1);
    x.reply(reply, allocation);
}

void DiskTarget::log_sense(ScsiExchange& x) {
    const uint8_t page = x.at(2) & 0x3F;
    const size_t allocation = x.be(7, 2);
    std::vector<uint8_t> reply;
    switch (page) {
    case 0x00: reply = {0x00, 0x00, 0x00, 0x03, 0x00, 0x10, 0x2F}; break;
    case 0x10: {  // self-test results: the running or the last self-test first, then empty entries
        // Called for its side effect: a test whose time is up is closed here, so the status below
        // is current.
        self_test_percent();
        reply.assign(4 + kSelfTestEntries * kSelfTestEntrySize, 0);
        reply[0] = 0x10;
        put_be(reply, 2, kSelfTestEntries * kSelfTestEntrySize, 2);
        for (size_t i = 0; i < kSelfTestEntries; ++i) {
            uint8_t* e = reply.data() + 4 + i * kSelfTestEntrySize;
            e[1] = static_cast<uint8_t>(i + 1);
            e[2] = 0x03;
            e[3] = 0x10;
        }
        // Byte 8 is the status byte of the first entry, 4 bytes into it. The low four bits hold
        // the result, where 0xF means still running.
        reply[8] = self_test_running_ ? 0x4F : static_cast<uint8_t>(0x40 | self_test_last_);
        break;
    }
    case 0x2F: reply = {0x2F, 0x00, 0x00, 0x08, 0x00, 0x00, 0x03, 0x04, 0x00, 0x00, 0x19, 0x00}; break;
    default: return x.check(kSenseIllegalRequest, 0x24, 0x00);
    }
    x.reply(reply, allocation);
}

void DiskTarget::send_diagnostic(ScsiExchange& x) {
    switch (x.at(1) >> 5) {
    case 0x1:  // background short
    case 0x2:  // background extended
        if (!ready(x)) return;
        if (self_test_percent() >= 0) return x.check(kSenseIllegalRequest, 0x24, 0x00);
        self_test_running_ = true;
        self_test_started_ = plat::tick_count64();
        return;
    case 0x4:  // abort the background self-test
        if (self_test_percent() >= 0) {
            self_test_running_ = false;
            self_test_last_ = 1;  // aborted by SEND DIAGNOSTIC
        }
        return;
    default:  // the default self-test, in the foreground: passes at once
        return;
    }
}

// Returns the progress of the running self-test in percent, or -1 when there is none. It also ends
// the test once its time has passed and stores the result, so call it before reading
// self_test_running_ or self_test_last_. With 120 seconds set, 30 seconds in gives 30000 * 100 /
// 120000 = 25.
int DiskTarget::self_test_percent() {
    if (!self_test_running_) return -1;
    const uint64_t duration = std::max<uint64_t>(uint64_t(d_.self_test_seconds) * 1000, 1);
    const uint64_t elapsed = plat::tick_count64() - self_test_started_;
    // One that never ends stops moving half-way.
    if (d_.self_test_result == 15) return static_cast<int>(std::min<uint64_t>(elapsed * 100 / duration, 50));
    if (elapsed < duration) return static_cast<int>(elapsed * 100 / duration);
    self_test_running_ = false;
    self_test_last_ = d_.self_test_result;
    return -1;
}

bool DiskTarget::pending_sense(std::vector<uint8_t>* sense) {
    const int percent = self_test_percent();
    if (percent < 0) return false;
    sense->assign(18, 0);
    (*sense)[0] = 0x70;
    (*sense)[7] = 10;
    (*sense)[12] = 0x04;  // not ready: self-test in progress
    (*sense)[13] = 0x09;
    // Progress is given in 65536ths: 50 percent becomes 32768, bytes 0x80 0x00. The percentage
    // stays below 100, so the fraction fits in two bytes.
    const uint32_t fraction = static_cast<uint32_t>(percent) * 65536 / 100;
    (*sense)[15] = 0x80;
    (*sense)[16] = static_cast<uint8_t>(fraction >> 8);
    (*sense)[17] = static_cast<uint8_t>(fraction);
    return true;
}

void DiskTarget::buffer(ScsiExchange& x, bool write) {
    const uint8_t mode = x.at(1) & 0x1F;
    const uint32_t offset = x.be(3, 3);
    const uint32_t length = x.be(6, 3);
    if (!write && mode == 0x03) {  // descriptor: offset boundary and capacity
        const std::vector<uint8_t> d = {0x00, 0x00, static_cast<uint8_t>(kBufferSize >> 8), 0x00};
        return x.reply(d, length);
    }
    if (write && (mode == 0x04 || mode == 0x05 || mode == 0x06 || mode == 0x07)) {  // microcode download
        x.received(length);
        x.transferred = std::min(length, x.length);
        ++downloads_;
        return;
    }
    // offset is tested first so that the subtraction cannot wrap. Offset 4000 allows a length up
    // to 96.
    if (mode != 0x02 || offset > kBufferSize || length > kBufferSize - offset)
        return x.check(kSenseIllegalRequest, 0x24, 0x00);
    if (write) {
        std::vector<uint8_t> got = x.received(length);
        std::copy(got.begin(), got.end(), buffer_.begin() + offset);
        x.transferred = static_cast<uint32_t>(got.size());
    } else {
        x.reply(buffer_.data() + offset, length, length);
    }
}

// Returns true when the opcode was handled, even if it ended in an error, and false when this
// target does not take it.
bool DiskTarget::command(ScsiExchange& x) {
    switch (x.op()) {
    case 0x01:  // REZERO UNIT
    case 0x2B:  // SEEK(10)
    case 0x35:  // SYNCHRONIZE CACHE(10)
        ready(x);
        return true;
    case 0x04:  // FORMAT UNIT
    case 0x24:  // the removable drive's vendor format of a track
        if (!ready(x)) return true;
        if (d_.write_protected) return x.check(kSenseDataProtect, 0x27, 0x00), true;
        if (x.op() == 0x04) written_.clear();
        else format_track(x.at(7), (x.at(6) >> 2) & 1);
        return true;
    // The six-byte forms have a 21-bit address and one count byte, where 0 stands for 256 blocks.
    // In the longer forms a count of 0 transfers nothing.
    case 0x08: read(x, x.be(1, 3) & 0x1FFFFF, x.at(4) ? x.at(4) : 256, false); return true;
    case 0x0A: write(x, x.be(1, 3) & 0x1FFFFF, x.at(4) ? x.at(4) : 256); return true;
    case 0x28: read(x, x.be(2, 4), x.be(7, 2), false); return true;
    case 0x2A:
    case 0x2E: write(x, x.be(2, 4), x.be(7, 2)); return true;
    case 0x2F: read(x, x.be(2, 4), x.be(7, 2), true); return true;
    case 0x88: read(x, uint64_t(x.be(2, 4)) << 32 | x.be(6, 4), x.be(10, 4), false); return true;
    case 0x8A: write(x, uint64_t(x.be(2, 4)) << 32 | x.be(6, 4), x.be(10, 4)); return true;
    case 0x15:  // MODE SELECT(6)
    case 0x55:  // MODE SELECT(10)
        x.received(x.op() == 0x15 ? x.at(4) : x.be(7, 2));
        return true;
    case 0x1A: mode_sense(x, false); return true;
    case 0x5A: mode_sense(x, true); return true;
    case 0x1B: {  // START STOP UNIT
        const bool start = x.at(4) & 0x01, load_eject = x.at(4) & 0x02;
        spinning_ = start;
        if (load_eject && removable()) medium_ = start;
        return true;
    }
    case 0x1D: send_diagnostic(x); return true;
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
        return true;
    case 0x25: {  // READ CAPACITY(10)
        if (!ready(x)) return true;
        std::vector<uint8_t> r(8, 0);
        put_be(r, 0, std::min<uint64_t>(blocks_ - 1, 0xFFFFFFFF), 4);
        put_be(r, 4, block_size_, 4);
        x.reply(r, r.size());
        return true;
    }
    case 0x37: {  // READ DEFECT DATA(10): an empty primary list, the grown list of the description
        const bool grown = x.at(2) & 0x08;
        const size_t n = grown ? d_.grown_defects : 0;
        // A defect takes 8 bytes: three for the cylinder, one for the head and four for the
        // sector. The first one is on cylinder 100.
        std::vector<uint8_t> r(4 + n * 8, 0);
        r[1] = static_cast<uint8_t>(x.at(2) & 0x1F);
        put_be(r, 2, n * 8, 2);
        for (size_t i = 0; i < n; ++i) put_be(r, 4 + i * 8, 100 + i, 3);  // cylinder, head 0, sector 0
        x.reply(r, x.be(7, 2));
        return true;
    }
    case 0x3B: buffer(x, true); return true;
    case 0x3C: buffer(x, false); return true;
    case 0x4D: log_sense(x); return true;
    case 0x26:  // the array controller's identify of a physical drive
        if (!d_.behind_array || x.at(6) != 0x15) return false;
        {
            std::vector<uint8_t> id(512, 0);
            auto put_words = [&](size_t word, size_t chars, const std::string& text) {
                // Index i ^ 1 swaps the characters within a word, as ATA identify strings have
                // them: a serial starting with AB puts B in byte 20 and A in byte 21. Short text
                // is padded with spaces and long text is cut at chars.
                for (size_t i = 0; i < chars; ++i) id[word * 2 + (i ^ 1)] = i < text.size() ? text[i] : ' ';
            };
            put_words(10, 20, d_.serial);
            put_words(23, 8, d_.revision);
            put_words(27, 40, d_.vendor + " " + d_.product);
            x.reply(id, x.be(7, 2));
        }
        return true;
    default:
        return false;
    }
}

}  // namespace sim
