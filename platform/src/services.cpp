/*
 * Keeps a process-wide table of services and moves each one between stopped, pending and running
 * through a handler found by its image path. Creation, queries, listing and deletion work on the
 * table under one mutex, while start and stop share a transition routine that releases the mutex
 * as the handler runs. Handlers sit in a second map under the same mutex and are looked up at each
 * start or stop, so one registered after the service was created is still found. Deleting a
 * service that is not stopped only marks it, and the entry goes when a transition leaves it
 * stopped.
 */
#include "platform/services.h"

#include <map>
#include <mutex>

#include "platform/devices.h"  // kernel-driver libraries (hook below)
#include "platform/errors.h"
#include "ascii.h"

namespace plat {

namespace {

struct Service {
    ServiceConfig cfg;
    uint32_t state = kServiceStopped;
    bool deleted = false;  // goes away when it stops
};

struct Table {
    std::mutex mu;
    std::map<std::string, Service> services;  // by lower-case name
    std::map<std::string, ServiceHandler> handlers;  // by lower-case image
};

// Allocated once and never freed, so no destructor runs at exit while another thread may still use
// the table.
Table& table() {
    static Table* t = new Table;
    return *t;
}

std::string lower(const std::string& s) { return ascii::lower_copy(s); }

std::string last_component(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Called with the table locked.
ServiceHandler handler_for(Table& t, const std::string& image_path) {
    // The whole path is tried before the bare file name: `C:\Drv\Foo.sys` looks for
    // `c:\drv\foo.sys` first, then for `foo.sys`.
    std::string full = lower(image_path);
    auto it = t.handlers.find(full);
    if (it == t.handlers.end()) it = t.handlers.find(last_component(full));
    return it == t.handlers.end() ? ServiceHandler{} : it->second;
}

// --- hook: kernel drivers (devices.h) ---------------------------------------
// A kernel-driver service with no handler of its own is started by loading
// the driver library named after its image.
ServiceHandler handler_for_service(Table& t, const ServiceConfig& cfg) {
    ServiceHandler h = handler_for(t, cfg.image_path);
    // A registered handler with just one of the two functions still counts as the service's own.
    if (!h.start && !h.stop && cfg.type == 1) h = kernel_driver_handler();
    return h;
}
// --- end of hook -------------------------------------------------------------

}  // namespace

uint32_t service_create(const ServiceConfig& cfg) {
    if (cfg.name.empty()) return kErrInvalidParameter;
    Table& t = table();
    std::lock_guard lock(t.mu);
    // A duplicate name leaves the existing entry untouched. A service marked deleted but not yet
    // stopped still holds its name.
    auto [it, added] = t.services.try_emplace(lower(cfg.name));
    if (!added) return kErrServiceExists;
    it->second.cfg = cfg;
    return kErrSuccess;
}

namespace {

// Moves a service from `from` through `pending` while its handler runs
// unlocked, then to `to` on success (a failed start falls back to stopped).
// A service deleted meanwhile goes away once it is stopped.
uint32_t transition(const std::string& name, uint32_t from, uint32_t refused, uint32_t pending, uint32_t to,
                    bool starting) {
    Table& t = table();
    const std::string key = lower(name);
    ServiceHandler handler;
    ServiceConfig cfg;
    {
        std::lock_guard lock(t.mu);
        auto it = t.services.find(key);
        if (it == t.services.end()) return kErrServiceDoesNotExist;
        Service& s = it->second;
        if (s.state != from) return refused;
        // Configuration and handler are copied because the entry may change or vanish once the
        // lock is released.
        cfg = s.cfg;
        handler = handler_for_service(t, cfg);
        s.state = pending;  // a second request meanwhile is refused
    }
    uint32_t result = kErrSuccess;
    // Without a start function the result stays success, so a service with no handler still
    // becomes running.
    if (starting && handler.start) result = handler.start(cfg);
    if (!starting && handler.stop) handler.stop(cfg);
    std::lock_guard lock(t.mu);
    // The first iterator may be stale after the unlocked stretch, so the key is looked up again.
    auto it = t.services.find(key);
    if (it == t.services.end()) return result;  // reset meanwhile
    it->second.state = result == kErrSuccess ? to : kServiceStopped;
    if (it->second.state == kServiceStopped && it->second.deleted) t.services.erase(it);
    return result;
}

}  // namespace

uint32_t service_start(const std::string& name) {
    return transition(name, kServiceStopped, kErrServiceAlreadyRunning, kServiceStartPending, kServiceRunning, true);
}

uint32_t service_stop(const std::string& name) {
    return transition(name, kServiceRunning, kErrServiceNotActive, kServiceStopPending, kServiceStopped, false);
}

uint32_t service_query(const std::string& name, uint32_t* state) {
    Table& t = table();
    std::lock_guard lock(t.mu);
    auto it = t.services.find(lower(name));
    if (it == t.services.end()) return kErrServiceDoesNotExist;
    if (state) *state = it->second.state;
    return kErrSuccess;
}

uint32_t service_query_config(const std::string& name, ServiceConfig* cfg) {
    Table& t = table();
    std::lock_guard lock(t.mu);
    auto it = t.services.find(lower(name));
    if (it == t.services.end()) return kErrServiceDoesNotExist;
    if (cfg) *cfg = it->second.cfg;
    return kErrSuccess;
}

uint32_t service_delete(const std::string& name) {
    Table& t = table();
    std::lock_guard lock(t.mu);
    auto it = t.services.find(lower(name));
    // A second delete reports a missing service, although queries and the list still show the
    // marked entry until it stops.
    if (it == t.services.end() || it->second.deleted) return kErrServiceDoesNotExist;
    if (it->second.state == kServiceStopped) t.services.erase(it);
    else it->second.deleted = true;
    return kErrSuccess;
}

std::vector<ServiceStatus> service_list() {
    Table& t = table();
    std::lock_guard lock(t.mu);
    std::vector<ServiceStatus> out;
    for (const auto& [key, s] : t.services) out.push_back({s.cfg, s.state});
    return out;
}

void service_set_state(const std::string& name, uint32_t state) {
    if (name.empty()) return;
    Table& t = table();
    std::lock_guard lock(t.mu);
    // Creates a missing entry and sets the state directly; no handler is called.
    Service& s = t.services[lower(name)];
    if (s.cfg.name.empty()) s.cfg.name = name;
    s.state = state;
}

void services_reset() {
    Table& t = table();
    std::lock_guard lock(t.mu);
    // Handlers stay registered. A transition in progress finds its entry gone and just returns its
    // handler's result.
    t.services.clear();
}

void service_register_handler(const std::string& image, ServiceHandler handler) {
    Table& t = table();
    std::lock_guard lock(t.mu);
    std::string key = lower(image);
    // Registering a handler with neither function removes the image's entry.
    if (!handler.start && !handler.stop) t.handlers.erase(key);
    else t.handlers[key] = std::move(handler);
}

}  // namespace plat
