// In-process audio tests: the module's library on a simulated machine with
// a sound codec, the test clock and the front end's error list.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <cmath>
#include <numbers>

#include "audio_ids.h"
#include "audio_library.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "launch_to_front.h"
#include "wave_devices.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/modules.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace audiotest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

// A PCM tone file: 8- or 16-bit, mono or stereo, both channels alike.
inline void write_tone(const std::string& path, double frequency, double amplitude, double seconds,
                       uint32_t rate = 44100, uint16_t channels = 2, uint16_t bits = 16) {
    WaveFileFormat f;
    f.tag = 1, f.channels = channels, f.rate = rate, f.bits = bits;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytes = rate * f.blockAlign;
    std::vector<uint8_t> data;
    for (int n = 0; n < static_cast<int>(rate * seconds); ++n) {
        const double x = amplitude * std::sin(2 * std::numbers::pi * frequency * n / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                data.push_back(static_cast<uint8_t>(std::lround(128 + 127 * x)));
            } else {
                const auto v = static_cast<int16_t>(std::lround(x * 32767));
                data.push_back(static_cast<uint8_t>(v & 0xFF));
                data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
            }
        }
    }
    CWaveSoundWrite w;
    ASSERT_EQ(w.Open(path.c_str(), f), 0u);
    ASSERT_EQ(w.Write(static_cast<uint32_t>(data.size()), data.data()), 0u);
    ASSERT_EQ(w.Close(static_cast<uint32_t>(data.size() / (bits / 8))), 0u);
}

class AudioFixture : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        clock_ = std::make_shared<plat::ManualClock>();
        plat::set_clock(clock_);
    }
    void TearDown() override {
        if (library_) {
            library_->StopAllTests();
            library_->Uninitialize();
            delete library_;
            library_ = nullptr;
        }
        errors_.DestroyRecords();
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
        plat::reset_os_profile();
        sim_ = nullptr;
    }

    // The reference machine with the lines given ("" for none).
    void use_reference_with(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/reference") << "\n"
                                   << lines;
        std::string error;
        auto machine = plat::make_machine("sim:" + description, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        fwtest::start_utility_library();
        plat::set_clock(clock_);
    }

    void make_library() {
        library_ = new AudioDiagnosticLibrary(kAudioModuleName, 1, plat::module_find(kAudioModuleName), nullptr, nullptr);
    }
    // The library, initialised and identified.
    void identify() {
        make_library();
        ASSERT_TRUE(library_->Initialize());
        ASSERT_TRUE(library_->Identify());
    }

    // The test of that class on the first device that has one.
    template <class T>
    T* test_of() {
        for (int32_t d = 0; d < kDLMaxDevices; ++d) {
            DiagnosticDevice* device = library_->GetDevice(d);
            if (!device) continue;
            for (int32_t id = 0; id < kDLMaxTests; ++id)
                if (auto* t = dynamic_cast<T*>(device->GetTest(id))) return t;
        }
        return nullptr;
    }

    struct Outcome {
        bool passed = false;
        bool aborted = false;
        std::vector<uint16_t> keys;   // of the error posted, if any
        std::vector<std::string> texts;  // its text items
        std::vector<std::string> prompts;  // in order, of every kind
    };
    // Launches the test (unattended unless told) and lets the front end
    // answer it.
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front, bool interactive = false) {
        const uint32_t before = errors_.Count();
        DLReply reply;
        Outcome out;
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply,
                               interactive ? kDLModeInteractive : kDLModeUnattended))
            return out;
        fwtest::finish(front, reply);
        fwtest::read_outcome(front, out);
        for (const auto& r : front.received())
            if (r.message == WM_DL_PROMPT_YES_NO || r.message == WM_DL_PROMPT_OK || r.message == WM_DL_PROMPT_NUMBER)
                out.prompts.push_back(r.text);
        if (errors_.Count() > before) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            out.keys = {e->GetCodePart1(), e->GetCodePart2(), e->GetCodePart3()};
            for (uint32_t i = 0; i < e->GetItemCount(); ++i) {
                const Typeless* item = e->GetItem(i);
                if (item && item->kind == kTypelessText) out.texts.push_back(item->text);
            }
        }
        return out;
    }
    Outcome launch(DiagnosticTest& test, bool interactive = false) {
        fwtest::FrontEndDouble front;
        return launch(test, front, interactive);
    }

    // Sets the current value of a control of a registered test.
    void set_spin(const ZVXTestParameters* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    void set_selected(const ZVXTestParameters* control, uint8_t state) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record =
            reinterpret_cast<SelectionParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = state;
        library_->UnlockTestParameterArea();
    }

    std::shared_ptr<plat::ManualClock> clock_;
    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;
    AudioDiagnosticLibrary* library_ = nullptr;
};

}  // namespace audiotest
