/*
 * Plays everything a host adapter meets on its Fibre Channel loop: disks, array controllers,
 * initiators and, if described, a fabric with its name server. Host frames enter through send,
 * which routes them by destination to to_port or to_fabric. Replies and frames the ports start are
 * queued by deliver until receive takes them, while link changes wait in a second queue for
 * next_event. A loop initialization must give the host an address before send accepts a frame, and
 * a disk or array port wants a port login and then a process login before it runs commands. A
 * command passes through fcp_command, fcp_data if it writes, run and answer.
 */
#include "sim/fc_loop.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "sim/array_controller.h"
#include "sim/scsi_target.h"
#include "sim/traffic_record.h"

namespace sim {

namespace {

// Extended link service codes (payload byte 0).
enum : uint8_t {
    kLsRjt = 0x01, kLsAcc = 0x02, kPlogi = 0x03, kFlogi = 0x04, kLogo = 0x05, kRrq = 0x12,
    kPrli = 0x20, kPrlo = 0x21, kPdisc = 0x50, kAdisc = 0x52, kFan = 0x60, kRscn = 0x61, kScr = 0x62,
};
// R_CTL values: FC-4 device data and control, extended and basic link services.
enum : uint8_t {
    kRctlData = 0x01, kRctlControl = 0x02, kRctlControlReply = 0x03, kRctlXferRdy = 0x05, kRctlCommand = 0x06,
    kRctlResponse = 0x07, kRctlElsRequest = 0x22, kRctlElsReply = 0x23, kRctlAbts = 0x81, kRctlBaAcc = 0x84,
    kRctlBaRjt = 0x85,
};
enum : uint8_t { kTypeBls = 0x00, kTypeEls = 0x01, kTypeFcp = 0x08, kTypeCt = 0x20 };
enum : uint32_t { kFPort = 0xFFFFFE, kFabricController = 0xFFFFFD, kNameServer = 0xFFFFFC };
// LS_RJT reasons and explanations the ports give.
enum : uint8_t {
    kRjtLogicalError = 0x03, kRjtUnable = 0x09, kRjtUnsupported = 0x0B,
    kRjtExplainNone = 0x00, kRjtExplainPortId = 0x01, kRjtExplainTypes = 0x07, kRjtExplainExchange = 0x17,
};
// Common transport: the directory service's name server.
enum : uint16_t {
    kCtAccept = 0x8002, kCtReject = 0x8001, kGaNxt = 0x0100, kGidFt = 0x0171, kRpnId = 0x0212, kRnnId = 0x0213,
    kRcsId = 0x0214, kRftId = 0x0217, kRptId = 0x021A,
};
// FCP_CNTL task management flags (byte 10).
enum : uint8_t {
    kTmAbortTaskSet = 0x02, kTmClearTaskSet = 0x04, kTmLunReset = 0x10, kTmTargetReset = 0x20, kTmClearAca = 0x40,
    kTmTerminateTask = 0x80,
};
// FCP_RSP flags (byte 10).
enum : uint8_t { kRspInfoValid = 0x01, kRspSenseValid = 0x02, kRspUnder = 0x08 };

// Frame control of an answer that is complete in one frame: sent by the responder, ending both its
// sequence and the exchange.
constexpr uint32_t kFctlReply = kFctlResponder | kFctlLastSequence | kFctlEndSequence;
constexpr size_t kServiceParameters = 116, kFcpCommandSize = 32, kCtHeader = 16, kGaNxtBody = 620;
constexpr uint8_t kPortTypeN = 0x01, kPortTypeNl = 0x02;

// The 127 arbitrated-loop physical addresses, ascending (00h is the FL_Port's).
constexpr uint8_t kValidAlpa[] = {
    0x00, 0x01, 0x02, 0x04, 0x08, 0x0F, 0x10, 0x17, 0x18, 0x1B, 0x1D, 0x1E, 0x1F, 0x23, 0x25, 0x26, 0x27, 0x29,
    0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x39, 0x3A, 0x3C, 0x43, 0x45, 0x46, 0x47,
    0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x59, 0x5A, 0x5C, 0x63, 0x65, 0x66,
    0x67, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x79, 0x7A, 0x7C, 0x80, 0x81,
    0x82, 0x84, 0x88, 0x8F, 0x90, 0x97, 0x98, 0x9B, 0x9D, 0x9E, 0x9F, 0xA3, 0xA5, 0xA6, 0xA7, 0xA9, 0xAA, 0xAB,
    0xAC, 0xAD, 0xAE, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB9, 0xBA, 0xBC, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA,
    0xCB, 0xCC, 0xCD, 0xCE, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD9, 0xDA, 0xDC, 0xE0, 0xE1, 0xE2, 0xE4, 0xE8,
    0xEF,
};
// This checks the count alone. The ascending order matters as much, because fc_loop_address does a
// binary search and loop_init takes the first free entry as the lowest.
static_assert(sizeof kValidAlpa == 127);


// Names of the ports (made from their ids) and of the fabric.
constexpr uint64_t kFPortName = 0x2000005AFF000001ull, kFabricName = 0x1000005AFF000000ull;
constexpr uint64_t kNameServerName = 0x2000005AFF0000FCull, kControllerName = 0x2000005AFF0000FDull;

// The put functions write the high byte first and do not grow the vector, so the caller sizes it
// beforehand.
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { v[at] = uint8_t(x >> 8), v[at + 1] = uint8_t(x); }
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}
void put64(std::vector<uint8_t>& v, size_t at, uint64_t x) {
    put32(v, at, uint32_t(x >> 32));
    put32(v, at + 4, uint32_t(x));
}
// The offset must be a multiple of 4, since it is turned into word numbers: 20 reads words 5 and
// 6.
uint64_t get64(const FcFrame& f, size_t at) { return uint64_t(f.word(at / 4)) << 32 | f.word(at / 4 + 1); }
// Bytes past the end read as zero, so a short payload decodes as if padded. With 6 bytes, offset 4
// gives two real bytes followed by two zero bytes.
uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
    uint32_t x = 0;
    for (size_t i = 0; i < 4; ++i) x = x << 8 | (at + i < v.size() ? v[at + i] : 0);
    return x;
}

// N_Port (or F_Port) service parameters, as a login request or its accept carries them.
std::vector<uint8_t> service_parameters(uint8_t code, uint64_t port_name, uint64_t node_name, uint16_t receive,
                                        bool f_port) {
    std::vector<uint8_t> p(kServiceParameters, 0);
    p[0] = code;
    put32(p, 4, 0x20200000u | 16);  // FC-PH-3 highest and lowest, BB credit 16
    // The common receive size has 12 bits here: 2048 gives 0x88000800 for an N_Port and 0x98000800
    // for the F_Port.
    put32(p, 8, (f_port ? 0x98000000u : 0x88000000u) | (receive & 0x0FFF));
    put32(p, 12, f_port ? 10000 : 0x00FF00FE);  // R_A_TOV, or concurrent sequences and offsets by category
    put32(p, 16, 2000);                         // E_D_TOV
    put64(p, 20, port_name);
    put64(p, 28, node_name);
    // Bytes 68 and 72 are words 17 and 18, the same ones els_request reads from the host's login
    // to find the class 3 frame size.
    put32(p, 68, 0x88000000);  // class 3 valid, sequential delivery
    put32(p, 72, receive);
    put32(p, 76, 0x00FF0000);
    put32(p, 80, 0x00010000);
    return p;
}

std::vector<uint8_t> reject(uint8_t reason, uint8_t explanation) {
    std::vector<uint8_t> p(8, 0);
    p[0] = kLsRjt;
    p[5] = reason, p[6] = explanation;
    return p;
}

