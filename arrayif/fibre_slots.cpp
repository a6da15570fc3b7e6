// The slots that reach a Fibre Channel manager. No manager serves a
// controller yet: those that would talk to one answer "controller inactive
// or unknown" (2), attaching and target delivery fail (0), and the host
// contexts they would copy do not exist. The 4-byte target holders are
// plain low-arena blocks already, as the copy rules make and free them.
#include <cstring>

#include "platform/memory.h"
#include "slots.h"

namespace krab::slots {

int32_t AttachFcHost(int32_t, int32_t) { return 0; }
int32_t FcHostRequest(int32_t, int32_t, ControllerContext*, int32_t) { return 0; }
void* CreateFcHostContext(int32_t, void*) { return nullptr; }
void* CreateFcHandle(int32_t, void* holder) {
    if (!holder) return nullptr;
    void* copy = plat::low_alloc(4);
    if (copy) std::memcpy(copy, holder, 4);
    return copy;
}
void DeleteFcHostContext(int32_t, void*) {}
void DeleteFcHandle(int32_t, void* holder) {
    if (holder) plat::low_free(holder);
}
int32_t FcGetValue(int32_t, int32_t, uint32_t*) { return kInactive; }
int32_t FcReset(int32_t) { return kInactive; }
int32_t FcGetPair(int32_t, int32_t, uint32_t*, uint32_t*) { return kInactive; }
int32_t GetFcAddress(int32_t h, void*) {
    const ControllerContext* c = find_controller(uint16_t(h));
    return c && c->interfaceKind == kKindFcArray ? kInactive : kFailed;
}

}  // namespace krab::slots
