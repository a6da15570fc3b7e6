/*
 * Offers DirectDraw-style calls on top of the platform's display and window surfaces. Objects live
 * in one table shared by all DDraw instances and guarded by a mutex, while the caller's state
 * record holds the handles, the surface description and the last result. The usual order is
 * create, cooperative level, display mode, primary surface, then lock and unlock, because the
 * later steps depend on the window and handles stored by the earlier ones. The sums and dumps
 * share one walk over the visible bytes.
 */
#include "video_ddraw.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/debug.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/paths.h"
#include "video_ids.h"

namespace {

// Marks the second interface of an object: handles 5 and 0x10000005 name the same table entry,
// which is stored under 5.
constexpr uint32_t kSecondInterface = 0x10000000u;

struct DDObject {
    plat::Window window = 0;
    bool exclusive = false;
};

// Guards the object table and next_object.
std::mutex dd_mu;
std::map<uint32_t, DDObject>& objects() {
    static std::map<uint32_t, DDObject> o;
    return o;
}
// Numbering starts at 1, so a zero handle in a state record never names an object.
uint32_t next_object = 1;

// The caller must hold dd_mu, and may use the returned pointer only while holding it, since
// Release can erase the entry.
DDObject* object_of(uint32_t handle) {
    auto it = objects().find(handle & ~kSecondInterface);
    return it == objects().end() ? nullptr : &it->second;
}

}  // namespace

DDraw::DDraw() {
    if (plat::display().current().width) {
        loaded_ = 1;
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "DDraw LoadLibrary Failure - Last Error %d", 126);
    plat::message_box(0, text, kVideoModuleName, plat::kMbOk);
}

DDraw::~DDraw() = default;

void DDraw::Create(DDrawState* s) { CreateOnDevice(s, nullptr); }

void DDraw::CreateOnDevice(DDrawState* s, const DDGuid* guid) {
    if (!loaded_) {
        s->result = kDDEFail;
        return;
    }
    if (guid) {
        static const DDGuid zero{};
        if (std::memcmp(guid, &zero, sizeof zero) != 0) {
            s->result = kDDErrInvalidParams;  // one adapter: only the primary driver
            return;
        }
    }
    std::lock_guard g(dd_mu);
    const uint32_t h = next_object++;
    objects()[h] = DDObject{};
    s->directDraw = h;
    s->directDraw2 = h | kSecondInterface;
    s->result = kDDOk;
}

// Kind 1 takes exclusive mode and needs a window that has a surface; kind 2 is the shared level
// and does not check the window. Any other kind returns with s->result unchanged.
void DDraw::SetCooperativeLevel(plat::Window window, DDrawState* s, int32_t kind) {
    if (kind != 1 && kind != 2) return;
    std::lock_guard g(dd_mu);
    DDObject* o = object_of(s->directDraw);
    if (!o || (kind == 1 && !plat::window_has_surface(window))) {
        s->result = kDDErrInvalidParams;
        return;
    }
    o->window = window;
    o->exclusive = kind == 1;
    s->result = kDDOk;
}

// Needs exclusive mode, so SetCooperativeLevel with kind 1 must come first.
void DDraw::SetDisplayMode(DDrawState* s, uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) {
    plat::Window w = 0;
    {
        // The lock covers only the table lookup. The window is copied out so that the mode change
        // and the resize run without holding it.
        std::lock_guard g(dd_mu);
        DDObject* o = object_of(s->directDraw2);
        if (!o) {
            s->result = kDDErrInvalidParams;
            return;
        }
        if (!o->exclusive) {
            s->result = kDDErrNoExclusive;
            return;
        }
        w = o->window;
    }
    if (!plat::display().set_mode({width, height, bits, refresh})) {
        s->result = kDDErrUnsupportedMode;
        return;
    }
    // Resized only after the mode was accepted, so a refused mode leaves the surface as it was.
    plat::resize_window_surface(w, width, height, bits);
    s->result = kDDOk;
}

