/*
 * Recognises USB test boards in a device tree and serves their descriptors through a small driver.
 * is_test_board tries the interface first and the ids second; make_test_board_driver does not
 * repeat that check. The driver copies the descriptors when it is built, so requests do not touch
 * the node.
 */
#include "vstlusb_board.h"

#include <algorithm>
#include <cstring>

namespace plat::outside {
namespace {

constexpr uint32_t kDeviceDescriptor = 0x222004, kConfigurationDescriptor = 0x222008;
constexpr uint32_t kBufferBytes = 256;
constexpr uint16_t kCypressVendor = 0x04B4, kCypressBoard = 0x0100;

// Descriptors are little-endian: B4h 04h gives 04B4h. One that is too short gives 0, which is none
// of the product ids tested below.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return b.size() > at + 1 ? uint16_t(b[at] | b[at + 1] << 8) : 0; }

class TestBoard : public DeviceDriver {
public:
    explicit TestBoard(const UsbNode& node) : device_(node.device_descriptor), configuration_(node.configuration) {}
    uint32_t device_control(IoControl& io) override {
        io.information = 0;
        const std::vector<uint8_t>* bytes = io.code == kDeviceDescriptor        ? &device_
                                            : io.code == kConfigurationDescriptor ? &configuration_
                                                                                  : nullptr;
        if (!bytes) return kNtInvalidDeviceRequest;
        if (!io.buffer || io.out_length < kBufferBytes) return kNtBufferTooSmall;
        // The reply has a fixed size: an 18-byte descriptor is followed by 238 zeros, and one over
        // 256 bytes is cut.
        std::memset(io.buffer, 0, kBufferBytes);
        const size_t n = std::min<size_t>(bytes->size(), kBufferBytes);
        std::memcpy(io.buffer, bytes->data(), n);
        io.information = kBufferBytes;
        return kNtSuccess;
    }

private:
    std::vector<uint8_t> device_, configuration_;
};

}  // namespace

// The driver binds to the board's interface (class 0, subclass 0) whatever
// ids the board reports, so the test sees a board of the wrong ids too.
bool is_test_board(const UsbNode& node, uint16_t makerVendor) {
    const auto& c = node.configuration;
    // The configuration descriptor takes 9 bytes; when an interface descriptor follows directly,
    // byte 10 is its type (4), 14 its class and 15 its subclass.
    if (c.size() >= 18 && c[10] == 4 && c[14] == 0 && c[15] == 0) return true;
    const uint16_t vendor = le16(node.device_descriptor, 8), product = le16(node.device_descriptor, 10);
    return (vendor == kCypressVendor && product == kCypressBoard) ||
           (vendor == makerVendor && (product == 0x1211 || product == 0x1212));
}

std::shared_ptr<DeviceDriver> make_test_board_driver(const UsbNode& node) { return std::make_shared<TestBoard>(node); }

}  // namespace plat::outside
