/*
 * Simulates a tape drive and a medium changer in memory. In the drive, records_ holds the recorded
 * blocks and position_ is an index into it that stays between 0 and records_.size(). block_length_
 * sizes fixed-block transfers, and at 0 such transfers are refused. Firmware downloads collect in
 * image_, whose first bytes become firmware_. The changer keeps one list of elements: status
 * reports walk it, and a move passes the full flag and the tag from one element to another.
 */
#include "sim/scsi_tape.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

enum : uint8_t {
    kSenseBlankCheck = 0x8,
    kSenseVolumeOverflow = 0xD,
};

constexpr uint32_t kDefaultTapeBlock = 512;
constexpr uint64_t kDefaultTapeBlocks = 100000;
constexpr uint32_t kMaxBlock = 0xFFFFFF;
constexpr size_t kBufferSize = 65536;
constexpr size_t kVolumeTag = 36;
constexpr size_t kIdentifierLength = 20;
constexpr size_t kT10IdentifierLength = 34;  // vendor (8), product (16), serial (10)

void put_be(std::vector<uint8_t>& v, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

void put_text(std::vector<uint8_t>& v, size_t at, size_t width, const std::string& text) {
    for (size_t i = 0; i < width; ++i) v[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

}  // namespace

// --- tape drive ---------------------------------------------------------------

TapeTarget::TapeTarget(const ScsiUnitDesc& d)
    : ScsiTarget(d), loaded_(d.medium), block_length_(d.tape_block.value_or(kDefaultTapeBlock)),
      buffer_(kBufferSize, 0), firmware_(d.revision) {
    // A recorded tape: fixed blocks, each filled with its number's low byte.
    const size_t length = block_length_ ? block_length_ : kDefaultTapeBlock;
    // A block length above the buffer size leaves the tape blank. Otherwise record 3 is filled
    // with 0x03, and record 256 with 0x00 again.
    if (length <= kBufferSize)
        for (uint32_t i = 0; i < d.tape_records; ++i) records_.emplace_back(length, static_cast<uint8_t>(i));
}

bool TapeTarget::ready(ScsiExchange& x) {
    if (loaded_) return true;
    x.check(kSenseNotReady, 0x3A, 0x00);  // medium not present
    return false;
}

bool TapeTarget::command(ScsiExchange& x) {
    // On a tape controller both buffer commands go to controller_buffer, so read_buffer and
    // write_buffer are not reached there.
    if (d_.tape_controller && (x.op() == 0x3C || x.op() == 0x3B)) {
        controller_buffer(x);
        return true;
    }
    switch (x.op()) {
    case 0x01:  // REWIND
        if (!ready(x)) return true;
        position_ = 0;
        return true;
    case 0x05: {  // READ BLOCK LIMITS
        std::vector<uint8_t> r(6, 0);
        put_be(r, 1, kMaxBlock, 3);
        put_be(r, 4, 1, 2);
        x.reply(r, r.size());
        return true;
    }
    case 0x08: read(x); return true;
    case 0x0A: write(x); return true;
    case 0x10:  // WRITE FILEMARKS
        return ready(x), true;
    case 0x15: mode_select(x, false); return true;
    case 0x55: mode_select(x, true); return true;
    case 0x1A: mode_sense(x, false); return true;
    case 0x5A: mode_sense(x, true); return true;
    case 0x1B:  // LOAD UNLOAD
        // A set bit loads and a clear bit unloads. records_ is kept, so the same data is there
        // after the next load.
        loaded_ = x.at(4) & 0x01;
        position_ = 0;
        return true;
    case 0x2B:  // LOCATE(10)
        if (!ready(x)) return true;
        // A target past the data stops at its end instead of failing: 500 on a tape of 20 records
        // gives 20. That keeps position_ in the range that write relies on.
        position_ = std::min<size_t>(x.be(3, 4), records_.size());
        return true;
    case 0x34: {  // READ POSITION, short form
        if (!ready(x)) return true;
        std::vector<uint8_t> r(20, 0);
        // 0x80 marks the beginning of the tape and 0x40 the end of the data; a blank tape sets
        // both, 0xC0.
        r[0] = static_cast<uint8_t>((position_ == 0 ? 0x80 : 0) | (position_ >= records_.size() ? 0x40 : 0));
        put_be(r, 4, position_, 4);
        put_be(r, 8, position_, 4);
        x.reply(r, r.size());
        return true;
    }
    case 0x3B: write_buffer(x); return true;
    case 0x3C: read_buffer(x); return true;
    default: return false;
    }
}

// In fixed mode count is a number of blocks; in variable mode it is the byte length of one record,
// and 0 reads nothing. Data is sent after the last record, so an error midway returns none of it,
// while position_ stays after the records already read.
void TapeTarget::read(ScsiExchange& x) {
    if (!ready(x)) return;
    const bool fixed = x.at(1) & 0x01;
    const uint32_t count = x.be(2, 3);
    if (fixed && block_length_ == 0) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    const uint32_t records = fixed ? count : (count ? 1 : 0);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < records; ++i) {
        if (position_ >= records_.size()) {
            x.check(kSenseBlankCheck, 0x00, 0x05);  // end of data
            return;
        }
        if (d_.bad_blocks.count(position_)) return x.check(kSenseMediumError, 0x11, 0x00, static_cast<uint32_t>(position_));
        const std::vector<uint8_t>& r = records_[position_];
        const size_t expected = fixed ? block_length_ : count;
        if (r.size() != expected) {
            // A record of the wrong length is stepped over, so the next read starts behind it. In
            // variable mode, asking for 1024 bytes from a 512-byte record ends here.
            ++position_;
            x.check(kSenseNoSense, 0x00, 0x00);
            x.sense[2] |= 0x20;  // incorrect length
            return;
        }
        out.insert(out.end(), r.begin(), r.end());
        ++position_;
    }
    x.reply(out, out.size());
}

void TapeTarget::write(ScsiExchange& x) {
    if (!ready(x)) return;
    if (d_.write_protected) return x.check(kSenseDataProtect, 0x27, 0x00);
    const bool fixed = x.at(1) & 0x01;
    const uint32_t count = x.be(2, 3);
    if (fixed && block_length_ == 0) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    // Computed in 64 bits, since a three-byte count times the block length can exceed 32. Four
    // fixed blocks of 512 must come with a transfer of 2048 bytes.
    const uint64_t bytes = fixed ? uint64_t(count) * block_length_ : count;
    // The transfer must carry exactly what the command announces.
    if (bytes != x.length) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    const std::vector<uint8_t> data = x.received(x.length);
    const uint32_t records = fixed ? count : (count ? 1 : 0);
    const size_t record_size = fixed ? block_length_ : count;
    const uint64_t capacity = d_.blocks ? d_.blocks : kDefaultTapeBlocks;
    // position_ is at most records_.size(), so this cuts and does not grow. It runs before the
    // loop, so the old records from here on are gone even if the first new one faults.
    records_.resize(position_);  // writing ends the data behind it
    for (uint32_t i = 0; i < records; ++i) {
        if (position_ >= capacity) return x.check(kSenseVolumeOverflow, 0x00, 0x02);
        if (d_.write_faults.count(position_)) return x.check(kSenseMediumError, 0x0C, 0x00, static_cast<uint32_t>(position_));
        records_.emplace_back(data.begin() + static_cast<long>(i * record_size),
                              data.begin() + static_cast<long>((i + 1) * record_size));
        ++position_;
    }
}

void TapeTarget::mode_sense(ScsiExchange& x, bool ten) {
    const bool dbd = x.at(1) & 0x08;
    const uint8_t page = x.at(2) & 0x3F;
    std::vector<uint8_t> body;
    if (!dbd) {
        std::vector<uint8_t> bd(8, 0);
        put_be(bd, 5, block_length_, 3);
        body = bd;
    }
    const size_t descriptors = body.size();
    if (page == 0x0F || page == 0x3F) {
        std::vector<uint8_t> p(16, 0);
        p[0] = 0x0F;
        p[1] = 0x0E;
        p[2] = static_cast<uint8_t>(0x40 | (compression_ ? 0x80 : 0));  // DCC, DCE
        p[3] = 0x80;                                                   // DDE
        body.insert(body.end(), p.begin(), p.end());
    } else if (page != 0) {
        return x.check(kSenseIllegalRequest, 0x24, 0x00);
    }
    std::vector<uint8_t> r(ten ? 8 : 4, 0);
    const uint8_t device_specific = static_cast<uint8_t>(0x10 | (d_.write_protected ? 0x80 : 0));  // buffered mode 1
    if (ten) {
        // The total leaves out its own length field: descriptor and page 0x0F give 8 - 2 + 24 = 30
        // here, and 4 - 1 + 24 = 27 in the six-byte form.
        put_be(r, 0, r.size() - 2 + body.size(), 2);
        r[3] = device_specific;
        put_be(r, 6, descriptors, 2);
    } else {
        r[0] = static_cast<uint8_t>(r.size() - 1 + body.size());
        r[2] = device_specific;
        r[3] = static_cast<uint8_t>(descriptors);
    }
    r.insert(r.end(), body.begin(), body.end());
    x.reply(r, ten ? x.be(7, 2) : x.at(4));
}

// Takes two settings from the list: the block length from the first descriptor and compression
// from page 0x0F. Other pages are skipped, and a list shorter than its header is ignored without
// an error.
void TapeTarget::mode_select(ScsiExchange& x, bool ten) {
    const size_t length = ten ? x.be(7, 2) : x.at(4);
    const std::vector<uint8_t> data = x.received(length);
    const size_t header = ten ? 8 : 4;
    if (data.size() < header) return;
    const size_t descriptors = ten ? (size_t(data[6]) << 8 | data[7]) : data[3];
    if (descriptors >= 8 && data.size() >= header + 8) {
        const uint32_t block = uint32_t(data[header + 5]) << 16 | uint32_t(data[header + 6]) << 8 | data[header + 7];
        block_length_ = block;
    }
    // Steps by the page's length byte plus its two header bytes, so the loop moves on even when
    // that length is 0. The bound ensures that at + 2 can be read.
    for (size_t at = header + descriptors; at + 2 < data.size(); at += size_t(data[at + 1]) + 2)
        if ((data[at] & 0x3F) == 0x0F && at + 2 < data.size()) compression_ = data[at + 2] & 0x80;
}

// Buffer 0: mode 2 data, mode 3 its descriptor. Modes 4, 5 and 7 download
// firmware in chunks at the offsets given; mode 5 (or the last chunk of
// mode 7) makes the image the running firmware, named by its first bytes.
void TapeTarget::read_buffer(ScsiExchange& x) {
    const uint8_t mode = x.at(1) & 0x1F;
    const uint32_t offset = x.be(3, 3), length = x.be(6, 3);
    if (mode == 0x03) {
        std::vector<uint8_t> r(4, 0);
        put_be(r, 1, buffer_.size(), 3);
        return x.reply(r, length);
    }
    if (mode != 0x02 || x.at(2) != 0) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    // An offset equal to the buffer size passes and leaves zero bytes to send; a larger one would
    // make the subtraction below wrap.
    if (offset > buffer_.size()) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    x.reply(buffer_.data() + offset, buffer_.size() - offset, length);
}

void TapeTarget::write_buffer(ScsiExchange& x) {
    const uint8_t mode = x.at(1) & 0x1F;
    const uint32_t offset = x.be(3, 3), length = x.be(6, 3);
    const std::vector<uint8_t> data = x.received(length);
    if (mode == 0x02) {
        if (x.at(2) != 0 || offset + data.size() > buffer_.size()) return x.check(kSenseIllegalRequest, 0x24, 0x00);
        std::copy(data.begin(), data.end(), buffer_.begin() + offset);
        return;
    }
    if (mode != 0x04 && mode != 0x05 && mode != 0x07) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    // image_.size() is the one offset accepted next: after a first chunk of 4096 bytes the next
    // must say 4096. A mismatch discards the image, so the download has to restart at 0.
    if (offset != image_.size()) {
        image_.clear();
        return x.check(kSenseIllegalRequest, 0x24, 0x00);  // chunks arrive in order
    }
    image_.insert(image_.end(), data.begin(), data.end());
    // Mode 5 completes the download, while 4 and 7 just add to the image. The name, up to four
    // bytes, is copied before the image is cleared.
    if (mode == 0x05) {
        firmware_.assign(image_.begin(), image_.begin() + static_cast<long>(std::min<size_t>(4, image_.size())));
        image_.clear();
        ++downloads_;
    }
}

// The Fibre Channel tape controller's buffers beside its identity: 11h the
// devices attached (count, then four bytes each with the LUN in the last);
// WRITE BUFFER mode 1 takes a firmware image, whole or in chunks whose
// 12-byte header names modes 5, 6 and 7 (the first, the middle ones, the last).
void TapeTarget::controller_buffer(ScsiExchange& x) {
    static const char kSignature[3] = {'V', 'T', 'L'};
    if (x.at(3) != kSignature[0] || x.at(4) != kSignature[1] || x.at(5) != kSignature[2])
        return x.check(kSenseIllegalRequest, 0x24, 0x00);
    const uint32_t length = x.be(7, 2);
    if (x.op() == 0x3C) {
        if (x.at(2) == 0x11) {
            std::vector<uint8_t> r(84, 0);
            // The cap of 20 keeps the last index, 3 + 4 * 19 = 79, inside the 84 bytes; further
            // LUNs are left out.
            const size_t n = std::min<size_t>(d_.attached_luns.size(), 20);
            r[0] = static_cast<uint8_t>(n);
            for (size_t i = 0; i < n; ++i) r[3 + 4 * i] = d_.attached_luns[i];
            return x.reply(r, length);
        }
        return x.check(kSenseIllegalRequest, 0x24, 0x00);
    }
    const std::vector<uint8_t> data = x.received(length);
    if (x.at(1) != 0x01) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    // A chunk carries a 12-byte header naming its download mode; data
    // without one is a whole image.
    const bool chunked = data.size() >= 12 && data[1] == 15 && data[2] == 0x3B;
    const uint8_t mode = chunked ? data[3] : 0x01;
    const size_t header = chunked ? 12 : 0;
    // The size in bytes 8 to 10 includes the header: 4096 image bytes plus 12 are 4108, or 00 10
    // 0C.
    if (chunked && (size_t(data[8]) << 16 | size_t(data[9]) << 8 | data[10]) != data.size())
        return x.check(kSenseIllegalRequest, 0x26, 0x00);  // invalid field in the parameter list
    // A first chunk drops what an unfinished download left; a middle or last chunk needs an image
    // already begun, or it is out of sequence.
    if (mode == 0x05) image_.clear();
    if (mode != 0x01 && mode != 0x05 && mode != 0x06 && mode != 0x07) return x.check(kSenseIllegalRequest, 0x26, 0x00);
    if ((mode == 0x06 || mode == 0x07) && image_.empty()) return x.check(kSenseIllegalRequest, 0x2C, 0x00);
    image_.insert(image_.end(), data.begin() + static_cast<long>(header), data.end());
    // The image's first six bytes name the firmware it carries.
    firmware_.assign(image_.begin(), image_.begin() + static_cast<long>(std::min<size_t>(6, image_.size())));
    // Counted on the whole image or the first chunk, so a chunked download counts once. Clearing
    // waits for the last chunk and must come after firmware_ is taken from the image.
    if (mode == 0x01 || mode == 0x05) ++downloads_;
    if (mode == 0x01 || mode == 0x07) image_.clear();
}

// --- medium changer -----------------------------------------------------------

ChangerTarget::ChangerTarget(const ScsiUnitDesc& d) : ScsiTarget(d) {
    auto make = [](ElementType type, unsigned address) {
        Element e{type, static_cast<uint16_t>(address), false, {}, {}};
        return e;
    };
    elements_.push_back(make(kTransport, kTransportAddress));
    for (unsigned i = 0; i < d.ports; ++i) elements_.push_back(make(kPort, kFirstPort + i));
    for (size_t i = 0; i < d.drive_ids.size(); ++i) {
        Element e = make(kDrive, kFirstDrive + static_cast<unsigned>(i));
        e.identifier = d.drive_ids[i];
        elements_.push_back(e);
    }
    for (unsigned i = 0; i < d.storage_slots; ++i) {
        Element e = make(kStorage, kFirstSlot + i);
        // The first slots are full: 3 tapes in 10 slots give VT0001L1 to VT0003L1 and 7 empty
        // slots.
        if (i < d.tapes) {
            e.full = true;
            char tag[16];
            std::snprintf(tag, sizeof tag, "VT%04uL1", i + 1);
            e.tag = tag;
        }
        elements_.push_back(e);
    }
}

const ChangerTarget::Element* ChangerTarget::element(uint16_t address) const {
    for (const Element& e : elements_)
        if (e.address == address) return &e;
    return nullptr;
}

ChangerTarget::Element* ChangerTarget::find(uint16_t address) {
    // The const_cast is valid because this object is not const here; it lets both lookups share
    // one search. The result is null for an unknown address.
    return const_cast<Element*>(static_cast<const ChangerTarget*>(this)->element(address));
}

bool ChangerTarget::ready(ScsiExchange& x) {
    // moving_ is set by a move when move_never_ends is on. After that, moves and INITIALIZE
    // ELEMENT STATUS are refused, while READ ELEMENT STATUS is still answered.
    if (!moving_) return true;
    x.check(kSenseNotReady, 0x04, 0x07);  // operation in progress
    return false;
}

bool ChangerTarget::command(ScsiExchange& x) {
    switch (x.op()) {
    case 0x07:  // INITIALIZE ELEMENT STATUS
        ready(x);
        return true;
    case 0xB8: read_element_status(x); return true;
    case 0xA5: move_medium(x); return true;
    default: return false;
    }
}

// Builds a report header, then a page for each type that has matching elements; type 0 asks for
// all types. start and count apply to the whole report, not to one page. The allocation length is
// left to reply, so the lengths stated inside describe the full report.
void ChangerTarget::read_element_status(ScsiExchange& x) {
    const uint8_t type = x.at(1) & 0x0F;
    const bool voltag = x.at(1) & 0x10;
    const bool dvcid = x.at(6) & 0x01;
    const uint16_t start = static_cast<uint16_t>(x.be(2, 2));
    const uint32_t count = x.be(4, 2), allocation = x.be(7, 3);
    if (type > kDrive) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    std::vector<uint8_t> report(8, 0);
    uint32_t reported = 0;
    uint16_t first = 0;
    for (uint8_t t = kTransport; t <= kDrive; ++t) {
        if (type && t != type) continue;
        // A library of the T10 form names its drives only when asked to.
        const bool named = t == kDrive && (!d_.t10_drive_ids || dvcid);
        const size_t id_length = d_.t10_drive_ids ? kT10IdentifierLength : kIdentifierLength;
        // With volume tags a named drive takes 12 + 36 + 4 + 20 = 72 bytes, or 86 in the T10 form,
        // and an element without an identifier takes 48.
        const size_t length = (voltag ? 12 + kVolumeTag : 12) + (named ? 4 + id_length : 0);
        std::vector<uint8_t> page(8, 0);
        page[0] = t;
        page[1] = voltag ? 0x80 : 0x00;
        // element_length replaces the stated length alone; desc keeps its computed size.
        put_be(page, 2, d_.element_length.value_or(static_cast<uint16_t>(length)), 2);
        size_t in_page = 0;
        for (const Element& e : elements_) {
            if (e.type != t || e.address < start || reported >= count) continue;
            if (!reported) first = e.address;
            std::vector<uint8_t> desc(length, 0);
            put_be(desc, 0, e.address, 2);
            desc[2] = static_cast<uint8_t>((e.full ? 0x01 : 0) | (t == kPort ? 0x08 : 0));
            if (voltag) put_text(desc, 12, 32, e.full ? e.tag : "");
            if (named) {
                const size_t at = 12 + (voltag ? kVolumeTag : 0);
                desc[at] = 0x02;  // ASCII
                desc[at + 1] = d_.t10_drive_ids ? 0x01 : 0x00;
                desc[at + 3] = static_cast<uint8_t>(id_length);
                if (d_.t10_drive_ids) {
                    put_text(desc, at + 4, 8, d_.vendor);
                    put_text(desc, at + 12, 16, "TAPE DRIVE");
                    put_text(desc, at + 28, 10, e.identifier);
                } else {
                    put_text(desc, at + 4, kIdentifierLength, e.identifier);
                }
            }
            page.insert(page.end(), desc.begin(), desc.end());
            ++reported;
            ++in_page;
        }
        if (!in_page) continue;
        // Counts the bytes after the 8-byte header: two 12-byte descriptors give 24 here and, with
        // the page header, 32 in the report.
        put_be(page, 5, page.size() - 8, 3);
        report.insert(report.end(), page.begin(), page.end());
    }
    put_be(report, 0, first, 2);
    put_be(report, 2, reported, 2);
    put_be(report, 5, report.size() - 8, 3);
    x.reply(report, allocation);
}

void ChangerTarget::move_medium(ScsiExchange& x) {
    if (!ready(x)) return;
    Element* from = find(static_cast<uint16_t>(x.be(4, 2)));
    Element* to = find(static_cast<uint16_t>(x.be(6, 2)));
    if (x.be(2, 2) != kTransportAddress && x.be(2, 2) != 0) return x.check(kSenseIllegalRequest, 0x21, 0x01);
    if (!from || !to || from->type == kTransport || to->type == kTransport)
        return x.check(kSenseIllegalRequest, 0x21, 0x01);  // invalid element address
    if (!from->full) return x.check(kSenseIllegalRequest, 0x3B, 0x0E);  // source empty
    // This also refuses a move of an element onto itself: its source is full, so its destination
    // is too.
    if (to->full) return x.check(kSenseIllegalRequest, 0x3B, 0x0D);     // destination full
    to->full = true;
    to->tag = from->tag;
    from->full = false;
    from->tag.clear();
    ++moves_;
    // Set after the transfer, so a status report already shows the cartridge in its new place
    // while the changer refuses further moves.
    if (d_.move_never_ends) moving_ = true;
}

}  // namespace sim