std::vector<uint8_t> accept(size_t size = 4) {
    std::vector<uint8_t> p(size, 0);
    p[0] = kLsAcc;
    return p;
}

// The controller's answer as sense data: a medium error names its block.
void array_sense(ScsiExchange& x, uint8_t status, std::optional<uint32_t> block) {
    // Bits 0 and 7 do not count as failure, so a status of 0x01 or 0x80 leaves the exchange
    // without sense data.
    if (!(status & 0x7E)) return;
    if (status == ArrayController::kMediumError) x.check(kSenseMediumError, 0x11, 0x00, block);
    else if (status == ArrayController::kBadRequest) x.check(kSenseIllegalRequest, 0x24, 0x00);
    else x.check(0x04, 0x44, 0x00);  // hardware error: internal target failure
}

// The drive-array controller's logical units on the loop. The controller
// itself (LUN 0000h) takes the wrapped controller commands: 26h with data
// from it, 27h with data to it or none (byte 1 the unit, bytes 2-5 the
// parameter, byte 6 the command code, bytes 7-8 the data length). A logical
// volume (40h, drive) and a physical drive (bus + 1, target) take block
// transfers. Each runs as the controller's own command block.
class ArrayLun : public ScsiTarget {
public:
    enum class Role { controller, volume, drive };
    // For a physical drive a is the bus plus 1 and b the target; for a volume b is the drive
    // number. The controller role uses neither.
    ArrayLun(const ScsiUnitDesc& d, ArrayController& c, Role role, uint8_t a, uint8_t b)
        : ScsiTarget(d), c_(c), role_(role), a_(a), b_(b) {}

protected:
    // SCSI peripheral device types: 0Ch is a storage array controller, 00h a direct-access disk.
    uint8_t kind_type() const override { return role_ == Role::controller ? 0x0C : 0x00; }
    bool command(ScsiExchange& x) override {
        uint8_t block[66] = {};
        block[14] = 1;
        // The command block holds its numbers low byte first, whereas the SCSI command read
        // through x.be holds them high byte first, so values cannot be copied across byte by byte.
        auto set32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) block[at + i] = uint8_t(v >> (8 * i));
        };
        // The direction follows from the operation code alone: 26h and 28h bring data from the
        // controller, and the other codes that get past the branches below send data or none.
        const bool in = x.op() == 0x26 || x.op() == 0x28;
        if (role_ == Role::controller) {
            if (x.op() != 0x26 && x.op() != 0x27) return false;
            block[0] = x.at(1);
            block[6] = x.at(6);
            set32(8, x.be(2, 4));
            set32(16, x.be(7, 2));
        } else if (x.op() == 0x25) {  // READ CAPACITY
            std::vector<uint8_t> r(8, 0);
            // READ CAPACITY reports the address of the last block, not the count: 1000 blocks give
            // 999.
            put32(r, 0, c_.desc().blocks - 1);
            put32(r, 4, 512);
            x.reply(r, 8);
            return true;
        } else if (x.op() == 0x28 || x.op() == 0x2A) {
            const uint32_t count = x.be(7, 2);
            // Blocks are 512 bytes, so a count of 8 asks for 4096 bytes.
            set32(16, count * 512);
            if (role_ == Role::volume) {
                block[0] = b_;
                block[6] = in ? 0x20 : 0x30;
                set32(8, x.be(2, 4));
                block[12] = uint8_t(count), block[13] = uint8_t(count >> 8);
            } else {
                // A physical drive gets the SCSI command itself, its ten bytes copied to offset
                // 54, instead of a translated block request. The bus is stored plus 1, so 1 is
                // taken off again here.
                block[6] = 0x90;
                block[24] = b_, block[25] = uint8_t(a_ - 1);
                for (size_t i = 0; i < 10; ++i) block[54 + i] = x.at(i);
            }
        } else {
            return false;
        }
        const uint32_t length = uint32_t(block[16]) | uint32_t(block[17]) << 8 | uint32_t(block[18]) << 16;
        std::vector<uint8_t> data(length, 0);
        if (!in) {
            // If less than the full length arrived, the tail of the buffer stays zero, and
            // transferred records what really came.
            const std::vector<uint8_t> got = x.received(length);
            std::copy(got.begin(), got.end(), data.begin());
            x.transferred = uint32_t(got.size());
        }
        const uint8_t status = c_.run(block, data);
        std::optional<uint32_t> bad;
        if (role_ == Role::volume) bad = c_.bad_block(b_, x.be(2, 4), x.be(7, 2));
        if (role_ == Role::drive) bad = c_.physical_bad_block(uint8_t(a_ - 1), b_, x.be(2, 4), x.be(7, 2));
        // The block found above matters only on failure, and array_sense then uses it for a medium
        // error alone. Returning true says the command was handled, even though it failed.
        if (status & 0x7E) return array_sense(x, status, bad), true;
        if (in) x.reply(data, data.size());
        return true;
    }

private:
    ArrayController& c_;
    Role role_;
    uint8_t a_, b_;
};

}  // namespace

// Accepts 00h too, as it is in the table; loop_init rules that address out for the host
// separately.
bool fc_loop_address(uint8_t a) { return std::binary_search(std::begin(kValidAlpa), std::end(kValidAlpa), a); }

// Counts in 32-bit words from the start of the payload, so word(7) is bytes 28 to 31. Words beyond
// the end are zero, which lets callers read optional fields without a length check.
uint32_t FcFrame::word(size_t n) const { return get32(payload, n * 4); }

// An exchange the host opened with a port: its command, the port's RX_ID,
// FCP_DL and the data (to the port: as much as has come).
struct FcLoop::Exchange {
    // The whole frame is kept because later answers take their addresses, OX_ID, LUN and command
    // bytes from it.
    FcFrame command;
    uint16_t rx_id = 0xFFFF;
    uint32_t length = 0;
    std::vector<uint8_t> data;
    uint32_t received = 0;
};

struct FcLoop::Port {
    FcPortDesc d;
    bool present = true;
    // Keyed by the first two bytes of the FCP LUN field, as run reads them.
    std::map<uint16_t, std::unique_ptr<ScsiTarget>> luns;
    // The host's login with the port: the host's address then, and the
    // largest data field the host receives.
    bool login = false, process_login = false;
    uint32_t host = 0;
    // A loop port can be reached by its bare loop address or by its address within the fabric.
    // send stores the one just used, so that frames the port starts itself come from the address
    // the host knows.
    uint32_t addressed = 0;  // the port's id as the host reaches it
    size_t frame_size = 1024;
    std::map<uint16_t, Exchange> open;                    // by OX_ID
    // While an OX_ID is in this set, fcp_command drops a new command that uses it. The host frees
    // it with RRQ, and a new port login clears the set.
    std::set<std::pair<uint16_t, uint16_t>> qualifiers;   // aborted exchanges until their RRQ
    // unit_attention is spent by the next command other than INQUIRY. The other two make the
    // described link drop and the reset after login happen once in the port's life.
    bool unit_attention = false, link_dropped = false, reset_sent = false;
    // initiator: its commands to the host
    std::vector<FcpResult> results;
    std::map<uint16_t, FcpCommand> commands;
    std::map<uint16_t, uint16_t> host_rx;  // the host's RX_ID of each

