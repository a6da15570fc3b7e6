// A medium changer's READ ELEMENT STATUS replies as the SCSI module reads
// them into its element tables. The input gives the answer to each of the
// four pages the inventory asks for (transport, storage, import/export,
// data transfer): a reply, CHECK CONDITION with its sense bytes, no answer
// or a failed transport. Every entry the inventory fills comes from a
// descriptor that lies wholly inside the reply and holds the fields taken
// from it; the other entries keep what they held; texts stay terminated in
// their fields; a drive is matched to the tape unit whose serial number
// holds its identifier; the sense values of a refused page come from the
// bytes the unit sent.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dl_library.h"
#include "forwarding_machine.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/storage.h"
#include "platform/system.h"
#include "scsi_tape_device.h"
#include "sim/sim_machine.h"
#include "zvx_eng.h"
#include "zvx_scsi.h"

namespace {

constexpr plat::ScsiAddress kChanger{0, 0, 6, 0};
constexpr size_t kReplyBytes = 8192;  // what the inventory asks for
constexpr size_t kHeaders = 16;       // element status header and page header
constexpr size_t kFlagsEnd = 3;       // element address and flags byte
constexpr size_t kTagAt = 12, kTagLength = 6, kIdentifierAt = 52, kIdentifierLength = 10;
// A T10 vendor id names the drive by the serial after its vendor and product.
constexpr size_t kT10SerialAt = 24, kIdentifierMost = 20;

enum class Answer : uint8_t { kGood, kCheck, kTimedOut, kFailed };
struct PageAnswer {
    Answer kind = Answer::kGood;
    std::string bytes;  // the reply, or the sense data
};

// The simulated machine's units, with the changer's element pages answered
// from the input.
class ElementReplies : public plat::StorageBackend {
public:
    explicit ElementReplies(plat::StorageBackend* sim) : sim_(sim) {}
    unsigned adapter_count() override { return sim_->adapter_count(); }
    unsigned bus_count(uint8_t adapter) override { return sim_->bus_count(adapter); }
    std::vector<plat::ScsiUnit> units(uint8_t adapter) override { return sim_->units(adapter); }
    bool may_change(const plat::ScsiAddress& unit, std::string* why) override { return sim_->may_change(unit, why); }
    uint32_t miniport(uint8_t adapter, plat::MiniportRequest& request) override { return sim_->miniport(adapter, request); }
    bool simulated() const override { return sim_->simulated(); }
    void execute(const plat::ScsiAddress& unit, const plat::ScsiCommand& command, plat::ScsiResult* result) override {
        if (!(unit == kChanger && command.cdb_length >= 12 && command.cdb[0] == 0xB8))
            return sim_->execute(unit, command, result);
        const uint8_t type = command.cdb[1] & 0x0F;
        FUZZ_CHECK(type >= 1 && type <= 4);
        const PageAnswer& a = pages[type - 1];
        *result = plat::ScsiResult{};
        switch (a.kind) {
        case Answer::kGood: {
            const size_t n = std::min<size_t>(a.bytes.size(), command.length);
            if (n) std::memcpy(command.data, a.bytes.data(), n);
            result->outcome = plat::ScsiOutcome::kDone;
            result->transferred = static_cast<uint32_t>(n);
            break;
        }
        case Answer::kCheck:
            result->outcome = plat::ScsiOutcome::kDone;
            result->status = 2;
            result->sense_length = static_cast<uint8_t>(std::min(a.bytes.size(), plat::kScsiMaxSense));
            std::memcpy(result->sense, a.bytes.data(), result->sense_length);
            break;
        case Answer::kTimedOut: result->outcome = plat::ScsiOutcome::kTimedOut; break;
        case Answer::kFailed: result->outcome = plat::ScsiOutcome::kFailed; break;
        }
    }

