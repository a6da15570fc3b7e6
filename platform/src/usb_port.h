// The USB host controller and hub devices of the device namespace
// (usb_port.cpp): published when a name of them is opened first.
#pragma once
#include <string>

namespace plat {

// Publishes the devices of the active machine's USB tree when they are not
// published yet or the tree changed; true when dos_name is one of them.
bool usb_publish(const std::string& dos_name);

}  // namespace plat
