/*
 * Runs the library's side of Fibre Channel host adapters: it brings up a manager record for a host
 * context, turns the manager's reports into login lists and controller flags, and lists targets
 * from them. The start installs deliver_fc_event as the sink before it initialises the manager;
 * each report that makes an event is then offered to the registered contexts until one takes it.
 * Hosts, holders and records are named elsewhere by 32-bit addresses, so sets of the live ones
 * decide whether such an address still means anything. Shares own the record, and the last one to
 * go takes it offline and frees it. Two timers, shared by all host contexts, keep the registered
 * adapters' managers running.
 */
#include "fc_host_context.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "fc_host_services.h"
#include "fcm/manager.h"
#include "kcxhal95.h"
#include "krab_library.h"
#include "platform/clock.h"
#include "platform/memory.h"

namespace krab {
namespace {

using fcm::FCMNGR_ROOT;

// Where the names sit in a 116-byte login payload.
constexpr uint32_t kPortNameAt = 20, kNodeNameAt = 28, kNameBytes = 8;
constexpr uint32_t kLoginTypeAt = 16;  // in the kept PRLI page
constexpr uint32_t kTargetFunction = 0x10, kInitiatorFunction = 0x20;
constexpr uint8_t kInterruptEnableAtStart = 16;
constexpr uint32_t kInquiryLength = 40;
constexpr uint32_t kReadData = 2;  // FCP_CNTL: data from the target
// A manual clock moves only when told: the settle's polls move it this far.
constexpr uint32_t kSettleStepMs = 10;

std::set<const FCMNGR_ROOT*>& live_records() {
    static std::set<const FCMNGR_ROOT*> s;
    return s;
}
std::set<const void*>& live_holders() {
    static std::set<const void*> s;
    return s;
}
std::set<const void*>& live_hosts() {
    static std::set<const void*> s;
    return s;
}
// The first call builds the whole array of maps, whichever n it asks for. The index is not checked
// here, so a caller must keep n below kFcCounters.
std::map<const FCMNGR_ROOT*, uint32_t>& counts(uint32_t n) {
    static std::map<const FCMNGR_ROOT*, uint32_t> c[kFcCounters];
    return c[n];
}

// Counts living host contexts: the step from 0 to 1 makes both timers, the step back to 0 deletes
// them. The contexts' own timer pointers are borrowed from these two.
unsigned g_host_contexts = 0;
FcTickTimer* g_tick = nullptr;
FcHwInterruptTimer* g_interrupt = nullptr;

// The address is looked up in the live set before it is used as a host, so a field left over from
// a destroyed host gives null instead of a dangling pointer.
FcHostContext* host_at(uint32_t field) {
    void* p = plat::from_low_addr<void>(field);
    return FcHostContext::alive(p) ? static_cast<FcHostContext*>(p) : nullptr;
}

FCMNGR_ROOT* record_of(const ControllerContext& c) {
    const FcHostContext* h = c.fcHost ? host_at(c.fcHost) : nullptr;
    return h ? h->record() : nullptr;
}

bool names_equal(const ControllerContext& c, const FcWWN& w) {
    return std::memcmp(c.nodeName, w.node(), kNameBytes) == 0 && std::memcmp(c.portName, w.port(), kNameBytes) == 0;
}

// The first registered kind-4 context of the record with these names.
ControllerContext* target_of(const FCMNGR_ROOT* r, const FcWWN& names, bool active_only = false) {
    // The record must not be null: held_record gives null for a holder whose record is gone, and
    // the two would compare equal. Without active_only an inactive context matches too, which is
    // how a new login finds the one to reactivate.
    for (ControllerContext* c : registered_controllers())
        if (c->interfaceKind == kKindFcArray && held_record(c->boardId) == r && names_equal(*c, names) &&
            (!active_only || c->active))
            return c;
    return nullptr;
}

void remove_login(std::list<QFcLoginEvent>& list, const FcWWN& names) {
    list.remove_if([&](const QFcLoginEvent& e) { return e.names() == names; });
}

bool logged_in(const std::list<QFcLoginEvent>& list, const FcWWN& names) {
    for (const QFcLoginEvent& e : list)
        if (e.names() == names) return true;
    return false;
}

const uint8_t kZeroName[kNameBytes] = {};

// FcWWN copies 8 bytes from each pointer and cannot take null, so a report without a payload gets
// zero names.
FcWWN names_from(const void* parameters) {
    if (!parameters) return FcWWN(kZeroName, kZeroName);
    const auto* p = static_cast<const uint8_t*>(parameters);
    return FcWWN(p + kNodeNameAt, p + kPortNameAt);
}

// The word at offset 16 is copied out, so the page needs no alignment. With 0x30 set the result is
// 3, with 0x10 alone 2 (target), with 0x20 alone 1 (initiator); neither bit, or no page, gives 0.
int32_t login_type_from(const void* page) {
    if (!page) return 0;
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(page) + kLoginTypeAt, 4);
    const bool target = w & kTargetFunction, initiator = w & kInitiatorFunction;
    return target && initiator ? 3 : target ? 2 : initiator ? 1 : 0;
}

// Made-up names for a chip that has none: "MURLOT" and the tick count; the
// node name takes the first 8 characters, the port name the last 8.
void make_up_names(FCMNGR_ROOT* r) {
    // Six letters, ten digits and the terminator make 17. A tick count of 123456 gives
    // "MURLOT0000123456": node name "MURLOT00", port name "00123456".
    char text[17];
    std::snprintf(text, sizeof text, "MURLOT%010lu", static_cast<unsigned long>(plat::tick_count()));
    std::memcpy(r->service_parameters + kNodeNameAt, text, kNameBytes);
    std::memcpy(r->service_parameters + kPortNameAt, text + kNameBytes, kNameBytes);
}

}  // namespace

