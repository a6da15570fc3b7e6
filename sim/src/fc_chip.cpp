// The Fibre Channel controller chip model: registers by window and offset,
// the queues in the machine's memory, the link, the EEPROM.
#include "sim/fc_chip.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sim/traffic_record.h"

namespace sim {

namespace {

// An entry is eight 32-bit words, the size of the arrays that post() and take_requests() copy.
constexpr uint32_t kEntries = 32, kEntrySize = 32;
constexpr uint32_t kRxBuffer = 512, kRxLists = 4, kRxPerList = 8;
// The longest frame the full chip takes (a name server's GA_NXT answer).
constexpr uint32_t kRxFrameLimit = kRxBuffer + 160;
// The area holds 2048 / 64 = 32 slots, which is why receive() can wrap its slot index with
// kEntries.
constexpr uint32_t kQsSlot = 64, kQsArea = 2048;
constexpr uint32_t kLinkUp = 0x80000200u, kLinkDown = 0x100, kLipReceived = 0x20000, kFabricSeen = 0x2000;
constexpr uint8_t kEepromAddress = 0xA0;
// SCSI exchange table (base W2+40h): entry sizes, the full chip's page list.
constexpr uint32_t kQlScsiEntry = 32, kQsScsiEntry = 64, kPage = 2048, kPageListEnd = 1;

uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

FcChip::FcChip(const FcChipDesc& d, PhysMemory& memory) : d_(d), memory_(memory) {
    std::copy(std::begin(d.link_errors), std::end(d.link_errors), errors_);
    eeprom_.assign(512, 0xFF);
    if (d_.eeprom) {
        // One large item 0Dh with the node name and the identity string,
        // then the end tag.
        std::vector<uint8_t> body;
        body.push_back(0x3C);
        body.push_back(8);
        body.push_back(0);
        body.insert(body.end(), d_.node_name, d_.node_name + 8);
        body.push_back(0x3D);
        body.push_back(14);
        body.push_back(0);
        std::string id = d_.identity;
        // The resize pads a short identity with spaces and cuts a long one, so the length byte 14
        // above stays true.
        id.resize(14, ' ');
        body.insert(body.end(), id.begin(), id.end());
        // The body is 3 + 8 + 3 + 14 = 28 bytes, so the two length bytes are 1Ch and 00h and the
        // end tag lands at offset 31.
        eeprom_[0] = 0x8D;
        eeprom_[1] = uint8_t(body.size());
        eeprom_[2] = uint8_t(body.size() >> 8);
        std::copy(body.begin(), body.end(), eeprom_.begin() + 3);
        eeprom_[3 + body.size()] = 0x78;
    }
}

// Windows count from 1 and the bytes are stored low byte first. Bytes past offset 255 read as
// zero, so a read near the end stays inside the window.
uint32_t FcChip::reg(int window, uint16_t off) const {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4 && off + i < 256; ++i) v |= uint32_t(regs_[window - 1][off + i]) << (8 * i);
    return v;
}
void FcChip::set_reg(int window, uint16_t off, uint32_t v) {
    for (unsigned i = 0; i < 4 && off + i < 256; ++i) regs_[window - 1][off + i] = uint8_t(v >> (8 * i));
}

uint32_t FcChip::port_in(uint16_t port, unsigned width) {
    // The cast wraps a port below io1 to a large number, so one comparison checks both ends of the
    // window. Any other port counts as window 2, since FcChips claims just these two ranges.
    const int window = uint16_t(port - d_.io1) < 256 ? 1 : 2;
    const uint16_t off = uint16_t(port - (window == 1 ? d_.io1 : d_.io2));
    // Four bytes need their own case because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (window == 2) {
        switch (off) {
        case 0xFF:
            // Under the storm fault the completion bit reads as set even after the host has
            // acknowledged it; the stored status is not changed.
            return d_.fault == FcChipDesc::Fault::storm ? int_status_ | completion_bit() : int_status_;
        case 0xFE: return regs_[1][0xFE];
        case 0x84: return config_ & mask;
        case 0x88: return control_ & mask;
        case 0x8C:
            if (quorlan()) return (2u | 0x10u) & mask;  // a loop; ready for an invalidate
            {
                uint32_t s = 0;
                // The request bits 8 and 9 of the control register are answered at once by bits 16
                // and 17 to 18 here. Under the stall fault these answers stay away.
                if (d_.fault != FcChipDesc::Fault::stall) {
                    if (control_ & 0x100) s |= 0x10000;
                    if (control_ & 0x200) s |= 0x60000;
                }
                if (data_line()) s |= 8;
                return s & mask;
            }
        case 0x90: return reg(2, 0x90) & mask;
        case 0xC8: {
            // The full chip's LIP bit holds until it has been read.
            const uint32_t v = link_status_;
            if (quorlan()) link_status_ &= ~kLipReceived;
            return v & mask;
        }
        case 0xD0: {
            // Each field is one byte wide, so a read takes at most 255 off a counter and leaves
            // the rest for later: 300 errors read as 255 and then 45.
            const uint32_t a = std::min<uint32_t>(errors_[0], 255), b = std::min<uint32_t>(errors_[1], 255);
            errors_[0] -= a;
            errors_[1] -= b;
            return (a | b << 8) & mask;
        }
        case 0xD4: {
            const uint32_t c = std::min<uint32_t>(errors_[2], 255);
            errors_[2] -= c;
            return (c << 8) & mask;
        }
        case 0xF1:
            // Bit 1 shows the level on the data line instead of the value last written, which is
            // how the host sees the EEPROM's bits and acknowledgements.
            if (quorlan()) return uint8_t((regs_[1][0xF1] & ~2u) | (data_line() ? 2 : 0));
            break;
        case 0xFC:
            if (!quorlan()) return in_reset_ ? 1 : 0;
            return reg(2, 0xFC) & mask;
        default: break;
        }
    }
    return reg(window, off) & mask;
}

