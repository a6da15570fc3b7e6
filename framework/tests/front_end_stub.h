// Drives a sample module the way the front end does: loaded by its system
// name, entry bound as "_DLEntryPoint", zero-filled records, a window of the
// test's thread that collects the module's messages.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "dl_records.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/windows.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace fwtest {

// A manual clock whose sleeps let the test look at shared blocks meanwhile.
class ProbeClock : public plat::ManualClock {
public:
    std::function<void(uint32_t)> on_sleep;
    void sleep(uint32_t ms) override {
        if (on_sleep) on_sleep(ms);
        ManualClock::sleep(ms);
    }
};

using EntryPoint = int32_t (*)(DLRequest*, DLReply*);

constexpr int32_t kEntryPointValue = 0x1234;
constexpr uint32_t kErrorList = 0x4321;

// Device and test ids of the sample module.
constexpr int32_t kFirstPort = 0;
constexpr int32_t kSecondPort = 1;
constexpr int32_t kQuickTest = 0;
constexpr int32_t kSoakTest = 1;
constexpr int32_t kEstimateTest = 2;

struct Module {
    plat::Instance instance = 0;
    EntryPoint entry = nullptr;
    char* name = nullptr;  // the name as the front end passes it, in the low arena
};

inline DLRequest make_request(int32_t type, int32_t device = 0, int32_t test = 0) {
    DLRequest r;
    std::memset(&r, 0, sizeof r);
    r.type = type;
    r.deviceId = device;
    r.testId = test;
    r.errorList = kErrorList;
    return r;
}

inline DLReply make_reply() {
    DLReply r;
    std::memset(&r, 0, sizeof r);
    return r;
}

inline std::string message_text(int32_t handle) {
    const char* text = handle ? GetMsgEx(handle) : nullptr;
    return text ? text : "";
}

// The block's fields as the front end reads them: under a lock of the block,
// those the running test writes atomically.
inline TestThreadData read_block(uint32_t handle) {
    TestThreadData copy{};
    if (auto* block = static_cast<const TestThreadData*>(plat::mem_lock(handle))) {
        copy.threadHandle = block->threadHandle;
        copy.terminateRequest = __atomic_load_n(&block->terminateRequest, __ATOMIC_ACQUIRE);
        copy.threadPriority = block->threadPriority;
        copy.heartbeat = load_heartbeat(block);
        copy.heartbeatDisabled = __atomic_load_n(&block->heartbeatDisabled, __ATOMIC_RELAXED);
        plat::mem_unlock(handle);
    }
    return copy;
}

inline void request_stop(uint32_t handle) {
    if (auto* block = static_cast<TestThreadData*>(plat::mem_lock(handle))) {
        __atomic_store_n(&block->terminateRequest, 1, __ATOMIC_RELEASE);
        plat::mem_unlock(handle);
    }
}

// Starts the utility library as the front end does. Binding its driver may
// wait for a service to come up, which a manual clock passes at once; the
// framework does not need the driver.
inline void start_utility_library() {
    plat::set_clock(std::make_shared<plat::ManualClock>());
    InitializeZvxUtilityDLL(2, 0);
    plat::set_clock(nullptr);
}

class FrontEndTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        // As the front end starts: the run's files live in the test's folder.
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir().c_str()));
        start_utility_library();
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        window_ = plat::create_window([this](const plat::WindowMessage& m) {
            messages_.push_back(m);
            return 0;
        });
    }

    void TearDown() override {
        for (Module& m : modules_) {
            DLRequest request = make_request(DL_DESTROY);
            DLReply reply = make_reply();
            if (m.entry) m.entry(&request, &reply);
            plat::module_free(m.instance);
            plat::low_free(m.name);
        }
        modules_.clear();
        plat::destroy_window(window_);
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
        plat::set_clock(nullptr);
        if (machineInstalled_) plat::install_machine(nullptr);
        machineInstalled_ = false;
    }

    // The machine installed and the utility library restarted on it, the
    // registry's machine keys filled from it; the test's end puts back the
    // process's own machine.
    void install_machine(std::unique_ptr<plat::Machine> machine) {
        plat::install_machine(std::move(machine));
        machineInstalled_ = true;
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        plat::reg_reset();
        start_utility_library();
    }
    // The machine of a setting ("sim:reference").
    void use_machine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine(setting, &error);
        ASSERT_TRUE(machine) << error;
        install_machine(std::move(machine));
    }

    // A loaded module exports its entry functions (and `more`), and none of
    // `hidden`: everything else of it stays inside.
    static void expect_exports(const Module& m, std::initializer_list<const char*> more,
                               std::initializer_list<const char*> hidden) {
        for (const char* name : {"DLEntryPoint", "_DLEntryPoint", "GetPassNumber", "GetPortAvailability"})
            EXPECT_NE(plat::module_symbol(m.instance, name), nullptr) << name;
        for (const char* name : more) EXPECT_NE(plat::module_symbol(m.instance, name), nullptr) << name;
        EXPECT_EQ(plat::module_symbol(m.instance, "CreateDiagnosticLibrary"), nullptr);
        for (const char* name : hidden) EXPECT_EQ(plat::module_symbol(m.instance, name), nullptr) << name;
    }

    Module& load(const char* system_name) {
        Module m;
        m.instance = plat::module_load(system_name);
        EXPECT_NE(m.instance, 0u) << plat::module_error();
        m.entry = reinterpret_cast<EntryPoint>(plat::module_symbol(m.instance, "_DLEntryPoint"));
        EXPECT_NE(m.entry, nullptr);
        m.name = plat::low_strdup(system_name);
        modules_.push_back(m);
        return modules_.back();
    }

    int32_t send(const Module& m, DLRequest& request, DLReply& reply) { return m.entry(&request, &reply); }

    int32_t send(const Module& m, int32_t type, int32_t device = 0, int32_t test = 0, DLReply* out = nullptr) {
        DLRequest request = make_request(type, device, test);
        request.window = window_;
        DLReply reply = make_reply();
        int32_t result = m.entry(&request, &reply);
        if (out) *out = reply;
        return result;
    }

    int32_t create(const Module& m, DLReply* out = nullptr, int32_t major = 2, int32_t minor = 1) {
        DLRequest request = make_request(DL_CREATE);
        request.entryPoint = kEntryPointValue;
        request.moduleName = plat::low_addr(m.name);
        request.versionMajor = major;
        request.versionMinor = minor;
        DLReply reply = make_reply();
        int32_t result = m.entry(&request, &reply);
        if (out) *out = reply;
        return result;
    }

    // Request 3 with the collecting window; the reply's thread data block.
    uint32_t launch(const Module& m, int32_t device, int32_t test, int16_t record_number = 7,
                    int32_t* result = nullptr, DLReply* out = nullptr) {
        DLRequest request = make_request(DL_LAUNCH_TEST, device, test);
        request.window = window_;
        request.recordNumber = record_number;
        request.testType = 1;
        request.testMode = 0;
        DLReply reply = make_reply();
        int32_t r = m.entry(&request, &reply);
        if (result) *result = r;
        if (out) *out = reply;
        return reply.threadData;
    }

    // Waits for the thread named by the block, then handles its messages.
    uint32_t wait_for_thread(plat::Handle thread) {
        EXPECT_EQ(plat::wait_for(thread, plat::kInfinite), plat::kWaitObject0);
        uint32_t code = 0;
        plat::thread_exit_code(thread, &code);
        plat::pump_messages();
        return code;
    }

    std::vector<plat::WindowMessage> messages_of(uint32_t message) const {
        std::vector<plat::WindowMessage> found;
        for (const auto& m : messages_)
            if (m.message == message) found.push_back(m);
        return found;
    }

    plat::Window window_ = 0;
    std::vector<plat::WindowMessage> messages_;
    std::deque<Module> modules_;  // stable references

private:
    bool machineInstalled_ = false;
};

}  // namespace fwtest
