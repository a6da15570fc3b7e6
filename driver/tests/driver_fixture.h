// Runs the driver as the system does: installs the "Vslzvx" service, starts
// it (the service manager loads vslzvx.so) and opens "\\.\Vslzvx"; requests
// go through the device namespace, so results are the caller's error codes.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "vsl_testing.h"
#include "vslzvx_ioctl.h"

namespace vsltest {

struct Reply {
    bool ok;
    uint32_t error;     // last_error() after a failed call, else 0
    uint32_t returned;  // bytes copied back
};

// The service, the device and requests on whatever machine the derived
// fixture hands over.
class DriverHarness : public IsolatedTest {
protected:
    explicit DriverHarness(std::unique_ptr<plat::Machine> machine) : owned_(std::move(machine)) {
        plat::set_device_admin_check([] { return true; });
        plat::set_debug_capture([this](const std::string& line) {
            std::lock_guard lock(trace_mu_);
            trace_.push_back(line);
        });
    }
    ~DriverHarness() override {
        if (handle_ != plat::kInvalidHandle) plat::device_close(handle_);
        stop();
        plat::services_reset();
        plat::devices_reset();
        plat::set_debug_capture(nullptr);
        plat::set_device_admin_check(nullptr);
        plat::install_machine(nullptr);
    }

    // Starts the service on the fake machine, as set up so far.
    uint32_t start_service() {
        if (owned_) plat::install_machine(std::move(owned_));
        plat::ServiceConfig cfg;
        cfg.name = vslzvx::kServiceName;
        cfg.display_name = "Vslzvx";
        cfg.image_path = "System32\\drivers\\Vslzvx.sys";
        cfg.type = 1;
        plat::service_create(cfg);
        uint32_t err = plat::service_start(vslzvx::kServiceName);
        if (err == plat::kErrSuccess) running_ = true;
        return err;
    }
    void start() {
        ASSERT_EQ(start_service(), plat::kErrSuccess);
        handle_ = plat::device_open(vslzvx::kUserPath, 0xC0000000u, 0, 3, 0);
        ASSERT_NE(handle_, plat::kInvalidHandle) << plat::last_error();
    }
    void stop() {
        if (handle_ != plat::kInvalidHandle) plat::device_close(handle_);
        handle_ = plat::kInvalidHandle;
        if (running_) plat::service_stop(vslzvx::kServiceName);
        running_ = false;
    }

    // One request in place: `buf` is sent (in bytes) and receives the answer
    // (out bytes).
    Reply io(uint32_t code, void* buf, uint32_t in, uint32_t out) {
        uint32_t returned = 0xDEAD;
        plat::set_last_error(0);
        bool ok = plat::device_control(handle_, code, buf, in, buf, out, &returned);
        return {ok, ok ? 0 : plat::last_error(), returned};
    }
    template <class T> Reply io(uint32_t code, T& rec) { return io(code, &rec, sizeof rec, sizeof rec); }

    bool traced(const std::string& text) {
        std::lock_guard lock(trace_mu_);
        for (const std::string& line : trace_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void clear_trace() {
        std::lock_guard lock(trace_mu_);
        trace_.clear();
    }

    plat::Machine* owned_machine() const { return owned_.get(); }

private:
    std::unique_ptr<plat::Machine> owned_;

protected:
    plat::Handle handle_ = plat::kInvalidHandle;

private:
    bool running_ = false;
    std::mutex trace_mu_;
    std::vector<std::string> trace_;
};

// On the fake machine the tests set up.
class DriverTest : public DriverHarness {
protected:
    DriverTest() : DriverHarness(std::make_unique<FakeMachine>()), fake(static_cast<FakeMachine&>(*owned_machine())) {}
    FakeMachine& fake;  // stays valid while installed
};

}  // namespace vsltest
