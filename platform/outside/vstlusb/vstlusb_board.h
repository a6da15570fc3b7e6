// Stand-in of the USB test board's driver: one device "\\.\VSTLUSB<nnn>"
// (from 001, at most 8) per test board on the active machine's USB tree,
// answering the driver's two private controls with the board's own
// descriptors. The platform's USB port publishes them with the tree.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/devices.h"
#include "platform/input.h"

namespace plat::outside {

inline constexpr int kTestBoardDevices = 8;

// A test board: a device with the board's interface, or the Cypress board
// (04B4h/0100h) or the maker's own by its ids.
bool is_test_board(const UsbNode& node, uint16_t makerVendor);

// The driver of one board.
std::shared_ptr<DeviceDriver> make_test_board_driver(const UsbNode& node);

}  // namespace plat::outside