    PageAnswer pages[4];

private:
    plat::StorageBackend* sim_;
};

class ChangerMachine : public vsltest::ForwardingMachine {
public:
    explicit ChangerMachine(std::unique_ptr<plat::Machine> sim)
        : ForwardingMachine(std::move(sim)), replies(ForwardingMachine::storage()) {}
    plat::StorageBackend* storage() override { return &replies; }
    ElementReplies replies;
};

const char kMachine[] = R"(name fuzz
memory 2M
scsi-adapter 0
scsi-unit 0:0:3:0 tape "VASTEL" "VS-DAT72" "1.20" "TD72000012"
scsi-unit 0:0:6:0 changer "VASTEL" "VS-LIB8" "2.00" "LB80000013" storage=8 ports=1 tapes=2 drive-ids=TD72000012
)";

struct Bench {
    scsimod::ScsiState state;
    ChangerMachine* machine = nullptr;
    sim::SimMachine* sim = nullptr;
    MediaChangerDevice* changer = nullptr;
    std::string tape_serial;
};

Bench& bench() {
    static Bench* b = [] {
        const std::string dir = fuzz::setup();
        std::ofstream(dir + "/machine") << kMachine;
        std::string error;
        auto sim = plat::make_machine("sim:" + dir + "/machine", &error);
        if (!sim) fuzz::fail("machine", error);
        auto* out = new Bench;
        out->sim = dynamic_cast<sim::SimMachine*>(sim.get());
        if (!out->sim) fuzz::fail("not a simulated machine");
        auto machine = std::make_unique<ChangerMachine>(std::move(sim));
        out->machine = machine.get();
        plat::install_machine(std::move(machine));
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
        // No wait of the changer's is real.
        plat::set_clock(std::make_shared<plat::ManualClock>());
        InitializeEngineDLL(ZVX_ENG_VERSION, 0);
        auto* library = new DiagnosticLibrary("MOD_SCSI.DLL", 0, plat::module_register_image("MOD_SCSI.DLL"), nullptr,
                                              nullptr, 1);
        out->changer = new MediaChangerDevice("Changer", "changer", "", 0, library, -1, out->state, {});
        out->changer->Bind(kChanger.adapter, kChanger.target, kChanger.lun);
        if (!out->changer->IsBound()) fuzz::fail("the changer is not reachable");
        char serial[80] = {};
        GetDriveSerialNumber(0, 3, 0, serial, sizeof serial, 0);
        serial[sizeof serial - 1] = '\0';
        out->tape_serial = serial;
        return out;
    }();
    return *b;
}

uint16_t be16(const std::string& r, size_t at) {
    return static_cast<uint16_t>(uint8_t(r[at]) << 8 | uint8_t(r[at + 1]));
}

