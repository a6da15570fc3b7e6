/*
 * Simulates SCSI adapters whose units are built once, from a description, and carries commands to
 * them by two paths. execute() takes a plain address and CDB, while miniport() unpacks a control
 * request and hands array commands to ciss_request(), which finds its unit by an 8-byte array
 * address. Both paths fill a ScsiExchange, record it before the target runs, then copy status and
 * sense back within fixed limits. The adapters, the record and its byte total are guarded by one
 * recursive mutex, which has to be recursive because locked methods call unit(), which locks
 * again.
 */
#include "sim/scsi_bus.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>

#include "platform/devices.h"
#include "platform/write_gate.h"
#include "sim/traffic_record.h"

namespace sim {

namespace {

constexpr char kCsmiSignature[8] = {'V', 'S', 'L', 'C', 'S', 'M', 'I', 0};
constexpr char kCissSignature[8] = {'V', 'S', 'L', 'C', 'I', 'S', 'S', 0};
constexpr uint32_t kCissAddressQuery = 1;
constexpr uint32_t kCissPassThrough = 2;
constexpr uint8_t kCsmiPortKind = 4;  // byte 18 of the probe's second answer
constexpr size_t kSentDataKept = 64u << 20;  // bytes of written data the record of commands keeps
constexpr uint32_t kReturnOk = 0;
constexpr uint32_t kReturnBadRequest = 1;
constexpr uint32_t kReturnNoDrive = 2;

// The pass-through request after the miniport header.
constexpr size_t kCissCdbLength = 10, kCissCdb = 12, kCissDirection = 28, kCissStatus = 48, kCissSenseLength = 49,
                 kCissSense = 64, kCissData = 120, kCissSenseSize = 56;

// Reads little-endian one byte at a time, so the field needs no alignment: 02 00 00 00 gives 2.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The last two bytes of the port-relative form are not tested, so 00 00 00 C0 00 00 05 01 matches
// as well. Neither form can equal a result of drive_address() or volume_address(), whose byte 3 is
// zero and whose byte 7 stays below 80h.
bool controller_address(const uint8_t* a) {
    static const uint8_t zero[8] = {};
    // bytes 0-6 zero and C0h, or the port-relative form 00 00 00 C0 00 00 tt bb
    return (std::memcmp(a, zero, 7) == 0 && a[7] == 0xC0) ||
           (std::memcmp(a, zero, 3) == 0 && a[3] == 0xC0 && a[4] == 0 && a[5] == 0);
}

// The array controller itself, as its own address reaches it.
class ControllerTarget : public ScsiTarget {
public:
    ControllerTarget(const ScsiUnitDesc& d, std::vector<std::array<uint8_t, 8>> drives)
        : ScsiTarget(d), drives_(std::move(drives)) {}

protected:
    uint8_t kind_type() const override { return 0x0C; }  // storage array controller
    // Returns true once the opcode has been dealt with, even when the answer is a check condition,
    // and false for an opcode not handled here.
    bool command(ScsiExchange& x) override {
        if (x.op() == 0x26) return controller_read(x), true;
        if (x.op() == 0x27) return controller_write(x), true;
        if (x.op() != 0xC3) return false;  // REPORT PHYSICAL LUNS
        std::vector<uint8_t> r(8, 0);
        // The big-endian length counts the entries but not the 8-byte header: three drives give 24
        // in a 32-byte answer.
        const uint32_t bytes = static_cast<uint32_t>(drives_.size() * 8);
        r[0] = uint8_t(bytes >> 24), r[1] = uint8_t(bytes >> 16), r[2] = uint8_t(bytes >> 8), r[3] = uint8_t(bytes);
        for (const auto& d : drives_) r.insert(r.end(), d.begin(), d.end());
        x.reply(r, x.be(6, 4));
        return true;
    }

private:
    // Stores the low byte first, unlike the list length in command(). The caller must make sure
    // that at + 1 lies inside the vector.
    static void put16(std::vector<uint8_t>& r, size_t at, uint16_t v) {
        r[at] = uint8_t(v), r[at + 1] = uint8_t(v >> 8);
    }
    // The controller's read command: byte 6 names what is read (C1h the
    // cache and batteries, 11h the identify data).
    void controller_read(ScsiExchange& x) {
        std::vector<uint8_t> r(512, 0);
        if (x.at(6) == 0xC1) {
            put16(r, 4, kReadCacheMb);
            put16(r, 6, kWriteCacheMb);
            put16(r, 38, kReadCacheMb + kWriteCacheMb);
            put16(r, 40, kBatteries);
            // One bit for each battery from bit 0 up, so two batteries give 3.
            put16(r, 42, (1u << kBatteries) - 1);  // every battery charged
            put16(r, 208, 0);                      // none failed
        } else if (x.at(6) == 0x11) {
            r[0] = static_cast<uint8_t>(drives_.size());
            std::memcpy(r.data() + 5, "1.00", 4);  // firmware revision
            r[113] = 1;                             // a SCSI daughterboard
        } else {
            return x.check(kSenseIllegalRequest, 0x24, 0x00);
        }
        // The size of the caller's buffer is the limit here, not an allocation length taken from
        // the CDB.
        x.reply(r, x.length);
    }
    // The controller's write command: 16h sets the backplane drive LEDs.
    void controller_write(ScsiExchange& x) {
        if (x.at(6) != 0x16) return x.check(kSenseIllegalRequest, 0x24, 0x00);
        // The bytes are taken for their count alone, and no LED state is kept.
        const std::vector<uint8_t> got = x.received(512);
        x.transferred = static_cast<uint32_t>(got.size());
    }