void FcChip::port_out(uint16_t port, unsigned width, uint32_t value) {
    const int window = uint16_t(port - d_.io1) < 256 ? 1 : 2;
    const uint16_t off = uint16_t(port - (window == 1 ? d_.io1 : d_.io2));
    record_traffic(writes_, {window, off, width, value});
    if (window == 1) {
        // A narrow write replaces the low bytes of the word at this offset and keeps the ones
        // above them.
        set_reg(1, off, width >= 4 ? value : (reg(1, off) & ~((1u << (8 * width)) - 1)) | value);
        // Writing the request producer index starts the work. The modulo matters because
        // take_requests() stops when its own index, which stays below 32, equals this one.
        if (off == 0x08 && width == 4 && !in_reset_) take_requests(value % kEntries);
        // A new consumer index may have freed completion entries, so messages that found the ring
        // full get another try here.
        if (off == 0x88 && width == 4) flush_pending();
        return;
    }
    switch (off) {
    // Writing a one clears that status bit, and zeros leave theirs alone.
    case 0xFF: int_status_ &= uint8_t(~value); return;
    case 0xFE: regs_[1][0xFE] = uint8_t(value); return;
    case 0x84:
        // The full chip takes its reset through the configuration register.
        if (quorlan() && (value & 6) == 6) {
            // The reset fault withholds this status bit, so a host waiting for it sees no end of
            // the reset.
            if (d_.fault != FcChipDesc::Fault::reset) int_status_ |= 0x04;
            return;
        }
        config_ = value;
        return;
    case 0x88:
        if (!quorlan()) {
            // Bits 16 to 18 are kept out of the stored value; port_in() forms their counterparts
            // in the status register from bits 8 and 9.
            control_ = value & ~0x70000u;
            // On the reduced chip a set bit pulls its line low, hence the negations; the full
            // chip's bits in F1h give the levels directly.
            bus(!(value & 4), !(value & 8));
            return;
        }
        control_ = value;
        return;
    // Bit 31 is dropped on the way in, so a host that sets it and polls finds it clear on the
    // first read.
    case 0x90: set_reg(2, 0x90, value & ~0x80000000u); return;
    case 0xC4:
        if (value == 6 && !in_reset_) link_up();
        set_reg(2, 0xC4, value);
        return;
    case 0xC8:  // the reduced chip's acknowledgement
        if (!quorlan()) link_status_ &= ~(value & kLipReceived);
        return;
    case 0xF1:
        if (quorlan() && width == 1) {
            regs_[1][0xF1] = uint8_t(value);
            bus(value & 1, value & 2);
            return;
        }
        break;
    case 0xFC:
        if (quorlan() && width == 4) {
            // Leaving reset takes two writes in order: the second value has no effect unless the
            // first one came before it.
            if (value == 0xFF000007u) in_reset_ = true;
            else if (value == 0xFF000000u && in_reset_) leave_reset();
            return;
        }
        if (!quorlan() && width == 1) {
            // Under the reset fault, clearing bit 0 does not end a reset, and register FCh goes on
            // reading 1.
            if (value & 1) in_reset_ = true;
            else if (d_.fault != FcChipDesc::Fault::reset) leave_reset();
            return;
        }
        break;
    default: break;
    }
    if (width >= 4) set_reg(2, off, value);
    else for (unsigned i = 0; i < width; ++i) regs_[1][off + i] = uint8_t(value >> (8 * i));
}

