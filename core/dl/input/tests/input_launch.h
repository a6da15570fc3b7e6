// Launching an input test on its own thread with an operator: the
// collecting front end answers the test's prompts while a second thread
// plays the operator at the test's windows (keys, clicks, the clock).
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "error_event_list.h"
#include "front_end_double.h"
#include "input_fixture.h"
#include "input_window.h"
#include "launch_to_front.h"
#include "platform/gdi.h"

namespace inputtest {

class LaunchFixture : public InputFixture {
protected:
    void TearDown() override {
        errors_.DestroyRecords();
        InputFixture::TearDown();
    }
    struct Outcome {
        bool passed = false, aborted = false;
    };
    // Launches the test; the operator runs beside it until the test ends
    // (its argument says when to give up waiting).
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front,
                   std::function<void(const std::atomic<bool>& ended)> operatorPlay = nullptr) {
        DLReply reply;
        Outcome out;
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply)) return out;
        std::atomic<bool> ended{false};
        std::thread player;
        if (operatorPlay) player = std::thread([&] { operatorPlay(ended); });
        fwtest::finish(front, reply);
        ended = true;
        if (player.joinable()) player.join();
        fwtest::read_outcome(front, out);
        return out;
    }
    // The window of that title once the test shows it; 0 when the test
    // ended first.
    static plat::Window await_window(const char* title, const std::atomic<bool>& ended) {
        for (;;) {
            if (const plat::Window w = plat::find_window(nullptr, title)) return w;
            if (ended) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Moves the test clock until the test has ended, so window timers run.
    void tick_until(const std::atomic<bool>& ended, const std::function<bool()>& done = nullptr) {
        while (!ended && !(done && done())) {
            clock_->advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static void key(plat::Window w, uint32_t code, uint32_t scan, uint32_t extended) {
        plat::post_message(w, kWmKeyDown, code, KeyData(scan, extended));
        plat::post_message(w, kWmKeyUp, code, KeyData(scan, extended) | int32_t(0xC0000000u));
    }
    void set_value(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    void set_checked(const ZVXCheckBox* control, bool checked) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = checked ? 1 : 0;
        library_->UnlockTestParameterArea();
    }
    // Makes a test of that class on the device and registers it.
    template <class T>
    T* make_test(InputDevice* device, uint32_t nameId) {
        const int32_t id = device->GetNextTestId();
        auto* test = new T(nameId, TestKeywordId(nameId), id, device);
        device->SetTest(test, id);
        library_->LockTestParameterArea();
        EXPECT_TRUE(test->CreateTestRecord());
        library_->UnlockTestParameterArea();
        return test;
    }
    template <class T>
    T* find_test(const std::string& deviceTitle) {
        for (const Device& d : devices()) {
            if (d.title != deviceTitle) continue;
            for (int32_t id = 0; id < kDLMaxTests; ++id)
                if (auto* t = dynamic_cast<T*>(d.device->GetTest(id))) return t;
        }
        return nullptr;
    }
    ZVXErrorEventList errors_;
};

}  // namespace inputtest
