// The disk module on a simulated machine, for the module's tests: the
// machine from a description, the library initialised and identified on it
// under the chosen system profile and the test clock, tests launched
// unattended with an operator's hand, and the errors they posted.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "disk_library.h"
#include "disk_tests.h"
#include "disk_variants.h"
#include "dl_message_area.h"
#include "dl_param_area.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "param_setters.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace disktest {

// One sector of a drive of the device namespace ("\\.\PhysicalDrive0"),
// read past the module.
inline std::vector<uint8_t> read_sector(const char* drive, uint64_t lba) {
    std::vector<uint8_t> s(512);
    plat::Handle h = plat::device_open(drive, 0x80000000u, 3, 3, 0);
    EXPECT_NE(h, plat::kInvalidHandle);
    uint32_t done = 0;
    EXPECT_TRUE(plat::device_read_at(h, lba * 512, s.data(), 512, &done));
    plat::device_close(h);
    return s;
}

// What a launched test sent the front end.
struct Launched {
    bool passed = false, aborted = false;
    std::vector<fwtest::Received> received;

    std::vector<std::string> texts(uint32_t message) const {
        std::vector<std::string> out;
        for (const fwtest::Received& r : received)
            if (r.message == message) out.push_back(r.text);
        return out;
    }
    size_t count(uint32_t message) const {
        size_t n = 0;
        for (const fwtest::Received& r : received) n += r.message == message ? 1 : 0;
        return n;
    }
    std::vector<int32_t> progress() const {
        std::vector<int32_t> out;
        for (const fwtest::Received& r : received)
            if (r.message == WM_DL_PROGRESS) out.push_back(r.lparam);
        return out;
    }
};

// The test clock, which can stop a launched test at its first sleep on a
// thread other than the launcher's: a point of the test's own code (a poll,
// a wait, a timed sector transfer), never a race with its thread's start.
class RigClock : public plat::ManualClock {
public:
    void stop_at_first_sleep(DiagnosticTest* test) {
        launcher_.store(std::this_thread::get_id());
        stop_.store(test);
    }
    void sleep(uint32_t ms) override {
        if (std::this_thread::get_id() != launcher_.load())
            if (DiagnosticTest* t = stop_.exchange(nullptr)) t->Terminate();
        ManualClock::sleep(ms);
    }
    // Whether a stop asked for is still to be delivered (cleared).
    bool stop_pending() { return stop_.exchange(nullptr) != nullptr; }

private:
    std::atomic<DiagnosticTest*> stop_{nullptr};
    std::atomic<std::thread::id> launcher_{};
};

class DiskRig : public fwtest::FrontEndTest {
protected:
    explicit DiskRig(plat::OsProfile profile = plat::OsProfile::WinXp) : profile_(profile) {}