// Both ring positions and the receive positions return to zero together, so a host has to restart
// its own indexes too. Undelivered messages are lost, while the register windows, the control word
// and the error counters survive.
void FcChip::leave_reset() {
    in_reset_ = false;
    config_ = 2;
    int_status_ = 0;
    link_status_ = 0;
    req_consumer_ = cmp_producer_ = 0;
    rx_list_ = rx_slot_ = qs_rx_ = 0;
    pending_.clear();
}

void FcChip::link_up() {
    // Without a sink the chip takes the address from its description. An address of 0 means that
    // none was won, and the link is then marked down without a loop event.
    const uint8_t own = sink_ ? sink_->initialize(*this, d_.alpa) : d_.alpa;
    if (!own) {
        link_status_ = kLinkDown;
        return;
    }
    link_status_ = kLinkUp | (sink_ && sink_->fabric() ? kFabricSeen : 0);
    if (quorlan()) set_reg(2, 0xC0, (reg(2, 0xC0) & 0x00FFFFFF) | uint32_t(own) << 24);
    else set_reg(2, 0xE8, uint32_t(own) << 16);
    loop_event();
}

void FcChip::link_change(LinkChange c, uint8_t own, uint8_t from) {
    // Link changes during reset are dropped, not saved for later.
    if (in_reset_) return;
    if (c == LinkChange::down) {
        link_status_ = kLinkDown;
    } else {
        link_status_ = kLinkUp | kLipReceived | (sink_ && sink_->fabric() ? kFabricSeen : 0);
        if (quorlan()) set_reg(2, 0xC0, (reg(2, 0xC0) & 0x00FFFFFF) | uint32_t(own) << 24);
        // The low byte carries the port the change came from: own address 01h and source E8h give
        // 000100E8h.
        set_reg(2, 0xE8, uint32_t(own) << 16 | from);
    }
    loop_event();
}

// The message carries nothing but its code, so the callers set the link status and address
// registers first for the host to read.
void FcChip::loop_event() {
    uint32_t m[8] = {10};
    post(m);
}

void FcChip::add_link_errors(uint32_t a, uint32_t b, uint32_t c) {
    errors_[0] += a;
    errors_[1] += b;
    errors_[2] += c;
}

void FcChip::post(const uint32_t message[8]) {
    // New messages join the end of the queue even when the ring has room, which keeps them in
    // order behind older ones.
    pending_.emplace_back(message, message + 8);
    flush_pending();
}

