// The maker's manufacturing-data library, bound on the first call of any of
// its wrappers and kept until uninitialisation; and the physical-memory copy
// that shares its export family.
#include <cstring>
#include <mutex>

#include "helpers/helper_libs.h"
#include "zvx_util.h"

namespace {

constexpr const char* kMfgLibrary = "VslMC.DLL";

using InitFn = int32_t (*)(int32_t, int32_t);
using DetectFn = int32_t (*)();
using GetBytesFn = int32_t (*)(uint8_t* buffer);
using SetBytesFn = int32_t (*)(const uint8_t* buffer);
using PciIdFn = uint32_t (*)(uint8_t bus, uint8_t device, uint8_t function);

// library is set only after init and detect have been called, so a non-zero value also tells
// entry() that this has been done.
struct Mfg {
    std::mutex mutex;
    plat::Instance library = 0;
    InitFn init = nullptr;
    DetectFn detect = nullptr;
};

Mfg& mfg() {
    static Mfg m;
    return m;
}

// Each wrapper looks its own entry up on every call; null when the library
// or the entry is missing.
template <class Fn>
Fn entry(const char* name) {
    // Fn has to match the real signature of the named entry, because the cast can't check it. The
    // lock makes sure that two first calls don't both load and initialise the library.
    Mfg& m = mfg();
    std::lock_guard lock(m.mutex);
    if (!m.library) {
        plat::Instance lib = zvx::helpers::load_helper_library(kMfgLibrary);
        if (!lib) return nullptr;
        auto init = reinterpret_cast<InitFn>(plat::module_symbol(lib, "VslMCInit"));
        auto detect = reinterpret_cast<DetectFn>(plat::module_symbol(lib, "VslMCDetect"));
        // Without both start-up entries the library is unloaded and nothing is stored, so the next
        // wrapper call tries again from the beginning.
        if (!init || !detect) {
            plat::module_free(lib);
            return nullptr;
        }
        // Runs once per load, before any other entry is looked up; neither result is examined.
        init(1, 1);
        detect();
        m.library = lib;
        m.init = init;
        m.detect = detect;
    }
    return reinterpret_cast<Fn>(plat::module_symbol(m.library, name));
}

}  // namespace

namespace zvx::helpers {

// A wrapper called after this loads and initialises the library again.
void release_manufacturing_library() {
    Mfg& m = mfg();
    std::lock_guard lock(m.mutex);
    if (m.library) plat::module_free(m.library);
    m.library = 0;
    m.init = nullptr;
    m.detect = nullptr;
}

}  // namespace zvx::helpers

extern "C" {

// Returns 0 for a null buffer or a missing entry, and otherwise passes on the library's own
// answer.
int32_t zvxROMioGetMfgProcessBytes(uint8_t* buffer) {
    if (!buffer) return 0;
    auto fn = entry<GetBytesFn>("VslMCGetMfgProcessBytes");
    return fn ? fn(buffer) : 0;
}

int32_t zvxROMioSetMfgProcessBytes(const uint8_t* buffer) {
    if (!buffer) return 0;
    auto fn = entry<SetBytesFn>("VslMCSetMfgProcessBytes");
    return fn ? fn(buffer) : 0;
}

uint32_t zvxROMioGetPciDVID(uint8_t bus, uint8_t device, uint8_t function) {
    auto fn = entry<PciIdFn>("VslMCGetPciDVID");
    return fn ? fn(bus, device, function) : 0;
}

uint32_t zvxROMioGetPciSubDVID(uint8_t bus, uint8_t device, uint8_t function) {
    auto fn = entry<PciIdFn>("VslMCGetPciSubDVID");
    return fn ? fn(bus, device, function) : 0;
}

// Doesn't use the maker's library: it copies from a mapping of the physical range. The result is
// either the full length or 0, never a partial count.
uint32_t zvxROMioReadPhysMem(uint32_t address, uint32_t length, void* buffer) {
    if (!buffer || length == 0) return 0;
    const void* mapped = Zvx_MapPhysicalMemory32(address, length);
    if (!mapped) return 0;
    std::memcpy(buffer, mapped, length);
    return length;
}

}  // extern "C"
