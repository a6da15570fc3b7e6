// The audio module's fixture on the module fixture: the station's clips as
// PCM tone files, the first test of a class on any device, and launches
// that also give the error's text items and every prompt in order.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio_device.h"
#include "audio_ids.h"
#include "audio_library.h"
#include "audio_wave_devices.h"
#include "module_fixture.h"

namespace audiotest {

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

class AudioFixture : public fwtest::ModuleFixture<AudioDiagnosticLibrary, AudioDevice> {
protected:
    using Base = fwtest::ModuleFixture<AudioDiagnosticLibrary, AudioDevice>;

    AudioFixture() : Base(kAudioModuleName) {}

    // The test of that class on the first device that has one.
    template <class T>
    T* any_test() const {
        for (AudioDevice* d : devices())
            if (T* t = test_of<T>(d)) return t;
        return nullptr;
    }

    using Base::set_spin;
    // A spin button of a test, as FindControl finds it by its parameter name.
    void set_spin(const ZVXTestParameters* control, int32_t value) {
        Base::set_spin(static_cast<const ZVXSpinButton*>(control), value);
    }

    // The outcome with the text items of the error posted, and the
    // prompts of every kind in order.
    struct Heard : Outcome {
        std::vector<std::string> texts;
        std::vector<std::string> asked;
    };
    // Launches the test (unattended unless told) and lets the front end
    // answer it.
    Heard run(DiagnosticTest& test, fwtest::FrontEndDouble& front, bool interactive = false) {
        const uint32_t before = errors_.Count();
        Heard out;
        static_cast<Outcome&>(out) =
            launch(test, front, {.mode = interactive ? kDLModeInteractive : kDLModeUnattended});
        for (const auto& r : front.received())
            if (r.message == WM_DL_PROMPT_YES_NO || r.message == WM_DL_PROMPT_OK || r.message == WM_DL_PROMPT_NUMBER)
                out.asked.push_back(r.text);
        if (errors_.Count() > before) {
            VErrorClass* e = errors_.At(errors_.Count() - 1);
            for (uint32_t i = 0; i < e->GetItemCount(); ++i) {
                const Typeless* item = e->GetItem(i);
                if (item && item->kind == kTypelessText) out.texts.push_back(item->text);
            }
        }
        return out;
    }
    Heard run(DiagnosticTest& test, bool interactive = false) {
        fwtest::FrontEndDouble front;
        return run(test, front, interactive);
    }
};

}  // namespace audiotest