void FcChip::flush_pending() {
    const uint32_t base = reg(1, 0x80), producer_word = reg(1, 0x8C);
    bool any = false;
    while (!pending_.empty()) {
        const uint32_t consumer = reg(1, 0x88) % kEntries;
        // One entry stays unused so that a full ring differs from an empty one: with the consumer
        // at 0, the producer stops at 31. A base of 0 means the host has not set up the ring yet,
        // and the messages wait.
        if ((cmp_producer_ + 1) % kEntries == consumer || base == 0) break;
        const auto& m = pending_.front();
        // A message leaves the queue after its write has succeeded, so a failed write is tried
        // again at the next flush.
        if (!memory_.write(base + cmp_producer_ * kEntrySize, m.data(), kEntrySize)) break;
        pending_.pop_front();
        cmp_producer_ = (cmp_producer_ + 1) % kEntries;
        ++posted_;
        any = true;
    }
    if (any) {
        // The index goes out after the entries it covers and the interrupt bit comes last, so the
        // host is not told of an entry before its contents are there. One interrupt serves the
        // whole batch.
        memory_.write(producer_word, &cmp_producer_, 4);
        int_status_ |= completion_bit();
    }
}

void FcChip::take_requests(uint32_t producer) {
    // Under the stall fault requests stay unread and the consumer index does not move.
    if (d_.fault == FcChipDesc::Fault::stall) return;
    const uint32_t base = reg(1, 0x00);
    for (uint32_t steps = 0; req_consumer_ != producer && steps < kEntries; ++steps) {
        uint32_t e[8] = {};
        if (!memory_.read(base + req_consumer_ * kEntrySize, e, kEntrySize)) break;
        uint32_t frame_phys, length;
        if (quorlan()) {
            frame_phys = e[5];
            // Bit 31 of word 6 says that its low half holds the total length; without it the
            // length is 32 bytes plus the payload count in word 1.
            length = (e[6] & 0x80000000u) ? e[6] & 0xFFFF : 32 + e[1];
        } else {
            frame_phys = e[1];
            length = (e[0] & 0x04000000) ? e[0] & 0xFFFF : 64;
        }
        // Alone on its loop, the chip finds no port to take a frame.
        const uint32_t no_port = quorlan() ? 0x800 : 0x20000000;
        std::vector<uint8_t> frame;
        uint32_t status = 0;
        if (quorlan() && frame_phys && !(e[6] & 0x80000000u)) {
            status = send_with_data(e, &frame);
        } else if (frame_phys && length >= 32 && length <= 32 + 128) {
            // The buffer's first 8 bytes are not part of the frame: a length of 64 gives a 24-byte
            // header and 32 bytes of payload.
            frame.resize(length - 8);
            memory_.read(frame_phys + 8, frame.data(), frame.size());
            // The reduced chip takes payload words in wire order.
            if (!quorlan())
                for (size_t at = 24; at + 4 <= frame.size(); at += 4) {
                    uint32_t w;
                    std::memcpy(&w, &frame[at], 4);
                    w = bswap(w);
                    std::memcpy(&frame[at], &w, 4);
                }
            status = sink_ ? sink_->transmit(*this, frame) : no_port;
        }
        ++sent_;
        req_consumer_ = (req_consumer_ + 1) % kEntries;
        // The frame has been copied by now, so the host may reuse the entry as soon as it sees the
        // new index.
        memory_.write(reg(1, 0x0C), &req_consumer_, 4);
        // An FCP frame the host sends as the exchange's originator is
        // reported when its exchange ends (its response comes in), not as
        // it leaves; a frame that did not go out is reported at once.
        uint32_t words[3] = {};
        if (frame.size() >= sizeof words) std::memcpy(words, frame.data(), sizeof words);
        // A link-service request is reported after its reply came in.
        const bool request = status == 0 && (words[0] >> 24) == 0x22;
        // Called before the report, this lets the sink deliver a waiting reply first. The matching
        // call at the end of the loop serves the other frames, so each request makes the call
        // once.
        if (request && sink_) sink_->transmitted(*this);
        // A successful command with 08290000h in word 2 is not reported here: its type is 08h and
        // bit 23, the responder's mark, is clear.
        if (status != 0 || (words[2] >> 24) != 0x08 || (words[2] & 0x800000)) {
            uint32_t m[8] = {0};
            if (quorlan()) {
                m[1] = e[4] & ~0x1Fu;
                m[2] = status << 16;
            } else {
                m[2] = (e[3] & 0x3FFF) | (status ? 0x80000000u : 0);
                m[3] = status;
            }
            post(m);
        }
        if (!request && sink_) sink_->transmitted(*this);
    }
}

