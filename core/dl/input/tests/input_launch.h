// Launching an input test on its own thread with an operator: the
// collecting front end answers the test's prompts while a second thread
// plays the operator at the test's windows (keys, clicks, the clock).
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "front_end_double.h"
#include "input_fixture.h"
#include "input_window.h"
#include "launch_to_front.h"
#include "platform/gdi.h"

namespace inputtest {

class LaunchFixture : public InputFixture {
protected:
    // The operator's play beside a test; its argument says when the test
    // has ended, so a wait can give up.
    using Operator = std::function<void(const std::atomic<bool>& ended)>;

    // Launches the test; the operator runs beside it until the test ends.
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front, const Operator& operatorPlay = nullptr) {
        if (!operatorPlay) return ModuleFixture::launch(test, front);
        DLReply reply;
        Outcome out;
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply)) return out;
        std::atomic<bool> ended{false};
        std::thread player([&] { operatorPlay(ended); });
        fwtest::finish(front, reply);
        ended = true;
        player.join();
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
    // Moves the test clock until the test has ended, so window timers run:
    // `step` test milliseconds for each real one.
    void tick_until(const std::atomic<bool>& ended, const std::function<bool()>& done = nullptr,
                    uint32_t step = 100) {
        while (!ended && !(done && done())) {
            clock_->advance(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static void key(plat::Window w, uint32_t code, uint32_t scan, uint32_t extended) {
        plat::post_message(w, kWmKeyDown, code, KeyData(scan, extended));
        plat::post_message(w, kWmKeyUp, code, KeyData(scan, extended) | int32_t(0xC0000000u));
    }
    // Makes a test of that class on the device, outside the device's table,
    // and registers it.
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
    // The first test of that class on the devices of that title.
    template <class T>
    T* find_test(const std::string& deviceTitle) const {
        for (InputDevice* d : devices())
            if (title_of(d) == deviceTitle)
                if (T* t = test_of<T>(d)) return t;
        return nullptr;
    }
};

}  // namespace inputtest