// --- record shares ----------------------------------------------------------------

QRefCountedFCMNGR_ROOT::QRefCountedFCMNGR_ROOT(const QRefCountedFCMNGR_ROOT& other)
    : CSignature(other), shared_(other.shared_) {
    if (shared_) ++shared_->count;
}

QRefCountedFCMNGR_ROOT::~QRefCountedFCMNGR_ROOT() { release(); }

// Starts a fresh count of 1, so a record is attached once and further shares come from copying.
// Passing the record already held would be wrong: the release may free it before the new share is
// made.
void QRefCountedFCMNGR_ROOT::attach(FCMNGR_ROOT* record) {
    release();
    if (record) shared_ = new QCountAndFCMNGR_ROOT(record);
}

void QRefCountedFCMNGR_ROOT::release() {
    if (!shared_) return;
    // The manager goes offline while the record is still whole and listed as live; only then is
    // the record freed. Clearing shared_ afterwards makes a second release do nothing.
    if (--shared_->count == 0) {
        fcm::FcmGoOffline(shared_->record);
        free_fc_record(shared_->record);
        delete shared_;
    }
    shared_ = nullptr;
}

FCMNGR_ROOT* new_fc_record() {
    void* p = plat::low_alloc(sizeof(FCMNGR_ROOT));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof(FCMNGR_ROOT));
    auto* r = new (p) FCMNGR_ROOT();
    // From here on held_record accepts holders that name this record.
    live_records().insert(r);
    return r;
}