// Sends one request as a sequence of frames and stops at the first that fails, returning its
// status. The first frame is copied to *first, which must come in empty, because the caller reads
// its header to decide on the report.
uint32_t FcChip::send_with_data(const uint32_t e[8], std::vector<uint8_t>* first) {
    constexpr uint32_t kDataLimit = 1u << 24;
    uint32_t h[6] = {};
    memory_.read(e[5] + 8, h, sizeof h);
    // The descriptors: address and length pairs, bit 31 marks the last.
    const uint32_t want = std::min(e[1], kDataLimit);
    std::vector<uint8_t> data;
    // At most four descriptors are read, and the total is capped by want even if their lengths add
    // up to more.
    for (uint32_t k = 0; k < 4 && data.size() < want; ++k) {
        uint32_t pair[2] = {};
        if (!memory_.read(e[7] + 8 * k, pair, sizeof pair)) break;
        const uint32_t n = std::min<uint32_t>(pair[1] & 0x7FFFFFFF, want - uint32_t(data.size()));
        const size_t at = data.size();
        data.resize(at + n, 0);
        if (n) memory_.read(pair[0], data.data() + at, n);
        if (pair[1] & 0x80000000u) break;
    }
    // The frame size is at least 128 and a multiple of four, so padding can occur in the last
    // frame alone.
    const uint32_t size = std::max<uint32_t>((e[6] >> 16) & 0x7FFF, 128) & ~3u;
    const uint32_t base = h[5];
    const bool device_data = (h[0] >> 24) == 0x01 && (h[2] >> 24) == 0x08;
    uint32_t status = 0;
    size_t at = 0;
    // The body runs once even without data, which sends a bare header. With a size of 2048, 5000
    // bytes leave as 2048, 2048 and 904, at offsets 0, 2048 and 4096 from the base.
    do {
        const size_t n = std::min<size_t>(size, data.size() - at);
        const bool last = at + n == data.size();
        uint32_t head[6];
        std::memcpy(head, h, sizeof head);
        head[5] = base + uint32_t(at);
        // Only the last frame ends the sequence and hands the initiative on.
        if (!last) head[2] &= ~0x190000u;
        std::vector<uint8_t> f(24 + (n + 3) / 4 * 4, 0);
        std::memcpy(f.data(), head, 24);
        std::memcpy(f.data() + 24, data.data() + at, n);
        // Device data lies in memory as bytes, every other payload (a link
        // service's, a response's) as host-order words like the frame's.
        for (size_t w = 24; device_data && w < f.size(); w += 4) {
            uint32_t v;
            std::memcpy(&v, &f[w], 4);
            v = bswap(v);
            std::memcpy(&f[w], &v, 4);
        }
        if (first->empty()) *first = f;
        status = sink_ ? sink_->transmit(*this, f) : (quorlan() ? 0x800 : 0x20000000);
        at += n;
    } while (status == 0 && at < data.size());
    return status;
}

