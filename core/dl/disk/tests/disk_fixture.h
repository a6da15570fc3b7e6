// The disk module's fixture on the module fixture: a machine of a few
// description lines (or the reference machine) under the chosen system
// profile with an administrator, a boot that starts afresh, the test clock
// that can stop a launched test at its first sleep, devices and tests of
// the test's own making, and the errors in the form the tests compare.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "disk_ids.h"
#include "disk_library.h"
#include "disk_test_base.h"
#include "disk_variants.h"
#include "module_fixture.h"
#include "platform/devices.h"
#include "platform/services.h"
#include "platform/system.h"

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

// The test clock, which can stop a launched test at its first sleep on a
// thread other than the launcher's: a point of the test's own code (a poll,
// a wait, a timed sector transfer), never a race with its thread's start.
class StopClock : public plat::ManualClock {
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

class DiskFixture : public fwtest::ModuleFixture<DiskDiagnosticLibrary, DiskDevice> {
protected:
    using Base = fwtest::ModuleFixture<DiskDiagnosticLibrary, DiskDevice>;
    using Operator = std::function<void(fwtest::FrontEndDouble&)>;

    // What a launch left: the outcome, and the progress it posted.
    struct Launched : Outcome {
        std::vector<int32_t> progress;
    };

    explicit DiskFixture(plat::OsProfile profile = plat::OsProfile::WinXp)
        : Base(kDiskModuleName), profile_(profile) {}

    void SetUp() override {
        plat::set_os_profile(profile_);
        plat::set_administrator_for_test(true);
        Base::SetUp();
        // One clock for every boot of a case.
        clock_ = stop_clock_;
        plat::set_clock(clock_);
    }
    void TearDown() override {
        Base::TearDown();
        plat::devices_reset();
        // The next machine's hardware driver is installed and started anew.
        plat::services_reset();
        plat::set_administrator_for_test(std::nullopt);
        booted_ = false;
    }

    // A machine of these description lines (after its name and memory), the
    // module identified on it; a second boot starts afresh.
    void Boot(const std::string& lines) { BootWith([&] { use_machine_lines("name test\nmemory 2M\n" + lines); }); }
    // The same on the reference machine.
    void BootReference() { BootWith([&] { use_reference_with(""); }); }

    // The devices of a class, in device order.
    template <class D>
    std::vector<D*> devices_of() const {
        std::vector<D*> out;
        for (DiskDevice* d : devices())
            if (auto* x = dynamic_cast<D*>(d)) out.push_back(x);
        return out;
    }
    // A device of the test's own class in a slot of the library (the last
    // unless named), with its drive number, made with the state given.
    template <class D>
    D* Plug(const char* title, const char* description, const char* keyword, uint8_t driveNumber,
            const DiskState& state, int32_t slot = kDLMaxDevices - 1) {
        auto* d = new D(title, description, keyword, slot, library_, -1, state, {});
        library_->SetDevice(d, slot);
        d->SetDriveNumber(driveNumber);
        return d;
    }
    template <class D>
    D* Plug(const char* title, const char* description, const char* keyword, uint8_t driveNumber) {
        return Plug<D>(title, description, keyword, driveNumber, noDriver_);
    }
    // A test the device's table does not hold, given to the device without
    // its registration.
    template <class T>
    T* Attach(DiskDevice* d, uint32_t name, uint32_t keyword) {
        const int32_t id = d->GetNextTestId();
        auto* t = new T(name, keyword, id, d);
        d->SetTest(t, id);
        return t;
    }
    // The same, registered as a row of a table would be.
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
    Launched Launch(DiagnosticTest* test, bool terminate = false, const Operator& operate = nullptr) {
        Launched out;
        if (!test) {
            ADD_FAILURE() << "no such test";
            return out;
        }
        fwtest::FrontEndDouble front;
        if (operate) operate(front);
        if (terminate) stop_clock_->stop_at_first_sleep(test);
        static_cast<Outcome&>(out) = launch(*test, front);
        const bool undelivered = stop_clock_->stop_pending();
        if (terminate) EXPECT_FALSE(undelivered) << "the test never slept: not stopped";
        for (const fwtest::Received& r : front.of(WM_DL_PROGRESS)) out.progress.push_back(r.lparam);
        return out;
    }

    // The operator's hand that stops the test at its first prompt of the kind
    // and answers it.
    static Operator StopAtPrompt(DiagnosticTest* test, uint32_t prompt = WM_DL_PROMPT_OK) {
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
        for (VErrorClass* e : errors()) out.push_back(KeysOf(e));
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
        for (VErrorClass* e : errors()) out.push_back(KeysOf(e) + " " + std::to_string(e->GetErrorNumber()));
        errors_.DestroyRecords();
        return out;
    }
    // The range controls in their order (start, end, increment of sectors,
    // heads and tracks, then the coverage), as many as values given.
    void SpinRange(const DiskRange& r, const std::vector<int32_t>& values) {
        size_t v = 0;
        for (ZVXSpinButton* c : r.control)
            if (c && v < values.size()) set_spin(c, values[v++]);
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
    // Run once the machine is there, before the library is made.
    std::function<void()> prepare_;
    std::shared_ptr<StopClock> stop_clock_ = std::make_shared<StopClock>();
    // The state of devices without the 9x disk driver.
    const DiskState noDriver_;

private:
    template <class Machine>
    void BootWith(Machine machine) {
        if (booted_) {
            TearDown();
            SetUp();
        }
        booted_ = true;
        ASSERT_NO_FATAL_FAILURE(machine());
        if (prepare_) prepare_();
        ASSERT_TRUE(identify());
    }

    bool booted_ = false;
};

}  // namespace disktest