void free_fc_record(FCMNGR_ROOT* r) {
    // Leaving the live set comes first: null, an unknown pointer or a second free stops here, and
    // held_record already refuses the record during the rest of the teardown.
    if (!r || !live_records().erase(r)) return;
    if (r->main_block) HostFree(r->main_block);
    // Holders of the record name nothing from now on, so no command path
    // reaches the freed record through them.
    for (const void* h : live_holders())
        if (*static_cast<const uint32_t*>(h) == plat::low_addr(r)) *static_cast<uint32_t*>(const_cast<void*>(h)) = 0;
    // A record that no longer exists has no counts to read; a later record
    // at the same address starts from none.
    for (uint32_t n = 0; n < kFcCounters; ++n) counts(n).erase(r);
    // The record was built by placement new in low-arena memory, so its destructor is called by
    // hand and the memory goes back to the arena, not to delete.
    r->~FCMNGR_ROOT();
    plat::low_free(r);
}

// A nonzero holder is read before anything is checked, so it must point to readable memory.
// Callers test for kind 4 first, because in other contexts boardId is not a holder: the start
// reads it as a device number on EISA.
FCMNGR_ROOT* held_record(uint32_t holder) {
    if (!holder) return nullptr;
    const auto* h = plat::from_low_addr<const uint32_t>(holder);
    auto* r = plat::from_low_addr<FCMNGR_ROOT>(*h);
    return live_records().count(r) ? r : nullptr;
}

void* make_fc_holder(uint32_t content) {
    auto* h = static_cast<uint32_t*>(plat::low_alloc(sizeof(uint32_t)));
    if (!h) return nullptr;
    *h = content;
    // Registration lets free_fc_record zero this holder when its record goes, and lets
    // free_fc_holder tell it from foreign memory.
    live_holders().insert(h);
    return h;
}

void free_fc_holder(void* holder) {
    // Erasing from the set first makes null, a repeated free or a pointer not made by
    // make_fc_holder harmless.
    if (holder && live_holders().erase(holder)) plat::low_free(holder);
}

// --- names ---------------------------------------------------------------------------

FcWWN::FcWWN(const uint8_t* node, const uint8_t* port)
    : node_(new uint8_t[kNameBytes]), port_(new uint8_t[kNameBytes]) {
    // The bytes are copied, so the names stay valid after the manager's payload is gone.
    std::memcpy(node_.get(), node, kNameBytes);
    std::memcpy(port_.get(), port, kNameBytes);
}

bool FcWWN::operator==(const FcWWN& o) const {
    return std::memcmp(node(), o.node(), kNameBytes) == 0 && std::memcmp(port(), o.port(), kNameBytes) == 0;
}

std::string FcWWN::text() const { return port_name_text(port()); }

std::string port_name_text(const uint8_t* port) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    // High half first, with leading zeros kept: byte 0x05 gives "05". The text thus has 16
    // characters, and the prefix comparison in next_target can rely on the positions.
    for (uint32_t i = 0; i < kNameBytes; ++i) s += {kDigits[port[i] >> 4], kDigits[port[i] & 0xF]};
    return s;
}

// --- counters ---------------------------------------------------------------------------

template <uint32_t N>
QCounter<N>::QCounter(const FCMNGR_ROOT* record) {
    static_assert(N < kFcCounters);
    fc_count_add(N, record);
}
// The constructor's body is visible only in this source, so each counter number used by the event
// classes must be instantiated here; a new number without its line would fail to link.
template class QCounter<0>;
template class QCounter<1>;
template class QCounter<2>;
template class QCounter<3>;

uint32_t fc_count(uint32_t n, const FCMNGR_ROOT* record) {
    if (n >= kFcCounters) return 0;
    // A lookup with find leaves the map alone; indexing would add an entry for each record merely
    // asked about.
    auto it = counts(n).find(record);
    return it == counts(n).end() ? 0 : it->second;
}

void fc_count_add(uint32_t n, const FCMNGR_ROOT* record) {
    if (n < kFcCounters) ++counts(n)[record];
}

// --- events --------------------------------------------------------------------------

FcHostContext* QFcEvent::host_for(const ControllerContext& c) const {
    // All the Process methods pass through here. IsValid is virtual, so for events with an address
    // it also demands a value below 0xF0: 0xEF passes, 0xF0 is refused. The record comparison
    // keeps one adapter's report from changing another adapter's host.
    if (!IsValid() || !c.fcHost) return nullptr;
    FcHostContext* h = host_at(c.fcHost);
    return h && h->record() == Record() ? h : nullptr;
}

