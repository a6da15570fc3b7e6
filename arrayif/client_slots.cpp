// The client interface: registration of clients and controllers, discovery
// entries, lookups by handle, the inactive cursor and the version queries.
#include <cstdio>
#include <cstring>

#include "slots.h"

namespace krab::slots {
namespace {

constexpr uint32_t kArrayClass = 0x018000;
// Four characters without a terminator: sizeof is 4, so GetFcmVersion writes exactly four bytes
// and the caller must not treat them as a C string.
constexpr char kFcmVersion[4] = {'0', '.', '6', '2'};

// Only the low 16 bits of a handle count: 0x10005 finds the same controller as 5.
ControllerContext* by_handle(int32_t h) { return find_controller(uint16_t(h)); }

// Copies a fixed-size field straight out of the context at a byte offset. No terminator is added,
// so the caller needs room for exactly the given length and must bound the text itself.
int32_t copy_inquiry(int32_t h, void* b, size_t offset, size_t length) {
    const ControllerContext* c = by_handle(h);
    if (!c || c->interfaceKind != kKindFcArray || !b) return kFailed;
    std::memcpy(b, reinterpret_cast<const uint8_t*>(c) + offset, length);
    return kDone;
}

}  // namespace

int32_t InitEisaController(int32_t, ControllerContext* c, int32_t slot) { return init_eisa_controller(c, uint8_t(slot)); }
int32_t InitPciController(int32_t, ControllerContext* c, int32_t index) {
    return find_pci_controller(c, uint8_t(index), kArrayClass, 0);
}
void SetControllerInterface(int32_t client, ControllerContext* c, int32_t kind) {
    set_controller_interface(uint16_t(client), c, uint32_t(kind));
}
int32_t RegisterClient(HostContext* host) { return register_client(host); }
void ReleaseClient(int32_t client) { release_client(uint16_t(client)); }
int32_t AddControllerContext(ControllerContext* c) { return add_controller(c); }
int32_t RemoveControllerContext(int32_t h) { return remove_controller(uint16_t(h)); }
int32_t GetLastStatus() { return last_status(); }
int32_t GetControllerSlot(int32_t h) {
    const ControllerContext* c = by_handle(h);
    // 255 is also the slot discovery stores for a PCI function that the routing table does not
    // list, so this answer alone does not prove the handle unknown.
    return c ? c->slot : 255;
}
int32_t GetControllerInterface(int32_t h) {
    const ControllerContext* c = by_handle(h);
    return c ? int32_t(c->interfaceKind) : 0;
}
int32_t GetControllerBusType(int32_t h) {
    const ControllerContext* c = by_handle(h);
    return c ? int32_t(c->busType) : 0;
}
int32_t FindPciController(int32_t, ControllerContext* c, int32_t index, uint32_t class_code, uint32_t identity) {
    return find_pci_controller(c, uint8_t(index), class_code, identity);
}
int32_t GetControllerActive(int32_t h) {
    const ControllerContext* c = by_handle(h);
    return c ? c->active : 0;
}
int32_t GetInquiryVendor(int32_t h, void* b) { return copy_inquiry(h, b, kCtxInquiryVendor, 8); }
int32_t GetInquiryProduct(int32_t h, void* b) { return copy_inquiry(h, b, kCtxInquiryProduct, 16); }
int32_t GetInquiryRevision(int32_t h, void* b) { return copy_inquiry(h, b, kCtxInquiryRevision, 4); }
int32_t ResetInactiveControllers() { return reset_inactive(); }
int32_t NextInactiveController(ControllerContext* out, int32_t* found) { return next_inactive(out, found); }
int32_t GetControllerId(int32_t h) {
    const ControllerContext* c = by_handle(h);
    return c ? c->targetAddress : -1;
}
int32_t GetControllerText(int32_t h, char* text) {
    if (!text) return 0;
    // The text is emptied before the lookup, because the return value is 0 in every case: an empty
    // string is how a caller sees that there is no name.
    text[0] = 0;
    const ControllerContext* c = by_handle(h);
    // Eight bytes become sixteen hex digits, 0x0A giving "0A". Each step writes two digits and a
    // terminator that the next step overwrites, so the caller's buffer needs 17 bytes.
    if (c && c->interfaceKind == kKindFcArray)
        for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02X", c->portName[i]);
    return 0;
}
int32_t ClearControllerFlag(int32_t h) {
    if (ControllerContext* c = by_handle(h)) c->changed = 0;
    return 0;
}
int32_t GetFcmVersion(char* b) {
    if (b) std::memcpy(b, kFcmVersion, sizeof kFcmVersion);
    return 0;
}
int32_t GetVersion() { return kLibraryVersion; }

}  // namespace krab::slots
