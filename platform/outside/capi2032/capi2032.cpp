// Stand-in of "CAPI2032.DLL", the CAPI 2.0 interface: installed only where
// the machine has an ISDN adapter; manufacturer and versions are the
// adapter's. No application is ever registered: messages are refused.
#include <cstdint>
#include <cstring>

#include "platform/comm.h"

#define CAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kNotInstalled = 0x1009, kIllegalApplication = 0x1101, kMessageQueueEmpty = 0x1104;
constexpr size_t kTextSize = 64;

bool adapter(plat::IsdnAdapterInfo* info) { return plat::comm_isdn_adapter(info) && !info->manufacturer.empty(); }

void copy(char* out, const std::string& text) {
    std::strncpy(out, text.c_str(), kTextSize - 1);
    out[kTextSize - 1] = '\0';
}

}  // namespace

CAPI_EXPORT uint32_t CAPI_INSTALLED() {
    plat::IsdnAdapterInfo info;
    return adapter(&info) ? 0 : kNotInstalled;
}

CAPI_EXPORT uint32_t CAPI_GET_MANUFACTURER(char* text) {
    plat::IsdnAdapterInfo info;
    if (!text || !adapter(&info)) return kNotInstalled;
    copy(text, info.manufacturer);
    return 0;
}

CAPI_EXPORT uint32_t CAPI_GET_SERIAL_NUMBER(char* text) {
    plat::IsdnAdapterInfo info;
    if (!text || !adapter(&info)) return kNotInstalled;
    copy(text, "0000001");
    return 0;
}

CAPI_EXPORT uint32_t CAPI_GET_VERSION(uint32_t* capiMajor, uint32_t* capiMinor, uint32_t* makerMajor,
                                      uint32_t* makerMinor) {
    plat::IsdnAdapterInfo info;
    if (!adapter(&info) || info.version_fails) return kNotInstalled;
    if (capiMajor) *capiMajor = info.capi_major;
    if (capiMinor) *capiMinor = info.capi_minor;
    if (makerMajor) *makerMajor = info.maker_major;
    if (makerMinor) *makerMinor = info.maker_minor;
    return 0;
}

CAPI_EXPORT uint32_t CAPI_REGISTER(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* id) {
    if (id) *id = 0;
    return kIllegalApplication;
}
CAPI_EXPORT uint32_t CAPI_RELEASE(uint32_t) { return kIllegalApplication; }
CAPI_EXPORT uint32_t CAPI_PUT_MESSAGE(uint32_t, void*) { return kIllegalApplication; }
CAPI_EXPORT uint32_t CAPI_GET_MESSAGE(uint32_t, void**) { return kMessageQueueEmpty; }