// A page's reply as the inventory's buffer holds it, with the descriptor
// length and the end of the bytes the unit says it returned.
struct Page {
    std::string r;
    size_t length = 0, end = 0;
    explicit Page(const std::string& bytes) : r(bytes.substr(0, kReplyBytes)) {
        r.resize(kReplyBytes, '\0');
        length = be16(r, 10);
        const size_t reported = 8 + (size_t(uint8_t(r[5])) << 16 | size_t(uint8_t(r[6])) << 8 | uint8_t(r[7]));
        end = std::min(kReplyBytes, reported);
    }
    size_t at(size_t i) const { return kHeaders + i * length; }
    // Descriptor i lies inside the reply and holds `fields` bytes.
    bool usable(size_t i, size_t fields) const { return length >= fields && at(i) + length <= end; }
    // A text field of descriptor i: up to `count` bytes, within it, to the first NUL.
    std::string text(size_t i, size_t offset, size_t count) const {
        std::string out;
        for (size_t k = 0; k < count && offset + k < length && r[at(i) + offset + k]; ++k) out += r[at(i) + offset + k];
        return out;
    }
    // A drive's identifier as the inventory keeps it: the 10 bytes at 52,
    // or the serial of a T10 vendor id (type 1, longer than vendor and
    // product), without the blanks at its end.
    std::string identifier(size_t i) const {
        size_t offset = kIdentifierAt, count = kIdentifierLength;
        const uint8_t type = uint8_t(r[at(i) + 49]), size = uint8_t(r[at(i) + 51]);
        if (length >= kIdentifierAt && (type & 0x0F) == 1 && size > kT10SerialAt) {
            offset += kT10SerialAt;
            count = std::min<size_t>(size - kT10SerialAt, kIdentifierMost);
        }
        std::string out = text(i, offset, count);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
};

bool terminated(const char* field, size_t size, size_t most) {
    const size_t n = strnlen(field, size);
    return n < size && n <= most && std::all_of(field + n, field + size, [](char c) { return c == 0; });
}

bool same(const scsimod::SlotEntry& a, const scsimod::SlotEntry& b) {
    return a.address == b.address && a.full == b.full && !std::strcmp(a.tag, b.tag);
}
bool same(const scsimod::PortEntry& a, const scsimod::PortEntry& b) {
    return a.address == b.address && a.full == b.full && a.access == b.access && !std::strcmp(a.tag, b.tag);
}
bool same(const scsimod::DriveEntry& a, const scsimod::DriveEntry& b) {
    return a.address == b.address && a.full == b.full && !std::strcmp(a.tag, b.tag) &&
           !std::strcmp(a.identifier, b.identifier) && a.adapter == b.adapter && a.target == b.target &&
           a.lun == b.lun;
}
template <class E>
bool cleared(const E& e) {
    return same(e, E{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bench& b = bench();
    MediaChangerDevice& c = *b.changer;
    const auto parts = fuzz::split(data, size, "#PAGE#", 4);
    for (size_t p = 0; p < 4; ++p) {
        PageAnswer& a = b.machine->replies.pages[p];
        a = PageAnswer{};
        if (p >= parts.size() || parts[p].empty()) continue;
        a.kind = static_cast<Answer>(uint8_t(parts[p][0]) % 4);
        a.bytes = parts[p].substr(1);
    }

    const std::vector<scsimod::SlotEntry> slots(c.Slots(), c.Slots() + scsimod::kChangerSlots);
    const std::vector<scsimod::PortEntry> ports(c.Ports(), c.Ports() + scsimod::kChangerPorts);
    const std::vector<scsimod::DriveEntry> drives(c.Drives(), c.Drives() + scsimod::kChangerDrives);
    const int16_t transport = c.TransportElement();
    const uint16_t totals[3] = {c.TotalSlots(), c.TotalLoadPorts(), c.TotalDrives()};
    c.ReadInventory();

    const PageAnswer* pages = b.machine->replies.pages;
    auto good = [&](int p) { return pages[p].kind == Answer::kGood; };
    const Page t(pages[0].bytes), s(pages[1].bytes), o(pages[2].bytes), d(pages[3].bytes);
    // The transport page decides whether the others are read at all.
    const bool read = good(0);
    if (!read) {
        FUZZ_CHECK(c.TransportElement() == transport);
    } else if (c.TransportElement() != -1) {
        FUZZ_CHECK(be16(t.r, 2) > 0 && t.usable(0, 2), "transport from outside the reply");
        FUZZ_CHECK(c.TransportElement() == static_cast<int16_t>(be16(t.r, t.at(0))));
    }
    const uint16_t after[3] = {c.TotalSlots(), c.TotalLoadPorts(), c.TotalDrives()};
    const Page* of[3] = {&s, &o, &d};
    for (int p = 0; p < 3; ++p)
        FUZZ_CHECK(after[p] == (read && good(p + 1) ? be16(of[p]->r, 2) : totals[p]), "element count");

    // Each table: an entry is the decoding of its descriptor, which lies in
    // the reply and holds the fields read, or what it was before (or empty).
    for (size_t i = 0; i < scsimod::kChangerSlots; ++i) {
        const scsimod::SlotEntry& e = c.Slots()[i];
        FUZZ_CHECK(terminated(e.tag, sizeof e.tag, kTagLength));
        if (same(e, slots[i]) || cleared(e)) continue;
        FUZZ_CHECK(read && good(1) && i < be16(s.r, 2) && s.usable(i, kFlagsEnd), "slot from outside the reply");
        FUZZ_CHECK(e.address == static_cast<int16_t>(be16(s.r, s.at(i))) && e.full == (s.r[s.at(i) + 2] & 1));
        FUZZ_CHECK(e.tag == s.text(i, kTagAt, kTagLength));
    }
    for (size_t i = 0; i < scsimod::kChangerPorts; ++i) {
        const scsimod::PortEntry& e = c.Ports()[i];
        FUZZ_CHECK(terminated(e.tag, sizeof e.tag, kTagLength));
        if (same(e, ports[i]) || cleared(e)) continue;
        FUZZ_CHECK(read && good(2) && i < be16(o.r, 2) && o.usable(i, kFlagsEnd), "port from outside the reply");
        const uint8_t flags = uint8_t(o.r[o.at(i) + 2]);
        FUZZ_CHECK(e.address == static_cast<int16_t>(be16(o.r, o.at(i))) && e.full == (flags & 1) &&
                   e.access == (flags >> 3 & 1));
        FUZZ_CHECK(e.tag == o.text(i, kTagAt, kTagLength));
    }
    for (size_t i = 0; i < scsimod::kChangerDrives; ++i) {
        const scsimod::DriveEntry& e = c.Drives()[i];
        FUZZ_CHECK(terminated(e.tag, sizeof e.tag, kTagLength));
        FUZZ_CHECK(terminated(e.identifier, sizeof e.identifier, kIdentifierMost));
        if (same(e, drives[i]) || cleared(e)) continue;
        FUZZ_CHECK(read && good(3) && i < be16(d.r, 2) && d.usable(i, kFlagsEnd), "drive from outside the reply");
        FUZZ_CHECK(e.address == static_cast<int16_t>(be16(d.r, d.at(i))) && e.full == (d.r[d.at(i) + 2] & 1));
        FUZZ_CHECK(e.tag == d.text(i, kTagAt, kTagLength));
        FUZZ_CHECK(e.identifier == d.identifier(i));
        const bool found = e.identifier[0] && b.tape_serial.find(e.identifier) != std::string::npos;
        FUZZ_CHECK(found ? e.adapter == 0 && e.target == 3 && e.lun == 0 : !e.adapter && !e.target && !e.lun,
                   "drive unit");
    }
    FUZZ_CHECK(c.TotalTapes() <= scsimod::kChangerSlots + scsimod::kChangerPorts + scsimod::kChangerDrives);

    // The last page asked for: a refused one leaves the unit's own sense
    // bytes, 0 past what it sent; an answered one none.
    const PageAnswer& last = pages[read ? 3 : 0];
    SENSE_AREA sense{};
    c.Changer()->GetSenseValues(&sense);
    const uint8_t got[6] = {sense.sense_key, sense.asc, sense.ascq, sense.specific[0], sense.specific[1],
                            sense.specific[2]};
    const size_t offsets[6] = {2, 12, 13, 15, 16, 17};
    for (int k = 0; k < 6; ++k) {
        if (last.kind == Answer::kGood) FUZZ_CHECK(got[k] == 0, "sense after a good page");
        if (last.kind != Answer::kCheck) continue;
        const size_t at = offsets[k];
        FUZZ_CHECK(got[k] == (at < last.bytes.size() ? uint8_t(last.bytes[at]) : 0),
                   "sense byte " + std::to_string(at));
    }
    // The bus keeps every command sent for tests to read; dropped within the
    // input that sent them, nothing of it outlives the input.
    b.sim->scsi().clear_sent();
    return 0;
}
