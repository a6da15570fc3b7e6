/*
 * Gives a test window an OpenGL context that renders off screen through EGL and shows the result
 * by copying pixels. Create builds a pbuffer and a context on the shared display, MakeCurrent
 * binds them to the calling thread, and SwapBuffers reads the picture back and writes it into the
 * window. Destroy undoes Create and also runs from the destructor and at the start of each Create.
 */
#include "video_gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <mutex>
#include <vector>

namespace {

// Held while Create and Destroy work on the shared display. It is not recursive, so neither may
// call the other with the lock held.
std::mutex egl_mu;

// The one EGL display of the process, made on first use and kept.
EGLDisplay egl_display() {
    // The initialiser runs once even with several threads, and a failure is kept too: after
    // EGL_NO_DISPLAY there is no second attempt in this process.
    static EGLDisplay display = [] {
        auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay d = get ? get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
        EGLint major = 0, minor = 0;
        if (d != EGL_NO_DISPLAY && !eglInitialize(d, &major, &minor)) d = EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

}  // namespace

GlWindowContext::~GlWindowContext() { Destroy(); }

bool GlWindowContext::Create(plat::Window window, uint32_t width, uint32_t height) {
    // Runs before the lock is taken because Destroy locks the same mutex.
    Destroy();
    std::lock_guard g(egl_mu);
    const EGLDisplay d = egl_display();
    if (d == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) {
        error_ = "no OpenGL display";
        return false;
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(d, attributes, &config, 1, &count) || count < 1) {
        error_ = "no pixel format";
        return false;
    }
    const EGLint size[] = {EGL_WIDTH, EGLint(width), EGL_HEIGHT, EGLint(height), EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(d, config, size);
    EGLContext context = surface != EGL_NO_SURFACE ? eglCreateContext(d, config, EGL_NO_CONTEXT, nullptr) : EGL_NO_CONTEXT;
    // The members are set only after both objects exist, so a failure here gives back the surface
    // and leaves the object empty and ready for another Create.
    if (context == EGL_NO_CONTEXT) {
        if (surface != EGL_NO_SURFACE) eglDestroySurface(d, surface);
        error_ = "no rendering context";
        return false;
    }
    window_ = window;
    width_ = width, height_ = height;
    surface_ = surface;
    context_ = context;
    return true;
}

bool GlWindowContext::MakeCurrent() {
    if (!context_) return false;
    return eglMakeCurrent(egl_display(), surface_, surface_, context_) == EGL_TRUE;
}

void GlWindowContext::ReleaseCurrent() {
    if (egl_display() != EGL_NO_DISPLAY) eglMakeCurrent(egl_display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool GlWindowContext::SwapBuffers() {
    // glReadPixels reads whatever context is current on this thread, so another context's picture
    // must be ruled out first.
    if (!context_ || eglGetCurrentContext() != context_) return false;
    std::vector<uint8_t> rgba(size_t(width_) * height_ * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    plat::SurfaceLock lock;
    if (!plat::lock_window_surface(window_, &lock)) return false;
    const uint32_t w = std::min(width_, lock.width), h = std::min(height_, lock.height);
    const uint32_t bytes = lock.bits_per_pixel / 8;
    if (bytes >= 3) {
        for (uint32_t y = 0; y < h; ++y) {
            // OpenGL's rows run from the bottom.
            const uint8_t* from = rgba.data() + size_t(height_ - 1 - y) * width_ * 4;
            uint8_t* to = lock.bits + size_t(y) * lock.pitch;
            for (uint32_t x = 0; x < w; ++x, from += 4, to += bytes) {
                // The window surface stores blue first and OpenGL delivers red first, hence the
                // swapped ends; a fourth byte is cleared.
                to[0] = from[2], to[1] = from[1], to[2] = from[0];
                if (bytes == 4) to[3] = 0;
            }
        }
        plat::unlock_window_surface(window_);
        return true;
    }
    plat::unlock_window_surface(window_);
    // Fewer bits a pixel: the drawing calls pick the colours.
    const plat::Hdc dc = plat::get_dc(window_);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* from = rgba.data() + size_t(height_ - 1 - y) * width_ * 4;
        for (uint32_t x = 0; x < w; ++x, from += 4) plat::set_pixel(dc, int32_t(x), int32_t(y), plat::rgb(from[0], from[1], from[2]));
    }
    plat::release_dc(window_, dc);
    return true;
}

void GlWindowContext::Destroy() {
    if (!context_ && !surface_) return;
    std::lock_guard g(egl_mu);
    const EGLDisplay d = egl_display();
    // EGL puts off destroying a context that is still current, so it is unbound from this thread
    // first.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(d, context_);
    if (surface_) eglDestroySurface(d, surface_);
    context_ = surface_ = nullptr;
}
