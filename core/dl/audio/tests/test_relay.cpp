// The relay fixture on the secondary IDE port range: probed only when the
// test's settings say one is attached, relays reached through its index
// register, and the older relay board's ports when there is none.
#include <map>
#include <utility>

#include "audio_device.h"
#include "audio_fixture.h"
#include "audio_test_base.h"

namespace {

using namespace audiotest;

// The fixture as its protocol has it: the data register answers the
// complement of the last byte written to it or to 376h in its high byte,
// the index register reads back, and 171h reaches the relay named by the
// index. Every access is counted.
class RelayModel : public sim::PortDevice {
public:
    bool answers = true;
    std::vector<std::pair<uint16_t, char>> accesses;  // port, 'r' or 'w'
    uint8_t relayA = 0, relayB = 0;

    uint32_t port_in(uint16_t port, unsigned width) override {
        accesses.push_back({port, 'r'});
        if (!answers) return width == 2 ? 0xFFFF : 0xFF;
        switch (port) {
        case kFixtureData: return static_cast<uint32_t>(static_cast<uint8_t>(~latch_)) << 8;
        case kFixtureIndex: return index_;
        case kFixtureRelayData: return index_ == 'Q' ? relayA : index_ == 'S' ? relayB : 0xFF;
        case kRelayPortA: return relayA;
        case kRelayPortB: return relayB;
        default: return 0xFF;
        }
    }
    void port_out(uint16_t port, unsigned, uint32_t value) override {
        accesses.push_back({port, 'w'});
        const auto byte = static_cast<uint8_t>(value);
        switch (port) {
        case kFixtureData:
        case kFixtureControl: latch_ = byte; break;
        case kFixtureIndex: index_ = byte; break;
        case kFixtureRelayData:
            if (index_ == 'P') relayA = byte;
            if (index_ == 'R') relayB = byte;
            break;
        case kRelayPortA: relayA = byte; break;
        case kRelayPortB: relayB = byte; break;
        default: break;
        }
    }
    bool wide() const override { return true; }

private:
    uint8_t latch_ = 0, index_ = 0;
};

class Relay : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        use_reference_with("");
        sim_->ports().claim(0x170, 8, &model_);
        sim_->ports().claim(kFixtureControl, 1, &model_);
        sim_->ports().claim(kRelayPortA, 2, &model_);
        ASSERT_TRUE(identify());
        ASSERT_GE(devices().size(), 2u);
        test_ = new AudioTest(2201, 7101, 99, devices()[1]);
    }
    void TearDown() override {
        delete test_;
        AudioFixture::TearDown();
    }
    RelayModel model_;
    AudioTest* test_ = nullptr;
};

TEST_F(Relay, WithoutTheSettingNoPortIsTouched) {
    EXPECT_FALSE(test_->DetectRelayFixture(false));
    EXPECT_TRUE(model_.accesses.empty());
}

TEST_F(Relay, TheFixtureAnswersAndCarriesTheRelays) {
    ASSERT_TRUE(test_->DetectRelayFixture(true));
    model_.accesses.clear();
    AudioTest::WriteRelay(true, kRelayPortA, 0x08);
    AudioTest::WriteRelay(true, kRelayPortB, 0x21);
    EXPECT_EQ(model_.relayA, 0x08);
    EXPECT_EQ(model_.relayB, 0x21);
    EXPECT_EQ(AudioTest::ReadRelay(true, kRelayPortA), 0x08);
    EXPECT_EQ(AudioTest::ReadRelay(true, kRelayPortB), 0x21);
    // No relay port ever sees an access: everything goes through 176h/171h.
    for (const auto& [port, kind] : model_.accesses) EXPECT_TRUE(port == kFixtureIndex || port == kFixtureRelayData) << port;

    // Other ports read 255 and are not written, without any access.
    model_.accesses.clear();
    EXPECT_EQ(AudioTest::ReadRelay(true, 0x1294), 255);
    AudioTest::WriteRelay(true, 0x1294, 1);
    EXPECT_TRUE(model_.accesses.empty());
}

TEST_F(Relay, NoFixtureMeansTheOlderBoardsPorts) {
    model_.answers = false;
    EXPECT_FALSE(test_->DetectRelayFixture(true));
    // The probe ends at its first failing check: one write and one read of 170h after the index.
    EXPECT_EQ(model_.accesses.size(), 3u);
    model_.answers = true;
    AudioTest::WriteRelay(false, kRelayPortA, 0x80);
    EXPECT_EQ(model_.relayA, 0x80);
    EXPECT_EQ(AudioTest::ReadRelay(false, kRelayPortB), model_.relayB);
    EXPECT_EQ(model_.accesses.back(), (std::pair<uint16_t, char>{kRelayPortB, 'r'}));
}

}  // namespace
