// Between the window table and the surfaces.
#pragma once
#include <cstdint>

#include "platform/windows.h"

namespace plat {

// The window has gone: its surface and names go with it.
void gdi_window_destroyed(Window w);
// Gives the window's surface a new size and depth (a full-screen window
// whose display mode changed), cleared to black.
bool resize_window_surface(Window w, uint32_t width, uint32_t height, uint32_t bits);

}  // namespace plat
