// The service manager: services installed by name (ignoring case), started
// and stopped. A service is a record with a state; what a start or stop does
// beyond that comes from the handler registered for its image (a kernel
// driver's library registers one so that starting its service loads it).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

enum : uint32_t {
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
};

struct ServiceConfig {
    std::string name;
    std::string display_name;
    std::string image_path;
    uint32_t type = 1;        // 1 kernel driver, 0x10 own process
    uint32_t start_type = 3;  // 3 on demand
};

// Each returns an error code of errors.h. A service deleted while it runs
// is gone when it stops; until then it answers as before and cannot be
// created again.
uint32_t service_create(const ServiceConfig& cfg);
uint32_t service_start(const std::string& name);
uint32_t service_stop(const std::string& name);
uint32_t service_query(const std::string& name, uint32_t* state);
uint32_t service_delete(const std::string& name);
uint32_t service_query_config(const std::string& name, ServiceConfig* cfg);
struct ServiceStatus {
    ServiceConfig cfg;
    uint32_t state = kServiceStopped;
};
// Every service the manager holds, with its state, in name order
// (EnumServicesStatus).
std::vector<ServiceStatus> service_list();
// For start-up checks and tests: makes a service appear with a state.
void service_set_state(const std::string& name, uint32_t state);
// Forgets every service (not the handlers).
void services_reset();

// What starting and stopping a service does. start answers kErrSuccess for a
// running service, else an error code that service_start returns while the
// service stays stopped. Either may be empty. They are called without the
// table locked and may use the service manager themselves.
struct ServiceHandler {
    std::function<uint32_t(const ServiceConfig&)> start;
    std::function<void(const ServiceConfig&)> stop;
};
// Binds a handler to an image: a service whose image path equals `image`, or
// whose last path component does ("Vslzvx.sys" matches
// "\SystemRoot\System32\drivers\VSLZVX.SYS"), ignoring case in both.
// An empty handler removes the binding.
void service_register_handler(const std::string& image, ServiceHandler handler);

}  // namespace plat
