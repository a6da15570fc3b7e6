// The host services of a Fibre Channel manager over kcxhal95's memory.
#include "fc_host_services.h"

#include <cstring>
#include <map>
#include <string>

#include "kcxhal95.h"
#include "platform/debug.h"

namespace krab {

namespace {

// Keeps one process-wide table of the memory blocks it hands out and answers the manager's address
// questions from it. HostAllocContiguous zeroes a block, records its size and physical address and
// fills in the request. HostPhysical and HostFree look addresses up in the same table, so memory
// from elsewhere yields 0 or is ignored. fill_fc_host hooks these functions into a record, and
// HostEvent logs an event before passing it to the sink, if one is set.
constexpr uint32_t kAllocationType = 3;

struct Block {
    uint32_t size;
    uint32_t phys;
};
// Blocks by start address, so an address inside one finds its block.
std::map<const uint8_t*, Block>& blocks() {
    static std::map<const uint8_t*, Block> b;
    return b;
}

void copy(void* to, const void* from, uint32_t count) { std::memmove(to, from, count); }
void zero(void* to, uint32_t count) { std::memset(to, 0, count); }
// Tells equal (0) from different (1) and gives no order, unlike memcmp.
int32_t compare(const void* a, const void* b, uint32_t count) { return std::memcmp(a, b, count) ? 1 : 0; }
void* advance(void* p, uint32_t count) { return static_cast<uint8_t*>(p) + count; }

FcEventSink g_sink = nullptr;

}  // namespace

void* HostAllocContiguous(fcm::HostAllocRequest* req) {
    if (!req || req->size == 0) return nullptr;
    void* p = pAlloc(req->size, kAllocationType);
    if (!p) return nullptr;
    std::memset(p, 0, req->size);
    const uint32_t phys = dwPhysicalAddr(p);
    blocks()[static_cast<uint8_t*>(p)] = {req->size, phys};
    req->virt = req->virt2 = p;
    req->phys = phys;
    return p;
}

void HostFree(void* address) {
    // Only a recorded start address matches, so null, an address inside a block or a second free
    // returns without reaching isFree.
    auto it = blocks().find(static_cast<uint8_t*>(address));
    if (it == blocks().end()) return;
    blocks().erase(it);
    isFree(address);
}

uint32_t HostPhysical(const void* address, fcm::FCMNGR_ROOT*) {
    const auto* p = static_cast<const uint8_t*>(address);
    // upper_bound finds the first block that starts after p, so the one before it is the
    // candidate. For a block at 0x1000 of size 0x200 and physical 0x80000, 0x1010 gives 0x80010,
    // while 0x1200 has offset 0x200 and gives 0.
    auto it = blocks().upper_bound(p);
    if (it == blocks().begin()) return 0;
    --it;
    const uint32_t off = uint32_t(p - it->first);
    return off < it->second.size ? it->second.phys + off : 0;
}

int32_t HostEvent(int32_t code, const char*, uint32_t value, fcm::FCMNGR_ROOT* record, void* d1, void* d2) {
    plat::debug_output(("fcm: event " + std::to_string(code) + " value " + std::to_string(value) + "\n").c_str());
    if (g_sink) g_sink(code, value, record, d1, d2);
    return 0;
}

void set_fc_event_sink(FcEventSink sink) { g_sink = sink; }

void fill_fc_host(fcm::FCMNGR_ROOT* r, uint16_t io_base1, uint16_t io_base2, uint16_t device_id) {
    r->host.HostEvent = HostEvent;
    r->host.HostFree = HostFree;
    r->host.HostCopy = copy;
    r->host.HostZero = zero;
    r->host.HostCompare = compare;
    r->host.HostAllocContiguous = HostAllocContiguous;
    r->host.HostAdvance = advance;
    r->host.HostPhysical = HostPhysical;
    r->io_base1 = io_base1;
    r->io_base2 = io_base2;
    r->device_id = device_id;
    r->options = 1;
}

uint32_t fc_host_blocks() { return uint32_t(blocks().size()); }

}  // namespace krab