int32_t QFcLoginEvent::Process(ControllerContext& c) {
    FcHostContext* h = host_for(c);
    if (!h) return 0;
    // A login of one of our own adapters is none of our business.
    for (ControllerContext* k : registered_controllers()) {
        const FCMNGR_ROOT* r = k->interfaceKind == kKindFcHost ? record_of(*k) : nullptr;
        if (r && r->service_parameters &&
            port_name_text(r->service_parameters + kPortNameAt) == names_.text())
            return 0;
    }
    // Removing the old entry first keeps one entry per pair of names, with the latest address and
    // type, and moves it to the front: B, A becomes A, B when A logs in again.
    remove_login(h->logins(), names_);
    h->logins().push_front(*this);
    // A target already known to a client may come back at another loop address, so its context
    // gets the new one together with the active flag.
    if (ControllerContext* t = target_of(Record(), names_)) {
        t->targetAddress = int32_t(address());
        t->active = 1;
    }
    // A start still settling this host measures its wait from this time, so each login taken
    // prolongs the wait.
    h->set_last_login(plat::tick_count());
    return 1;
}

int32_t QFcResetLoginEvent::Process(ControllerContext& c) {
    FcHostContext* h = host_for(c);
    if (!h) return 0;
    // A reset invalidates the addresses of all this record's targets, not just one. The snapshot
    // of a running enumeration stays as it is; next_target skips its entries because they are no
    // longer in the login list.
    for (ControllerContext* t : registered_controllers())
        if (t->interfaceKind == kKindFcArray && held_record(t->boardId) == Record()) {
            t->active = 0;
            t->targetAddress = -1;
        }
    h->logins().clear();
    return 1;
}

int32_t QFcMYALPAEvent::Process(ControllerContext& c) {
    if (!host_for(c)) return 0;
    // Here the address is the adapter's own, so it goes into the context that takes the event and
    // not into a target's.
    c.targetAddress = int32_t(address());
    return 1;
}

int32_t QFcDeactivateEvent::Process(ControllerContext& c) {
    FcHostContext* h = host_for(c);
    if (!h) return 0;
    remove_login(h->logins(), names_);
    // Unlike a reset, this keeps the target's last address and marks the context as changed.
    if (ControllerContext* t = target_of(Record(), names_)) {
        t->active = 0;
        t->changed = 1;
    }
    return 1;
}

std::unique_ptr<QFcEvent> QFcEventFactory::make(int32_t code, uint32_t value, FCMNGR_ROOT* record,
                                                 const void* d1, const void* d2) const {
    // The codes that only count, with their counters 4 to 15.
    static constexpr int32_t kCounted[] = {1, 4, 6, 265, 521, 777, 1033, 1289, 11, 14, 37, 38};
    if (!IsValid()) return nullptr;
    switch (code) {
    // Events made here count themselves through their counter members 0 to 3, so a report is
    // counted even if no context takes it afterwards.
    case 10: return std::make_unique<QFcLoginEvent>(record, value, names_from(d1), login_type_from(d2));
    case 33: return std::make_unique<QFcResetLoginEvent>(record);
    case 32: return std::make_unique<QFcMYALPAEvent>(record, value);
    case 36: return std::make_unique<QFcDeactivateEvent>(record, value, names_from(d1));
    default: break;
    }
    // The position in the table picks the counter: code 265 stands at index 3 and adds to counter
    // 7. Reordering the table would therefore renumber the counters; an unlisted code is dropped
    // uncounted.
    for (uint32_t i = 0; i < std::size(kCounted); ++i)
        if (kCounted[i] == code) fc_count_add(4 + i, record);
    return nullptr;
}

