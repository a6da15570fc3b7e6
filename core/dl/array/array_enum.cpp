/*
 * Finds array controllers by probing the buses through the library's call table and matching what
 * answers against a fixed filter table. EnumerateControllers drives a local iterator whose walker
 * fills one reused context with the next match, first over EISA slots, then over PCI functions.
 * Current registers that context so that it has a handle, and the matched row's setup action then
 * runs with it. For a Fibre Channel host that action starts a nested walk of the host's targets
 * and collects them in a separate list, appended after the local controllers. A context may own a
 * library object, so it is blanked, copied and discarded through the functions here, not by plain
 * assignment.
 */
#include "array_enum.h"

#include <cstring>
#include <new>

#include "platform/memory.h"

using namespace krab;

namespace darray {
namespace {

constexpr uint32_t kNever = 0xFFFFFFFFu;
constexpr uint16_t kAny16 = 0xFFFF;
constexpr uint8_t kEisaSlots = 16;
// Upper bound of the index tried per filter row (0 to 254), so a row's walk ends even if the
// library keeps answering.
constexpr uint32_t kPciIndices = 255;

// Slot numbers of the call table.
enum : uint32_t {
    kInitEisa = 0, kSetInterface = 2, kAddContext = 5, kAttachFcHost = 43, kFcHostRequest = 44, kFindPci = 45,
    kCreateFcHost = 55, kCreateFcHandle = 56, kDeleteFcHost = 57, kDeleteFcHandle = 58,
};

// Row order is part of the contract: EnumerateControllers attaches setup actions by index, and the
// local walk takes rows 0-4. The last row has zeros in its EISA and PCI columns, not the
// never-match value, so it must stay outside kLocalRows or a board id of 0 would match it.
const DeviceFilter kFilters[kFilterRows] = {
    {maker_id(0x4030), 0x018000, kAny16, kAny16, maker_id(0x4030), 0, {}, {}, nullptr},
    {kNever, 0x018000, kAny16, kAny16, maker_id(0x4031), 0, {}, {}, nullptr},
    {maker_id(0x4020), kNever, 0, 0, 0, 0, {}, {}, nullptr},
    {maker_id(0x7200), 0x028000, kAny16, kAny16, maker_id(0xA0EC), 0, {}, {}, nullptr},
    {maker_id(0xA0FC), 0x0C0400, kAny16, kAny16, maker_id(0xA0FC), 0, {}, {}, nullptr},
    {0, 0, 0, 0, 0, 12, {'V', 'A', 'S', 'T', 'E', 'L', ' ', ' '},
     {'A', 'R', 'R', 'A', 'Y', ' ', 'C', 'O', 'N', 'T', 'R', 'O', 'L', 'L', 'E', 'R'}, nullptr},
};

// Contexts hold the table as a 32-bit low address; 0 means no table, and then no library object
// can be released or cloned.
const KrabCallTable* TableOf(const ControllerContext& c) {
    return c.callTable ? plat::from_low_addr<const KrabCallTable>(c.callTable) : nullptr;
}

// Four characters decide, so the fixed-width field needs no terminator.
bool Any(const char* text) { return std::strncmp(text, "FFFF", 4) == 0; }
const char* Field(const ControllerContext& c, size_t offset) {
    return reinterpret_cast<const char*>(&c) + offset;
}

// What every row's setup does with a local array controller: nothing more
// than being found.
class ControllerInfo : public DeviceSetup {
public:
    void Setup(uint16_t) override {}
};
class RemoteController : public ControllerInfo {};

// Collects the array controllers behind a Fibre Channel host, each at the
// host's place in the local walk; a host the library cannot attach stands
// where its arrays would be.
class HostControllerInfo : public DeviceSetup {
public:
    // The list and its count are borrowed from the caller, must outlive this object, and the list
    // needs room for kMaxControllers entries.
    HostControllerInfo(const KrabCallTable* table, uint16_t client, FoundController* list, size_t* count)
        : table_(table), client_(client), list_(list), count_(count) {}
    // The place of the local controller the next setup is for.
    void Begin(uint16_t place) {
        // Must run before each local controller's setup: it sets the place that Add records and
        // clears the flag, which would otherwise mark every controller after a host as a host too.
        place_ = place;
        ran_ = false;
    }
    void Setup(uint16_t host) override;
    // Whether that controller was a host.
    bool WasHost() const { return ran_; }

private:
    void Add(uint16_t handle, FoundController::Role role) {
        if (*count_ < kMaxControllers) list_[(*count_)++] = {handle, place_, role};
    }
    const KrabCallTable* table_;
    uint16_t client_;
    FoundController* list_;
    size_t* count_;
    uint16_t place_ = 0;
    bool ran_ = false;
};

void HostControllerInfo::Setup(uint16_t host) {
    ran_ = true;
    // One row is passed, so the walk tests targets against the remote row alone. If the host
    // cannot be attached the iterator is already at its end, and the loop below adds nothing after
    // the hostDown entry.
    RemoteDeviceIterator it(FilterTable() + kRemoteRow, 1, host, table_, client_);
    if (!it.Attached()) Add(host, FoundController::Role::hostDown);
    for (; !it.AtEnd(); it.Advance()) {
        KrabDevice d = it.Current();
        // These rows come from the constant table, whose setup pointers are null, so the check is
        // needed.
        if (d.setup) d.setup->Setup(d.handle);
        d = it.Current();
        Add(d.handle, FoundController::Role::array);
    }
}

}  // namespace

const DeviceFilter* FilterTable() { return kFilters; }

// --- the calls -------------------------------------------------------------------
int32_t KrabCalls::initEisa(uint16_t client, ControllerContext* c, uint8_t slot) const {
    // In these wrappers an empty table entry gives 0, which the walkers read as no device, end of
    // bus or host not attached.
    auto f = krab_entry<int32_t (*)(int32_t, ControllerContext*, int32_t)>(*table, kInitEisa);
    return f ? f(client, c, slot) : 0;
}
void KrabCalls::setInterface(uint16_t client, ControllerContext* c, uint32_t kind) const {
    if (auto f = krab_entry<void (*)(int32_t, ControllerContext*, int32_t)>(*table, kSetInterface))
        f(client, c, int32_t(kind));
}
int32_t KrabCalls::addContext(ControllerContext* c) const {
    auto f = krab_entry<int32_t (*)(ControllerContext*)>(*table, kAddContext);
    return f ? f(c) : 0;
}
int32_t KrabCalls::attachFcHost(uint16_t client, uint16_t host) const {
    auto f = krab_entry<int32_t (*)(int32_t, int32_t)>(*table, kAttachFcHost);
    return f ? f(client, host) : 0;
}
int32_t KrabCalls::fcHostRequest(uint16_t client, uint16_t host, ControllerContext* c, uint8_t index) const {
    auto f = krab_entry<int32_t (*)(int32_t, int32_t, ControllerContext*, int32_t)>(*table, kFcHostRequest);
    return f ? f(client, host, c, index) : 0;
}
int32_t KrabCalls::findPci(uint16_t client, ControllerContext* c, uint32_t index, uint32_t cls, uint32_t id) const {
    auto f = krab_entry<int32_t (*)(int32_t, ControllerContext*, int32_t, uint32_t, uint32_t)>(*table, kFindPci);
    return f ? f(client, c, int32_t(index), cls, id) : 0;
}

// --- contexts ------------------------------------------------------------------------
void BlankContext(ControllerContext* c, const KrabCallTable& table) {
    // Overwrites without releasing, so a context that may own a Fibre Channel object has to go
    // through ReleaseFcObject first, as Reset does.
    std::memset(c, 0, sizeof *c);
    c->slot = 255;
    c->targetAddress = -1;
    c->active = 1;
    c->callTable = plat::low_addr(&table);
}

// The interface kind tells which field holds the object: fcHost for a host, boardId for an array
// behind one. The field is zeroed afterwards, so a second call does nothing.
void ReleaseFcObject(ControllerContext* c) {
    const KrabCallTable* t = TableOf(*c);
    if (!t) return;
    if (c->interfaceKind == kKindFcHost && c->fcHost) {
        if (auto f = krab_entry<void (*)(int32_t, void*)>(*t, kDeleteFcHost))
            f(c->handle, plat::from_low_addr<void>(c->fcHost));
        c->fcHost = 0;
    } else if (c->interfaceKind == kKindFcArray && c->boardId) {
        if (auto f = krab_entry<void (*)(int32_t, void*)>(*t, kDeleteFcHandle))
            f(c->handle, plat::from_low_addr<void>(c->boardId));
        c->boardId = 0;
    }
}

void CopyContext(ControllerContext* to, const ControllerContext& from) {
    // Without this check a self-copy would release the very object it is about to clone.
    if (to == &from) return;
    ReleaseFcObject(to);
    *to = from;
    // After the assignment both contexts name the same object. The copy gets its own below, or 0
    // when the create entry is empty, so that discarding one does not release the other's.
    const KrabCallTable* t = TableOf(*to);
    if (!t) return;
    if (from.interfaceKind == kKindFcHost && from.fcHost) {
        auto f = krab_entry<void* (*)(int32_t, void*)>(*t, kCreateFcHost);
        to->fcHost = f ? plat::low_addr(f(to->handle, plat::from_low_addr<void>(from.fcHost))) : 0;
    } else if (from.interfaceKind == kKindFcArray && from.boardId) {
        auto f = krab_entry<void* (*)(int32_t, void*)>(*t, kCreateFcHandle);
        to->boardId = f ? plat::low_addr(f(to->handle, plat::from_low_addr<void>(from.boardId))) : 0;
    }
}

void DiscardContext(ControllerContext* c) {
    if (!c) return;
    ReleaseFcObject(c);
    c->active = 0;
    plat::low_free(c);
}

namespace {
// Contexts travel to the library, whose records name their tables in 32
// bits: they live in the low arena too.
ControllerContext* NewContext(const KrabCallTable* table) {
    auto* c = static_cast<ControllerContext*>(plat::low_alloc(sizeof(ControllerContext)));
    // The new block is filled directly, not through Reset, which would read its uninitialised kind
    // and pointers. Without a table it is all zeros, so the release at the start of CopyContext
    // finds no table and returns.
    if (c && table) BlankContext(c, *table);
    else if (c) std::memset(c, 0, sizeof *c);
    return c;
}
}  // namespace

// --- walkers -------------------------------------------------------------------------
DeviceXtor::DeviceXtor(uint16_t client, const DeviceFilter* filters, uint8_t count, const KrabCallTable* table)
    : client_(client), filters_(filters), count_(count), table_(table) {}
DeviceXtor::~DeviceXtor() = default;

void DeviceXtor::Reset(ControllerContext* c) const {
    ReleaseFcObject(c);
    BlankContext(c, *table_);
}

// Tries slots 0 to 15, one context reset per slot, and takes the first row whose EISA identity
// equals the board id. The slot advances after a match too, so the next call resumes behind it.
bool EisaDeviceXtor::Next(ControllerContext* c, uint8_t* index) {
    const KrabCalls calls(*table_);
    bool found = false;
    while (slot_ < kEisaSlots && !found) {
        Reset(c);
        if (calls.initEisa(client_, c, slot_) != 0) {
            for (uint8_t row = 0; row < count_; ++row) {
                if (c->boardId != filters_[row].eisaIdentity) continue;
                calls.setInterface(client_, c, kKindEisaMailbox);
                *index = row;
                found = true;
                break;
            }
        }
        ++slot_;
    }
    return found;
}

// Three ways to match: vendor, device and identity all equal; both vendor and device 0xFFFF with
// the identity equal; or vendor and device equal with any identity. A single 0xFFFF is compared
// literally.
bool PciMatches(const ControllerContext& c, const DeviceFilter& row) {
    const bool ids = c.pciVendorId == row.pciVendor && c.pciDeviceId == row.pciDevice;
    return (ids && c.boardId == row.pciIdentity) ||
           (row.pciVendor == kAny16 && row.pciDevice == kAny16 && c.boardId == row.pciIdentity) ||
           (ids && row.pciIdentity == kNever);
}

// Walks row by row, restarting the index at 0 for each row. After a match the row stays and the
// index has moved on, so with a match at index 2 the next call asks for index 3 of the same row.
bool PciDeviceXtor::Next(ControllerContext* c, uint8_t* index) {
    const KrabCalls calls(*table_);
    bool found = false;
    while (row_ < count_ && !found) {
        const DeviceFilter& row = filters_[row_];
        if (row.pciClass != kNever) {
            while (!found && pciIndex_ < kPciIndices) {
                Reset(c);
                // Zero means the library has no further function for this row, so the walk moves
                // to the next row.
                if (calls.findPci(client_, c, pciIndex_, row.pciClass, row.pciIdentity) == 0) break;
                if (PciMatches(*c, row)) {
                    calls.setInterface(client_, c, kKindPciPorts);
                    found = true;
                }
                ++pciIndex_;
            }
        }
        if (found) {
            *index = row_;
        } else {
            ++row_;
            pciIndex_ = 0;
        }
    }
    return found;
}

// The device type and the inquiry texts are each either equal or wild. The text wildcard counts
// when vendor and product both carry it; one alone is compared as text.
bool FcMatches(const ControllerContext& c, const DeviceFilter& row) {
    const uint8_t type = uint8_t(Field(c, kCtxDeviceType)[0]);
    // The lengths are the full field widths: "ARRAY CONTROLLER" fills all 16 characters and leaves
    // no terminator.
    const bool texts = std::strncmp(Field(c, kCtxInquiryVendor), row.inquiryVendor, 8) == 0 &&
                       std::strncmp(Field(c, kCtxInquiryProduct), row.inquiryProduct, 16) == 0;
    const bool any = Any(row.inquiryVendor) && Any(row.inquiryProduct);
    return (type == row.deviceType && texts) || (row.deviceType == 0xFF && texts) ||
           (type == row.deviceType && any) || (row.deviceType == 0xFF && any);
}

bool FcDeviceXtor::Next(ControllerContext* c, uint8_t* index) {
    const KrabCalls calls(*table_);
    bool found = false;
    while (more_ && !found) {
        Reset(c);
        // The first target without an answer ends the walk for good, since later calls see more_
        // at 0 and return at once.
        more_ = calls.fcHostRequest(client_, host_, c, target_) != 0;
        if (more_) {
            for (uint8_t row = 0; row < count_ && !found; ++row) {
                if (!FcMatches(*c, filters_[row])) continue;
                // A target the library already knows keeps its handle.
                if (c->handle == 0) calls.setInterface(client_, c, kKindFcArray);
                *index = row;
                found = true;
            }
        }
        ++target_;
    }
    return found;
}

// --- iterators -------------------------------------------------------------------------
DeviceIterator::DeviceIterator() : walker_(new NullDeviceXtor()) {}

// Copies the rows, so the caller's array may go, but the setup objects they point to must outlive
// the iterator. The walker is still null here: a derived constructor sets it and then calls
// Advance. If the context cannot be allocated, the iterator is at its end.
DeviceIterator::DeviceIterator(const DeviceFilter* filters, uint8_t count, const KrabCallTable* table,
                               uint16_t client)
    : client_(client), count_(count), filters_(new DeviceFilter[count]), table_(table), current_(NewContext(table)) {
    std::memcpy(filters_.get(), filters, sizeof(DeviceFilter) * count);
}

// The rows are shared, not copied, because the cloned walker keeps a raw pointer into them. The
// context is copied deeply, and both iterators then advance independently.
DeviceIterator::DeviceIterator(const DeviceIterator& o)
    : client_(o.client_), count_(o.count_), filters_(o.filters_), table_(o.table_), matched_(o.matched_),
      walker_(o.walker_->Clone()) {
    if (o.current_) {
        current_ = NewContext(nullptr);
        if (current_) CopyContext(current_, *o.current_);
    }
}

DeviceIterator::~DeviceIterator() { DiscardContext(current_); }

void DeviceIterator::Advance() {
    if (AtEnd()) return;
    if (!FetchNext(current_, &matched_)) {
        DiscardContext(current_);
        current_ = nullptr;
    }
}

KrabDevice DeviceIterator::Current() {
    if (AtEnd()) return {};
    // A handle of 0 marks a context not yet registered. Once it has one, repeated calls return the
    // same handle without registering again.
    if (current_->handle == 0) {
        current_->signature = kControllerSignature;
        current_->version = kRecordVersion;
        KrabCalls(*table_).addContext(current_);
    }
    return {current_->handle, filters_[matched_].setup};
}

LocalDeviceIterator::LocalDeviceIterator(const DeviceFilter* filters, uint8_t count, const KrabCallTable* table,
                                         uint16_t client)
    : DeviceIterator(filters, count, table, client) {
    walker_.reset(new EisaDeviceXtor(client_, filters_.get(), count_, table_));
    // Called here and not in the base constructor, where the virtual FetchNext would not yet reach
    // this class's version.
    Advance();
}

// The switch to PCI happens once, when the EISA slots run out; after that a false from the walker
// is the end.
bool LocalDeviceIterator::FetchNext(ControllerContext* c, uint8_t* index) {
    if (walker_->Next(c, index)) return true;
    if (switched_) return false;
    walker_.reset(new PciDeviceXtor(client_, filters_.get(), count_, table_));
    switched_ = 1;
    return walker_->Next(c, index);
}

RemoteDeviceIterator::RemoteDeviceIterator(const DeviceFilter* filters, uint8_t count, uint16_t host,
                                           const KrabCallTable* table, uint16_t client)
    : DeviceIterator(filters, count, table, client), host_(host) {
    // Host 0 doubles as the not-attached mark that Attached reads.
    if (KrabCalls(*table_).attachFcHost(client_, host_) == 0) host_ = 0;
    if (host_) walker_.reset(new FcDeviceXtor(client_, filters_.get(), count_, table_, host_));
    else walker_.reset(new NullDeviceXtor());
    Advance();
}

// With a local array, a host with two arrays behind it and another local array, the places come
// out as 1, 2, 3, 2, 2: the host's arrays follow all local entries but keep its place.
int32_t EnumerateControllers(const ArrayState& state, FoundController* found) {
    const KrabCallTable* table = &state.CallTable();
    const uint16_t client = state.GetClientId();
    FoundController collected[kMaxControllers] = {};
    size_t collectedCount = 0;
    ControllerInfo info;
    HostControllerInfo host(table, client, collected, &collectedCount);
    RemoteController remote;
    // A private copy, because the setup pointers name objects on this call's stack and the shared
    // table is constant.
    DeviceFilter rows[kFilterRows];
    std::memcpy(rows, kFilters, sizeof rows);
    rows[0].setup = rows[1].setup = rows[2].setup = &info;
    rows[3].setup = rows[4].setup = &host;
    rows[5].setup = &remote;

    size_t written = 0;
    uint16_t place = 0;
    for (LocalDeviceIterator it(rows, kLocalRows, table, client); !it.AtEnd(); it.Advance()) {
        host.Begin(++place);
        KrabDevice d = it.Current();
        if (d.setup) d.setup->Setup(d.handle);
        // Read again after the setup action, so the entry records the handle as it stands then.
        d = it.Current();
        const auto role = host.WasHost() ? FoundController::Role::host : FoundController::Role::array;
        if (written < kMaxControllers) found[written++] = {d.handle, place, role};
    }
    // Local entries fill the list first, so at the limit of 256 the arrays behind hosts are the
    // ones left out. Collected entries with handle 0 are skipped, while local ones are kept.
    for (size_t i = 0; i < collectedCount && written < kMaxControllers; ++i)
        if (collected[i].handle) found[written++] = collected[i];
    return int32_t(written);
}

}  // namespace darray
