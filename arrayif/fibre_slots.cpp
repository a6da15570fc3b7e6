// The slots that reach a Fibre Channel manager: attaching a host adapter,
// its targets, the host contexts and target holders the copy rules make
// and free, the event and link counters, the link reset and a target's
// fresh INQUIRY.
#include <cstring>

#include "fc_host_context.h"
#include "slots.h"

namespace krab::slots {

namespace {
FcHostContext* serving(int32_t h) {
    // The handle is cut to its low 16 bits for the lookup. Null means either that no controller is
    // registered under it or that no host serves it.
    const ControllerContext* c = find_controller(uint16_t(h));
    return c ? serving_host(*c) : nullptr;
}
}  // namespace

int32_t AttachFcHost(int32_t, int32_t h) {
    ControllerContext* c = find_controller(uint16_t(h));
    if (!c) return 0;
    void* held = plat::from_low_addr<void>(c->fcHost);
    // Attaching twice is harmless: a context of the host kind whose host object is still alive is
    // kept as it is.
    if (c->fcHost && c->interfaceKind == kKindFcHost && FcHostContext::alive(held)) return 1;
    // A live object under a context of another kind is freed here, before its address is
    // overwritten.
    if (FcHostContext::alive(held)) delete static_cast<FcHostContext*>(held);
    auto* host = new FcHostContext;
    // The address is stored before start runs on this same context. The kind changes only on
    // success, and a failed start clears the address before the object is deleted.
    c->fcHost = plat::low_addr(host);
    if (host->start(*c)) {
        c->interfaceKind = kKindFcHost;
        return 1;
    }
    c->fcHost = 0;
    delete host;
    return 0;
}

int32_t FcHostRequest(int32_t, int32_t h, ControllerContext* out, int32_t index) {
    const ControllerContext* c = find_controller(uint16_t(h));
    if (!c || !out || c->interfaceKind != kKindFcHost) return 0;
    FcHostContext* host = serving_host(*c);
    return host ? host->next_target(*out, index) : 0;
}

void* CreateFcHostContext(int32_t, void* source) {
    if (!FcHostContext::alive(source)) return nullptr;
    // The caller owns the new copy and gives it back through DeleteFcHostContext.
    return new FcHostContext(*static_cast<FcHostContext*>(source));
}

void* CreateFcHandle(int32_t, void* holder) {
    // A holder is four bytes with the manager record's address, so the new holder refers to the
    // same record as the old one.
    return holder ? make_fc_holder(*static_cast<const uint32_t*>(holder)) : nullptr;
}

void DeleteFcHostContext(int32_t, void* host) {
    if (FcHostContext::alive(host)) delete static_cast<FcHostContext*>(host);
}

void DeleteFcHandle(int32_t, void* holder) { free_fc_holder(holder); }

int32_t FcGetValue(int32_t h, int32_t counter, uint32_t* value) {
    FcHostContext* host = serving(h);
    if (!host) return kFailed;
    // The output pointer is optional; without it the call still reports whether a host serves the
    // handle.
    if (value) *value = fc_count(uint32_t(counter), host->record());
    return kDone;
}

int32_t FcReset(int32_t h) {
    FcHostContext* host = serving(h);
    if (!host) return kFailed;
    fcm::FcmResetLink(host->record(), 1, 0);
    return kDone;
}

int32_t FcGetPair(int32_t h, int32_t which, uint32_t* low, uint32_t* high) {
    FcHostContext* host = serving(h);
    // The sign is checked before the cast to unsigned. An index out of range fails here, whereas
    // the counter function itself would return a plain 0.
    if (!host || !host->record() || which < 0 || which > 2) return kFailed;
    const uint64_t v = fcm::FcmLinkErrorCounter(host->record(), uint32_t(which));
    if (low) *low = uint32_t(v);
    if (high) *high = uint32_t(v >> 32);
    return kDone;
}

int32_t GetFcAddress(int32_t h, void* b) {
    const ControllerContext* c = find_controller(uint16_t(h));
    if (!c || c->interfaceKind != kKindFcArray) return kFailed;
    FcHostContext* host = serving_host(*c);
    // The inquiry has to succeed first, because it fills the shared buffer from which bytes 36 to
    // 39 are copied below.
    if (!host || !host->inquiry(uint32_t(c->targetAddress))) return kFailed;
    if (b) std::memcpy(b, buffers().inquiry + 36, 4);
    return kDone;
}

}  // namespace krab::slots
