// The client and controller registries: one id counter for both, copies of
// every registered record, and the cursor over the inactive controllers.
#include <cstring>
#include <memory>

#include "krab_library.h"

namespace krab {
namespace {

using CreateFcHostFn = void* (*)(int32_t, void*);
using CreateFcHandleFn = void* (*)(int32_t, void*);
using DeleteFcHostFn = void (*)(int32_t, void*);
using DeleteFcHandleFn = void (*)(int32_t, void*);
// These are positions in the call table, so they must stay in step with the order of its slots.
enum : uint32_t { kSlotCreateFcHost = 55, kSlotCreateFcHandle = 56, kSlotDeleteFcHost = 57, kSlotDeleteFcHandle = 58 };

struct Registry {
    std::vector<std::vector<uint8_t>> clients;   // 270 + extraLength bytes each
    std::vector<std::unique_ptr<ControllerContext>> controllers;
    // Clients and controllers draw from this one counter. It starts at 1 because 0 stands for
    // failure or no handle.
    uint16_t next_id = 1;
    size_t cursor = 0;                           // index of the next inactive copy to deliver
    size_t pass_end = 0;                         // copies registered before the pass began
};
// On the heap, made at first use and freed by the unload: the unload may
// run after this file's static destructors.
Registry* g_registry = nullptr;
Registry& registry() {
    if (!g_registry) g_registry = new Registry;
    return *g_registry;
}

// The record lies at the start of the block, with the client's extra bytes right behind it. The
// pointer holds until the block is erased; growth of the outer list moves the block objects but
// not their bytes.
HostContext* host_of(std::vector<uint8_t>& block) { return reinterpret_cast<HostContext*>(block.data()); }

const KrabCallTable* table_of(const ControllerContext& c) {
    return plat::from_low_addr<const KrabCallTable>(c.callTable);
}

void* fc_object(uint32_t field) { return plat::from_low_addr<void>(field); }

// Frees the Fibre Channel object a record holds, through its own table.
void free_fc_object(ControllerContext& c) {
    // Without a call table nothing is freed and the fields keep their values. Otherwise the kind
    // decides which field owns an object: fcHost for a host, boardId for an array. Clearing the
    // field makes a second call do nothing.
    const KrabCallTable* t = table_of(c);
    if (!t) return;
    if (c.interfaceKind == kKindFcHost && c.fcHost) {
        if (auto del = krab_entry<DeleteFcHostFn>(*t, kSlotDeleteFcHost)) del(0, fc_object(c.fcHost));
        c.fcHost = 0;
    } else if (c.interfaceKind == kKindFcArray && c.boardId) {
        if (auto del = krab_entry<DeleteFcHandleFn>(*t, kSlotDeleteFcHandle)) del(0, fc_object(c.boardId));
        c.boardId = 0;
    }
}

// The fresh Fibre Channel object a copy of `from` gets (the two never share one).
void give_fc_object(ControllerContext& to, const ControllerContext& from) {
    // Overwrites the target's fields without freeing them, so whatever `to` owned must be gone
    // already. For kinds other than the array kind, boardId stays as copied. Where the source has
    // an object but its table lacks the create entry, the field becomes 0 rather than sharing the
    // source's object.
    to.fcHost = 0;
    const KrabCallTable* t = table_of(from);
    if (from.interfaceKind == kKindFcHost && from.fcHost) {
        auto make = t ? krab_entry<CreateFcHostFn>(*t, kSlotCreateFcHost) : nullptr;
        to.fcHost = make ? plat::low_addr(make(0, fc_object(from.fcHost))) : 0;
    } else if (from.interfaceKind == kKindFcArray && from.boardId) {
        auto make = t ? krab_entry<CreateFcHandleFn>(*t, kSlotCreateFcHandle) : nullptr;
        to.boardId = make ? plat::low_addr(make(0, fc_object(from.boardId))) : 0;
    }
}

void destroy(std::unique_ptr<ControllerContext>& copy) {
    // The object goes first, since freeing it needs the table address and the kind stored in the
    // copy. The emptied pointer stays in the list, so the caller must erase it or drop the list.
    free_fc_object(*copy);
    copy->active = 0;
    copy.reset();
}

std::vector<uint8_t>* find_client(uint16_t id) {
    Registry& g = registry();
    for (auto& block : g.clients)
        if (host_of(block)->clientId == id) return &block;
    return nullptr;
}

// Moves the cursor to the next copy whose `active` is 0, or to the end of the pass. With `active`
// values 1, 0, 1 it stops at index 1, and after that one is delivered it runs on to 3.
void advance_cursor() {
    Registry& g = registry();
    while (g.cursor < g.pass_end && g.controllers[g.cursor]->active != 0) ++g.cursor;
}

}  // namespace

ControllerContext* find_controller(uint16_t handle) {
    Registry& g = registry();
    // Handle 0 is never given out by a fresh counter, so it is refused without a search.
    if (handle == 0) return nullptr;
    for (auto& c : g.controllers)
        if (c->handle == handle) return c.get();
    return nullptr;
}

fcm::FCMNGR_ROOT* fc_record(const ControllerContext& c) {
    if (c.interfaceKind != kKindFcArray || !c.boardId) return nullptr;
    uint32_t record = 0;
    // Two steps lead to the record: boardId gives the holder's address, and the holder's four
    // bytes give the record's.
    std::memcpy(&record, fc_object(c.boardId), sizeof record);
    return plat::from_low_addr<fcm::FCMNGR_ROOT>(record);
}

ControllerContext* find_fc_target(const fcm::FCMNGR_ROOT* record, uint32_t port_id) {
    // A null record must be refused here: fc_record returns null for an array context without a
    // holder, and the comparison below would then match it.
    if (!record) return nullptr;
    for (auto& c : registry().controllers)
        if (c->interfaceKind == kKindFcArray && uint32_t(c->targetAddress) == port_id && fc_record(*c) == record)
            return c.get();
    return nullptr;
}

ControllerContext* find_controller_at(uint32_t bus_type, uint8_t slot) {
    Registry& g = registry();
    for (auto& c : g.controllers)
        if (c->busType == bus_type && c->slot == slot) return c.get();
    return nullptr;
}

void release_fc_object(ControllerContext* c) {
    if (c) free_fc_object(*c);
}

std::vector<ControllerContext*> registered_controllers() {
    std::vector<ControllerContext*> out;
    // The pointers are borrowed; the registry keeps ownership, and removing a controller
    // invalidates its pointer.
    for (auto& c : registry().controllers) out.push_back(c.get());
    return out;
}

void copy_context(ControllerContext* to, const ControllerContext& from) {
    // Copying a record onto itself has to stop here, or the next step would free the very object
    // that is to be copied.
    if (!to || to == &from) return;
    // The order matters: the old object is freed while its address is still known, then the bytes
    // are copied, then the borrowed object addresses are replaced by fresh ones. As the old fields
    // are read first, `to` must be an initialised record, not raw memory.
    free_fc_object(*to);
    std::memcpy(to, &from, sizeof *to);
    give_fc_object(*to, from);
}

namespace {
uint32_t g_client_platform = 0;
}

void set_client_platform(uint32_t platform) { g_client_platform = platform; }

int32_t register_client(HostContext* host) {
    Registry& g = registry();
    if (!host || host->signature != kHostSignature || host->version != kRecordVersion) return 0;
    // The check refuses only when both sides name a family and the two differ; 0 on either side
    // passes.
    if (g_client_platform != 0 && host->platform != 0 && host->platform != g_client_platform) return 0;
    // The caller must supply extraLength readable bytes directly after the record; they are
    // compared and stored along with it.
    const size_t size = sizeof(HostContext) + host->extraLength;
    const uint8_t* extra = reinterpret_cast<const uint8_t*>(host) + sizeof(HostContext);
    for (auto& block : g.clients) {
        HostContext* kept = host_of(block);
        if (kept->version != host->version || kept->extraLength != host->extraLength) continue;
        host->refCount = kept->refCount;
        host->clientId = kept->clientId;
        // Identical extra bytes mean the same client, so registering twice returns the same id
        // with a count of 2, and two releases are needed to drop it.
        if (std::memcmp(block.data() + sizeof(HostContext), extra, host->extraLength) == 0) {
            ++kept->refCount;
            return kept->clientId;
        }
    }
    std::vector<uint8_t> block(reinterpret_cast<const uint8_t*>(host), reinterpret_cast<const uint8_t*>(host) + size);
    host_of(block)->refCount = 1;
    host_of(block)->clientId = g.next_id++;
    const uint16_t id = host_of(block)->clientId;
    g.clients.push_back(std::move(block));
    return id;
}

void release_client(uint16_t client_id) {
    Registry& g = registry();
    for (auto it = g.clients.begin(); it != g.clients.end(); ++it) {
        HostContext* kept = host_of(*it);
        if (kept->clientId != client_id) continue;
        // The count covers registrations as well as controllers added under the client, so the
        // block goes with the last of either. Erasing invalidates the iterator, hence the return
        // straight after.
        if (--kept->refCount == 0) g.clients.erase(it);
        return;
    }
}

uint16_t add_controller(ControllerContext* context) {
    Registry& g = registry();
    if (!context || context->signature != kControllerSignature || context->version != kRecordVersion) return 0;
    std::vector<uint8_t>* client = find_client(context->clientId);
    if (!client) return 0;
    // Each registered controller holds a reference to its client, which remove_controller gives
    // back.
    ++host_of(*client)->refCount;
    // The handle is written to the caller's record before the copy is made, so both carry it.
    context->handle = g.next_id++;
    auto copy = std::make_unique<ControllerContext>(*context);
    // The plain copy still names the caller's objects. These fields are cleared and then filled
    // with fresh objects, so that caller and registry each free their own.
    copy->fcHost = 0;
    if (context->interfaceKind == kKindFcArray) copy->boardId = 0;
    give_fc_object(*copy, *context);
    g.controllers.push_back(std::move(copy));
    return context->handle;
}

int32_t remove_controller(uint16_t handle) {
    Registry& g = registry();
    for (size_t i = 0; i < g.controllers.size(); ++i) {
        if (g.controllers[i]->handle != handle) continue;
        // The client id is read from the copy, so this comes before the copy is destroyed.
        release_client(g.controllers[i]->clientId);
        destroy(g.controllers[i]);
        g.controllers.erase(g.controllers.begin() + long(i));
        // Erasing shifts later entries down by one. With the cursor at 3 and entry 1 removed, the
        // same copy is now at 2; the end of the pass moves likewise.
        if (g.cursor > i) --g.cursor;
        if (g.pass_end > i) --g.pass_end;
        return 0;
    }
    return 0;
}

int32_t reset_inactive() {
    Registry& g = registry();
    g.cursor = 0;
    // The end is fixed now, so controllers added during the pass are not delivered until the next
    // reset.
    g.pass_end = g.controllers.size();
    advance_cursor();
    return 0;
}

int32_t next_inactive(ControllerContext* out, int32_t* found) {
    Registry& g = registry();
    if (found) *found = 0;
    if (g.cursor >= g.pass_end || g.controllers[g.cursor]->active != 0) return 0;
    // The caller gets its own Fibre Channel object under the copy rules, and any object its record
    // held before is freed, so one record can be reused through the whole pass.
    copy_context(out, *g.controllers[g.cursor]);
    if (found) *found = 1;
    ++g.cursor;
    advance_cursor();
    return 0;
}

uint16_t match_controller(const ControllerContext* context) {
    Registry& g = registry();
    if (!context) return 0;
    // Only kind and slot are compared, not the bus type; the earliest registered match wins, and 0
    // means none.
    for (auto& c : g.controllers)
        if (c->interfaceKind == context->interfaceKind && c->slot == context->slot) return c->handle;
    return 0;
}

void clear_registries() {
    // The pointer is tested directly because registry() would create an empty registry just to
    // clear it. A later use starts over with ids from 1.
    if (!g_registry) return;
    for (auto& c : g_registry->controllers) destroy(c);
    delete g_registry;
    g_registry = nullptr;
}

}  // namespace krab
