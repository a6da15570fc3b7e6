// Stand-in of the outside 3D rendering test library: the test draws a
// shaded triangle full screen in a window of the calling thread, keeps the
// byte sum of the picture as its checksum and passes when something was
// drawn. Non-local video memory changes nothing here but is reported.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/gdi.h"
#include "platform/windows.h"

#define TRIPROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct ProbeTest {
    int32_t mode = 0;
    bool nonLocal = false;
    bool launched = false;
    uint32_t checksum = 0;
    int32_t status = 0;
    char error[128] = {};
};

std::mutex mu;
ProbeTest* current = nullptr;
bool nonLocalVideo = false;

void set_error(ProbeTest& t, const char* text) {
    std::strncpy(t.error, text, sizeof t.error - 1);
    t.error[sizeof t.error - 1] = 0;
}

// Rows of a triangle from the top middle to the bottom corners, each row in
// its own shade of red, green and blue.
void draw_triangle(plat::Hdc dc, int32_t width, int32_t height) {
    const int32_t top = height / 8, bottom = height - height / 8, mid = width / 2;
    for (int32_t y = top; y < bottom; ++y) {
        const int32_t half = (y - top) * (width / 3) / (bottom - top);
        const uint8_t r = uint8_t(255 * (y - top) / (bottom - top)), b = uint8_t(255 - r);
        const plat::Hgdi pen = plat::create_pen(0, 1, plat::rgb(r, 0x80, b));
        const plat::Hgdi old = plat::select_object(dc, pen);
        plat::move_to(dc, mid - half, y);
        plat::line_to(dc, mid + half + 1, y);
        plat::select_object(dc, old);
        plat::delete_object(pen);
    }
}

}  // namespace

TRIPROBE_EXPORT int32_t SetNonLocalVideoFlag() {
    std::lock_guard g(mu);
    nonLocalVideo = true;
    return 1;
}

TRIPROBE_EXPORT int32_t CreateD3DIMTest() {
    std::lock_guard g(mu);
    delete current;
    current = new ProbeTest;
    current->nonLocal = nonLocalVideo;
    nonLocalVideo = false;
    return 1;
}

TRIPROBE_EXPORT int32_t SetTestMode(int32_t mode) {
    std::lock_guard g(mu);
    if (!current || (mode != 1 && mode != 2)) return 0;
    current->mode = mode;
    return 1;
}

TRIPROBE_EXPORT int32_t LaunchD3DIMTest() {
    std::lock_guard g(mu);
    if (!current) return 0;
    ProbeTest& t = *current;
    plat::WindowSpec spec;
    spec.class_name = spec.title = "TRIPROBE";
    spec.topmost = spec.fullscreen = true;
    spec.background = plat::rgb(0, 0, 0);
    const plat::Window w = plat::create_surface_window([](const plat::WindowMessage&) { return 0; }, spec);
    const plat::Hdc dc = w ? plat::get_dc(w) : 0;
    if (!dc) {
        set_error(t, "TRIPROBE: no window to render into");
        if (w) plat::destroy_window(w);
        return 0;
    }
    draw_triangle(dc, plat::get_device_caps(dc, plat::kHorzRes), plat::get_device_caps(dc, plat::kVertRes));
    plat::release_dc(w, dc);
    plat::SurfaceLock lock;
    uint32_t sum = 0;
    if (plat::lock_window_surface(w, &lock)) {
        const uint32_t line = lock.width * lock.bits_per_pixel / 8;
        for (uint32_t y = 0; y < lock.height; ++y)
            for (uint32_t x = 0; x < line; ++x) sum += lock.bits[size_t(y) * lock.pitch + x];
        plat::unlock_window_surface(w);
    }
    plat::destroy_window(w);
    t.checksum = sum;
    t.status = sum != 0 ? 1 : 0;
    t.launched = true;
    if (!t.status) set_error(t, "TRIPROBE: nothing was rendered");
    else if (t.nonLocal) set_error(t, "TRIPROBE: rendered from non-local video memory");
    return t.status;
}

TRIPROBE_EXPORT const char* GetLastErrorString() {
    std::lock_guard g(mu);
    return current ? current->error : "";
}

TRIPROBE_EXPORT int32_t GetPublicStatus() {
    std::lock_guard g(mu);
    return current && current->launched ? current->status : 0;
}

TRIPROBE_EXPORT uint32_t GetPublicChecksum() {
    std::lock_guard g(mu);
    return current ? current->checksum : 0;
}

TRIPROBE_EXPORT int32_t DeleteD3DIMTest() {
    std::lock_guard g(mu);
    delete current;
    current = nullptr;
    return 1;
}
