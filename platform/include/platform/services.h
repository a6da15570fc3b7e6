// The service manager: services installed by name, started and stopped.
// A kernel-driver service's start loads its driver library (the driver
// issue binds them); here a service is a record with a state.
#pragma once
#include <cstdint>
#include <string>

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

// Each returns an error code of errors.h.
uint32_t service_create(const ServiceConfig& cfg);
uint32_t service_start(const std::string& name);
uint32_t service_stop(const std::string& name);
uint32_t service_query(const std::string& name, uint32_t* state);
uint32_t service_delete(const std::string& name);
// For start-up checks and tests: makes a service appear with a state.
void service_set_state(const std::string& name, uint32_t state);
void services_reset();

}  // namespace plat
