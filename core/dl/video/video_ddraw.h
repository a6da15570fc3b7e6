// The DirectDraw access class: DirectDraw objects and the primary surface
// whose interface handles and last result live in a state record.
//
// DirectDraw is the platform's display: an object names the display (one
// adapter), the primary surface is the surface of the window that holds
// exclusive full-screen mode, or the screen itself without one.
#pragma once
#include <cstdint>

#include "platform/windows.h"

inline constexpr uint32_t kDDOk = 0;
inline constexpr uint32_t kDDEFail = 0x80004005u;
inline constexpr uint32_t kDDErrNoExclusive = 0x887600E1u;   // a mode change without exclusive mode
inline constexpr uint32_t kDDErrUnsupportedMode = 0x8876024Eu;
inline constexpr uint32_t kDDErrNotLocked = 0x887601E6u;
inline constexpr uint32_t kDDErrSurfaceLost = 0x887601C2u;
inline constexpr uint32_t kDDErrInvalidParams = 0x80070057u;
inline constexpr uint32_t kDDMaxModes = 325;

struct DDGuid {
    uint8_t bytes[16];
};

// The surface description a lock fills (the fields the tests read).
struct DDSurfaceDesc {
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t height = 0, width = 0;
    int32_t pitch = 0;
    uint8_t* surface = nullptr;
    uint32_t rgbBitCount = 0;
    uint32_t caps = 0;
};

struct DDModeEntry {
    uint32_t width, height, bitsPerPixel;
};

struct DDrawState {
    uint32_t result = 0;
    uint32_t directDraw = 0, directDraw2 = 0;           // interface handles
    uint32_t primarySurface = 0, primarySurface2 = 0;
    uint32_t modeFound = 0;
    uint32_t byteSum = 0;
    DDSurfaceDesc description;
    DDModeEntry modes[kDDMaxModes] = {};
};

class DDraw {
public:
    // Loads the platform's DirectDraw; without a display a message box says
    // so and the helper stays unloaded.
    DDraw();
    ~DDraw();
    DDraw(const DDraw&) = delete;
    DDraw& operator=(const DDraw&) = delete;

    bool IsLoaded() const { return loaded_ != 0; }
    void Create(DDrawState* s);
    void CreateOnDevice(DDrawState* s, const DDGuid* guid);
    void SetCooperativeLevel(plat::Window window, DDrawState* s, int32_t kind);
    void SetDisplayMode(DDrawState* s, uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh);
    void CreatePrimarySurface(DDrawState* s);
    void LockPrimary(DDrawState* s);
    void UnlockPrimary(DDrawState* s);
    void ReleaseSurfaces(DDrawState* s);
    void Release(DDrawState* s);
    uint32_t CountDisplayModes(DDrawState* s);
    void FindDisplayMode(DDrawState* s, uint32_t width, uint32_t height, uint32_t bits);
    uint32_t SumPrimaryBytes(DDrawState* s);
    void DumpPrimaryAndFill(DDrawState* s, const char* file);
    void DumpPrimaryAndClear(DDrawState* s, const char* file);
    void DumpSumAndClear(DDrawState* s, const char* file);
    uint32_t BltCornerBlock(DDrawState* s);

    // The platform's memory answer (GetAvailableVidMem): total bytes.
    static bool AvailableVideoMemory(uint32_t* total, uint32_t* free);
    // The window of a primary surface handle (0 for the screen).
    static plat::Window SurfaceWindow(uint32_t surface);

private:
    // Visible bytes: walks them under a lock, as the checksum and dumps do.
    template <class F>
    bool WalkVisible(DDrawState* s, F f);
    void Dump(DDrawState* s, const char* file, uint8_t fill, bool sum);

    uint8_t loaded_ = 0;
};

// Adapters of the display for the discovery's DirectDraw enumeration: the
// primary display driver (a null GUID) and its description.
struct DDDeviceInfo {
    DDGuid guid;
    bool primary;
    char description[256];
    char driver[64];
};
uint32_t DDEnumerateDevices(DDDeviceInfo* out, uint32_t max);