void deliver_fc_event(int32_t code, uint32_t value, FCMNGR_ROOT* record, const void* d1, const void* d2) {
    static const QFcEventFactory factory;
    std::unique_ptr<QFcEvent> e = factory.make(code, value, record, d1, d2);
    if (!e) return;
    // The event dies when this function returns; a login that must outlast it is copied into the
    // host's list by Process.
    for (ControllerContext* c : registered_controllers())
        if (e->Process(*c)) break;
}

// --- the host context -------------------------------------------------------------------

void* FcHostContext::operator new(size_t bytes) {
    void* p = plat::low_alloc(bytes);
    // A new expression does not test the result of an operator new that may throw, so running out
    // of low memory has to be an exception, not null.
    if (!p) throw std::bad_alloc();
    return p;
}

void FcHostContext::operator delete(void* p) { plat::low_free(p); }

bool FcHostContext::alive(const void* p) { return p && live_hosts().count(p); }

FcHostContext::FcHostContext() {
    live_hosts().insert(this);
    // The timers are only made here; start sets them going once a manager runs.
    if (g_host_contexts++ == 0) {
        g_tick = new FcTickTimer;
        g_interrupt = new FcHwInterruptTimer;
    }
    tick_ = g_tick;
    interrupt_ = g_interrupt;
}

FcHostContext::FcHostContext(const FcHostContext& o)
    : share_(o.share_), logins_(o.logins_), snapshot_(o.snapshot_), last_login_(o.last_login_) {
    // The copy shares the record through share_ and starts nothing. Its source is alive, so the
    // timers exist already and only the count has to rise.
    live_hosts().insert(this);
    ++g_host_contexts;
    tick_ = g_tick;
    interrupt_ = g_interrupt;
}

FcHostContext::~FcHostContext() {
    // The host leaves the live set before anything else goes, so reports arriving during the
    // teardown no longer find it. The share is a member and is released after this body, when the
    // timers may already be deleted.
    live_hosts().erase(this);
    logins_.clear();
    snapshot_.clear();
    if (--g_host_contexts == 0) {
        delete g_tick;
        delete g_interrupt;
        g_tick = nullptr;
        g_interrupt = nullptr;
    }
}

bool FcHostContext::start(const ControllerContext& c) {
    FCMNGR_ROOT* r = new_fc_record();
    if (!r) return false;
    // An EISA board carries its device number in the low 16 bits of boardId; the other bus types
    // use the PCI device id.
    const uint16_t device = c.busType == kBusEisa ? uint16_t(c.boardId) : c.pciDeviceId;
    // The sink must be in place before the first FcmInit, or reports made during initialisation
    // would be lost.
    set_fc_event_sink(deliver_fc_event);
    fill_fc_host(r, c.ioBase, c.ioBase2, device);
    // Only for failures before the attach: after it, freeing the record here as well would leave
    // the share with a dead pointer.
    auto failed = [r] {
        free_fc_record(r);
        return false;
    };
    // A nonzero result means failure, and the memory phase is not tried when the configuration
    // phase failed.
    if (fcm::FcmInit(r, fcm::kPhaseConfig) || fcm::FcmInit(r, fcm::kPhaseMemory)) return failed();
    // Only the first byte of the port name is tested. The names must be filled in before the names
    // phase below runs.
    if (r->service_parameters && r->service_parameters[kPortNameAt] == 0) make_up_names(r);
    r->interrupt_enable = kInterruptEnableAtStart;
    if (fcm::FcmInit(r, fcm::kPhaseNames)) return failed();
    share_.attach(r);
    // From here the share owns the record: a failure frees it with the
    // host context.
    if (fcm::FcmInit(r, fcm::kPhaseStart)) return false;

    plat::Clock& clock = plat::clock();
    // A login longer ago than the settle time would end the loop at once, so the wait then starts
    // from now. With no earlier login and a tick count of 50000, polling lasts until 52000; a
    // login this host takes at 51500 extends it to 53500.
    if (plat::tick_count() - last_login_ > kSettleMs) last_login_ = plat::tick_count();
    while (plat::tick_count() - last_login_ < kSettleMs) {
        fcm::FcmPollInterrupt(r);
        // Without this step a manual clock would stand still and the loop would never end; with no
        // login it takes 2000 / 10 = 200 polls.
        if (clock.is_manual()) clock.sleep(kSettleStepMs);
    }
    fcm::FcmService(r);
    // A chip that takes no request (the login pass it never answers resets
    // it again) or whose link never comes up is still in its set-up after
    // the settle: nothing is reached through it.
    if (r->state & fcm::kStateSetupRunning) return false;
    if (tick_) tick_->Start();
    if (interrupt_) interrupt_->Start();
    return record() && tick_ && interrupt_;
}

