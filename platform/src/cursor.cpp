// The pointer's screen position: the X server's pointer where windows are
// shown on an X display, else a position kept here.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/gdi.h"
#include "platform/machine.h"
#include "platform/input.h"
// Last: its macros would clash with names above.
#include <X11/Xlib.h>

namespace plat {

namespace {

// libX11 is opened when first needed, so programs that never ask for the
// pointer do not depend on it.
struct X11 {
    Display* (*open)(const char*) = nullptr;
    ::Window (*root)(Display*, int) = nullptr;
    int (*query)(Display*, ::Window, ::Window*, ::Window*, int*, int*, int*, int*, unsigned*) = nullptr;
    int (*warp)(Display*, ::Window, ::Window, int, int, unsigned, unsigned, int, int) = nullptr;
    int (*flush)(Display*) = nullptr;
    Display* display = nullptr;
};

std::mutex cursor_mu;
int32_t kept_x = 0, kept_y = 0;

// The display when the X form applies; null otherwise.
X11* x11() {
    static X11* x = [] {
        auto* out = new X11;
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) return out;
        void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return out;
        out->open = reinterpret_cast<decltype(out->open)>(::dlsym(lib, "XOpenDisplay"));
        out->root = reinterpret_cast<decltype(out->root)>(::dlsym(lib, "XRootWindow"));
        out->query = reinterpret_cast<decltype(out->query)>(::dlsym(lib, "XQueryPointer"));
        out->warp = reinterpret_cast<decltype(out->warp)>(::dlsym(lib, "XWarpPointer"));
        out->flush = reinterpret_cast<decltype(out->flush)>(::dlsym(lib, "XFlush"));
        if (out->open && out->root && out->query && out->warp && out->flush) out->display = out->open(nullptr);
        return out;
    }();
    if (!x->display) return nullptr;
    if (!surfaces_shown() && !machine().on_host_desktop()) return nullptr;
    return x;
}

}  // namespace

bool get_cursor_pos(int32_t* x, int32_t* y) {
    if (!x || !y) return false;
    std::lock_guard g(cursor_mu);
    if (X11* d = x11()) {
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!d->query(d->display, d->root(d->display, 0), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
        *x = rx, *y = ry;
        return true;
    }
    *x = kept_x, *y = kept_y;
    return true;
}

bool set_cursor_pos(int32_t x, int32_t y) {
    std::lock_guard g(cursor_mu);
    if (X11* d = x11()) {
        d->warp(d->display, 0, d->root(d->display, 0), 0, 0, 0, 0, x, y);
        d->flush(d->display);
        return true;
    }
    kept_x = std::clamp(x, 0, std::max(system_metric(0) - 1, 0));
    kept_y = std::clamp(y, 0, std::max(system_metric(1) - 1, 0));
    return true;
}

}  // namespace plat