    // A name of zero in the description means none was given, and the id is then merged into a
    // common base so that ports with different ids differ.
    uint64_t port_name() const { return d.port_name ? d.port_name : kFcPortNameBase | d.id; }
    uint64_t node_name() const { return d.node_name ? d.node_name : kFcNodeNameBase | d.id; }
    bool on_loop() const { return d.id <= 0xFF; }
    // Open exchanges vanish without a response, as the host is expected to have given them up with
    // the login. The qualifiers stay, so that aborted OX_IDs remain blocked.
    void logout() {
        login = process_login = false;
        open.clear();
    }
    // The pointer leads into the results vector, so it must not be kept across a send_command on
    // the same port, which may move the elements.
    FcpResult* result(uint16_t ox) {
        for (auto& r : results)
            if (r.ox_id == ox) return &r;
        return nullptr;
    }
};

FcLoop::FcLoop(const FcLoopDesc& d, const std::vector<ArrayController*>& arrays) : d_(d) {
    for (const FcPortDesc& pd : d.ports) {
        auto p = std::make_unique<Port>();
        p->d = pd;
        p->addressed = pd.id;
        if (pd.kind == FcPortDesc::Kind::disk) {
            ScsiUnitDesc u = pd.unit;
            if (u.kind.empty()) u.kind = "disk";
            // If no target can be made, the port still exists and accepts logins, but LUN 0 is
            // missing and run answers for it.
            if (auto t = make_scsi_target(u)) p->luns[0] = std::move(t);
        }
        ports_.push_back(std::move(p));
    }
    for (ArrayController* a : arrays) {
        auto p = std::make_unique<Port>();
        p->d.id = a->desc().port;
        p->addressed = p->d.id;
        ScsiUnitDesc u;
        u.vendor = "VASTEL";
        u.product = "ARRAY CONTROLLER";
        u.revision = a->desc().firmware;
        p->luns[0] = std::make_unique<ArrayLun>(u, *a, ArrayLun::Role::controller, 0, 0);
        u.product = "LOGICAL VOLUME";
        // Volume n sits at LUN 4000h + n, so the third volume is 4002h.
        for (unsigned n = 0; n < a->desc().drives; ++n)
            p->luns[uint16_t(0x4000 | n)] = std::make_unique<ArrayLun>(u, *a, ArrayLun::Role::volume, 0x40, uint8_t(n));
        u.product = "VS9100 DISK";
        // One is added to the bus to keep clear of the controller's LUN 0: bus 0, target 3 becomes
        // 0103h, and bus 0, target 0 becomes 0100h.
        for (const auto& [bus, target] : a->desc().physical)
            p->luns[uint16_t((bus + 1) << 8 | target)] =
                std::make_unique<ArrayLun>(u, *a, ArrayLun::Role::drive, uint8_t(bus + 1), target);
        ports_.push_back(std::move(p));
    }
}

// Defined here, where Port is complete, because deleting the ports through unique_ptr needs the
// full type.
FcLoop::~FcLoop() = default;

FcLoopMap FcLoop::initialize(uint8_t preferred) {
    loop_init(preferred);
    return map_;
}

// Gives the host its loop address. The old address is kept if it is still free, then the preferred
// one is tried if valid and free, then the lowest free entry of the table. With ports at 01h and
// 02h, no old address and no preference, the host gets 04h. If none is free, own stays 0, the map
// is not up and send refuses frames.
void FcLoop::loop_init(uint8_t preferred) {
    std::set<uint8_t> taken;
    for (const auto& p : ports_)
        if (p->present && p->on_loop()) taken.insert(uint8_t(p->d.id));
    if (d_.fabric) taken.insert(0x00);
    // Read before map_ is reset below. It decides both which address is tried first and whether
    // the logins survive.
    const uint8_t old = map_.own;
    uint8_t own = 0;
    if (old && !taken.count(old)) own = old;
    else if (preferred && fc_loop_address(preferred) && !taken.count(preferred)) own = preferred;
    else
        for (uint8_t a : kValidAlpa)
            if (a && !taken.count(a)) {
                own = a;
                break;
            }
    // Has to be cleared before the FAN at the end, since deliver throws frames away while the link
    // is down.
    down_ = false;
    map_ = FcLoopMap{};
    map_.up = own != 0;
    map_.own = own;
    map_.fabric = d_.fabric.has_value();
    // The host's own address belongs in the map as well. The set keeps the list ascending and free
    // of duplicates.
    if (own) taken.insert(own);
    map_.addresses.assign(taken.begin(), taken.end());
    if (own != old) {
        // A new address ends every login the host held under the old one.
        for (auto& p : ports_) {
            p->logout();
            p->qualifiers.clear();
        }
        fabric_id_ = 0;
        ns_login_ = fc_login_ = scr_ = false;
        host_registration_.reset();
    } else if (fabric_id_) {
        // The FL_Port tells a port that kept its address which fabric it is on.
        std::vector<uint8_t> fan(24, 0);
        fan[0] = kFan;
        // The FL_Port's address is the fabric's area with a low byte of 00h: a fabric value of
        // 0x0101 gives 0x010100. A nonzero fabric_id_ implies that d_.fabric is set, because
        // to_fabric, which assigns it, is reached from send only then.
        put32(fan, 4, uint32_t(*d_.fabric) << 8);
        put64(fan, 8, kFPortName);
        put64(fan, 16, kFabricName);
        originate(kFPort, fabric_id_, kRctlElsRequest, kTypeEls, std::move(fan));
    }
}

// Reinitializes a working loop. A link that is down is left alone, because restore does the same
// work when it comes back. Logins survive as long as the host can keep its address.
void FcLoop::lip(uint8_t from) {
    if (down_) return;
    loop_init(map_.own);
    event({FcLoopEvent::Kind::lip, from});
}

// Open exchanges are lost without an answer, but logins stay, so after restore the host can go on
// at the same address without logging in again. The event still reaches the host, as event does
// not look at down_.
void FcLoop::drop_link() {
    if (down_) return;
    down_ = true;
    for (auto& p : ports_) p->open.clear();
    event({FcLoopEvent::Kind::down, 0});
}

void FcLoop::restore() {
    if (!down_) return;
    loop_init(map_.own);
    event({FcLoopEvent::Kind::up, 0});
}

void FcLoop::set_unit_attention(uint32_t id) {
    if (Port* p = port(id)) p->unit_attention = true;
}

void FcLoop::set_present(uint32_t id, bool present) {
    Port* p = port(id);
    // An unknown id or a state that does not change causes no LIP and no notice.
    if (!p || p->present == present) return;
    p->present = present;
    if (!present) p->logout();
    // Presence must be updated before this, because loop_init builds the map from the ports then
    // present. A port beyond the loop disturbs nothing here; the host hears of it through an RSCN,
    // provided it asked for them with SCR and is logged in to the fabric.
    if (p->on_loop()) return lip(uint8_t(id));
    if (scr_ && fabric_id_) {
        std::vector<uint8_t> rscn(8, 0);
        // An RSCN whose page length is 4 and whose payload is 8 bytes: this word and one page with
        // the changed port's address.
        put32(rscn, 0, 0x61040008);
        put32(rscn, 4, id);
        originate(kFabricController, fabric_id_, kRctlElsRequest, kTypeEls, std::move(rscn));
    }
}

// Frames come out in the order they were delivered. When none is waiting, *f is left as it was.
bool FcLoop::receive(FcFrame* f) {
    if (inbound_.empty()) return false;
    *f = std::move(inbound_.front());
    inbound_.pop_front();
    return true;
}

bool FcLoop::next_event(FcLoopEvent* e) {
    if (events_.empty()) return false;
    *e = events_.front();
    events_.pop_front();
    return true;
}