// Places write data that arrives for the host acting as a target. True means that the frame is
// used up, even if it was dropped for lack of a valid table entry; false sends it on to the
// receive queue.
bool FcChip::target_data(const std::vector<uint8_t>& frame) {
    constexpr uint32_t kPage = 2048, kPageLimit = 1024;
    if (!quorlan() || frame.size() < 24) return false;
    uint32_t h[6];
    std::memcpy(h, frame.data(), sizeof h);
    const uint16_t rx = uint16_t(h[4]);
    const uint32_t fctl = h[2] & 0xFFFFFF;
    // Bit 14 of the RX_ID marks an exchange of this table and the bits below it are the index, so
    // 4005h means entry 5. Bit 23 must be clear, as the data comes from the originator.
    if (h[0] >> 24 != 0x01 || h[2] >> 24 != 0x08 || (fctl & 0x800000) || !(rx & 0x4000)) return false;
    const uint32_t index = rx & 0x3FFF, table = reg(2, 0x40);
    if (!table || index > reg(2, 0x44)) return true;
    uint32_t entry[8] = {};
    if (!memory_.read(table + index * 32, entry, sizeof entry) || (entry[0] & 0xA0000000u) != 0xA0000000u)
        return true;
    // The payload's words back to the bytes the initiator sent.
    std::vector<uint8_t> data(frame.begin() + 24, frame.end());
    for (size_t w = 0; w + 4 <= data.size(); w += 4) {
        uint32_t v;
        std::memcpy(&v, &data[w], 4);
        v = bswap(v);
        std::memcpy(&data[w], &v, 4);
    }
    const uint32_t list = entry[4], c = entry[7];
    uint32_t placed = 0;
    for (size_t i = 0; i < data.size();) {
        // The entry's word 7 is the offset of the data in its first page. A frame offset of 4096
        // with 512 there gives position 4608: page 2, byte 512, with room for 1536 bytes before
        // the next page.
        const uint64_t pos = uint64_t(h[5]) + c + i;
        const uint64_t page = pos / kPage;
        if (page >= kPageLimit) break;
        // A page past the list's end (its terminator 1) takes nothing.
        bool ended = false;
        uint32_t address = 0;
        // The list is read from its start for each page, because a terminator may come before the
        // wanted entry and what follows it is no address.
        for (uint32_t k = 0; k <= page && !ended; ++k) {
            memory_.read(list + 4 * k, &address, 4);
            ended = address == 1;
        }
        if (ended) break;
        const size_t n = std::min<size_t>(data.size() - i, kPage - pos % kPage);
        memory_.write(address + uint32_t(pos % kPage), data.data() + i, n);
        placed += uint32_t(n);
        i += n;
    }
    entry[1] += placed;
    memory_.write(table + index * 32 + 4, &entry[1], 4);
    // Bit 19 marks the last frame of the sequence, so the host gets one message for the sequence,
    // after its data is in memory.
    if (fctl & 0x080000) {
        uint32_t m[8] = {12, rx};
        post(m);
    }
    return true;
}

bool FcChip::receive(const std::vector<uint8_t>& frame, uint32_t frame_class) {
    uint32_t w0 = 0, w2 = 0;
    if (frame.size() >= 12) {
        std::memcpy(&w0, frame.data(), 4);
        std::memcpy(&w2, frame.data() + 8, 4);
    }
    const bool fcp = w2 >> 24 == 0x08, command = fcp && w0 >> 24 == 0x06;
    // A class of 0 asks for it to be worked out here: 1 for a command, 2 for other FCP frames, 3
    // for the rest.
    if (!frame_class) frame_class = command ? 1 : fcp ? 2 : 3;
    if (target_data(frame)) return true;
    // Eight zero bytes go in front, matching the 8 that sending skips, and the reported length
    // includes them.
    std::vector<uint8_t> bytes(8, 0);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    const uint32_t length = uint32_t(bytes.size());
    uint32_t m[8] = {};
    if (quorlan()) {
        const uint32_t lists = reg(2, 0x00);
        if (!lists || length > kRxFrameLimit) return false;
        uint32_t list = rx_list_, slot = rx_slot_, done = 0;
        m[0] = command ? 13 : 4;
        // This names the first buffer, so it is taken before the loop moves on. A 600-byte frame
        // starting at list 0, slot 7 puts 512 bytes there and 88 in list 1, slot 0.
        m[1] = list << 16 | slot;
        m[2] = length;
        while (done < length) {
            uint32_t buffer = 0;
            memory_.read(lists + (list * kRxPerList + slot) * 4, &buffer, 4);
            const uint32_t n = std::min(kRxBuffer, length - done);
            memory_.write(buffer, bytes.data() + done, n);
            done += n;
            if (++slot == kRxPerList) slot = 0, list = (list + 1) % kRxLists;
        }
        // The position is kept past a partly filled buffer, so the next frame starts in a fresh
        // one.
        rx_list_ = list;
        rx_slot_ = slot;
    } else {
        const uint32_t base = reg(1, 0x50);
        if (!base || length > kQsArea - kQsSlot) return false;
        // The reduced chip delivers payload words in wire order.
        for (size_t at = 32; at + 4 <= bytes.size(); at += 4) {
            uint32_t w;
            std::memcpy(&w, &bytes[at], 4);
            w = bswap(w);
            std::memcpy(&bytes[at], &w, 4);
        }
        // Going byte by byte lets a frame that reaches the end of the area continue at its start.
        for (uint32_t i = 0; i < length; ++i) memory_.write(base + (qs_rx_ * kQsSlot + i) % kQsArea, &bytes[i], 1);
        // The slot count is rounded up, so 100 bytes use two. The message carries the index after
        // the frame, unlike the full chip's, which names where the frame begins.
        qs_rx_ = (qs_rx_ + (length + kQsSlot - 1) / kQsSlot) % kEntries;
        m[0] = 4;
        m[1] = qs_rx_;
        m[2] = length;
        m[3] = frame_class;
    }
    post(m);
    return true;
}

