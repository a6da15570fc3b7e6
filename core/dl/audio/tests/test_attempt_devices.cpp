// What an attempt closes: everything it opened, the last opened first, on
// every path; a failed open closes what opened before it and the failing
// device itself, and a device the attempt never opened is never touched.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio_test_base.h"

namespace {

using Log = std::vector<std::string>;

// Devices that write every call into one log and fail the open asked.
class Logged {
public:
    Logged(Log* log, uint32_t openResult) : log_(log), openResult_(openResult) {}

protected:
    uint32_t call(const char* what, uint32_t result = 0) {
        log_->push_back(what);
        return result;
    }
    uint32_t opened(const char* what) { return call(what, openResult_); }

private:
    Log* log_;
    uint32_t openResult_;
};

class LoggedPlayer : public WaveDevicePlay, Logged {
public:
    using Logged::Logged;
    uint32_t Open(plat::Window, const char*) override { return opened("open player"); }
    uint32_t Play() override { return call("play"); }
    uint32_t PlayToEnd() override { return call("play to end"); }
    uint32_t Close() override { return call("close player"); }
    uint32_t Rewind() override { return call("rewind"); }
    bool IsDone() override { return true; }
};

class LoggedRecorder : public WaveDeviceRec, Logged {
public:
    using Logged::Logged;
    uint32_t Open(uint32_t) override { return opened("open recorder"); }
    uint32_t Record(uint32_t, const char*) override { return call("record"); }
    uint32_t Close() override { return call("close recorder"); }
};

constexpr uint32_t kBusy = 322;  // inputs or outputs in use

TEST(AttemptDevices, AnAttemptClosesWhatItOpenedInReverseOnEveryPath) {
    struct Case {
        const char* what;
        AttemptOpening opening;
        uint32_t playerOpen, recorderOpen;
        AttemptDevices::Device failed;
        Log log;  // the opens and the closes up to the attempt's end
    };
    const AttemptOpening both{.clip = "1KM208L.WAV", .format = 16};
    AttemptOpening playerFirst = both;
    playerFirst.playerFirst = true;
    const AttemptOpening recorderOnly{.format = 16};
    using D = AttemptDevices::Device;
    for (const Case& c : {
             Case{"both open", both, 0, 0, D::kNone,
                  {"open recorder", "open player", "close player", "close recorder"}},
             // The second open fails: the first device is closed with it.
             Case{"the player fails", both, kBusy, 0, D::kPlayer,
                  {"open recorder", "open player", "close player", "close recorder"}},
             Case{"the recorder fails first", both, 0, kBusy, D::kRecorder, {"open recorder", "close recorder"}},
             Case{"player first, the recorder fails", playerFirst, 0, kBusy, D::kRecorder,
                  {"open player", "open recorder", "close recorder", "close player"}},
             Case{"player first, both open", playerFirst, 0, 0, D::kNone,
                  {"open player", "open recorder", "close recorder", "close player"}},
             // The microphone's noise: no player is opened, none is closed.
             Case{"a recorder alone", recorderOnly, 0, 0, D::kNone, {"open recorder", "close recorder"}},
         }) {
        Log log;
        uint32_t code = 0;
        {
            AttemptDevices devices(std::make_unique<LoggedPlayer>(&log, c.playerOpen),
                                   std::make_unique<LoggedRecorder>(&log, c.recorderOpen));
            EXPECT_EQ(devices.Open(0, c.opening, &code), c.failed) << c.what;
            EXPECT_EQ(code, c.failed == D::kNone ? 0u : kBusy) << c.what;
            // A failed open leaves nothing open for the end of the attempt.
            if (c.failed != D::kNone) EXPECT_EQ(log, c.log) << c.what;
        }
        EXPECT_EQ(log, c.log) << c.what;
    }
}

TEST(AttemptDevices, AReopenMovesADeviceToTheFrontOfTheCloses) {
    Log log;
    auto devices = std::make_unique<AttemptDevices>(std::make_unique<LoggedPlayer>(&log, 0),
                                                    std::make_unique<LoggedRecorder>(&log, 0));
    uint32_t code = 0;
    ASSERT_EQ(devices->Open(0, {.clip = "1KM208L.WAV", .format = 16}, &code), AttemptDevices::Device::kNone);
    // A recorder started afresh between two recordings is the last opened.
    devices->Recorder().Close();
    devices->OpenRecorder(16);
    log.clear();
    devices->CloseAll();
    EXPECT_EQ(log, (Log{"close recorder", "close player"}));
    // Closed once: neither a second CloseAll nor the end of the attempt
    // closes again.
    devices->CloseAll();
    devices.reset();
    EXPECT_EQ(log, (Log{"close recorder", "close player"}));
}

}  // namespace
