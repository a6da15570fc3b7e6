// Between the window table and the surfaces.
#pragma once
#include <cstdint>

#include "platform/windows.h"

namespace plat {

// The window has gone: its surface and names go with it.
void gdi_window_destroyed(Window w);

}  // namespace plat
