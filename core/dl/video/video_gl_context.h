// An OpenGL rendering context for a test window: Mesa's EGL without a
// display (surfaceless, software rendering) draws into an off-screen buffer
// the size of the window, and a buffer swap copies the picture into the
// window's surface, where checksums, dumps and a window host see it.
#pragma once
#include <cstdint>

#include "platform/gdi.h"

class GlWindowContext {
public:
    GlWindowContext() = default;
    ~GlWindowContext();
    GlWindowContext(const GlWindowContext&) = delete;
    GlWindowContext& operator=(const GlWindowContext&) = delete;

    // A double-buffered RGBA context with a depth buffer; false when the
    // platform offers no OpenGL (the reason in Error()).
    bool Create(plat::Window window, uint32_t width, uint32_t height);
    bool MakeCurrent();
    void ReleaseCurrent();
    // Copies the rendered picture into the window's surface.
    bool SwapBuffers();
    void Destroy();
    const char* Error() const { return error_; }

private:
    plat::Window window_ = 0;
    uint32_t width_ = 0, height_ = 0;
    void* surface_ = nullptr;
    void* context_ = nullptr;
    const char* error_ = "";
};
