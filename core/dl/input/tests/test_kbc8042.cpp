// The PS/2 auxiliary ports on the simulated 8042 and the input library's
// hold on the controller: the interfaces switched on again at shut-down,
// the multiplexing handshake and the device commands per port.
#include <deque>

#include "input_fixture.h"
#include "kbc8042.h"
#include "input_ps2_access.h"

namespace {

using namespace inputtest;
using Bytes = std::vector<std::pair<uint16_t, uint8_t>>;

// Byte 5 of structure 3 is 0x0A, a value the chassis test below finds portable. The tests that
// append mouse lines to this text depend on it, since on a machine that is not portable CPs2Access
// writes nothing to the controller.
constexpr const char* kNotebook =
    "name Notebook\nprocessors 1\nmemory 16M\nstructure 1\n  string 5 \"VS-N1\"\nend\n"
    "structure 3\n  byte 5 0x0A\nend\nkeyboard \"AT Keyboard\"\n";

class Kbc : public InputFixture {
protected:
    sim::Kbc8042& kbc() { return *sim_->kbc(); }
    // The device commands sent to auxiliary ports: (send command, command).
    Bytes device_commands() {
        Bytes out;
        const Bytes& w = kbc().written();
        for (size_t i = 0; i + 1 < w.size(); ++i)
            if (w[i].first == 0x64 && (w[i].second == 0xD4 || (w[i].second >= 0x90 && w[i].second <= 0x93)) &&
                w[i + 1].first == 0x60)
                out.emplace_back(w[i].second, w[i + 1].second);
        return out;
    }
};

TEST_F(Kbc, TheLibraryShutDownSwitchesTheInterfacesOnAgain) {
    use_reference_with("kbc self-test=FC\n");
    identify();
    KeyboardController8042().DisableInterfaces();
    DLRequest request = fwtest::make_request(DL_SHUTDOWN);
    DLReply reply = fwtest::make_reply();
    library_->ShutdownAllDevices(&request, &reply);
    // In 0x47 the two interface disable bits, 0x10 and 0x20, are clear and both interrupt bits,
    // 0x01 and 0x02, are set.
    EXPECT_EQ(kbc().command_byte(), 0x47);
}

TEST_F(Kbc, OnADesktopTheAuxiliaryPortsAreNeverTouched) {
    // A mouse sits on port 2, so EnablePort(2) below fails because of the chassis and not for want
    // of a device.
    use_reference_with("mouse \"Second\" port=2\n");
    CPs2Access ps2;
    EXPECT_FALSE(ps2.IsPortable());
    EXPECT_FALSE(ps2.GetDeviceId(0));
    EXPECT_FALSE(ps2.EnablePort(2));
    // Unlike the two calls above, this one reports success when there is nothing to do.
    EXPECT_TRUE(ps2.SetPortsEnabled(1));
    EXPECT_TRUE(kbc().written().empty());
}

TEST_F(Kbc, ChassisTypesEightToSixteenArePortableWithTheLockBitMasked) {
    const struct {
        const char* type;
        // Bit 7 is dropped before the range check: 0x89 becomes 9 and passes, 0x91 becomes 17 and
        // fails. 0x07 and 0x10 test the edges of the range.
        bool portable;
    } cases[] = {{"0x89", true}, {"0x0A", true}, {"0x10", true}, {"0x07", false}, {"0x91", false}, {"0x83", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        use_machine_lines(std::string("name C\nprocessors 1\nmemory 16M\nstructure 3\n  byte 5 ") + c.type + "\nend\n");
        EXPECT_EQ(CPs2Access().IsPortable(), c.portable);
    }
}

TEST_F(Kbc, TheHandshakeSelectsAPortAndItsSendCommand) {
    use_machine_lines(std::string(kNotebook) + "mouse \"Pad\" port=2\n");
    CPs2Access ps2;
    EXPECT_TRUE(ps2.GetDeviceId(2));
    EXPECT_EQ(ps2.GetSendCommand(), 0x92);
    const Bytes& w = kbc().written();
    const Bytes head(w.begin(), w.begin() + std::min<size_t>(w.size(), 10));
    // 0x44 is 0x47 without its two interrupt bits, set before the handshake. Then 0xF0, 0x56 and
    // 0xA4 each go out behind 0xD3, and 0x92, that is 0x90 plus port 2, carries the identify
    // command 0xF2.
    EXPECT_EQ(head, (Bytes{{0x64, 0x60}, {0x60, 0x44}, {0x64, 0xD3}, {0x60, 0xF0}, {0x64, 0xD3}, {0x60, 0x56},
                          {0x64, 0xD3}, {0x60, 0xA4}, {0x64, 0x92}, {0x60, 0xF2}}));
    EXPECT_EQ(Bytes(w.end() - 2, w.end()), (Bytes{{0x64, 0x60}, {0x60, 0x47}}));
    EXPECT_EQ(kbc().command_byte(), 0x47);
    EXPECT_FALSE(ps2.GetDeviceId(1));  // selected, but nobody answers there
    EXPECT_EQ(ps2.GetSendCommand(), 0x91);
}

TEST_F(Kbc, WithoutMultiplexingEveryCommandFailsThroughTheLegacyPort) {
    use_machine_lines(std::string(kNotebook) + "mouse \"Pad\" port=0\nkbc mux=no\n");
    CPs2Access ps2;
    EXPECT_FALSE(ps2.GetDeviceId(0));
    EXPECT_EQ(ps2.GetSendCommand(), 0xD4);
    EXPECT_EQ(device_commands(), (Bytes{{0xD4, 0xF2}}));
}

// A controller whose handshake answers come from a script, and whose
// auxiliary devices acknowledge every command.
class ScriptedController : public sim::PortDevice {
public:
    explicit ScriptedController(std::deque<uint8_t> answers) : answers_(std::move(answers)) {}
    // Status shows only bit 0, output waiting; the input-full bit stays clear, so a writer never
    // has to wait.
    uint32_t port_in(uint16_t port, unsigned) override {
        if (port == 0x64) return out_.empty() ? 0 : 1;
        if (out_.empty()) return 0;
        const uint8_t b = out_.front();
        out_.pop_front();
        return b;
    }
    // A command is held for one data byte and then cleared. After 0xD3 the byte is echoed, but
    // 0xA4 takes the next scripted answer while any is left. After a send command the answer is
    // 0xFA.
    void port_out(uint16_t port, unsigned, uint32_t value) override {
        if (port == 0x64) {
            command_ = static_cast<uint8_t>(value);
            return;
        }
        if (command_ == 0xD3) {
            const uint8_t echo = static_cast<uint8_t>(value);
            if (echo == 0xA4 && !answers_.empty()) {
                out_.push_back(answers_.front());
                answers_.pop_front();
            } else {
                out_.push_back(echo);
            }
        } else if (command_ == 0xD4 || (command_ >= 0x90 && command_ <= 0x93)) {
            out_.push_back(0xFA);
        }
        command_ = 0;
    }

private:
    std::deque<uint8_t> answers_, out_;
    uint8_t command_ = 0;
};

TEST_F(Kbc, AFailedSelectionKeepsTheLastSendCommand) {
    use_machine_lines(kNotebook);
    // The first handshake gets 0x11 for its 0xA4 and selects port 2. The next gets plain 0xA4
    // back, as from a controller that does not multiplex, so port 1 is not selected and 0x92
    // stays.
    ScriptedController controller({0x11, 0xA4});
    sim_->ports().claim(0x60, 1, &controller);
    sim_->ports().claim(0x64, 1, &controller);
    CPs2Access ps2;
    EXPECT_TRUE(ps2.GetDeviceId(2));
    EXPECT_EQ(ps2.GetSendCommand(), 0x92);
    EXPECT_FALSE(ps2.GetDeviceId(1));
    EXPECT_EQ(ps2.GetSendCommand(), 0x92);
}

TEST_F(Kbc, SettingThePortsEnablesOneAndDisablesTheOthersInOrder) {
    use_machine_lines(std::string(kNotebook) + "mouse \"A\" port=0\nmouse \"B\" port=1\nmouse \"C\" port=2\n");
    CPs2Access ps2;
    EXPECT_TRUE(ps2.SetPortsEnabled(1));
    // 0xF4 enables and 0xF5 disables. Port 3 has no device, yet the call succeeds: the answer of
    // the port being enabled decides.
    EXPECT_EQ(device_commands(), (Bytes{{0x90, 0xF5}, {0x91, 0xF4}, {0x92, 0xF5}, {0x93, 0xF5}}));
    EXPECT_TRUE(kbc().reporting(1));
    EXPECT_FALSE(kbc().reporting(0));
    EXPECT_FALSE(ps2.SetPortsEnabled(3));  // port 3 has no device: its answer is the result

    // Drops the commands of both earlier calls, so the next comparison sees only those for 0xFF.
    kbc().clear_written();
    EXPECT_TRUE(ps2.SetPortsEnabled(0xFF));  // whatever port 3 answers
    EXPECT_EQ(device_commands(), (Bytes{{0x90, 0xF4}, {0x91, 0xF4}, {0x92, 0xF4}, {0x93, 0xF4}}));
    EXPECT_TRUE(kbc().reporting(0) && kbc().reporting(1) && kbc().reporting(2));
}

TEST_F(Kbc, ADeviceThatStreamsWithoutPauseCannotHoldTheController) {
    use_machine_lines(std::string(kNotebook) + "mouse \"Streamer\" port=1\nkbc stream-port=1\n");
    CPs2Access ps2;
    EXPECT_TRUE(ps2.GetDeviceId(1));
    // The call has to end, and put the command byte back, even though port 1 keeps sending.
    EXPECT_EQ(kbc().command_byte(), 0x47);
}

}  // namespace
