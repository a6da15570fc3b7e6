// The network module identified on a simulated machine, and its tests
// launched against the collecting front end.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dl_params_classes.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "net_device.h"
#include "net_ids.h"
#include "net_library.h"
#include "net_test.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace nettest {

// The module identified on a simulated machine; its tests launched on their
// own thread against the collecting front end.
class NetModuleTest : public fwtest::FrontEndTest {
protected:
    void SetUp() override { FrontEndTest::SetUp(); }
    // Installs the machine and identifies at a user level.
    void Identify(const std::string& machine, plat::OsProfile os = plat::OsProfile::WinXp, uint32_t level = 4) {
        std::string error;
        // A name is one of the machines; a path (with a '/') a test's own file.
        const std::string name = machine;
        // "network" becomes VSL_SIM_MACHINES/network, while "/tmp/own" is used unchanged.
        const std::string path = name.find('/') == std::string::npos ? std::string(VSL_SIM_MACHINES) + "/" + name : name;
        auto m = plat::make_machine("sim:" + path, &error);
        ASSERT_TRUE(m) << error;
        // Machine, family and user level are set before the library exists, so that Initialize and
        // Identify already run under them.
        plat::install_machine(std::move(m));
        plat::set_os_profile(os);
        SetUserLevelEx(kNetModuleName, level);
        library_ = new NetDiagnosticLibrary(kNetModuleName, 1, plat::module_find(kNetModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        library_->Identify();
    }
    // The library goes first, its tests stopped, while the simulated machine is still installed.
    // The null check covers a test that never identified, or whose machine could not be made.
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
        }
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
    }
    // Goes through the whole id range instead of stopping at the first gap: an empty slot fails
    // the cast and is passed over. Gives null when no adapter has the name.
    NetDevice* device_named(const char* interface_name) {
        for (int32_t id = 0; id < kDLMaxDevices; ++id)
            if (auto* d = dynamic_cast<NetDevice*>(library_->GetDevice(id)))
                if (std::string(d->GetAdapter()->ndis_name) == interface_name) return d;
        return nullptr;
    }
    // A null device skips the loop and gives null, so the result of device_named can be passed in
    // directly. The first test that is a T, or derived from it, wins.
    template <class T>
    T* test_of(NetDevice* d) {
        for (int32_t id = 0; d && id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(d->GetTest(id))) return t;
        return nullptr;
    }
    // The offset selects the control's record in the library's parameter area; the value written
    // there is what the control holds for the next launch.
    void set_spin(int32_t offset, int32_t value) {
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(offset));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    // Takes the control itself, where set_spin takes an offset, and asks it for its offset; the
    // box must exist.
    void set_check(const ZVXTestParameters* box, bool checked) {
        ASSERT_TRUE(box);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(box->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = checked;
        library_->UnlockTestParameterArea();
    }
    struct Outcome {
        bool passed = false, aborted = false;
        std::vector<uint16_t> keys;
        int32_t number = 0;
        size_t errors = 0;
        std::vector<int32_t> progress;
    };
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front) {
        DLReply reply;
        Outcome out;
        // The list collects errors over all launches of a test case, so only the difference
        // belongs to this one. With 2 before and 3 after, errors is 1 and the record read below is
        // at index 2.
        const uint32_t before = errors_.Count();
        // A launch that does not start returns the defaults: not passed, not aborted and no
        // errors.
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply, kDLModeInteractive)) return out;
        fwtest::finish(front, reply);
        fwtest::read_outcome(front, out);
        out.errors = errors_.Count() - before;
        if (out.errors) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            out.keys = {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()};
            out.number = e->GetErrorNumber();
        }
        return out;
    }
    // For tests that need only the outcome; the front end is gone on return, so pass one in to
    // inspect it afterwards.
    Outcome launch(DiagnosticTest& test) {
        fwtest::FrontEndDouble front;
        return launch(test, front);
    }
    // Owned here: Identify creates it and TearDown deletes it, so call Identify once per test and
    // before the helpers that use it.
    NetDiagnosticLibrary* library_ = nullptr;
    ZVXErrorEventList errors_;
};

}  // namespace nettest