// Puts read data where the command's table entry points. False means that no usable entry was
// found and the caller should queue the frame; true means it was taken, even if fewer bytes were
// moved than came in.
bool FcChip::place_data(uint16_t ox_id, uint32_t offset, const std::vector<uint8_t>& data, uint32_t limit) {
    const uint32_t table = reg(2, 0x40), index = ox_id & 0x3FFF;
    // Register 44h holds the highest index on the full chip but the number of entries on the
    // reduced one.
    const uint32_t entries = quorlan() ? reg(2, 0x44) + 1 : reg(2, 0x44);
    const uint32_t size = quorlan() ? kQlScsiEntry : kQsScsiEntry;
    if (!table || index >= entries) return false;
    const uint32_t entry = table + index * size;
    uint32_t w[16] = {};
    if (!memory_.read(entry, w, size) || !(w[0] & 0x80000000u)) return false;
    // Data past the command's expected length is cut off: with a limit of 4096, 2048 bytes at
    // offset 3072 shrink to 1024. Testing the offset first keeps the subtraction from wrapping.
    const uint32_t n = offset < limit ? std::min<uint32_t>(uint32_t(data.size()), limit - offset) : 0;
    uint32_t moved = 0;
    if (quorlan()) {
        // A read entry with its page list; the OX_ID carries bit 14.
        if (!(w[0] & 0x20000000u) || !(ox_id & 0x4000)) return false;
        // The list's first page starts w[7] bytes before the data; the
        // list is walked from its start and ends at the terminator.
        const uint64_t start = uint64_t(offset) + w[7];
        uint32_t page = 0, walked = 0;  // list entries read so far
        while (moved < n) {
            const uint64_t at = start + moved;
            const uint64_t wanted = at / kPage;
            bool ended = false;
            // The count carries over between rounds, so each list word is read once and page still
            // holds the current address when the next piece lies in the same page.
            while (walked <= wanted && !ended) {
                ended = !memory_.read(w[4] + 4 * walked, &page, 4) || page == kPageListEnd;
                ++walked;
            }
            if (ended) break;
            const uint32_t in_page = uint32_t(at % kPage), take = std::min(kPage - in_page, n - moved);
            if (!memory_.write(page + in_page, data.data() + moved, take)) break;
            moved += take;
        }
        w[1] += moved;
        memory_.write(entry + 4, &w[1], 4);
    } else {
        // A read entry holds its one data descriptor in words 10 and 11.
        if (w[4] != 0x80000000u) return false;
        const uint32_t room = w[10] & 0x7FFFF;
        // The same cut applies to the descriptor's own length, and an offset beyond it moves
        // nothing.
        const uint32_t take = offset < room ? std::min(n, room - offset) : 0;
        if (take && memory_.write(w[11] + offset, data.data(), take)) moved = take;
        // The running total is written back even when nothing moved, so the host can compare it
        // with the length it asked for.
        w[7] += moved;
        memory_.write(entry + 28, &w[7], 4);
    }
    return true;
}

