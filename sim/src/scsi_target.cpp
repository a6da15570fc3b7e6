/*
 * Answers SCSI commands for simulated units and builds those units from descriptions. A command
 * arrives as a ScsiExchange; execute() applies the faults its description asks for, answers the
 * commands common to all units itself and offers the rest to the unit's own command(). Answers
 * leave through reply(), which cuts them to what the caller can take, or through check(), which
 * builds sense data. Sense from a failed command stays in last_sense_ until a REQUEST SENSE
 * collects it, so the two calls are linked by the target's state.
 */
#include "sim/scsi_target.h"

#include <algorithm>
#include <cstring>

#include "sim/scsi_backplane.h"
#include "sim/scsi_cdrom.h"
#include "sim/scsi_disk.h"
#include "sim/scsi_tape.h"

namespace sim {

namespace {

enum : uint8_t {
    kOpTestUnitReady = 0x00,
    kOpRequestSense = 0x03,
    kOpInquiry = 0x12,
    kOpReportLuns = 0xA0,
};

constexpr size_t kInquirySize = 96;

// The kinds of unit a description names: adding one is a class and a row.
struct Kind {
    const char* name;
    std::unique_ptr<ScsiTarget> (*make)(const ScsiUnitDesc&);
};

// The three lookup functions at the end of the file scan this table, so a row here is enough to
// make a kind known, listed and buildable. Disk and optical share one class and differ in the type
// passed to it.
const Kind kKinds[] = {
    {"disk", [](const ScsiUnitDesc& d) -> std::unique_ptr<ScsiTarget> { return std::make_unique<DiskTarget>(d, DiskTarget::kDisk); }},
    {"optical", [](const ScsiUnitDesc& d) -> std::unique_ptr<ScsiTarget> { return std::make_unique<DiskTarget>(d, DiskTarget::kOpticalMemory); }},
    {"cdrom", [](const ScsiUnitDesc& d) -> std::unique_ptr<ScsiTarget> { return std::make_unique<CdRomTarget>(d); }},
    {"recorder", [](const ScsiUnitDesc& d) -> std::unique_ptr<ScsiTarget> { return std::make_unique<CdRecorderTarget>(d); }},
    {"processor", [](const ScsiUnitDesc& d) -> std::unique_ptr<ScsiTarget> { return std::make_unique<BackplaneTarget>(d); }},
    {"tape", [](const ScsiUnitDesc& d) -> std::unique_ptr<ScsiTarget> { return std::make_unique<TapeTarget>(d); }},
    {"changer", [](const ScsiUnitDesc& d) -> std::unique_ptr<ScsiTarget> { return std::make_unique<ChangerTarget>(d); }},
};

// Writes a fixed-width text field, cutting long text and padding short text with spaces: "KORV" in
// width 6 becomes "KORV" and two spaces. The caller must have sized out to at least at + width.
void put_field(std::vector<uint8_t>& out, size_t at, size_t width, const std::string& text) {
    for (size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

}  // namespace

// Reads a big-endian number from the command block. For example, be(6, 3) over the bytes 00 01 20
// gives 0x120, or 288. More than four bytes would push the first ones out of the 32-bit result.
uint32_t ScsiExchange::be(size_t first, size_t count) const {
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i) v = v << 8 | at(first + i);
    return v;
}

// Fails the command with fixed-format sense data. Any data count set earlier is reset to zero, so
// a caller can refuse after a partial answer.
void ScsiExchange::check(uint8_t key, uint8_t asc, uint8_t ascq, std::optional<uint32_t> info) {
    status = kStatusCheckCondition;
    sense.assign(18, 0);
    // The top bit marks the information bytes 3-6 as valid, so it is set just when info is given,
    // even if its value is zero.
    sense[0] = info ? 0xF0 : 0x70;
    sense[2] = key;
    if (info) {
        sense[3] = static_cast<uint8_t>(*info >> 24);
        sense[4] = static_cast<uint8_t>(*info >> 16);
        sense[5] = static_cast<uint8_t>(*info >> 8);
        sense[6] = static_cast<uint8_t>(*info);
    }
    // The additional length counts the bytes after byte 7: 18 - 8 = 10.
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    transferred = 0;
}

void ScsiExchange::reply(const std::vector<uint8_t>& bytes, size_t allocation) {
    reply(bytes.data(), bytes.size(), allocation);
}

// Copies the smallest of three sizes: the answer, the allocation length in the command and the
// caller's buffer. A 96-byte answer with allocation 36 and a 64-byte buffer transfers 36. Without
// an inbound buffer nothing is copied, and status is left as it was.
void ScsiExchange::reply(const uint8_t* bytes, size_t n, size_t allocation) {
    if (direction != plat::ScsiDirection::kIn || !data) {
        transferred = 0;
        return;
    }
    const size_t count = std::min({n, allocation, size_t(length)});
    if (count) std::memcpy(data, bytes, count);
    transferred = static_cast<uint32_t>(count);
}

// Returns the data sent with the command, at most expected bytes. The result can be shorter, or
// empty when there is no outbound buffer, so callers must check its size before indexing.
std::vector<uint8_t> ScsiExchange::received(size_t expected) const {
    if (direction != plat::ScsiDirection::kOut || !data) return {};
    const size_t count = std::min(expected, size_t(length));
    return std::vector<uint8_t>(data, data + count);
}

ScsiTarget::ScsiTarget(const ScsiUnitDesc& d) : d_(d), not_ready_left_(d.not_ready) {}

std::vector<uint8_t> ScsiTarget::inquiry_data() const {
    std::vector<uint8_t> q(kInquirySize, 0);
    q[0] = peripheral_type();
    q[1] = removable() ? 0x80 : 0x00;
    q[2] = 0x05;  // SPC-3
    q[3] = 0x02;  // response data format
    // Counts the bytes that follow byte 4, so 96 bytes in all give 91.
    q[4] = static_cast<uint8_t>(kInquirySize - 5);
    q[7] = inquiry_flags();
    put_field(q, 8, 8, d_.vendor);
    put_field(q, 16, 16, d_.product);
    put_field(q, 32, 4, d_.revision);
    // The vendor-specific bytes 36-43 carry the serial number's start.
    for (size_t i = 0; i < 8 && i < d_.serial.size(); ++i) q[36 + i] = static_cast<uint8_t>(d_.serial[i]);
    // Shortening comes last because the writes above index into the full 96 bytes. A configured
    // length above 96 has no effect, and byte 4 keeps its value of 91 after a cut.
    if (d_.inquiry_length) q.resize(std::min<size_t>(*d_.inquiry_length, q.size()));
    return q;
}

// The order of the tests sets their priority: a hang beats not-ready, which beats a configured
// sense fault, which beats the normal answer. A fault can therefore replace even an INQUIRY
// answer.
void ScsiTarget::execute(ScsiExchange& x) {
    const uint8_t op = x.op();
    // A hung command leaves before the countdown and the stored sense are touched.
    if (d_.hang.count(op)) {
        x.hang = true;
        return;
    }
    // These three get past the not-ready state, so a unit can be identified and its sense
    // collected while it is still becoming ready.
    const bool always_answers = op == kOpInquiry || op == kOpRequestSense || op == kOpReportLuns;
    if (not_ready_left_ > 0 && !always_answers) {
        // Each refused command uses up one count. With not_ready = 2, two TEST UNIT READY commands
        // fail and the third reaches ready().
        --not_ready_left_;
        x.check(kSenseNotReady, 0x04, 0x01);  // becoming ready
    } else if (auto f = std::find_if(d_.sense.begin(), d_.sense.end(), [op](const ScsiSenseFault& s) { return s.opcode == op; });
               f != d_.sense.end()) {
        x.check(f->key, f->asc, f->ascq);
    } else if (op == kOpInquiry) {
        inquiry(x);
    } else if (op == kOpRequestSense) {
        request_sense(x);
        return;  // its own answer is not the next one's sense
    } else if (op == kOpTestUnitReady) {
        // 0x3C is READ BUFFER; other modes or buffer numbers fall through to command() like any
        // unit-specific operation.
        ready(x);
    } else if (op == 0x3C && d_.tape_controller && x.at(1) == 0x01 && x.at(2) == 0x0A) {
        tape_controller_identity(x);
    } else if (!command(x)) {
        x.check(kSenseIllegalRequest, 0x20, 0x00);  // invalid command operation code
    }
    // Catches failures from every branch that gets here, including those raised inside command().
    // A successful command does not clear sense stored earlier.
    if (x.status == kStatusCheckCondition) last_sense_ = x.sense;
}

// The controller's identity: vendor text in bytes 2-8 (its signature at 2,
// 5 and 7), model 9-12, firmware 13-18. Asked without the signature in CDB
// bytes 3-5, the controller refuses.
void ScsiTarget::tape_controller_identity(ScsiExchange& x) {
    static const char kSignature[3] = {'V', 'T', 'L'};
    if (x.at(3) != kSignature[0] || x.at(4) != kSignature[1] || x.at(5) != kSignature[2])
        return x.check(kSenseIllegalRequest, 0x24, 0x00);
    std::vector<uint8_t> r(36, 0);
    put_field(r, 2, 7, "VASTEL");
    put_field(r, 9, 4, "KORV");
    put_field(r, 13, 6, d_.revision);
    // The world wide name, from the serial number's digits.
    for (size_t i = 0; i < 8; ++i) r[19 + i] = static_cast<uint8_t>(i < d_.serial.size() ? d_.serial[i] : 0);
    // The allocation length is the 24-bit value in CDB bytes 6-8, so a caller may ask for less
    // than the 36 bytes.
    x.reply(r, x.be(6, 3));
}

// Serves standard data, or a vital product data page when the low bit of byte 1 is set. A page
// code without that bit is refused as an invalid field.
void ScsiTarget::inquiry(ScsiExchange& x) {
    const size_t allocation = x.at(4);
    if (!(x.at(1) & 0x01)) {
        if (x.at(2) != 0) return x.check(kSenseIllegalRequest, 0x24, 0x00);
        return x.reply(inquiry_data(), allocation);
    }
    std::vector<uint8_t> page;
    const uint8_t type = peripheral_type();
    switch (x.at(2)) {
    case 0x00: page = {type, 0x00, 0x00, 0x02, 0x00, 0x80}; break;
    case 0x80: {
        // With the 4-byte header, 251 characters make 255 bytes, the most that the one-byte
        // allocation length can request. It also keeps the length in byte 3 from wrapping.
        const std::string serial = d_.serial.substr(0, 251);
        page = {type, 0x80, 0x00, static_cast<uint8_t>(serial.size())};
        page.insert(page.end(), serial.begin(), serial.end());
        break;
    }
    default:
        // Page codes not handled here are left to the unit's vpd_page(), which fills page or
        // returns false to have the command refused.
        if (!vpd_page(x.at(2), &page)) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    }
    x.reply(page, allocation);
}

// Stored sense goes first, then whatever pending_sense() supplies, then an 18-byte "no sense"
// block. Stored sense is cleared once read, so a second request does not see the same failure
// again.
void ScsiTarget::request_sense(ScsiExchange& x) {
    std::vector<uint8_t> s = last_sense_;
    if (s.empty() && !pending_sense(&s)) {
        s.assign(18, 0);
        s[0] = 0x70;
        s[7] = 10;
    }
    last_sense_.clear();
    x.reply(s, x.at(4));
}

bool scsi_target_kind_known(const std::string& kind) {
    return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return kind == k.name; });
}

std::string scsi_target_kinds() {
    std::string out;
    // The separator is empty while out is, so the list starts without a comma: "disk, optical,
    // cdrom" and so on in table order.
    for (const Kind& k : kKinds) out += (out.empty() ? "" : ", ") + std::string(k.name);
    return out;
}

// Returns null for an unknown kind, so callers must test the result or ask
// scsi_target_kind_known() first. Names must match exactly, including case.
std::unique_ptr<ScsiTarget> make_scsi_target(const ScsiUnitDesc& d) {
    for (const Kind& k : kKinds)
        if (d.kind == k.name) return k.make(d);
    return nullptr;
}

}  // namespace sim
