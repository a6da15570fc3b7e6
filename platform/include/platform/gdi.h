// Windows with surfaces and the drawing calls that paint into them.
//
// A window made with create_surface_window owns a surface: pixels in the
// depth of the display's current mode (8 bits: palette indices; 16: 5-6-5;
// 24: blue, green, red bytes; 32: blue, green, red and a spare byte), lines
// `pitch` bytes apart. The drawing calls (device contexts, pens, brushes,
// fonts, text, lines, rectangles, blits with raster operations, palettes,
// pixel reads) paint into it on whichever thread calls them; checksums read
// back from the surface, so they never depend on a display. A window host
// (the Qt host) learns of visible surfaces through an observer and shows
// them; without one the surfaces are kept all the same.
//
// The "Display" context is the screen: reads see the topmost visible window
// that covers a point, else the desktop; its drawing lands on the desktop.
// Surfaces of windows that cover the screen from (0, 0) are the frame buffer:
// they take the display's pitch and its injected faults.
//
// Text is drawn with the installed fonts (fontconfig finds a face by name,
// FreeType renders it without anti-aliasing), so the same font packages give
// the same pixels on every machine.
//
// Colours are 00BBGGRRh; 01000000h | n is palette index n. Handles are
// 32-bit and never reused.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace plat {

using Colour = uint32_t;
using Hdc = uint32_t;
using Hgdi = uint32_t;
constexpr Colour kClrInvalid = 0xFFFFFFFFu;
constexpr Colour rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
constexpr Colour palette_index(uint8_t n) { return 0x01000000u | n; }

// --- windows with surfaces ----------------------------------------------
struct WindowSpec {
    std::string class_name, title;
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;  // 0: the screen's
    bool visible = true;
    bool topmost = false;
    bool fullscreen = false;         // a host shows it over the whole screen
    Colour background = rgb(0xC0, 0xC0, 0xC0);
};
// A window of the calling thread with a surface in the display's depth,
// filled with the background. 0 for an empty procedure.
Window create_surface_window(WindowProc proc, const WindowSpec& spec);
// Names a window (one without a surface too) for find_window.
bool set_window_class(Window w, const std::string& class_name, const std::string& title);
// The first window of that class and title (null or empty: any), 0 when none.
Window find_window(const char* class_name, const char* title);
std::string window_class(Window w);
std::string window_title(Window w);

enum ShowCommand : int32_t {
    kSwHide = 0, kSwShowNormal = 1, kSwShowMinimized = 2, kSwShowMaximized = 3, kSwShow = 5, kSwRestore = 9,
};
// Records the window's show state and tells the observer; any thread. The
// previous visibility (false for a bad handle).
bool show_window(Window w, int32_t command);
int32_t window_show_state(Window w);  // -1 for a bad handle
bool window_has_surface(Window w);
// Every window that has a surface, in creation order.
std::vector<Window> surface_windows();
// The window's surface in 32-bit 00RRGGBBh pixels (a window host's form).
bool surface_snapshot(Window w, std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height);
WindowSpec window_spec(Window w);
// Gives the window's surface a new size and depth, cleared to black (a
// full-screen window whose display mode changed).
bool resize_window_surface(Window w, uint32_t width, uint32_t height, uint32_t bits);
// The surface has changed (a DirectDraw unlock does this; the drawing calls
// do it themselves).
void invalidate_window(Window w);

// What a window host hears: a surface window shown, hidden, changed or
// gone, or another window's show state set. Called on the thread that made
// the change, outside the platform's locks; it must not block.
struct SurfaceEvent {
    enum Kind { Shown, Hidden, Changed, Destroyed, ShowState } kind;
    Window window;
    int32_t show = 0;  // ShowState: the command
};
using SurfaceObserver = std::function<void(const SurfaceEvent&)>;
// One observer per process; null removes it.
void set_surface_observer(SurfaceObserver observer);
// True while an observer is set: a host shows the surfaces, so an operator
// can see a test window and answer it.
bool surfaces_shown();
// Whether an operator can answer a test's window or prompt. The program that
// runs tests for a person decides it once per run (the front end: a shown
// window and a run that waits for its operator); until then it holds, so a
// program that answers the windows itself (a test, a probe) keeps doing so.
void set_operator_present(bool present);
bool operator_present();
// A test's window begins to wait for its operator (a key, a click, a
// joystick's move). Without an operator it is closed at once, the answer
// nobody gives, and the result is false. Taking the keyboard focus does this
// for the key windows.
bool await_operator(Window w);

// The front end's main window pictured by the window host that shows it
// (00RRGGBBh pixels); false when no picture could be taken.
using MainWindowSnapshot = std::function<bool(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height)>;
// The host sets it while it shows the main window; null removes it.
void set_main_window_snapshot(MainWindowSnapshot snapshot);
// The main window as its host pictures it. Without a host (a run without a
// window) the screen as the "Display" context reads it stands in: the
// visible surface windows over the desktop.
bool main_window_snapshot(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height);

// System metrics: SM_CXSCREEN (0) and SM_CYSCREEN (1) from the display's
// current mode.
int32_t system_metric(int32_t index);
// ShowCursor's display count.
int32_t show_cursor(bool show);

// --- device contexts -----------------------------------------------------
enum DeviceCap : int32_t {
    kHorzSize = 4, kVertSize = 6, kHorzRes = 8, kVertRes = 10, kBitsPixel = 12, kPlanes = 14,
    kRasterCaps = 38, kLogPixelsX = 88, kLogPixelsY = 90, kSizePalette = 104,
};
constexpr int32_t kRcBitBlt = 1, kRcPalette = 0x100;