// The EEPROM's side of the bus: it samples on the clock's rising edge and
// changes its data line after the falling edge.
void FcChip::bus(bool clock, bool data) {
    // The old levels are taken before the new ones are stored, since a start, a stop and the clock
    // edges are all told by comparing the two.
    const bool was_clock = master_clock_, was_data = data_line();
    master_clock_ = clock;
    master_data_ = data;
    if (!d_.eeprom) {
        slave_low_ = false;
        return;
    }
    const bool sda = data_line();
    // Bits go out from the highest down. The line is pulled low for a 0 and released for a 1, and
    // the offset wraps at the EEPROM's size.
    auto out_bit = [&] { slave_low_ = !((eeprom_[pointer_ % eeprom_.size()] >> (7 - bit_)) & 1); };
    if (was_clock && clock) {
        // Data falling while the clock stays high is a start, rising is a stop. A start leaves
        // pointer_ alone, so the host can write an offset, start again and read from there.
        if (was_data && !sda) {  // start
            bus_state_ = Bus::receive;
            bit_ = 0;
            shift_ = 0;
            phase_ = 0;
            slave_low_ = false;
        } else if (!was_data && sda) {  // stop
            bus_state_ = Bus::idle;
            slave_low_ = false;
        }
        return;
    }
    if (!was_clock && clock) {  // rising edge
        if (bus_state_ == Bus::receive) {
            // The ninth clock belongs to the acknowledgement, so it is counted but not shifted in.
            if (bit_ < 8) shift_ = uint8_t(shift_ << 1 | (sda ? 1 : 0));
            ++bit_;
        } else if (bus_state_ == Bus::send) {
            if (bit_ == 8) master_ack_ = !sda;
            ++bit_;
        }
        return;
    }
    if (was_clock && !clock) {  // falling edge
        if (bus_state_ == Bus::receive) {
            if (bit_ == 8) {
                // The lowest bit is the direction and takes no part in the comparison. For another
                // address the line stays released, which the host reads as no acknowledgement.
                if (phase_ == 0 && (shift_ & 0xFE) != kEepromAddress) {
                    bus_state_ = Bus::idle;
                    slave_low_ = false;
                    return;
                }
                // The second byte sets the read offset. Later bytes are acknowledged but not
                // stored, so the contents do not change.
                if (phase_ == 0) reading_ = shift_ & 1;
                else if (phase_ == 1) pointer_ = shift_;
                slave_low_ = true;  // acknowledge
            } else if (bit_ == 9) {
                slave_low_ = false;
                bit_ = 0;
                shift_ = 0;
                // The first data bit has to be on the line at this falling edge, because the host
                // samples it when the clock next rises.
                if (phase_ == 0 && reading_) {
                    bus_state_ = Bus::send;
                    out_bit();
                } else {
                    phase_ = phase_ == 0 ? 1 : 2;
                }
            }
        } else if (bus_state_ == Bus::send) {
            if (bit_ < 8) {
                out_bit();
            } else if (bit_ == 8) {
                // After eight bits the line is let go so that the host can give its
                // acknowledgement on the ninth clock.
                slave_low_ = false;
            } else {
                // A missing acknowledgement ends the read; otherwise the next byte follows without
                // a new address.
                if (!master_ack_) {
                    bus_state_ = Bus::idle;
                    slave_low_ = false;
                    return;
                }
                ++pointer_;
                bit_ = 0;
                out_bit();
            }
        }
    }
}

FcChips::FcChips(const std::vector<FcChipDesc>& d, PhysMemory& memory, PortBus& ports) {
    for (const FcChipDesc& c : d) {
        // Each chip has its own allocation, so the pointers given to the port bus stay valid when
        // the vector grows.
        chips_.push_back(std::make_unique<FcChip>(c, memory));
        ports.claim(c.io1, 256, chips_.back().get());
        ports.claim(c.io2, 256, chips_.back().get());
    }
}

}  // namespace sim