    static constexpr uint16_t kReadCacheMb = 16, kWriteCacheMb = 48, kBatteries = 2;
    std::vector<std::array<uint8_t, 8>> drives_;
};

}  // namespace

// Units in listed appear in units() and can be reached by execute(). Those in behind are found
// through the array addresses or by unit() with behind_array set. The controller stays null unless
// the adapter is an array.
struct ScsiBus::Adapter {
    ScsiAdapterDesc desc;
    struct Unit {
        std::unique_ptr<ScsiTarget> target;
        // Has a meaning for claimed units; an unclaimed one keeps 0, which is also the index of
        // the first claimed unit of a class.
        uint32_t class_index = 0;
    };
    std::vector<Unit> listed;  // in address order
    std::vector<std::unique_ptr<ScsiTarget>> behind;
    std::unique_ptr<ControllerTarget> controller;
};

// Keeps a reference to the caller's mutex, which must therefore outlive the bus.
ScsiBus::ScsiBus(const ScsiDescription& d, std::recursive_mutex& lock) : mu_(lock) {
    for (const ScsiAdapterDesc& ad : d.adapters) {
        auto a = std::make_unique<Adapter>();
        // The position in adapters_ is the adapter number that the lookups use, so the order of
        // the description matters.
        a->desc = ad;
        adapters_.push_back(std::move(a));
    }
    // Sorts pointers so that the description itself is left as it was. The address order decides
    // the class indexes below and the order of each adapter's lists.
    std::vector<const ScsiUnitDesc*> order;
    for (const ScsiUnitDesc& u : d.units) order.push_back(&u);
    std::sort(order.begin(), order.end(), [](const ScsiUnitDesc* x, const ScsiUnitDesc* y) {
        return std::tie(x->adapter, x->bus, x->target, x->lun) < std::tie(y->adapter, y->bus, y->target, y->lun);
    });
    // Counts run across adapters, one per class. With two claimed disks on adapter 0, the first
    // claimed disk on adapter 1 gets index 2, while another class still starts at 0.
    std::map<plat::ScsiUnitClass, uint32_t> next;
    for (const ScsiUnitDesc* u : order) {
        // A unit on an adapter that does not exist is passed over, as is one for which no target
        // could be made, and neither uses up a class index.
        if (u->adapter >= adapters_.size()) continue;
        Adapter& a = *adapters_[u->adapter];
        std::unique_ptr<ScsiTarget> t = make_scsi_target(*u);
        if (!t) continue;
        // This must come before the numbering, so that a drive hidden by the array does not shift
        // the indexes of listed units.
        if (u->behind_array) {
            a.behind.push_back(std::move(t));
            continue;
        }
        Adapter::Unit listed{std::move(t), 0};
        if (listed.target->claimed()) listed.class_index = next[listed.target->unit_class()]++;
        a.listed.push_back(std::move(listed));
    }
    // Runs after the units are placed, because the controller gets a copy of the drive addresses
    // and would not see drives added later.
    for (auto& a : adapters_) {
        if (!a->desc.array) continue;
        std::vector<std::array<uint8_t, 8>> drives;
        for (const auto& t : a->behind) drives.push_back(drive_address(t->desc().bus, t->desc().target));
        ScsiUnitDesc c;
        c.adapter = a->desc.number;
        c.vendor = "VASTEL";
        c.product = "ARRAY CTRL";
        c.revision = "1.00";
        a->controller = std::make_unique<ControllerTarget>(c, std::move(drives));
    }
}

ScsiBus::~ScsiBus() = default;

// Bus 1, target 5 gives 00 00 00 00 00 00 05 41. Six bits are kept of the bus, so addresses are
// distinct for buses 0 to 63.
std::array<uint8_t, 8> ScsiBus::drive_address(uint8_t bus, uint8_t target) {
    // Byte 7 carries the bus below its addressing-mode bits, so no drive's
    // entry is all zero (which ends the list).
    return {0, 0, 0, 0, 0, 0, target, static_cast<uint8_t>(0x40 | (bus & 0x3F))};
}

// Lacks the 40h bit of drive_address(), which keeps a volume and a drive at the same bus and
// target apart. Bus 0, target 0 gives eight zero bytes here.
std::array<uint8_t, 8> ScsiBus::volume_address(uint8_t bus, uint8_t target) {
    return {0, 0, 0, 0, 0, 0, target, static_cast<uint8_t>(bus & 0x3F)};
}

uint32_t ScsiBus::address_queries() {
    std::lock_guard g(mu_);
    return address_queries_;
}

unsigned ScsiBus::adapter_count() {
    std::lock_guard g(mu_);
    return static_cast<unsigned>(adapters_.size());
}

unsigned ScsiBus::bus_count(uint8_t adapter) {
    std::lock_guard g(mu_);
    return adapter < adapters_.size() ? adapters_[adapter]->desc.buses : 0;
}

// Returns copies that stay usable after the lock is released. An unknown adapter gives an empty
// list, and drives behind an array are left out.
std::vector<plat::ScsiUnit> ScsiBus::units(uint8_t adapter) {
    std::lock_guard g(mu_);
    std::vector<plat::ScsiUnit> out;
    if (adapter >= adapters_.size()) return out;
    out.reserve(adapters_[adapter]->listed.size());
    for (const auto& u : adapters_[adapter]->listed) {
        const ScsiUnitDesc& d = u.target->desc();
        plat::ScsiUnit s;
        s.address = {d.adapter, d.bus, d.target, d.lun};
        s.claimed = u.target->claimed();
        s.unit_class = u.target->unit_class();
        s.class_index = u.class_index;
        s.inquiry = u.target->inquiry_data();
        out.push_back(std::move(s));
    }
    return out;
}

// One more than the highest index of a claimed disk, so disks 0, 1 and 2 give 3, and no claimed
// disk gives 0.
uint32_t ScsiBus::claimed_disk_numbers() {
    std::lock_guard g(mu_);
    uint32_t n = 0;
    for (const auto& a : adapters_)
        for (const auto& u : a->listed)
            if (u.target->claimed() && u.target->unit_class() == plat::ScsiUnitClass::kDisk)
                n = std::max(n, u.class_index + 1);
    return n;
}

// The LUN is ignored for drives behind an array. The bus keeps ownership of the target, and null
// means that nothing matched.
ScsiTarget* ScsiBus::unit(const plat::ScsiAddress& a, bool behind_array) {
    std::lock_guard g(mu_);
    if (a.adapter >= adapters_.size()) return nullptr;
    Adapter& ad = *adapters_[a.adapter];
    if (behind_array) {
        for (auto& t : ad.behind)
            if (t->desc().bus == a.bus && t->desc().target == a.target) return t.get();
        return nullptr;
    }
    for (auto& u : ad.listed) {
        const ScsiUnitDesc& d = u.target->desc();
        if (d.bus == a.bus && d.target == a.target && d.lun == a.lun) return u.target.get();
    }
    return nullptr;
}

// An address with no listed unit counts as allowed, so this cannot speak for a drive behind an
// array; ciss_request() also tests that drive's own description. why may be null.
bool ScsiBus::may_change(const plat::ScsiAddress& address, std::string* why) {
    const ScsiTarget* t = unit(address);
    if (!t || !t->desc().gate_refuses) return true;
    if (why) *why = "the description refuses changes to this unit";
    return false;
}

// Takes no lock itself; both callers already hold it. A null ciss marks a command from execute(),
// otherwise its first 8 bytes are the array address.
void ScsiBus::record(const plat::ScsiAddress& at, const ScsiExchange& x, uint32_t timeout, const uint8_t* ciss,
                     uint32_t request_length) {
    Sent s;
    s.address = at;
    s.through_miniport = ciss != nullptr;
    if (ciss) std::copy(ciss, ciss + 8, s.ciss_address.begin());
    s.cdb = x.cdb;
    s.direction = x.direction;
    s.length = x.length;
    // The exchange merely points at the caller's buffer, so outgoing bytes have to be copied to
    // outlast the call.
    if (x.direction == plat::ScsiDirection::kOut && x.data) s.data_out.assign(x.data, x.data + x.length);
    s.timeout_seconds = timeout;
    s.request_length = request_length;
    sent_data_ += s.data_out.size();
    // Tested before the add, since a full record may drop entries whose sizes are not reported
    // back; the byte total is then counted afresh.
    const bool trims = sent_.size() >= kTrafficKept;
    record_traffic(sent_, std::move(s));
    if (trims) {
        sent_data_ = 0;
        for (const Sent& kept : sent_) sent_data_ += kept.data_out.size();
    }
    // Past the budget the oldest commands lose their data (down to half of
    // it, so that this runs once in many writes).
    if (sent_data_ > kSentDataKept)
        for (auto it = sent_.begin(); sent_data_ > kSentDataKept / 2 && it != sent_.end(); ++it) {
            // Seven writes of 10 MiB pass the 64 MiB budget, and the oldest four lose their data,
            // leaving 30 MiB. The entries themselves stay in the record.
            sent_data_ -= it->data_out.size();
            it->data_out = {};
        }
}

void ScsiBus::execute(const plat::ScsiAddress& a, const plat::ScsiCommand& c, plat::ScsiResult* r) {
    std::lock_guard g(mu_);
    *r = plat::ScsiResult{};
    ScsiTarget* t = unit(a);
    if (!t) {
        r->outcome = plat::ScsiOutcome::kNoUnit;
        return;
    }
    ScsiExchange x;
    x.cdb.assign(c.cdb, c.cdb + c.cdb_length);
    // A zero length overrides the caller's direction and pointer, so the target sees a command
    // without data.
    x.direction = c.length ? c.direction : plat::ScsiDirection::kNone;
    x.data = c.length ? c.data : nullptr;
    x.length = c.length;
    // Recorded before it runs, so that a command that hangs is in the record too. A command for a
    // missing unit returned earlier and is not.
    record(a, x, c.timeout_seconds, nullptr, 0);
    t->execute(x);
    if (x.hang) {
        r->outcome = plat::ScsiOutcome::kTimedOut;
        return;
    }
    r->outcome = plat::ScsiOutcome::kDone;
    r->status = x.status;
    r->transferred = x.transferred;
    // Clipped to the size of the result's sense array, and the copy below relies on this clipped
    // count.
    r->sense_length = static_cast<uint8_t>(std::min(x.sense.size(), plat::kScsiMaxSense));
    std::copy(x.sense.begin(), x.sense.begin() + r->sense_length, r->sense);
}

uint32_t ScsiBus::miniport(uint8_t adapter, plat::MiniportRequest& req) {
    std::lock_guard g(mu_);
    if (adapter >= adapters_.size() || !adapters_[adapter]->desc.array) return plat::kNtInvalidDeviceRequest;
    plat::SrbIoControl h;
    std::memcpy(&h, req.buffer, sizeof h);
    // Added in 64 bits, because in 32 bits a length near FFFFFFFFh would wrap to a small sum and
    // pass the test below. The answer overwrites the request, so the sum must fit both lengths.
    const uint64_t end = uint64_t(sizeof h) + h.length;
    if (h.header_length != sizeof h || end > req.in_length || end > req.out_length) return plat::kNtInvalidParameter;
    uint8_t* data = req.buffer + sizeof h;
    // Two levels of result: st says whether the request was carried at all, rc goes into the
    // header for the caller. A known signature with an unknown code succeeds as a request and
    // reports kReturnBadRequest.
    uint32_t rc = kReturnBadRequest;
    uint32_t st = plat::kNtSuccess;
    if (std::memcmp(h.signature, kCsmiSignature, 8) == 0) {
        if (h.control_code == 1) rc = kReturnOk;
        if (h.control_code == 2 && h.length > 18) {
            data[18] = kCsmiPortKind;
            rc = kReturnOk;
        }
    } else if (std::memcmp(h.signature, kCissSignature, 8) == 0) {
        st = ciss_request(*adapters_[adapter], h.control_code, data, h.length, &rc);
    } else {
        return plat::kNtInvalidDeviceRequest;
    }
    // On failure neither the header nor the returned count is updated.
    if (st != plat::kNtSuccess) return st;
    h.return_code = rc;
    std::memcpy(req.buffer, &h, sizeof h);
    req.returned = static_cast<uint32_t>(end);
    return plat::kNtSuccess;
}

// Expects *rc to hold kReturnBadRequest already: returning success without touching it is how a
// malformed request is reported.
uint32_t ScsiBus::ciss_request(Adapter& a, uint32_t code, uint8_t* data, uint32_t length, uint32_t* rc) {
    if (code == kCissAddressQuery) {
        ++address_queries_;
        // The 8-byte address is written from byte 3, so 3 + 8 = 11 bytes are needed.
        if (length < 11) return plat::kNtSuccess;
        std::optional<std::array<uint8_t, 8>> address;
        // Drives are searched first, and a volume is considered when no drive matched, so a drive
        // wins if both share a bus and target.
        for (const auto& t : a.behind)
            if (t->desc().bus == data[0] && t->desc().target == data[1]) address = drive_address(data[0], data[1]);
        for (const auto& u : a.listed)
            if (!address && u.target->desc().bus == data[0] && u.target->desc().target == data[1])
                address = volume_address(data[0], data[1]);
        *rc = address ? kReturnOk : kReturnNoDrive;
        if (address) std::copy(address->begin(), address->end(), data + 3);
        return plat::kNtSuccess;
    }
    // The CDB starts at 12 and the direction field at 28, which leaves room for exactly 16 bytes.
    if (code != kCissPassThrough || length < kCissData || data[kCissCdbLength] == 0 || data[kCissCdbLength] > 16)
        return plat::kNtSuccess;

    ScsiTarget* t = nullptr;
    plat::ScsiAddress at{a.desc.number, 0, 0, 0};
    // The controller exists here, since miniport() turns away adapters that are not arrays and the
    // constructor makes one for each array.
    if (controller_address(data)) {
        t = a.controller.get();
    } else {
        for (const auto& d : a.behind)
            if (std::memcmp(drive_address(d->desc().bus, d->desc().target).data(), data, 8) == 0) t = d.get();
        for (const auto& u : a.listed)
            if (!t && std::memcmp(volume_address(u.target->desc().bus, u.target->desc().target).data(), data, 8) == 0)
                t = u.target.get();
        if (t) at.bus = t->desc().bus, at.target = t->desc().target, at.lun = t->desc().lun;
    }
    ScsiExchange x;
    x.cdb.assign(data + kCissCdb, data + kCissCdb + data[kCissCdbLength]);
    const uint32_t direction = get32(data + kCissDirection);
    x.direction = direction == 1 ? plat::ScsiDirection::kIn : direction == 2 ? plat::ScsiDirection::kOut
                                                                             : plat::ScsiDirection::kNone;
    if (x.direction != plat::ScsiDirection::kNone) {
        // Points into the request itself, so data from the target lands where the caller reads it.
        // A request of 632 bytes has 632 - 120 = 512 for data.
        x.data = data + kCissData;
        x.length = length - kCissData;
    }
    *rc = kReturnOk;
    if (!t) {
        // The request itself still succeeds; the missing unit shows in the SCSI status and sense,
        // and nothing is recorded.
        x.check(kSenseIllegalRequest, 0x25, 0x00);  // logical unit not supported
    } else {
        // Comes before the decision below, so refused commands are recorded too. Bytes 8 and 9
        // hold the timeout, low byte first.
        record(at, x, uint32_t(data[8]) | uint32_t(data[9]) << 8, data, length);
        const uint8_t type = t->peripheral_type();
        // A physical drive is not listed: its own description decides.
        if (plat::scsi_command_changes_unit(x.cdb.data(), x.cdb.size(), type) &&
            (t->desc().gate_refuses || !may_change(at, nullptr)))
            x.check(kSenseNoSense, 0x55, 0x00);
        else
            t->execute(x);
        if (x.hang) return plat::kNtIoTimeout;
    }
    data[kCissStatus] = x.status;
    // At most 56 bytes from offset 64, ending at 120 where the data begins.
    const size_t sense = std::min(x.sense.size(), kCissSenseSize);
    data[kCissSenseLength] = static_cast<uint8_t>(sense);
    std::copy(x.sense.begin(), x.sense.begin() + sense, data + kCissSense);
    return plat::kNtSuccess;
}

std::vector<ScsiBus::Sent> ScsiBus::sent() {
    std::lock_guard g(mu_);
    return sent_;
}

void ScsiBus::clear_sent() {
    // The list and its byte total must be reset together, as record() trims by the total.
    std::lock_guard g(mu_);
    sent_.clear();
    sent_data_ = 0;
}

}  // namespace sim