// Frames meant for the host are queued here and dropped while the link is down, without being
// added to undelivered_. The frame is in the queue before notify_ runs, so a handler that calls
// receive at once finds it.
void FcLoop::deliver(FcFrame f) {
    if (down_) return;
    inbound_.push_back(std::move(f));
    if (notify_) notify_();
}

void FcLoop::event(FcLoopEvent e) {
    events_.push_back(e);
    if (notify_) notify_();
}

// Finds absent ports as well, which set_present needs to bring one back; route adds the check for
// presence.
FcLoop::Port* FcLoop::port(uint32_t id) {
    for (auto& p : ports_)
        if (p->d.id == id) return p.get();
    return nullptr;
}

// The cast is sound because the other overload changes nothing; it just returns a pointer that may
// be written through.
const FcLoop::Port* FcLoop::port(uint32_t id) const { return const_cast<FcLoop*>(this)->port(id); }

// Resolves a destination address in three ways. With a fabric value of 0x0101, both 0x000023 and
// 0x010123 reach the loop port 23h. An address in another area is looked up by its full id, but
// only after the host has logged in to the fabric.
FcLoop::Port* FcLoop::route(uint32_t d_id) {
    Port* p = nullptr;
    if ((d_id & 0xFFFF00) == 0) p = port(d_id);
    else if (d_.fabric && d_id >> 8 == *d_.fabric) p = port(d_id & 0xFF);
    else if (d_.fabric && fabric_id_) p = port(d_id);
    return p && p->present ? p : nullptr;
}

uint32_t FcLoop::host_id() const { return fabric_id_ ? fabric_id_ : map_.own; }

ScsiTarget* FcLoop::unit(uint32_t id, uint16_t lun) {
    Port* p = port(id);
    if (!p) return nullptr;
    auto it = p->luns.find(lun);
    return it == p->luns.end() ? nullptr : it->second.get();
}

// Both the port login and the process login must stand, which is the state fcp_command asks for.
bool FcLoop::logged_in(uint32_t id) const {
    const Port* p = port(id);
    return p && p->login && p->process_login;
}

const std::vector<FcpResult>& FcLoop::results(uint32_t from) const {
    // The function returns a reference, so an unknown port needs an empty list that outlives the
    // call.
    static const std::vector<FcpResult> none;
    const Port* p = port(from);
    return p ? p->results : none;
}

// The frame is recorded before the checks, so refused ones are in the record too. True means that
// a port or the fabric took the frame, not that it had an effect: a port may still discard it and
// raise undelivered_.
bool FcLoop::send(const FcFrame& f) {
    record_traffic(sent_, f);
    auto lost = [this] {
        ++undelivered_;
        return false;
    };
    if (down_ || !map_.up) return lost();
    const uint32_t d = f.d_id(), s = f.s_id();
    if (d >= 0xFFFFF0) {
        if (!d_.fabric) return lost();
        // A fabric login may come before the host has an address of its own.
        const bool flogi = d == kFPort && f.r_ctl() == kRctlElsRequest && f.byte(0) == kFlogi;
        // A fabric login may come from address 0 or from the bare loop address. Other frames to
        // these addresses must come from the id the fabric assigned.
        if (!(flogi && (s == 0 || s == map_.own)) && !(fabric_id_ && s == fabric_id_)) return lost();
        // to_fabric returns nothing, so a frame it could not place is recognised by the counter
        // having moved.
        const size_t lost_before = undelivered_;
        to_fabric(d, f);
        return undelivered_ == lost_before;
    }
    Port* p = route(d);
    // The answer goes to the source address, which must be the host's.
    const bool source_ok = (d & 0xFFFF00) == 0 ? (s & 0xFF) == map_.own && (s == map_.own || s == fabric_id_)
                                               : fabric_id_ && s == fabric_id_;
    if (!p || !source_ok) return lost();
    // Set before to_port runs, since a logout or address reply sent from there already carries
    // this address.
    p->addressed = d;
    to_port(*p, f);
    return true;
}

// Answers within the host's exchange: the addresses are swapped and the OX_ID kept. A nonzero d_id
// replaces the destination, which the fabric login needs because its request may come from address
// 0.
void FcLoop::respond(const FcFrame& request, uint8_t r_ctl, uint8_t type, std::vector<uint8_t> payload,
                     uint16_t rx_id, uint32_t d_id) {
    FcFrame f;
    f.set_r_ctl(r_ctl);
    f.set_d_id(d_id ? d_id : request.s_id());
    f.set_s_id(request.d_id());
    f.set_type(type);
    f.set_f_ctl(kFctlReply);
    f.set_seq(next_seq_++, 0);
    f.set_ox_id(request.ox_id());
    f.set_rx_id(rx_id);
    f.payload = std::move(payload);
    deliver(std::move(f));
}

// Opens a new exchange from the simulated side. RX_ID FFFFh means the host has not assigned one
// yet. The OX_ID is returned even if deliver drops the frame because the link is down.
uint16_t FcLoop::originate(uint32_t from, uint32_t to, uint8_t r_ctl, uint8_t type, std::vector<uint8_t> payload) {
    const uint16_t ox = next_ox_++;
    FcFrame f;
    f.set_r_ctl(r_ctl);
    f.set_d_id(to);
    f.set_s_id(from);
    f.set_type(type);
    f.set_f_ctl(kFctlFirstSequence | kFctlEndSequence | kFctlSequenceInitiative);
    f.set_seq(next_seq_++, 0);
    f.set_ox_id(ox);
    f.set_rx_id(0xFFFF);
    f.payload = std::move(payload);
    deliver(std::move(f));
    return ox;
}

// A logged-in port keeps to the address the host logged in with, even if the host has since gained
// a fabric id.
uint32_t FcLoop::to_host(const Port& p) const { return p.login ? p.host : host_id(); }

// The answer to a host that uses a port without a login: a LOGO telling it to log in again. The
// destination is passed in because the port may hold no address for this host.
void FcLoop::logout_host(Port& p, uint32_t to) {
    p.logout();
    std::vector<uint8_t> logo(16, 0);
    logo[0] = kLogo;
    put32(logo, 4, p.addressed);
    put64(logo, 8, p.port_name());
    originate(p.addressed, to, kRctlElsRequest, kTypeEls, std::move(logo));
}

// Sorts frames by R_CTL and by the port's role. Commands and aborts go to ports that are not
// initiators, while transfer-ready, response and abort replies matter to an initiator alone. A
// frame that fits no case is dropped without being counted.
void FcLoop::to_port(Port& p, const FcFrame& f) {
    const bool initiator = p.d.kind == FcPortDesc::Kind::initiator;
    switch (f.r_ctl()) {
    case kRctlElsRequest:
        if (f.type() == kTypeEls) els_request(p, f);
        break;
    case kRctlCommand:
        if (f.type() == kTypeFcp && !initiator) fcp_command(p, f);
        break;
    case kRctlData:
        if (f.type() != kTypeFcp) break;
        if (initiator) initiator_frame(p, f);
        else fcp_data(p, f);
        break;
    case kRctlXferRdy:
    case kRctlResponse:
    case kRctlBaAcc:
    case kRctlBaRjt:
        if (initiator) initiator_frame(p, f);
        break;
    case kRctlAbts:
        if (!initiator) abts(p, f);
        break;
    default:
        break;  // answers to the port's own requests
    }
}