Hdc get_dc(Window w);               // 0 for a window without a surface
bool release_dc(Window w, Hdc dc);
Hdc create_dc(const char* driver);  // "Display" (any case); 0 otherwise
Hdc create_compatible_dc(Hdc dc);   // a memory context with a 1x1 bitmap
bool delete_dc(Hdc dc);
int32_t get_device_caps(Hdc dc, int32_t index);
int32_t save_dc(Hdc dc);            // the level, 0 on failure
bool restore_dc(Hdc dc, int32_t level);  // a negative level counts back
int32_t set_map_mode(Hdc dc, int32_t mode);  // only MM_TEXT (1) maps; the previous mode
int32_t get_map_mode(Hdc dc);

struct Point {
    int32_t x, y;
};
struct Rect {
    int32_t left, top, right, bottom;
};
bool dp_to_lp(Hdc dc, Point* points, int32_t count);

// --- objects ----------------------------------------------------------------
enum StockObject : int32_t {
    kWhiteBrush = 0, kLtGrayBrush = 1, kGrayBrush = 2, kDkGrayBrush = 3, kBlackBrush = 4, kNullBrush = 5,
    kWhitePen = 6, kBlackPen = 7, kNullPen = 8, kSystemFont = 13, kDefaultPalette = 15,
};
enum PenStyle : int32_t { kPsSolid = 0, kPsNull = 5 };
struct LogFont {
    int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
    uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 0, out_precision = 0, clip_precision = 0,
            quality = 0, pitch_and_family = 0;
    char face_name[32] = {};
};
Hgdi create_pen(int32_t style, int32_t width, Colour colour);
Hgdi create_solid_brush(Colour colour);
Hgdi create_font_indirect(const LogFont& font);
Hgdi create_compatible_bitmap(Hdc dc, int32_t width, int32_t height);
Hgdi create_palette(const Colour* entries, uint32_t count);
Hgdi get_stock_object(int32_t which);
// The object of that kind selected before, 0 on failure.
Hgdi select_object(Hdc dc, Hgdi object);
// False for a stock object or one still selected.
bool delete_object(Hgdi object);
// Live objects that a program made (stock objects not counted).
uint32_t gdi_object_count();
bool get_object_font(Hgdi font, LogFont* out);
// GetObjectA on a bitmap: its size in pixels.
bool get_object_bitmap(Hgdi bitmap, int32_t* width, int32_t* height);

Hgdi select_palette(Hdc dc, Hgdi palette, bool background);
// Copies the selected palette into the surface's colour table: entries changed.
uint32_t realize_palette(Hdc dc);
uint32_t set_palette_entries(Hgdi palette, uint32_t start, uint32_t count, const Colour* entries);
uint32_t get_system_palette_entries(Hdc dc, uint32_t start, uint32_t count, Colour* entries);

// --- attributes and drawing ------------------------------------------------
enum BkMode : int32_t { kTransparent = 1, kOpaque = 2 };
Colour set_text_color(Hdc dc, Colour c);
Colour set_bk_color(Hdc dc, Colour c);
int32_t set_bk_mode(Hdc dc, int32_t mode);

struct TextMetrics {
    int32_t height = 0, ascent = 0, descent = 0, internal_leading = 0, ave_char_width = 0, max_char_width = 0,
            weight = 0;
};
bool get_text_metrics(Hdc dc, TextMetrics* out);
bool get_text_extent(Hdc dc, const char* text, int32_t length, int32_t* width, int32_t* height);
// (x, y) is the top left of the text's cell.
bool text_out(Hdc dc, int32_t x, int32_t y, const char* text, int32_t length);
bool move_to(Hdc dc, int32_t x, int32_t y, Point* previous = nullptr);
bool line_to(Hdc dc, int32_t x, int32_t y);
// Outline with the pen, inside with the brush; right and bottom excluded.
bool rectangle(Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool fill_rect(Hdc dc, const Rect& r, Hgdi brush);
Colour set_pixel(Hdc dc, int32_t x, int32_t y, Colour c);
Colour get_pixel(Hdc dc, int32_t x, int32_t y);  // kClrInvalid outside

// Ternary raster operations (the high word's byte is the function of
// pattern, source and destination).
enum : uint32_t {
    kSrcCopy = 0x00CC0020, kSrcPaint = 0x00EE0086, kSrcAnd = 0x008800C6, kSrcInvert = 0x00660046,
    kSrcErase = 0x00440328, kNotSrcCopy = 0x00330008, kNotSrcErase = 0x001100A6, kMergeCopy = 0x00C000CA,
    kMergePaint = 0x00BB0226, kPatCopy = 0x00F00021, kPatPaint = 0x00FB0A09, kPatInvert = 0x005A0049,
    kDstInvert = 0x00550009, kBlackness = 0x00000042, kWhiteness = 0x00FF0062,
};
bool bit_blt(Hdc dst, int32_t x, int32_t y, int32_t width, int32_t height, Hdc src, int32_t sx, int32_t sy,
             uint32_t rop);
bool pat_blt(Hdc dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);

// --- direct access (DirectDraw-style locks) --------------------------------
struct SurfaceLock {
    uint8_t* bits = nullptr;
    uint32_t pitch = 0, width = 0, height = 0, bits_per_pixel = 0;
};
// Holds the surface's lock until unlock_window_surface; false for a window
// without a surface.
bool lock_window_surface(Window w, SurfaceLock* out);
// Applies the frame buffer's faults and tells the observer.
void unlock_window_surface(Window w);

// The surface windows gone and the desktop made anew in the current mode
// (tests).
void gdi_reset();

}  // namespace plat
