// The storage module's tests on simulated machines: the machine installed,
// the module's library identified on it, tests launched as the front end
// launches them, their parameters set and the errors they posted read.
#pragma once
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dl_param_area.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "scsi_hard_disk_device.h"
#include "param_setters.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "scsi_library.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace scsitest {

class ScsiModuleFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
    }
    void TearDown() override {
        Release();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
    }
    // The library stopped and gone; the errors it posted stay.
    void StopLibrary() {
        if (!library_) return;
        library_->StopAllTests();
        library_->Uninitialize();
        delete library_;
        library_ = nullptr;
    }
    void Release() {
        StopLibrary();
        errors_.DestroyRecords();
    }
    // The machine of a setting ("sim:<file>" or a machine's name), installed.
    void InstallMachine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine(setting, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
    }
    // The setting of a simulated machine of that text, written to the test's file.
    std::string SimSetting(const std::string& text) {
        std::ofstream(file("machine")) << text;
        return "sim:" + file("machine");
    }
    // The library on the installed machine, identified.
    void StartLibrary() {
        UninitializeZvxUtilityDLL();
        fwtest::start_utility_library();
        plat::set_clock(clock_);
        library_ = new SCSIDiagnosticLibrary(kScsiModuleName, 1, plat::module_find(kScsiModuleName), nullptr, nullptr);
        library_->State().SetMixerCheck(mixer_check_);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
    // Machine and library of a setting; false when either failed.
    bool Start(const std::string& setting) {
        InstallMachine(setting);
        if (HasFatalFailure()) return false;
        StartLibrary();
        return !HasFatalFailure();
    }
    // A machine of one disk at target 0 with those unit keys.
    static std::string DiskMachine(const std::string& keys = "blocks=3000") {
        return "name test\nmemory 2M\nscsi-adapter 0\n"
               "scsi-unit 0:0:0:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"VD1\" " +
               keys + "\n";
    }
    // The machine of the text, and its first device as the disk.
    void StartDisk(const std::string& text) {
        if (!Start(SimSetting(text))) return;
        disk_ = dynamic_cast<HardDiskDevice*>(library_->GetDevice(0));
        if (!disk_) throw std::runtime_error("the disk has no device");
    }

    template <class T>
    static T* Find(DiagnosticDevice* device) {
        for (int32_t id = 0; device && id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(device->GetTest(id))) return t;
        return nullptr;
    }
    template <class T>
    static T* Test(DiagnosticDevice* device) {
        T* t = Find<T>(device);
        if (!t) ADD_FAILURE() << "no such test";
        return t;
    }
    // The disk's test of the kind.
    template <class T>
    T* Test() {
        return Test<T>(disk_);
    }

    // Launches the test to the front in the mode; false, and a failure,
    // when it would not launch.
    bool Begin(DiagnosticTest* test, fwtest::FrontEndDouble& front, DLReply& reply,
               int32_t mode = kDLModeUnattended) {
        return fwtest::launch_to(test, front, errors_.RequestHandle(), reply, mode);
    }
    static void Finish(fwtest::FrontEndDouble& front, const DLReply& reply) { fwtest::finish(front, reply); }
    using Outcome = fwtest::Outcome;
    Outcome Unattended(DiagnosticTest* test) { return fwtest::run_unattended(test, errors_.RequestHandle()); }

    // The choice of a check box or a list item, or a spin button's value.
    template <class Record, class Control>
    void Set(const Control* control, int32_t value) {
        ASSERT_NE(control, nullptr);
        library_->LockTestParameterArea();
        auto* r = reinterpret_cast<Record*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(r, nullptr);
        r->current = static_cast<decltype(r->current)>(value);
        library_->UnlockTestParameterArea();
    }
    void Set(const ZVXSpinButton* control, int32_t value) {
        ASSERT_NE(control, nullptr);
        fwtest::set_spin(*library_, control, value);
    }

    std::vector<VErrorClass*> Errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    std::vector<int32_t> ErrorNumbers() {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i)->GetErrorNumber());
        return out;
    }
    static uint32_t Item(VErrorClass* e, const char* name) {
        const Typeless* t = e->FindItem(name);
        return t ? t->GetUnsigned() : 0xDEADBEEF;
    }

    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    SCSIDiagnosticLibrary* library_ = nullptr;
    HardDiskDevice* disk_ = nullptr;
    // The mixer check of the next library; none asks the mixer.
    std::function<bool()> mixer_check_;
};

}  // namespace scsitest