void FcLoop::els_request(Port& p, const FcFrame& f) {
    const uint8_t code = f.byte(0);
    const bool logged = p.login && p.host == f.s_id();
    const uint16_t rx = next_rx_++;
    // Tested before everything else, so the described rejection can hit even a port login. Zero
    // means that no request is rejected.
    if (p.d.reject_command && code == p.d.reject_command)
        return respond(f, kRctlElsReply, kTypeEls, reject(p.d.reject_reason, p.d.reject_explanation), rx);
    switch (code) {
    case kPlogi: {
        // A full-size payload guarantees that words 17 and 18, read below, were really sent.
        if (f.payload.size() < kServiceParameters)
            return respond(f, kRctlElsReply, kTypeEls, reject(kRjtLogicalError, kRjtExplainNone), rx);
        // A new port login starts afresh: open exchanges go without an answer, blocked OX_IDs are
        // released and the process login must be repeated.
        p.logout();
        p.qualifiers.clear();
        p.login = true;
        p.host = f.s_id();
        // Takes the smaller of the common and the class 3 size, the latter if the class is marked
        // valid: 2048 and 1024 give 1024. The lower bound of 128 also keeps the loops that cut
        // data into frames advancing, which a size of 0 would not.
        size_t size = f.word(2) & 0x0FFF;
        if (f.word(17) & 0x80000000u) size = std::min<size_t>(size, f.word(18) & 0xFFFF);
        p.frame_size = std::clamp<size_t>(size, 128, 2112);
        // Login arms the condition again on ports described with it, and clears one left over on
        // the others.
        p.unit_attention = p.d.unit_attention;
        return respond(f, kRctlElsReply, kTypeEls,
                       service_parameters(kLsAcc, p.port_name(), p.node_name(), p.d.receive_size, false), rx);
    }
    case kLogo:
        // A logout is accepted from a host that is not logged in as well, so this case stands
        // ahead of the login check.
        p.logout();
        return respond(f, kRctlElsReply, kTypeEls, accept(), rx);
    default:
        break;
    }
    // Everything else needs the login.
    if (!logged) return logout_host(p, f.s_id());
    switch (code) {
    case kPdisc:
        return respond(f, kRctlElsReply, kTypeEls,
                       service_parameters(kLsAcc, p.port_name(), p.node_name(), p.d.receive_size, false), rx);
    case kAdisc: {
        std::vector<uint8_t> a = accept(28);
        // The hard address is the loop address alone, while the last word carries the full id the
        // host used.
        put32(a, 4, p.addressed & 0xFF);
        put64(a, 8, p.port_name());
        put64(a, 16, p.node_name());
        put32(a, 24, p.addressed);
        return respond(f, kRctlElsReply, kTypeEls, std::move(a), rx);
    }
    case kPrli: {
        if (f.byte(4) != kTypeFcp)
            return respond(f, kRctlElsReply, kTypeEls, reject(kRjtUnsupported, kRjtExplainNone), rx);
        std::vector<uint8_t> a(20, 0);
        // The accept code, a page length of 16 and a payload length of 20 bytes.
        put32(a, 0, 0x02100014);
        put32(a, 4, 0x08000100u | (f.word(1) & 0x2000));  // request executed, the image pair if asked
        const bool initiator = p.d.kind == FcPortDesc::Kind::initiator;
        put32(a, 16, initiator ? 0x22 : 0x12);  // its function, read transfer-ready disabled
        // Set before the accept is delivered, so that a notify_ handler that sends a command
        // straight away finds the process login in place.
        p.process_login = true;
        respond(f, kRctlElsReply, kTypeEls, std::move(a), rx);
        // Comes after the accept, so the host sees its login completed before the target reset
        // arrives. reset_sent keeps a later login from causing another one.
        if (initiator && p.d.reset_on_login && !p.reset_sent) {
            p.reset_sent = true;
            FcpCommand reset;
            reset.task_management = kTmTargetReset;
            send_command(p.d.id, reset);
        }
        return;
    }
    case kPrlo: {
        // The port login stays, so the next command is answered with a PRLO from the port and not
        // with a LOGO.
        p.process_login = false;
        p.open.clear();
        std::vector<uint8_t> a(20, 0);
        put32(a, 0, 0x02100014);
        put32(a, 4, 0x08000100);
        return respond(f, kRctlElsReply, kTypeEls, std::move(a), rx);
    }
    case kRrq: {
        // The OX_ID must match exactly. The RX_IDs must agree unless either side holds FFFFh,
        // which stands for unassigned.
        const uint16_t ox = uint16_t(f.word(2) >> 16), their = uint16_t(f.word(2));
        for (auto it = p.qualifiers.begin(); it != p.qualifiers.end(); ++it)
            if (it->first == ox && (it->second == their || their == 0xFFFF || it->second == 0xFFFF)) {
                p.qualifiers.erase(it);
                return respond(f, kRctlElsReply, kTypeEls, accept(), rx);
            }
        return respond(f, kRctlElsReply, kTypeEls, reject(kRjtLogicalError, kRjtExplainExchange), rx);
    }
    default:
        return respond(f, kRctlElsReply, kTypeEls, reject(kRjtUnsupported, kRjtExplainNone), rx);
    }
}

// Checks the logins, then the frame, and answers task management at once. A write is parked until
// its data has come, and anything else runs immediately.
void FcLoop::fcp_command(Port& p, const FcFrame& f) {
    if (!p.login || p.host != f.s_id()) return logout_host(p, f.s_id());
    if (!p.process_login) {
        std::vector<uint8_t> prlo(20, 0);
        // A PRLO request with a page length of 16 and a payload of 20 bytes, telling the host that
        // its process login is gone.
        put32(prlo, 0, 0x21100014);
        put32(prlo, 4, 0x08000000);
        originate(p.addressed, f.s_id(), kRctlElsRequest, kTypeEls, std::move(prlo));
        return;
    }
    const uint16_t ox = f.ox_id();
    const bool qualified = std::any_of(p.qualifiers.begin(), p.qualifiers.end(), [&](auto& q) { return q.first == ox; });
    // A short command or an OX_ID that is still open or blocked after an abort is dropped and
    // counted, so the host sees no response to it.
    if (f.payload.size() < kFcpCommandSize || qualified || p.open.count(ox)) return void(++undelivered_);
    Exchange o;
    o.command = f;
    o.rx_id = next_rx_++;
    // FCP_DL, in bytes 28 to 31 of the command.
    o.length = f.word(7);
    const uint8_t tm = f.byte(10);
    if (tm) {
        uint8_t code = 2;  // FCP_CNTL invalid
        // The flags are compared as whole values, so two at once, such as 0x30, give code 2. The
        // four listed here drop the port's open exchanges, including stalled ones, without a
        // response for them.
        if (tm == kTmTargetReset || tm == kTmLunReset || tm == kTmAbortTaskSet || tm == kTmClearTaskSet) {
            p.open.clear();
            code = 0;
        } else if (tm == kTmClearAca || tm == kTmTerminateTask) {
            code = 4;  // not supported
        }
        ScsiExchange x;
        return answer(p, o, x, code);
    }
    // A write of length 0 has no data to wait for and falls through to run.
    if ((f.byte(11) & 1) && o.length) {
        // Data to the target: one transfer-ready for all of it.
        o.data.assign(o.length, 0);
        std::vector<uint8_t> ready(12, 0);
        put32(ready, 4, o.length);
        // Must precede the move below, as it takes its addresses and ids from o.
        fcp_frame(o, kRctlXferRdy, kFctlResponder | kFctlEndSequence | kFctlSequenceInitiative, 0, ready);
        p.open[ox] = std::move(o);
        return;
    }
    run(p, o);
}