int32_t FcHostContext::next_target(ControllerContext& out, int32_t index) {
    FCMNGR_ROOT* r = record();
    if (!r || index < 0) return 0;
    // Index 0 begins an enumeration: it polls for fresh reports and copies the login list. Logins
    // are newest first and push_front reverses them, so targets come out oldest first. Later
    // indexes walk this copy, so new logins do not shift the positions.
    if (index == 0) {
        fcm::FcmPollInterrupt(r);
        snapshot_.clear();
        for (const QFcLoginEvent& e : logins_) snapshot_.push_front(e);
    }
    auto it = snapshot_.begin();
    for (int32_t i = 0; i < index && it != snapshot_.end(); ++i) ++it;
    for (; it != snapshot_.end(); ++it) {
        // The snapshot may be older than the login list; a target that has logged out since is
        // passed over.
        if (!logged_in(logins_, it->names())) continue;
        // A target that is registered and active is answered from its context, without another
        // command on the loop.
        if (const ControllerContext* known = target_of(r, it->names(), true)) {
            copy_context(&out, *known);
            return 1;
        }
        // The INQUIRY below may run the manager, whose events change the
        // lists: what is needed of the event is taken first.
        const FcWWN names(it->names());
        const uint32_t address = it->address();
        const int32_t type = it->login_type();
        // The caller may pass the context of the previous target again. Its holder must be
        // released before boardId is overwritten below, or its address would be lost.
        if (out.interfaceKind == kKindFcArray) release_fc_object(&out);
        // Delivered as kind 4, so that the copy rules free its holder even
        // when the client passes the target by.
        out.interfaceKind = kKindFcArray;
        out.loginType = type >= 1 && type <= 3 ? type : 0;
        std::memcpy(out.portName, names.port(), kNameBytes);
        std::memcpy(out.nodeName, names.node(), kNameBytes);
        out.targetAddress = int32_t(address);
        out.busType = kBusFibre;
        out.boardId = plat::low_addr(make_fc_holder(plat::low_addr(r)));
        auto* b = reinterpret_cast<uint8_t*>(&out);
        uint8_t* type_field = b + kCtxDeviceType;
        char* vendor = reinterpret_cast<char*>(b + kCtxInquiryVendor);
        char* product = reinterpret_cast<char*>(b + kCtxInquiryProduct);
        char* revision = reinterpret_cast<char*>(b + kCtxInquiryRevision);
        if (inquiry(address)) {
            const uint8_t* d = buffers().inquiry;
            *type_field = d[0] & 0x1F;
            // The four copies take bytes 8 to 39, which uses up the 40 bytes requested.
            std::memcpy(vendor, d + 8, 8);
            std::memcpy(product, d + 16, 16);
            std::memcpy(revision, d + 32, 4);
            std::memcpy(out.inquiryExtra, d + 36, 4);
        } else {
            *type_field = 0;
            // The fields are cleared so that a target that does not answer does not show the data
            // of an earlier one.
            std::memset(vendor, 0, 8);
            std::memset(product, 0, 16);
            std::memset(revision, 0, 4);
            std::memset(out.inquiryExtra, 0, 4);
            const std::string text = names.text();
            // Initiators may leave an INQUIRY unanswered; one whose port name text starts with a
            // known prefix, such as bytes 21 00 00 00, is labelled by name instead. Both texts
            // fill their fields exactly and carry no terminator.
            if (type == 1 && (text.rfind(kMakerPortNamePrefixes[0], 0) == 0 ||
                              text.rfind(kMakerPortNamePrefixes[1], 0) == 0)) {
                std::memcpy(vendor, "VASTEL  ", 8);
                std::memcpy(product, "HOST BUS ADAPTER", 16);
            }
        }
        return 1;
    }
    return 0;
}

