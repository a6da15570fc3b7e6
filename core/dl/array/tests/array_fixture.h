// The drive-array module's tests on simulated machines: the machine
// installed, the module's library bound to the build's interface library
// and identified, tests launched as the front end launches them.
#pragma once
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "array_device.h"
#include "array_library.h"
#include "array_tests.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "param_setters.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace arraytest {

inline constexpr const char* kModuleName = "MOD_ARRAY.DLL";

// The library, looking for the interface library in a folder the test names.
class TestLibrary : public DriveArrayDiagnosticLibrary {
public:
    TestLibrary(std::string folder)
        : DriveArrayDiagnosticLibrary(kModuleName, 1, plat::module_find(kModuleName), nullptr, nullptr),
          folder_(std::move(folder)) {}
    using DriveArrayDiagnosticLibrary::Table;

protected:
    std::string InterfaceFolder() const override { return folder_; }

private:
    std::string folder_;
};

class ArrayModuleTest : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        plat::set_os_profile(plat::OsProfile::Win98);
        plat::set_debug_capture([this](const std::string& line) { debug_ += line; });
    }
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        errors_.DestroyRecords();
        plat::set_debug_capture(nullptr);
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        for (void* cell : cells_) plat::low_free(cell);
    }
    // The machine of the text after "include <machine>".
    bool Start(const std::string& extra = "", const std::string& folder = VSL_BIN_DIR,
               const std::string& base = "reference") {
        std::ofstream(file("machine")) << "include " << VSL_SIM_MACHINES << "/" << base << "\n" << extra;
        std::string error;
        auto machine = plat::make_machine("sim:" + file("machine"), &error);
        if (!machine) {
            ADD_FAILURE() << error;
            return false;
        }
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
        library_ = new TestLibrary(folder);
        if (!library_->Initialize() || !library_->Identify()) {
            ADD_FAILURE() << "the library did not start";
            return false;
        }
        return true;
    }
    DriveArray* Drive(int32_t id) { return dynamic_cast<DriveArray*>(library_->GetDevice(id)); }
    std::vector<std::string> Titles() {
        std::vector<std::string> out;
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (DiagnosticDevice* d = library_->GetDevice(id)) out.push_back(GetMsgEx(d->GetTitleHandle()));
        return out;
    }
    // The storage category's detail text of the inspection report.
    static std::string Report() {
        BuildBuffersEx();
        const char* text = GetDataBufferEx(4, 1);
        return text ? text : "";
    }
    template <class T>
    static T* Test(DiagnosticDevice* device) {
        for (int32_t id = 0; device && id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(device->GetTest(id))) return t;
        ADD_FAILURE() << "no such test";
        return nullptr;
    }
    void Set(const ZVXSpinButton& control, int32_t value) { fwtest::set_spin(*library_, &control, value); }

    // A slot of the module's table answered by a function of the test.
    template <class F>
    void Replace(uint32_t slot, F* f) {
        auto* cell = static_cast<F**>(plat::low_alloc(sizeof(F*)));
        *cell = f;
        cells_.push_back(cell);
        library_->Table().slot[slot] = plat::low_addr(cell);
    }

    bool Begin(DiagnosticTest* test, fwtest::FrontEndDouble& front, DLReply& reply) {
        return fwtest::launch_to(test, front, errors_.RequestHandle(), reply);
    }
    static void Finish(fwtest::FrontEndDouble& front, const DLReply& reply) { fwtest::finish(front, reply); }
    fwtest::Outcome Unattended(DiagnosticTest* test) { return fwtest::run_unattended(test, errors_.RequestHandle()); }
    std::vector<VErrorClass*> Errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }

    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    TestLibrary* library_ = nullptr;
    std::string debug_;
    std::vector<void*> cells_;
};

}  // namespace arraytest