void FcLoop::fcp_data(Port& p, const FcFrame& f) {
    auto it = p.open.find(f.ox_id());
    // The data must belong to an open exchange that holds a buffer, carry the RX_ID the port
    // assigned and come from the logged-in host; otherwise it is dropped and counted.
    if (it == p.open.end() || it->second.data.empty() || f.rx_id() != it->second.rx_id || f.s_id() != p.host)
        return void(++undelivered_);
    Exchange& o = it->second;
    const uint32_t offset = f.parameter();
    // The test keeps the subtraction below from wrapping. Data past the end is cut off: with a
    // length of 4096, a 1024-byte frame at offset 3584 stores 512 bytes.
    if (offset < o.length) {
        const size_t n = std::min<size_t>(f.payload.size(), o.length - offset);
        std::copy_n(f.payload.begin(), n, o.data.begin() + offset);
        o.received += uint32_t(n);
    }
    // A sequence that ends early runs the command too, with received showing how much of the data
    // came.
    if (o.received >= o.length || (f.f_ctl() & kFctlEndSequence)) {
        // Taken out of the map before it runs, because run puts a stalled exchange back under the
        // same OX_ID.
        Exchange done = std::move(o);
        p.open.erase(it);
        run(p, done);
    }
}

void FcLoop::run(Port& p, Exchange& o) {
    const FcFrame& f = o.command;
    const uint16_t lun = uint16_t(f.byte(0) << 8 | f.byte(1));
    ScsiExchange x;
    // The command field is the 16 bytes from 12 to 27. fcp_command has already refused payloads
    // shorter than 32 bytes, so the range exists.
    x.cdb.assign(f.payload.begin() + 12, f.payload.begin() + 28);
    // Both are settled before the read buffer is allocated below; afterwards a read would look
    // like a write. If both apply, the read direction wins.
    const bool in = f.byte(11) & 2, out = !o.data.empty();
    x.direction = in ? plat::ScsiDirection::kIn : out ? plat::ScsiDirection::kOut : plat::ScsiDirection::kNone;
    if (in) o.data.assign(o.length, 0);
    x.data = o.data.data();
    x.length = out ? o.received : o.length;
    auto t = p.luns.find(lun);
    // Reported before the LUN is looked up, so a missing unit gives it too. INQUIRY passes without
    // clearing the condition, which then waits for the next command.
    if (p.unit_attention && x.op() != 0x12) {
        p.unit_attention = false;
        x.check(kSenseUnitAttention, 0x29, 0x00);
    } else if (t != p.luns.end()) {
        t->second->execute(x);
        if (x.hang) {
            p.open[f.ox_id()] = std::move(o);  // stalled: held until an abort, a reset or a logout
            return;
        }
        if (out) x.transferred = o.received;
    } else if (x.op() == 0x12) {
        // INQUIRY to a missing unit succeeds with 7Fh in its first byte, so a host that scans LUNs
        // learns that nothing is there without getting an error. Other commands get the sense code
        // for an unsupported logical unit.
        const std::vector<uint8_t> none = [] {
            std::vector<uint8_t> q(36, 0);
            q[0] = 0x7F;  // no logical unit here
            return q;
        }();
        x.reply(none, none.size());
    } else {
        x.check(kSenseIllegalRequest, 0x25, 0x00);
    }
    // A negative response code means an ordinary command, whose response carries no FCP response
    // information.
    answer(p, o, x, -1);
}

void FcLoop::fcp_frame(const Exchange& o, uint8_t r_ctl, uint32_t f_ctl, uint32_t parameter,
                       std::vector<uint8_t> payload, uint8_t seq_id, uint16_t seq_cnt, bool first, bool last) {
    FcFrame f;
    // The delimiters mark the sequence: its opening frame starts with SOFi3 and its closing one
    // ends with EOFt, while those between use the n forms.
    f.sof = first ? FcFrame::Sof::i3 : FcFrame::Sof::n3;
    f.eof = last ? FcFrame::Eof::t : FcFrame::Eof::n;
    f.set_r_ctl(r_ctl);
    f.set_d_id(o.command.s_id());
    f.set_s_id(o.command.d_id());
    f.set_type(kTypeFcp);
    f.set_f_ctl(f_ctl);
    // A seq_id of 0 asks for a new number. A caller that spreads one sequence over several frames
    // passes the same number with a rising count.
    f.set_seq(seq_id ? seq_id : next_seq_++, seq_cnt);
    f.set_ox_id(o.command.ox_id());
    f.set_rx_id(o.rx_id);
    f.set_parameter(parameter);
    f.payload = std::move(payload);
    deliver(std::move(f));
}

void FcLoop::answer(Port& p, Exchange& o, ScsiExchange& x, int response_code) {
    uint32_t moved = 0;
    // A read that failed sends no data, so its residual below becomes the whole length.
    if (x.direction == plat::ScsiDirection::kIn && x.status == kStatusGood) {
        // The data sequence, in frames the host's login allows.
        const uint32_t total = std::min(x.transferred, o.length);
        // One number for the whole data sequence; the frames are told apart by their count and
        // offset.
        const uint8_t seq = next_seq_++;
        uint16_t count = 0;
        for (uint32_t at = 0; at < total; ++count) {
            // With a total of 5000 and frames of 2048, the sizes are 2048, 2048 and 904 at offsets
            // 0, 2048 and 4096, with counts 0 to 2. The last one alone ends the sequence.
            const uint32_t n = std::min<uint32_t>(uint32_t(p.frame_size), total - at);
            const bool last = at + n == total;
            fcp_frame(o, kRctlData, kFctlResponder | kFctlRelativeOffset | (last ? kFctlEndSequence : 0), at,
                      std::vector<uint8_t>(o.data.begin() + at, o.data.begin() + at + n), seq, count, count == 0,
                      last);
            at += n;
            // The link goes after the first data frame, and the response is not sent either. The
            // flag is set first, so that the retried command gets through.
            if (p.d.drop_link && !p.link_dropped) {
                // Lost in the middle of the exchange: nothing more of it arrives.
                p.link_dropped = true;
                return drop_link();
            }
        }
        moved = total;
    } else if (x.direction == plat::ScsiDirection::kOut) {
        moved = o.received;
    }
    const bool info = response_code >= 0;
    const size_t info_length = info ? 8 : 0;
    // A fixed part of 24 bytes, then 8 bytes of response information if there is a code, then the
    // sense data. The two lengths at 20 and 16 let the host find where each begins.
    std::vector<uint8_t> r(24 + info_length + x.sense.size(), 0);
    uint8_t flags = 0;
    if (info) {
        flags |= kRspInfoValid;
        put32(r, 20, uint32_t(info_length));
        r[24 + 3] = uint8_t(response_code);
    }
    if (!x.sense.empty()) {
        flags |= kRspSenseValid;
        put32(r, 16, uint32_t(x.sense.size()));
        std::copy(x.sense.begin(), x.sense.end(), r.begin() + 24 + info_length);
    }
    // A read of 4096 bytes that moved 512 reports a residual of 3584. Task management moves no
    // data, so its answers are left out.
    if (!info && moved < o.length) {
        flags |= kRspUnder;
        put32(r, 12, o.length - moved);
    }
    r[10] = flags;
    r[11] = x.status;
    fcp_frame(o, kRctlResponse, kFctlReply, 0, std::move(r));
}

