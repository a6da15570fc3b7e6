#include "platform/usb_port.h"

#include "platform/hardware.h"

namespace plat {

UsbBackend* usb_backend() { return machine().usb(); }

bool usb_publish(const std::string&) { return false; }

}  // namespace plat