void DDraw::CreatePrimarySurface(DDrawState* s) {
    s->description.size = 108;
    s->description.flags = 1;       // DDSD_CAPS
    s->description.caps = 0x200;    // DDSCAPS_PRIMARYSURFACE
    std::lock_guard g(dd_mu);
    DDObject* o = object_of(s->directDraw);
    // The window was put there by SetCooperativeLevel, and its handle then serves as both surface
    // handles.
    if (!o || !o->window) {
        s->result = kDDEFail;
        return;
    }
    s->primarySurface = o->window;
    s->primarySurface2 = o->window;
    s->result = kDDOk;
}

// Fills the description from the surface. The pixel pointer is meant for use until UnlockPrimary,
// while the size and depth stay in the record afterwards for later readers.
void DDraw::LockPrimary(DDrawState* s) {
    plat::SurfaceLock lock;
    if (!s->primarySurface2 || !plat::lock_window_surface(s->primarySurface2, &lock)) {
        s->result = kDDErrSurfaceLost;
        return;
    }
    s->description.width = lock.width;
    s->description.height = lock.height;
    s->description.pitch = int32_t(lock.pitch);
    s->description.surface = lock.bits;
    s->description.rgbBitCount = lock.bits_per_pixel;
    s->result = kDDOk;
}

void DDraw::UnlockPrimary(DDrawState* s) {
    if (!s->primarySurface2 || !s->description.surface) {
        s->result = kDDErrNotLocked;
        return;
    }
    plat::unlock_window_surface(s->primarySurface2);
    s->result = kDDOk;
}

// Only forgets the handles: the surface belongs to the window and lives on.
void DDraw::ReleaseSurfaces(DDrawState* s) {
    s->primarySurface2 = 0;
    s->primarySurface = 0;
}

// Both handles lead to the same entry, so the second erase normally finds nothing, which is
// harmless. The handles themselves stay in the state.
void DDraw::Release(DDrawState* s) {
    std::lock_guard g(dd_mu);
    if (s->directDraw2) objects().erase(s->directDraw2 & ~kSecondInterface);
    if (s->directDraw) objects().erase(s->directDraw);
}

// Works through a temporary object whose handles overwrite those in the state, so pass a state
// that holds no live object. Both handles are zero after a successful count.
uint32_t DDraw::CountDisplayModes(DDrawState* s) {
    Create(s);
    if (s->result != kDDOk) return 0;
    uint32_t n = 0;
    for (const plat::DisplayMode& m : plat::display().modes()) {
        if (n >= kDDMaxModes) break;  // the list is full: later modes are not listed
        s->modes[n++] = {m.width, m.height, m.bits};
    }
    Release(s);
    s->directDraw = s->directDraw2 = 0;
    return n;
}

void DDraw::FindDisplayMode(DDrawState* s, uint32_t width, uint32_t height, uint32_t bits) {
    // Cleared first, so a failed count reads as not found. The refresh rate plays no part in the
    // match.
    s->modeFound = 0;
    const uint32_t n = CountDisplayModes(s);
    for (uint32_t i = 0; i < n; ++i)
        if (s->modes[i].width == width && s->modes[i].height == height && s->modes[i].bitsPerPixel == bits)
            s->modeFound = 1;
}

template <class F>
bool DDraw::WalkVisible(DDrawState* s, F f) {
    // The first lock only supplies the size and depth. The pixel pointer used below comes from the
    // second one, which is held during the whole walk.
    LockPrimary(s);
    if (s->result != kDDOk) return false;
    const uint32_t bits = s->description.rgbBitCount, width = s->description.width, height = s->description.height;
    UnlockPrimary(s);
    LockPrimary(s);
    if (s->result != kDDOk) return false;
    // Counts the visible bytes only: 640 pixels at 16 bits give 1280, and any padding up to the
    // pitch is skipped. Rows are still stepped by the pitch.
    const uint32_t line = width * bits / 8;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = s->description.surface + size_t(y) * uint32_t(s->description.pitch);
        for (uint32_t x = 0; x < line; ++x) f(row[x]);
    }
    UnlockPrimary(s);
    return true;
}

// The sum wraps at 32 bits. If the surface cannot be locked, the previous sum is returned.
uint32_t DDraw::SumPrimaryBytes(DDrawState* s) {
    uint32_t sum = 0;
    if (WalkVisible(s, [&](uint8_t& b) { sum += b; })) s->byteSum = sum;
    return s->byteSum;
}