void FcLoop::abts(Port& p, const FcFrame& f) {
    // Checked first, so such a port gives the host neither an answer nor a count and the abort
    // runs into its timeout.
    if (p.d.abts == FcPortDesc::Abts::ignore) return;
    if (!p.login || p.host != f.s_id()) return void(++undelivered_);
    const uint16_t ox = f.ox_id();
    auto it = p.open.find(ox);
    // The port's own RX_ID is preferred, since the host may abort before it has learned it. For an
    // exchange that is no longer open, the host's value is returned.
    const uint16_t rx = it != p.open.end() ? it->second.rx_id : f.rx_id();
    // The rejected exchange stays open, so a stalled command remains held.
    if (p.d.abts == FcPortDesc::Abts::reject) {
        std::vector<uint8_t> r = {0x00, kRjtLogicalError, 0x03, 0x00};  // invalid OX_ID-RX_ID combination
        return respond(f, kRctlBaRjt, kTypeBls, std::move(r), rx);
    }
    if (it != p.open.end()) p.open.erase(it);
    // Blocks the OX_ID even if the exchange had already ended. It stays blocked until an RRQ or a
    // new port login.
    p.qualifiers.insert({ox, rx});
    std::vector<uint8_t> a(12, 0);
    put16(a, 4, ox);
    put16(a, 6, rx);
    // The lowest sequence count at offset 8 stays 0, so the range runs from 0 to FFFFh.
    put16(a, 10, 0xFFFF);  // every sequence count
    respond(f, kRctlBaAcc, kTypeBls, std::move(a), rx);
}

// Sends a command from a simulated initiator to the host and returns its OX_ID, under which
// results shows the outcome. FFFFh means that the port is unknown or the link is down, and nothing
// was recorded.
uint16_t FcLoop::send_command(uint32_t from, const FcpCommand& c) {
    Port* p = port(from);
    if (!p || down_) return 0xFFFF;
    std::vector<uint8_t> cmd(kFcpCommandSize, 0);
    put16(cmd, 0, c.lun);
    cmd[10] = c.task_management;
    cmd[11] = uint8_t((c.read ? 2 : 0) | (c.write ? 1 : 0));
    // The field has room for 16 bytes; the length written next starts directly behind it.
    std::copy(c.cdb.begin(), c.cdb.end(), cmd.begin() + 12);
    put32(cmd, 28, c.length);
    const uint16_t ox = originate(p->addressed, to_host(*p), kRctlCommand, kTypeFcp, std::move(cmd));
    FcpResult r;
    r.ox_id = ox;
    p->results.push_back(r);
    p->commands[ox] = c;
    return ox;
}

// Built by hand and not with originate, because an abort has to carry the OX_ID of the command it
// ends. The host's RX_ID is known once a frame of the exchange has arrived; until then FFFFh is
// sent.
void FcLoop::abort_command(uint32_t from, uint16_t ox_id) {
    Port* p = port(from);
    if (!p || down_) return;
    FcFrame f;
    f.set_r_ctl(kRctlAbts);
    f.set_d_id(to_host(*p));
    f.set_s_id(p->addressed);
    f.set_type(kTypeBls);
    f.set_f_ctl(kFctlEndSequence | kFctlSequenceInitiative);
    f.set_seq(next_seq_++, 0);
    f.set_ox_id(ox_id);
    auto rx = p->host_rx.find(ox_id);
    f.set_rx_id(rx == p->host_rx.end() ? 0xFFFF : rx->second);
    deliver(std::move(f));
}

void FcLoop::initiator_frame(Port& p, const FcFrame& f) {
    // Replies are matched by OX_ID alone. One that belongs to no command sent from this port is
    // counted and dropped.
    FcpResult* r = p.result(f.ox_id());
    if (!r) return void(++undelivered_);
    // Remembered from whatever frame comes first, so that abort_command can name the exchange in
    // the host's terms.
    p.host_rx[f.ox_id()] = f.rx_id();
    switch (f.r_ctl()) {
    case kRctlXferRdy: {
        const FcpCommand& c = p.commands[f.ox_id()];
        const uint32_t offset = f.word(0), burst = f.word(1);
        // The host may ask for more than there is: with 1000 bytes of data, offset 512 and a burst
        // of 1024, bytes 512 to 999 are sent. An offset at or past the end sends nothing.
        const uint32_t end = uint32_t(std::min<size_t>(size_t(offset) + burst, c.data_out.size()));
        uint16_t count = 0;
        const uint8_t seq = next_seq_++;
        for (uint32_t at = offset; at < end; ++count) {
            const uint32_t n = std::min<uint32_t>(uint32_t(p.frame_size), end - at);
            const bool last = at + n == end;
            FcFrame d;
            d.sof = count == 0 ? FcFrame::Sof::i3 : FcFrame::Sof::n3;
            d.eof = last ? FcFrame::Eof::t : FcFrame::Eof::n;
            d.set_r_ctl(kRctlData);
            d.set_d_id(f.s_id());
            d.set_s_id(f.d_id());
            d.set_type(kTypeFcp);
            // The last frame hands the initiative back, so the host may send its response or
            // another transfer-ready.
            d.set_f_ctl(kFctlRelativeOffset | (last ? kFctlEndSequence | kFctlSequenceInitiative : 0));
            d.set_seq(seq, count);
            d.set_ox_id(f.ox_id());
            d.set_rx_id(f.rx_id());
            d.set_parameter(at);
            d.payload.assign(c.data_out.begin() + at, c.data_out.begin() + at + n);
            deliver(std::move(d));
            at += n;
        }
        break;
    }
    case kRctlData: {
        const size_t at = f.parameter();
        // An offset above 16 MiB is ignored, so a stray value cannot blow up the buffer.
        if (at > (1u << 24)) break;
        // The buffer grows to reach the frame's end and gaps are filled with zeros, so frames may
        // arrive in any order.
        if (r->data.size() < at + f.payload.size()) r->data.resize(at + f.payload.size());
        std::copy(f.payload.begin(), f.payload.end(), r->data.begin() + at);
        break;
    }
    case kRctlResponse: {
        r->done = true;
        r->flags = f.byte(10);
        r->status = f.byte(11);
        r->residual = f.word(3);
        const size_t sense = r->flags & kRspSenseValid ? f.word(4) : 0;
        const size_t info = r->flags & kRspInfoValid ? f.word(5) : 0;
        // The code is the fourth byte of the information, so at least 4 bytes of it must be
        // announced.
        if (info >= 4) r->response_code = f.byte(24 + 3);
        // The sense data follows the response information. The second test stops at the end of the
        // payload when the announced length is larger.
        for (size_t i = 0; i < sense && 24 + info + i < f.payload.size(); ++i) r->sense.push_back(f.byte(24 + info + i));
        break;
    }
    case kRctlBaAcc: r->aborted = true; break;
    case kRctlBaRjt: r->abort_rejected = true; break;
    default: break;
    }
}

