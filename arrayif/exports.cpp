// The library's exports and its load and unload: a client binds these by
// name and reaches everything else through the call table.
#include "alarm.h"
#include "fc_host_context.h"
#include "fc_host_services.h"
#include "slots.h"

#define KRAB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The build's family: krabw95 serves the 9x family's clients, its NT build
// "krabnt" (the same sources, KRAB_NT_BUILD) the NT family's.
#ifdef KRAB_NT_BUILD
constexpr uint32_t kClientPlatform = 2;
#else
constexpr uint32_t kClientPlatform = 3;
#endif

// Load asks for the buffers; a library without them hands out no table.
struct Lifetime {
    Lifetime() {
        // The registries of host contexts, records and their memory are
        // made first: objects made later are gone before the unload that
        // ends the contexts runs.
        krab::fc_objects();
        krab::fc_count(0, nullptr);
        krab::fc_host_blocks();
        krab::set_client_platform(kClientPlatform);
        krab::load();
    }
    ~Lifetime() { krab::unload(); }
};
Lifetime g_lifetime;

}  // namespace

KRAB_EXPORT int32_t LoadCallTable(int32_t version, krab::KrabCallTable* table) {
    return krab::load_call_table(version, table);
}

KRAB_EXPORT uint16_t GetControllerContextMatch(const krab::ControllerContext* context) {
    std::lock_guard g(krab::library_lock());
    return krab::match_controller(context);
}

KRAB_EXPORT int32_t WAlrmTimerProcIntFace(uint32_t window, uint32_t message, uint32_t timer, uint32_t time) {
    return krab::timer_procedure(window, message, timer, time);
}