    // The front end starts in Boot, once the machine is there.
    void SetUp() override {
        plat::set_os_profile(profile_);
        plat::set_administrator_for_test(true);
    }
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        errors_.DestroyRecords();
        if (started_) FrontEndTest::TearDown();
        started_ = false;
        sim_ = nullptr;
        plat::install_machine(nullptr);
        plat::devices_reset();
        // The next machine's hardware driver is installed and started anew.
        plat::services_reset();
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
    }

    // A machine of these description lines (after its name and memory),
    // the module identified on it; a second boot starts afresh.
    void Boot(const std::string& lines) {
        Restart();
        std::ofstream(file("machine")) << "name test\nmemory 2M\n" << lines;
        BootMachine("sim:" + file("machine"));
    }
    // The same on a machine by its name ("sim:reference").
    void BootMachine(const std::string& name) {
        Restart();
        std::string error;
        auto machine = plat::make_machine(name, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        plat::devices_reset();
        FrontEndTest::SetUp();
        started_ = true;
        plat::set_clock(clock_);
        if (prepare_) prepare_();
        library_ = new DiskDiagnosticLibrary(kDiskModuleName, 1, plat::module_find(kDiskModuleName), nullptr, nullptr);
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }
    void Restart() {
        if (!started_) return;
        TearDown();
        SetUp();
    }

    // The devices of a class, in device order.
    template <class D>
    std::vector<D*> Devices() {
        std::vector<D*> out;
        for (int32_t i = 0; i < kDLMaxDevices; ++i)
            if (auto* d = dynamic_cast<D*>(library_->GetDevice(i))) out.push_back(d);
        return out;
    }
    template <class T>
    T* Find(DiagnosticDevice* d) {
        for (int32_t id = 0; id < kDLMaxTests; ++id)
            if (auto* t = dynamic_cast<T*>(d->GetTest(id))) return t;
        ADD_FAILURE() << "no such test";
        return nullptr;
    }
    // A device of the test's own class in the library's last slot, with
    // its drive number.
    template <class D>
    D* Plug(const char* title, const char* description, const char* keyword, uint8_t driveNumber,
            plat::Handle driver = plat::kInvalidHandle) {
        auto* d = new D(title, description, keyword, kDLMaxDevices - 1, library_, -1, driver);
        library_->SetDevice(d, kDLMaxDevices - 1);
        d->SetDriveNumber(driveNumber);
        return d;
    }
    // A test the device's variant does not make, given to the device
    // without its registration.
    template <class T>
    T* Attach(DiskDevice* d, uint32_t name, uint32_t keyword) {
        const int32_t id = d->GetNextTestId();
        auto* t = new T(name, keyword, id, d);
        d->SetTest(t, id);
        return t;
    }
    // The same, registered as the variant would.
    template <class T>
    T* Make(DiskDevice* d, uint32_t name, uint32_t keyword) {
        T* t = Attach<T>(d, name, keyword);
        library_->LockTestParameterArea();
        EXPECT_TRUE(d->CreateTestRecord(t->GetTestId()));
        library_->UnlockTestParameterArea();
        return t;
    }

    // terminate: the stop request arrives at the test's first sleep on the
    // test clock (a test that never sleeps there is not stopped, and the
    // fixture says so); operate: the operator's answers (a stop at a prompt
    // is the operator's: Terminate from the prompt's hand).
    Launched Launch(DiagnosticTest* test, bool terminate = false,
                    const std::function<void(fwtest::FrontEndDouble&)>& operate = nullptr) {
        Launched out;
        if (!test) {
            ADD_FAILURE() << "no such test";
            return out;
        }
        fwtest::FrontEndDouble front;
        if (operate) operate(front);
        DLReply reply;
        if (terminate) clock_->stop_at_first_sleep(test);
        if (!fwtest::launch_to(test, front, errors_.RequestHandle(), reply)) {
            clock_->stop_pending();
            return out;
        }
        fwtest::finish(front, reply);
        if (terminate) {
            EXPECT_FALSE(clock_->stop_pending()) << "the test never slept: not stopped";
        }
        fwtest::read_outcome(front, out);
        out.received = front.received();
        return out;
    }

    // The operator's hand that stops the test at its first prompt of the kind
    // and answers it.
    static std::function<void(fwtest::FrontEndDouble&)> StopAtPrompt(DiagnosticTest* test,
                                                                     uint32_t prompt = WM_DL_PROMPT_OK) {
        return [test, prompt](fwtest::FrontEndDouble& front) {
            front.operate(prompt, [test, prompt, &front](const fwtest::Received&) -> std::optional<int32_t> {
                front.after_answer([test] { test->Terminate(); });
                return prompt == WM_DL_PROMPT_OK ? int32_t(kAnswerOk) : int32_t(kAnswerNo);
            });
        };
    }

    // "k1,k2,k3" of an error.
    static std::string KeysOf(VErrorClass* e) {
        return std::to_string(e->GetCodePart1()) + "," + std::to_string(e->GetCodePart2()) + "," +
               std::to_string(e->GetCodePart3());
    }
    // Those of each error posted so far.
    std::vector<std::string> Keys() {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(KeysOf(errors_.At(i)));
        return out;
    }
    std::vector<VErrorClass*> Errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    VErrorClass* ErrorAt(uint32_t i = 0) { return i < errors_.Count() ? errors_.At(i) : nullptr; }
    // An unsigned item of an error; 0xDEADBEEF when it has none.
    static uint32_t ItemOf(VErrorClass* e, const char* name) {
        const Typeless* t = e ? e->FindItem(name) : nullptr;
        return t ? t->GetUnsigned() : 0xDEADBEEF;
    }
    // "k1,k2,k3 number" of each error posted, and the list emptied.
    std::vector<std::string> TakeErrors() {
        std::vector<std::string> out;
        for (VErrorClass* e : Errors()) out.push_back(KeysOf(e) + " " + std::to_string(e->GetErrorNumber()));
        errors_.DestroyRecords();
        return out;
    }
    void Spin(const ZVXTestParameters* control, int32_t value) { fwtest::set_spin(*library_, control, value); }
    void Choose(const ZVXTestParameters* control, bool on) { fwtest::set_selected(*library_, control, on); }
    // The range controls in their order (start, end, increment of sectors,
    // heads and tracks, then the coverage), as many as values given.
    void SpinRange(const DiskRange& r, const std::vector<int32_t>& values) {
        size_t v = 0;
        for (ZVXSpinButton* c : r.control)
            if (c && v < values.size()) Spin(c, values[v++]);
    }
    // One sector of a drive of the device namespace, read and written past
    // the module.
    std::vector<uint8_t> SectorAt(uint64_t lba, const char* drive = "\\\\.\\PhysicalDrive0") {
        return read_sector(drive, lba);
    }
    void PutSector(uint64_t lba, const std::vector<uint8_t>& data, const char* drive = "\\\\.\\PhysicalDrive0") {
        plat::Handle h = plat::device_open(drive, 0xC0000000u, 3, 3, 0);
        ASSERT_NE(h, plat::kInvalidHandle);
        uint32_t done = 0;
        ASSERT_TRUE(plat::device_write_at(h, lba * 512, data.data(), 512, &done));
        plat::device_close(h);
    }
    std::string Text(uint32_t id) {
        char s[256] = "";
        library_->LoadModuleString(id, s, sizeof s);
        return s;
    }

    plat::OsProfile profile_;
    // Run once the front end is up, before the library is made.
    std::function<void()> prepare_;
    std::shared_ptr<RigClock> clock_ = std::make_shared<RigClock>();
    ZVXErrorEventList errors_;
    DiskDiagnosticLibrary* library_ = nullptr;
    sim::SimMachine* sim_ = nullptr;
    bool started_ = false;
};

}  // namespace disktest