// Plays the services behind the well-known addresses. The fabric login has to come first, as send
// lets nothing else through without it, and the name server then wants a port login of its own
// before it takes queries.
void FcLoop::to_fabric(uint32_t well_known, const FcFrame& f) {
    const uint16_t rx = next_rx_++;
    const bool els = f.r_ctl() == kRctlElsRequest && f.type() == kTypeEls;
    const uint8_t code = f.byte(0);
    auto login_accept = [&](uint64_t name) {
        respond(f, kRctlElsReply, kTypeEls, service_parameters(kLsAcc, name, kFabricName, 2048, false), rx);
    };
    // Leaving the F_Port ends the whole fabric session: the id, both service logins, the change
    // notices and the registration. Leaving one of the services ends just that one.
    if (els && code == kLogo) {
        if (well_known == kFPort) {
            fabric_id_ = 0;
            ns_login_ = fc_login_ = scr_ = false;
            host_registration_.reset();
        }
        if (well_known == kNameServer) ns_login_ = false;
        if (well_known == kFabricController) fc_login_ = scr_ = false;
        return respond(f, kRctlElsReply, kTypeEls, accept(), rx);
    }
    if (well_known == kFPort) {
        if (!els || code != kFlogi)
            return respond(f, kRctlElsReply, kTypeEls, reject(kRjtUnsupported, kRjtExplainNone), rx);
        // The fabric gives the host its loop address within the loop's area.
        fabric_id_ = uint32_t(*d_.fabric) << 8 | map_.own;
        // With a fabric value of 0x0101 and loop address EFh, the host is now 0x0101EF. Its
        // registration starts over with the two names from the login, at bytes 20 and 28; the rest
        // waits for the registration requests in name_server.
        Registration reg;
        reg.port_name = get64(f, 20);
        reg.node_name = get64(f, 28);
        host_registration_ = reg;
        return respond(f, kRctlElsReply, kTypeEls, service_parameters(kLsAcc, kFPortName, kFabricName, 2048, true),
                       rx, fabric_id_);
    }
    if (well_known == kNameServer) {
        if (els && code == kPlogi) {
            ns_login_ = true;
            return login_accept(kNameServerName);
        }
        if (f.r_ctl() == kRctlControl && f.type() == kTypeCt) {
            // A query without a login is met by a LOGO from the name server, in an exchange of its
            // own, instead of an answer.
            if (!ns_login_) {
                std::vector<uint8_t> logo(16, 0);
                logo[0] = kLogo;
                put32(logo, 4, kNameServer);
                put64(logo, 8, kNameServerName);
                originate(kNameServer, f.s_id(), kRctlElsRequest, kTypeEls, std::move(logo));
                return;
            }
            return name_server(f);
        }
        if (els) return respond(f, kRctlElsReply, kTypeEls, reject(kRjtUnsupported, kRjtExplainNone), rx);
        // Other frames to the name server are swallowed without being counted, so send still
        // reports them as taken.
        return;
    }
    if (well_known == kFabricController && els) {
        switch (code) {
        case kPlogi: fc_login_ = true; return login_accept(kControllerName);
        // From here on set_present tells the host about changes of ports outside the loop.
        case kScr: scr_ = true; return respond(f, kRctlElsReply, kTypeEls, accept(), rx);
        case kRscn: return respond(f, kRctlElsReply, kTypeEls, accept(), rx);
        default: return respond(f, kRctlElsReply, kTypeEls, reject(kRjtUnsupported, kRjtExplainNone), rx);
        }
    }
    // Other well-known addresses end here, as do frames to the fabric controller that are not link
    // service requests. The count is what makes send return false.
    ++undelivered_;
}

// Builds the name server's view afresh for each query, so it follows set_present with no upkeep. A
// fabric must be described, because loop ports get their address from its value.
std::vector<std::pair<uint32_t, FcLoop::Registration>> FcLoop::registry() const {
    std::vector<std::pair<uint32_t, Registration>> out;
    for (const auto& p : ports_) {
        if (!p->present) continue;
        Registration r;
        r.port_name = p->port_name();
        r.node_name = p->node_name();
        r.port_type = p->on_loop() ? kPortTypeNl : kPortTypeN;
        // The bit for type 08h as the query computes it: 8 / 8 ^ 3 is byte 2, and 8 % 8 is bit 0.
        r.types[2] = 0x01;  // FCP
        // Loop port 23h under the fabric value 0x0101 is listed as 0x010123, while a port beyond
        // the loop keeps its own id.
        out.emplace_back(p->on_loop() ? uint32_t(*d_.fabric) << 8 | p->d.id : p->d.id, r);
    }
    if (host_registration_) out.emplace_back(fabric_id_, *host_registration_);
    // kGaNxt relies on this ascending order to find the next address.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

void FcLoop::name_server(const FcFrame& f) {
    std::vector<uint8_t> r(kCtHeader, 0);
    r[0] = 0x01;
    r[4] = 0xFC, r[5] = 0x02;
    // Fills in the header and sends the reply. It moves r away, so it may be called once, after
    // the body has been appended.
    auto finish = [&](uint16_t code, uint8_t reason = 0, uint8_t explanation = 0) {
        put16(r, 8, code);
        r[13] = reason, r[14] = explanation;
        FcFrame reply;
        reply.set_r_ctl(kRctlControlReply);
        reply.set_d_id(f.s_id());
        reply.set_s_id(kNameServer);
        reply.set_type(kTypeCt);
        reply.set_f_ctl(kFctlReply);
        reply.set_seq(next_seq_++, 0);
        reply.set_ox_id(f.ox_id());
        reply.set_rx_id(next_rx_++);
        reply.payload = std::move(r);
        deliver(std::move(reply));
    };
    if (f.payload.size() < kCtHeader || f.byte(0) != 0x01 || f.byte(4) != 0xFC || f.byte(5) != 0x02)
        return finish(kCtReject, 0x07);  // protocol error
    const uint16_t command = uint16_t(f.byte(8) << 8 | f.byte(9));
    // The first word after the 16-byte header; its low 24 bits hold the port address in the
    // requests that name one.
    const uint32_t id = f.word(4) & 0xFFFFFF;
    switch (command) {
    case kRpnId:
    case kRnnId:
    case kRcsId:
    case kRftId:
    case kRptId: {
        // The host can change its own entry and no other, and must be logged in to the fabric for
        // that entry to exist.
        if (!host_registration_ || id != fabric_id_) return finish(kCtReject, kRjtUnable, kRjtExplainPortId);
        Registration& reg = *host_registration_;
        if (command == kRpnId) reg.port_name = get64(f, 20);
        if (command == kRnnId) reg.node_name = get64(f, 20);
        if (command == kRcsId) reg.classes = f.word(5);
        if (command == kRftId)
            for (size_t i = 0; i < reg.types.size(); ++i) reg.types[i] = f.byte(20 + i);
        if (command == kRptId) reg.port_type = f.byte(20);
        return finish(kCtAccept);
    }
    case kGidFt: {
        // The low byte of the first word after the header. Types are kept as 32-bit words with the
        // high byte first, so dividing by 8 gives the byte and ^ 3 reverses its place within the
        // word.
        const uint8_t type = f.byte(19);
        for (const auto& [at, reg] : registry())
            if (reg.types[type / 8 ^ 3] & (1u << (type % 8))) {
                r.resize(r.size() + 4);
                put32(r, r.size() - 4, at);
            }
        // Still the size of the bare header, so no port matched; the list of ids cannot be empty
        // and is answered as a rejection.
        if (r.size() == kCtHeader) return finish(kCtReject, kRjtUnable, kRjtExplainTypes);
        // The high byte of an entry is its control byte, free because addresses have 24 bits.
        r[r.size() - 4] |= 0x80;  // the last one
        return finish(kCtAccept);
    }
    case kGaNxt: {
        const auto all = registry();
        if (all.empty()) return finish(kCtReject, kRjtUnable, kRjtExplainPortId);
        auto next = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.first > id; });
        // Past the highest address the search wraps to the lowest, so a host that walks the list
        // knows it is done when an address comes round again.
        if (next == all.end()) next = all.begin();
        r.resize(kCtHeader + kGaNxtBody, 0);
        const size_t b = kCtHeader;
        // The port type shares a word with the address: type 02h at 0x010123 gives 0x02010123.
        // Parts of the fixed body that are not written here stay zero.
        put32(r, b, uint32_t(next->second.port_type) << 24 | next->first);
        put64(r, b + 4, next->second.port_name);
        put64(r, b + 268, next->second.node_name);
        put32(r, b + 556, next->second.classes);
        std::copy(next->second.types.begin(), next->second.types.end(), r.begin() + b + 560);
        return finish(kCtAccept);
    }
    default:
        return finish(kCtReject, kRjtUnsupported);
    }
}

}  // namespace sim