bool FcHostContext::inquiry(uint32_t address) {
    FCMNGR_ROOT* r = record();
    uint8_t* data = buffers().inquiry;
    if (!r || !data) return false;
    fcm::FcExchange* x = fcm::FcmAllocExchange(r, address, fcm::kPoolScsi);
    if (!x) return false;
    // The buffer is shared by all inquiries: the previous answer is wiped, so a short one leaves
    // zeros behind it, and a caller must take its data before the next call.
    std::memset(data, 0, kInquiryBufferSize);
    static const uint8_t kCommand[6] = {0x12, 0, 0, 0, kInquiryLength, 0};
    // The layout is 8 bytes of unit address, 4 of control and 16 of command block, 28 in all. The
    // command therefore starts at byte 12, and the control word is word 2; both are written after
    // the clearing.
    std::memset(x->payload, 0, 28);  // logical-unit address, control, command block
    std::memcpy(x->payload + 12, kCommand, sizeof kCommand);
    fcm::payload_words(x)[2] = kReadData;
    x->desc_count = 1;
    *fcm::desc_addr(x, 0) = dwPhysicalAddr(data);
    *fcm::desc_len(x, 0) = kInquiryLength;
    // Success is judged by the result of fc_send alone; what completion_status returns is not
    // used.
    const bool done = fc_send(x) == kDone;
    completion_status(*buffers().block);
    return done;
}

FcHostContext* serving_host(const ControllerContext& c) {
    if (c.interfaceKind == kKindFcHost) return c.fcHost ? host_at(c.fcHost) : nullptr;
    if (c.interfaceKind != kKindFcArray) return nullptr;
    const FCMNGR_ROOT* r = held_record(c.boardId);
    if (!r) return nullptr;
    // A target's context names only the record, so the host is found by searching for a registered
    // adapter that holds the same one.
    for (ControllerContext* k : registered_controllers())
        if (k->interfaceKind == kKindFcHost && record_of(*k) == r) return host_at(k->fcHost);
    return nullptr;
}

// --- the shared timers ------------------------------------------------------------------

namespace {
// Each registered host adapter's manager, while both timers exist.
template <class F>
int32_t for_each_manager(F f) {
    if (!g_tick || !g_interrupt) return 0;
    // The record is looked up anew on each tick, so an adapter whose host has gone is skipped.
    for (ControllerContext* c : registered_controllers())
        if (c->interfaceKind == kKindFcHost)
            if (FCMNGR_ROOT* r = record_of(*c)) f(r);
    return 1;
}
}  // namespace

int32_t FcTickTimer::OnTimer() { return for_each_manager(fcm::FcmService); }
int32_t FcHwInterruptTimer::OnTimer() { return for_each_manager(fcm::FcmPollInterrupt); }

// Reading the three sizes also builds the three sets if they do not exist yet.
FcObjects fc_objects() { return {live_hosts().size(), live_holders().size(), live_records().size()}; }

// Both pointers are null while no host context lives, and are not to be kept beyond the last one.
FcTickTimer* fc_tick_timer() { return g_tick; }
FcHwInterruptTimer* fc_interrupt_timer() { return g_interrupt; }

}  // namespace krab