void DDraw::Dump(DDrawState* s, const char* file, uint8_t fill, bool sum) {
    // Read and write, shared, created when absent, written from the start
    // without truncation.
    const int fd = file ? ::open(plat::map_path(file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644) : -1;
    uint32_t total = 0;
    std::vector<uint8_t> bytes;
    // Each byte is saved and added before it is overwritten. The bytes go to memory first so that
    // the file is written after the surface is unlocked. Without a file the screen is still summed
    // and filled.
    const bool walked = WalkVisible(s, [&](uint8_t& b) {
        if (fd >= 0) bytes.push_back(b);
        total += b;
        b = fill;
    });
    if (fd >= 0) {
        // A full disk ends the file; the screen is still replaced.
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        ::close(fd);
    }
    if (walked && sum) s->byteSum = total;
}

void DDraw::DumpPrimaryAndFill(DDrawState* s, const char* file) { Dump(s, file, 0xFF, false); }
void DDraw::DumpPrimaryAndClear(DDrawState* s, const char* file) { Dump(s, file, 0, false); }
void DDraw::DumpSumAndClear(DDrawState* s, const char* file) { Dump(s, file, 0, true); }

// Copies the 32x32 block in the top left corner to (20, 20). It returns the result that was in the
// state before the call; its own result is in s->result.
uint32_t DDraw::BltCornerBlock(DDrawState* s) {
    const uint32_t before = s->result;
    plat::SurfaceLock lock;
    if (!s->primarySurface2 || !plat::lock_window_surface(s->primarySurface2, &lock)) {
        s->result = kDDErrSurfaceLost;
        return before;
    }
    const uint32_t bpp = lock.bits_per_pixel / 8;
    // 52 is the offset 20 plus the block's 32, the smallest surface that holds the copy.
    if (lock.width >= 52 && lock.height >= 52) {
        // Source and target overlap from 20 to 31 in both directions, so copying rows directly
        // would overwrite source rows before they were read.
        std::vector<uint8_t> block(size_t(32) * 32 * bpp);
        for (uint32_t y = 0; y < 32; ++y) std::memcpy(&block[size_t(y) * 32 * bpp], lock.bits + size_t(y) * lock.pitch, 32 * bpp);
        for (uint32_t y = 0; y < 32; ++y)
            std::memcpy(lock.bits + size_t(y + 20) * lock.pitch + 20 * bpp, &block[size_t(y) * 32 * bpp], 32 * bpp);
        s->result = kDDOk;
    } else {
        s->result = kDDErrInvalidParams;
    }
    plat::unlock_window_surface(s->primarySurface2);
    return before;
}

// Both answers are the adapter's memory less one screen. With 8388608 bytes and a 1024x768 mode at
// 32 bits, 3145728 are taken and 5242880 remain. The sum is done in 64 bits and capped to fit the
// 32-bit results.
bool DDraw::AvailableVideoMemory(uint32_t* total, uint32_t* free) {
    const plat::DisplayAdapter a = plat::display().adapter();
    const plat::DisplayMode m = plat::display().current();
    if (!a.memory_bytes || !m.width) return false;
    const uint64_t screen = uint64_t(m.width) * m.height * (m.bits / 8);
    const uint64_t rest = a.memory_bytes > screen ? a.memory_bytes - screen : 0;
    *total = *free = static_cast<uint32_t>(std::min<uint64_t>(rest, 0xFFFFFFFFu));
    return true;
}

plat::Window DDraw::SurfaceWindow(uint32_t surface) { return surface; }

// Fills at most one entry and returns the count, which is 0 without room or without a display. The
// cleared entry leaves its GUID zero, which CreateOnDevice accepts as the primary driver.
uint32_t DDEnumerateDevices(DDDeviceInfo* out, uint32_t max) {
    if (!max || !plat::display().current().width) return 0;
    const plat::DisplayAdapter a = plat::display().adapter();
    DDDeviceInfo& d = out[0];
    std::memset(&d, 0, sizeof d);
    d.primary = true;
    std::snprintf(d.description, sizeof d.description, "%s", a.present ? a.description.c_str() : "Primary Display Driver");
    std::snprintf(d.driver, sizeof d.driver, "%s", "display");
    return 1;
}
