// The storage port's devices: one per adapter ("Scsi<N>:") and one per
// claimed unit, published in the device namespace when first opened. Each
// request looks the adapter or unit up again on the active machine, so a
// unit that went away fails its next request instead of reaching another.
#include "platform/storage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/memory.h"
#include "platform/write_gate.h"

namespace plat {
namespace {

// SCSI status for a command that ended with sense data. Refused commands report it, and it is the
// one status for which pass_through copies sense back.
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kAscRefused = 0x55;
// An upper limit: a unit with 96 bytes of INQUIRY data contributes 36, one with 20 contributes 20.
constexpr uint32_t kInquiryDataLength = 36;  // what the port drivers keep of each unit's INQUIRY
constexpr uint8_t kInitiatorId = 7;

struct ClassName {
    ScsiUnitClass unit_class;
    const char* stem;  // as the device names spell it
};
// Read in both directions: unit_name turns a class into its stem, storage_publish matches a
// requested name against the stems. The disk row serves only the first, since publishing skips it.
constexpr ClassName kClassNames[] = {
    {ScsiUnitClass::kDisk, "PhysicalDrive"}, {ScsiUnitClass::kCdRom, "CdRom"},
    {ScsiUnitClass::kTape, "Tape"},          {ScsiUnitClass::kChanger, "Changer"},
    {ScsiUnitClass::kOther, "ScsiUnit"},
};

std::string lower(std::string s) {
    // The cast to unsigned char matters: std::tolower has undefined behaviour for a negative char,
    // which bytes above 0x7F can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A class missing from kClassNames gives an empty name.
std::string unit_name(const ScsiUnit& u) {
    for (const auto& c : kClassNames)
        if (c.unit_class == u.unit_class) return c.stem + std::to_string(u.class_index);
    return {};
}

// "<stem><digits>" (ignoring case) -> the number; nullopt otherwise.
std::optional<uint32_t> numbered(const std::string& name, const std::string& stem, const char* suffix = "") {
    const std::string l = lower(name), s = lower(stem), x = suffix;
    // Strictly longer than stem plus suffix, so at least one character is left for the number:
    // "CdRom" alone fails, "CdRom0" passes. This also keeps the suffix compare below from starting
    // before the string.
    if (l.size() <= s.size() + x.size() || l.compare(0, s.size(), s) != 0) return std::nullopt;
    if (l.compare(l.size() - x.size(), x.size(), x) != 0) return std::nullopt;
    const std::string digits = l.substr(s.size(), l.size() - s.size() - x.size());
    // At most three digits, so the number stays within 999 and cannot overflow. Leading zeros
    // pass: "scsi007:" yields 7.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    uint32_t n = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    return n;
}

// Goes through the adapter's unit list, which a backend may answer from a recent scan, as the
// host's does. The host's execute therefore looks the unit up once more before it sends.
std::optional<ScsiUnit> find_unit(StorageBackend& b, const ScsiAddress& a) {
    if (a.adapter >= b.adapter_count()) return std::nullopt;
    for (const ScsiUnit& u : b.units(a.adapter))
        if (u.address == a) return u;
    return std::nullopt;
}

std::optional<ScsiUnit> find_named(StorageBackend& b, ScsiUnitClass c, uint32_t index) {
    const unsigned adapters = b.adapter_count();
    // Device numbers run across adapters, so every adapter is searched. Unclaimed units have no
    // device of their own and are passed over.
    for (unsigned a = 0; a < adapters; ++a)
        for (const ScsiUnit& u : b.units(static_cast<uint8_t>(a)))
            if (u.claimed && u.unit_class == c && u.class_index == index) return u;
    return std::nullopt;
}

// Makes a refusal look like a command the unit itself rejected: the outcome is kDone with a check
// condition, so pass_through succeeds and the caller finds the reason in the sense data.
void refused(ScsiResult* r) {
    *r = ScsiResult{};
    r->outcome = ScsiOutcome::kDone;
    r->status = kCheckCondition;
    r->sense[0] = 0x70;
    // Additional length, counted from byte 8: 8 + 10 gives the 18 bytes set as sense_length.
    r->sense[7] = 10;
    r->sense[12] = kAscRefused;
    r->sense_length = 18;
}

uint32_t outcome_status(ScsiOutcome o) {
    switch (o) {
    case ScsiOutcome::kDone: return kNtSuccess;
    case ScsiOutcome::kTimedOut: return kNtIoTimeout;
    case ScsiOutcome::kNoUnit: return kNtDeviceDoesNotExist;
    case ScsiOutcome::kFailed: break;
    }
    // Reached for kFailed and for any value outside the enumerators.
    return kNtIoDeviceError;
}

// IOCTL_SCSI_PASS_THROUGH(_DIRECT). `unit` is the device's own unit, or
// null on a port device (the header addresses the unit).
uint32_t pass_through(IoControl& io, bool direct, uint8_t adapter, const ScsiUnit* unit) {
    // The header is read from the buffer and later written back into the same buffer, so both
    // lengths must hold it.
    if (io.in_length < sizeof(ScsiPassThrough) || io.out_length < sizeof(ScsiPassThrough)) return kNtInvalidParameter;
    ScsiPassThrough h;
    std::memcpy(&h, io.buffer, sizeof h);
    if (h.length != sizeof h || h.cdb_length == 0 || h.cdb_length > sizeof h.cdb) return kNtInvalidParameter;
    // Sense data has to lie behind the header and end inside the output buffer. The sum is taken
    // in 64 bits because a 32-bit one could wrap: offset 0xFFFFFFF0 plus 32 would come out as 16
    // and pass. A sense length of zero makes the offset irrelevant.
    if (h.sense_info_length &&
        (h.sense_info_offset < sizeof h || uint64_t(h.sense_info_offset) + h.sense_info_length > io.out_length))
        return kNtInvalidParameter;

    ScsiCommand cmd;
    cmd.cdb = h.cdb;
    cmd.cdb_length = h.cdb_length;
    cmd.length = h.data_transfer_length;
    cmd.timeout_seconds = h.timeout_value;
    if (cmd.length)
        cmd.direction = h.data_in == kScsiDataOut ? ScsiDirection::kOut : ScsiDirection::kIn;
    // In the direct form h.data is an address in the caller's low memory; in the buffered form
    // below it is an offset from the start of io.buffer.
    if (cmd.length && direct) {
        if (!h.data) return kNtInvalidParameter;
        cmd.data = from_low_addr<uint8_t>(h.data);
    } else if (cmd.length) {
        // Data going out must lie within what the caller supplied, data coming in within what the
        // caller can take back. Either way it starts behind the header, so a transfer cannot
        // overwrite it.
        const uint32_t limit = cmd.direction == ScsiDirection::kOut ? io.in_length : io.out_length;
        if (h.data < sizeof h || uint64_t(h.data) + cmd.length > limit) return kNtInvalidParameter;
        cmd.data = io.buffer + h.data;
    }

    // On a unit's own device the path, target and lun in the header are ignored, so a caller
    // cannot reach a neighbour through it. A port device takes them from the header but keeps its
    // own adapter.
    const ScsiAddress address = unit ? unit->address : ScsiAddress{adapter, h.path_id, h.target_id, h.lun};
    ScsiResult r;
    storage_execute(address, cmd, &r);
    // A command that did not complete leaves the caller's header as it was and reports only the
    // status.
    if (r.outcome != ScsiOutcome::kDone) return outcome_status(r.outcome);

    h.scsi_status = r.status;
    // The shorter of what the unit gave and what the caller has room for: 18 bytes into a field of
    // 32 gives 18, into a field of 8 gives 8. Any other status gives 0, which is written back as
    // the sense length.
    const uint8_t sense = r.status == kCheckCondition ? std::min<uint8_t>(r.sense_length, h.sense_info_length) : 0;
    if (sense) std::memcpy(io.buffer + h.sense_info_offset, r.sense, sense);
    h.sense_info_length = sense;
    h.data_transfer_length = std::min(r.transferred, cmd.length);
    std::memcpy(io.buffer, &h, sizeof h);
    // The whole output buffer counts as returned, since sense and data may sit at any offset
    // behind the header.
    io.information = io.out_length;
    return kNtSuccess;
}

uint32_t inquiry_data(IoControl& io, StorageBackend& b, uint8_t adapter) {
    const std::vector<uint8_t> out = storage_inquiry_answer(b.units(adapter), b.bus_count(adapter));
    // Checked before copying, so a short buffer receives no partial answer.
    if (out.size() > io.out_length) return kNtBufferTooSmall;
    std::memcpy(io.buffer, out.data(), out.size());
    io.information = static_cast<uint32_t>(out.size());
    return kNtSuccess;
}

// The class drivers pass a miniport request down to their unit's adapter.
uint32_t miniport(IoControl& io, StorageBackend& b, uint8_t adapter) {
    if (io.in_length < sizeof(SrbIoControl)) return kNtInvalidParameter;
    MiniportRequest req{io.buffer, io.in_length, io.out_length, 0};
    const uint32_t st = b.miniport(adapter, req);
    // The backend's count is capped so that the caller is never told of more bytes than its buffer
    // holds.
    io.information = std::min(req.returned, io.out_length);
    return st;
}

class PortDevice : public DeviceDriver {
public:
    explicit PortDevice(uint8_t adapter) : adapter_(adapter) {}
    uint32_t open() override { return backend() ? kNtSuccess : kNtObjectNameNotFound; }
    uint32_t device_control(IoControl& io) override {
        StorageBackend* b = backend();
        if (!b) return kNtDeviceDoesNotExist;
        switch (io.code) {
        case kIoctlScsiPassThrough: return pass_through(io, false, adapter_, nullptr);
        case kIoctlScsiPassThroughDirect: return pass_through(io, true, adapter_, nullptr);
        case kIoctlScsiGetInquiryData: return inquiry_data(io, *b, adapter_);
        case kIoctlScsiMiniport: return miniport(io, *b, adapter_);
        default: return kNtInvalidDeviceRequest;
        }
    }

private:
    // Asked anew for each request. Null covers both a missing backend and an adapter number the
    // current backend does not have.
    StorageBackend* backend() {
        StorageBackend* b = storage_backend();
        return b && adapter_ < b->adapter_count() ? b : nullptr;
    }
    uint8_t adapter_;
};

// Holds a class and number, not an address: each request resolves them again, so the device
// follows the name to whichever unit carries it now.
class UnitDevice : public DeviceDriver {
public:
    UnitDevice(ScsiUnitClass c, uint32_t index) : class_(c), index_(index) {}
    uint32_t open() override { return storage_named_unit(class_, index_) ? kNtSuccess : kNtObjectNameNotFound; }
    uint32_t device_control(IoControl& io) override {
        std::optional<ScsiUnit> u = storage_named_unit(class_, index_);
        return u ? storage_unit_control(io, *u) : kNtDeviceDoesNotExist;
    }

private:
    ScsiUnitClass class_;
    uint32_t index_;
};

// The device comes first because the link points to it; the link is attempted only when this call
// created the device. A name collision at either step counts as success.
bool publish(const std::string& device, const std::string& link, std::shared_ptr<DeviceDriver> driver) {
    uint32_t st = device_create(device, std::move(driver));
    if (st == kNtSuccess) st = symlink_create("\\DosDevices\\" + link, device);
    // Another thread may have published it first.
    return st == kNtSuccess || st == kNtObjectNameCollision;
}

}  // namespace

// Default for backends without miniport support, HostStorage among them: the request is refused
// and nothing is returned.
uint32_t StorageBackend::miniport(uint8_t, MiniportRequest&) { return kNtInvalidDeviceRequest; }

// Lays out a header, one ScsiBusData per bus, then the unit entries. Each entry is an
// ScsiInquiryData followed directly by its INQUIRY bytes, and the entries of a bus form a chain of
// offsets counted from the start of the answer.
std::vector<uint8_t> storage_inquiry_answer(const std::vector<ScsiUnit>& units, unsigned bus_count) {
    const unsigned buses = std::min(bus_count, 255u);
    std::vector<uint8_t> out(kScsiBusInfoHeader + buses * sizeof(ScsiBusData), 0);
    out[0] = static_cast<uint8_t>(buses);
    for (unsigned bus = 0; bus < buses; ++bus) {
        ScsiBusData bd{};
        bd.initiator_bus_id = kInitiatorId;
        // Zero can mean "no entry yet" because real entries start behind the bus table.
        size_t previous = 0;  // where the last entry's next offset lives
        for (const ScsiUnit& u : units) {
            // Stops at 255 units per bus; further ones are left out of both the chain and the
            // count.
            if (u.address.bus != bus || bd.logical_units == 255) continue;
            ScsiInquiryData e{};
            e.path_id = u.address.bus;
            e.target_id = u.address.target;
            e.lun = u.address.lun;
            e.device_claimed = u.claimed ? 1 : 0;
            e.inquiry_data_length = static_cast<uint32_t>(std::min<size_t>(u.inquiry.size(), kInquiryDataLength));
            const uint32_t at = static_cast<uint32_t>(out.size());
            // Links the previous entry to this one, or the bus to its first entry. The last entry
            // keeps the zero from its initialisation, which ends the chain.
            if (previous) std::memcpy(out.data() + previous, &at, 4);
            else bd.inquiry_data_offset = at;
            // Growing may move the vector's storage, so positions are kept as offsets and
            // out.data() is fetched again for each copy.
            out.resize(out.size() + sizeof e + e.inquiry_data_length, 0);
            std::memcpy(out.data() + at, &e, sizeof e);
            std::memcpy(out.data() + at + sizeof e, u.inquiry.data(), e.inquiry_data_length);
            previous = at + offsetof(ScsiInquiryData, next_inquiry_data_offset);
            ++bd.logical_units;
        }
        // Written after the loop, when the unit count and first offset are known. A bus without
        // units keeps zero in both.
        std::memcpy(out.data() + kScsiBusInfoHeader + bus * sizeof bd, &bd, sizeof bd);
    }
    return out;
}

std::optional<ScsiUnit> storage_named_unit(ScsiUnitClass unit_class, uint32_t index) {
    StorageBackend* b = storage_backend();
    return b ? find_named(*b, unit_class, index) : std::nullopt;
}

// Takes a unit the caller has already resolved. Pass-through still goes by its address through
// storage_execute, which checks again that the unit is there.
uint32_t storage_unit_control(IoControl& io, const ScsiUnit& u) {
    switch (io.code) {
    case kIoctlScsiPassThrough: return pass_through(io, false, u.address.adapter, &u);
    case kIoctlScsiPassThroughDirect: return pass_through(io, true, u.address.adapter, &u);
    case kIoctlScsiMiniport: {
        StorageBackend* b = storage_backend();
        return b ? miniport(io, *b, u.address.adapter) : kNtDeviceDoesNotExist;
    }
    case kIoctlScsiGetAddress: {
        if (io.out_length < sizeof(ScsiAddressRecord)) return kNtBufferTooSmall;
        ScsiAddressRecord a{sizeof(ScsiAddressRecord), u.address.adapter, u.address.bus, u.address.target,
                            u.address.lun};
        std::memcpy(io.buffer, &a, sizeof a);
        io.information = sizeof a;
        return kNtSuccess;
    }
    default: return kNtInvalidDeviceRequest;
    }
}

uint32_t storage_adapter_inquiry(IoControl& io, uint8_t adapter) {
    StorageBackend* b = storage_backend();
    if (!b || adapter >= b->adapter_count()) return kNtDeviceDoesNotExist;
    return inquiry_data(io, *b, adapter);
}

StorageBackend* storage_backend() { return machine().storage(); }

// The one path from the pass-through requests to a backend's execute, and the place where the
// write gate is consulted. A backend's execute does not ask may_change itself in the host's case,
// so calling it directly would bypass the gate.
void storage_execute(const ScsiAddress& address, const ScsiCommand& command, ScsiResult* result) {
    *result = ScsiResult{};
    StorageBackend* b = storage_backend();
    std::optional<ScsiUnit> unit = b ? find_unit(*b, address) : std::nullopt;
    if (!unit) {
        result->outcome = ScsiOutcome::kNoUnit;
        return;
    }
    // Without INQUIRY data the type is 0x1F, the same fallback the host backend uses, so both
    // classify the command alike.
    const uint8_t type = unit->inquiry.empty() ? 0x1F : unit->inquiry[0];
    if (scsi_command_changes_unit(command.cdb, command.cdb_length, type)) {
        std::string why;
        if (!b->may_change(address, &why)) {
            char op[8];
            std::snprintf(op, sizeof op, "%02Xh", command.cdb[0]);
            debug_output(("storage: command " + std::string(op) + " refused: " + why + "\n").c_str());
            refused(result);
            return;
        }
    }
    b->execute(address, command, result);
}

// Lists disks too, although storage_publish leaves those names to the disk port.
std::vector<std::string> storage_unit_names() {
    std::vector<std::string> names;
    StorageBackend* b = storage_backend();
    if (!b) return names;
    const unsigned adapters = b->adapter_count();
    for (unsigned a = 0; a < adapters; ++a)
        for (const ScsiUnit& u : b->units(static_cast<uint8_t>(a)))
            if (u.claimed) names.push_back(unit_name(u));
    return names;
}

bool storage_publish(const std::string& dos_name) {
    StorageBackend* b = storage_backend();
    if (!b) return false;
    // The colon keeps the two forms apart: "Scsi3:" is a port, while "ScsiUnit3" fails the suffix
    // test and goes on to the class names.
    if (auto n = numbered(dos_name, "scsi", ":")) {
        if (*n >= b->adapter_count()) return false;
        // Names are rebuilt from the number, so "scsi007:" publishes "Scsi7:".
        const std::string number = std::to_string(*n);
        return publish("\\Device\\ScsiPort" + number, "Scsi" + number + ":",
                       std::make_shared<PortDevice>(static_cast<uint8_t>(*n)));
    }
    for (const auto& c : kClassNames) {
        if (c.unit_class == ScsiUnitClass::kDisk) continue;  // the disk port's
        auto n = numbered(dos_name, c.stem);
        if (!n || !find_named(*b, c.unit_class, *n)) continue;
        const std::string name = c.stem + std::to_string(*n);
        return publish("\\Device\\Storage\\" + name, name, std::make_shared<UnitDevice>(c.unit_class, *n));
    }
    return false;
}

}  // namespace plat
