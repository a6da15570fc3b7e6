// The walk itself, over a hub device of the test's own: a tree that loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/devices.h"
#include "usb_host_controller.h"

namespace {

// A hub's node information: a hub of `ports` ports.
uint32_t hub_information(plat::IoControl& io, uint8_t ports) {
    if (io.out_length < 76) return plat::kNtBufferTooSmall;
    std::memset(io.buffer, 0, 76);
    io.buffer[6] = ports;
    io.information = 76;
    return plat::kNtSuccess;
}

// A hub whose only port holds a hub that is itself: a tree with a loop.
class LoopHub : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        ++calls;
        static const char16_t kName[] = u"LOOPHUB";
        switch (io.code) {
        case USBHostController::kGetNodeInformation: return hub_information(io, 1);
        case USBHostController::kGetNodeConnectionInformation:
            if (io.out_length < 35) return plat::kNtBufferTooSmall;
            io.buffer[24] = 1;  // a hub
            io.buffer[31] = 1;  // connected
            io.information = io.out_length;
            return plat::kNtSuccess;
        case USBHostController::kGetNodeConnectionName: {
            const uint32_t full = 8 + sizeof kName;
            if (io.out_length < 10) return plat::kNtBufferTooSmall;
            std::memcpy(io.buffer + 4, &full, 4);
            if (io.out_length >= full) std::memcpy(io.buffer + 8, kName, sizeof kName);
            io.information = std::min(io.out_length, full);
            return plat::kNtSuccess;
        }
        default: return plat::kNtInvalidDeviceRequest;
        }
    }
    int calls = 0;
};

// Counts the configurations the walk hands on.
class Configurations final : public USBHostController::Listener {
public:
    void OnConfiguration(uint8_t, int, const UsbPortRecord&, const uint8_t*, size_t) override { ++count; }
    int count = 0;
};

class UsbWalk : public ::testing::Test {
protected:
    void SetUp() override { plat::devices_reset(); }
    void TearDown() override { plat::devices_reset(); }
};

TEST_F(UsbWalk, AHubThatContainsItselfEndsTheWalk) {
    auto hub = std::make_shared<LoopHub>();
    ASSERT_EQ(plat::device_create("\\Device\\LOOPHUB", hub), plat::kNtSuccess);
    ASSERT_EQ(plat::symlink_create("\\DosDevices\\LOOPHUB", "\\Device\\LOOPHUB"), plat::kNtSuccess);
    Configurations configurations;
    USBHostController usb(&configurations);
    EXPECT_TRUE(usb.ExploreHub("\\\\.\\LOOPHUB", 1));
    // The root record and the hub port of each level walked.
    EXPECT_LE(usb.GetRecordCount(), 10);
    EXPECT_LT(hub->calls, 200);
    EXPECT_EQ(configurations.count, 0);
}

// A hub of two devices that answers only the older connection query: its
// low-speed flag set for port 1.
class OlderHub : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        switch (io.code) {
        case USBHostController::kGetNodeInformation: return hub_information(io, 2);
        case USBHostController::kGetNodeConnectionInformation: {
            if (io.in_length < 4 || io.out_length < 35) return plat::kNtBufferTooSmall;
            uint32_t port = 0;
            std::memcpy(&port, io.buffer, 4);
            io.buffer[23] = port == 1;
            io.buffer[31] = 1;  // connected
            io.information = 35;
            return plat::kNtSuccess;
        }
        default: return plat::kNtInvalidDeviceRequest;
        }
    }
};

TEST_F(UsbWalk, AHubWithoutTheExtendedQueryTellsLowSpeedFromFull) {
    ASSERT_EQ(plat::device_create("\\Device\\OLDHUB", std::make_shared<OlderHub>()), plat::kNtSuccess);
    ASSERT_EQ(plat::symlink_create("\\DosDevices\\OLDHUB", "\\Device\\OLDHUB"), plat::kNtSuccess);
    USBHostController usb;
    EXPECT_TRUE(usb.ExploreHub("\\\\.\\OLDHUB", 1));
    ASSERT_EQ(usb.GetRecordCount(), 3);
    EXPECT_EQ(usb.GetRecord(1).Connection.Speed, UsbConnectionInfo::kLowSpeed);
    EXPECT_EQ(usb.GetRecord(2).Connection.Speed, UsbConnectionInfo::kFullSpeed);
}

}  // namespace
