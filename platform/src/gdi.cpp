// Surfaces, device contexts and the drawing calls. One lock guards the
// tables; each surface has its own (recursive: a DirectDraw-style lock holds
// it across calls of the same thread), taken for every pixel it moves.
#include "platform/gdi.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <array>
#include <atomic>
#include <cmath>
#include <cctype>
#include <cstring>
#include <map>
#include <strings.h>
#include <utility>
#include <mutex>
#include <unordered_map>

#include "gdi_internal.h"
#include "platform/display.h"

namespace plat {
namespace {

// Pixels are stored as rows of pitch bytes, each pixel in little-endian byte order. Holders of a
// shared_ptr keep a surface alive after its window or bitmap has let go of it.
struct Surface {
    uint32_t width = 0, height = 0, bits = 32, pitch = 0;
    std::vector<uint8_t> data;
    std::array<Colour, 256> palette{};
    bool screen = false;  // part of the frame buffer: its faults apply
    std::recursive_mutex mu;
};

// Builds the 256 colours in four stretches: 10 fixed ones at 0 to 9, a 6 x 6 x 6 cube at 10 to
// 225, 20 greys at 226 to 245, and 10 more fixed ones at 246 to 255. realize_palette relies on the
// fixed ends staying where they are.
std::array<Colour, 256> default_palette() {
    static const Colour low[10] = {rgb(0, 0, 0),       rgb(128, 0, 0),     rgb(0, 128, 0),   rgb(128, 128, 0),
                                   rgb(0, 0, 128),     rgb(128, 0, 128),   rgb(0, 128, 128), rgb(192, 192, 192),
                                   rgb(192, 220, 192), rgb(166, 202, 240)};
    static const Colour high[10] = {rgb(255, 251, 240), rgb(160, 160, 164), rgb(128, 128, 128), rgb(255, 0, 0),
                                    rgb(0, 255, 0),     rgb(255, 255, 0),   rgb(0, 0, 255),     rgb(255, 0, 255),
                                    rgb(0, 255, 255),   rgb(255, 255, 255)};
    std::array<Colour, 256> p{};
    for (int i = 0; i < 10; ++i) p[i] = low[i], p[246 + i] = high[i];
    int n = 10;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) p[n++] = rgb(uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51));
    // The greys run from 8 in steps of 12, so the last, at index 245, is 8 + 19 * 12 = 236.
    for (int i = 0; n < 246; ++i, ++n) p[n] = rgb(uint8_t(8 + i * 12), uint8_t(8 + i * 12), uint8_t(8 + i * 12));
    return p;
}

// Depths below 8 still take a whole byte per pixel; make_surface raises them to 8 for the same
// reason.
uint32_t bytes_per_pixel(uint32_t bits) { return bits <= 8 ? 1 : bits / 8; }

std::shared_ptr<Surface> make_surface(uint32_t w, uint32_t h, uint32_t bits, bool screen) {
    auto s = std::make_shared<Surface>();
    s->width = w, s->height = h, s->bits = bits < 8 ? 8 : bits, s->screen = screen;
    // Ordinary rows are padded to a multiple of four bytes: 5 pixels at 24 bits need 15 bytes and
    // get 16. A screen surface takes the pitch the display reports, and the next line raises it if
    // it couldn't hold a full row.
    s->pitch = screen ? display().pitch(w, s->bits) : ((w * bytes_per_pixel(s->bits)) + 3) & ~3u;
    if (s->pitch < w * bytes_per_pixel(s->bits)) s->pitch = w * bytes_per_pixel(s->bits);
    s->data.assign(size_t(s->pitch) * h, 0);
    s->palette = default_palette();
    return s;
}

// Picks the entry with the smallest squared distance in red, green and blue. The comparison is
// strict, so among equal entries the lowest index wins, and an exact match ends the search early.
uint8_t nearest_index(const std::array<Colour, 256>& pal, Colour c) {
    int best = 0;
    // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so the first
    // entry always replaces it.
    long best_d = 1L << 30;
    for (int i = 0; i < 256; ++i) {
        const long dr = long(c & 0xFF) - long(pal[i] & 0xFF), dg = long(c >> 8 & 0xFF) - long(pal[i] >> 8 & 0xFF),
                   db = long(c >> 16 & 0xFF) - long(pal[i] >> 16 & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (d < best_d) best_d = d, best = i;
        if (!d) break;
    }
    return uint8_t(best);
}

uint32_t to_native(const Surface& s, Colour c) {
    // The flag in the top byte marks a palette index instead of a colour. An 8-bit surface stores
    // that index unchanged; deeper ones look it up in the surface's own palette first.
    if (c & 0x01000000u) {
        if (s.bits == 8) return c & 0xFF;
        c = s.palette[c & 0xFF];
    }
    c &= 0xFFFFFF;
    const uint32_t r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
    switch (s.bits) {
    case 8: return nearest_index(s.palette, c);
    // Five, six and five bits, red at the top: pure red becomes 0xF800. The low bits of each
    // channel are lost, so from_native can't always give back the colour that went in.
    case 16: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    default: return b | g << 8 | r << 16;
    }
}

Colour from_native(const Surface& s, uint32_t v) {
    switch (s.bits) {
    case 8: return s.palette[v & 0xFF];
    case 16: {
        const uint32_t r5 = v >> 11 & 0x1F, g6 = v >> 5 & 0x3F, b5 = v & 0x1F;
        // The top bits are repeated in the freed low bits so that the full range is reached: 31
        // becomes 248 | 7 = 255, where a plain shift would stop at 248.
        return rgb(uint8_t(r5 << 3 | r5 >> 2), uint8_t(g6 << 2 | g6 >> 4), uint8_t(b5 << 3 | b5 >> 2));
    }
    default: return rgb(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    }
}

// The bits a pixel of this depth really has; rop3 uses it to cut off ones that an inverting
// operation sets above them.
uint32_t native_mask(const Surface& s) {
    return s.bits == 8 ? 0xFF : s.bits == 16 ? 0xFFFF : s.bits == 24 ? 0xFFFFFF : 0xFFFFFFFF;
}

// Does no bounds check, like write_native: callers test with inside or clip first, and hold the
// surface's lock if others can reach it.
uint32_t read_native(const Surface& s, uint32_t x, uint32_t y) {
    const uint8_t* p = s.data.data() + size_t(y) * s.pitch + size_t(x) * bytes_per_pixel(s.bits);
    switch (bytes_per_pixel(s.bits)) {
    case 1: return p[0];
    case 2: return uint32_t(p[0] | p[1] << 8);
    case 3: return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
    default: return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
    }
}

void write_native(Surface& s, uint32_t x, uint32_t y, uint32_t v) {
    uint8_t* p = s.data.data() + size_t(y) * s.pitch + size_t(x) * bytes_per_pixel(s.bits);
    for (uint32_t i = 0; i < bytes_per_pixel(s.bits); ++i) p[i] = uint8_t(v >> (8 * i));
}

bool inside(const Surface& s, int32_t x, int32_t y) {
    // The signs are tested before the casts, since a negative coordinate would turn into a huge
    // unsigned one.
    return x >= 0 && y >= 0 && uint32_t(x) < s.width && uint32_t(y) < s.height;
}

// The frame buffer's faults win over whatever was written.
void apply_faults(Surface& s) {
    if (!s.screen) return;
    // The length of a row without padding. It is 0 for a surface of no width, which the byte
    // branch must exclude before dividing by it.
    const uint32_t line = s.width * bytes_per_pixel(s.bits);
    for (const FrameBufferFault& f : display().faults()) {
        if (f.kind == FrameBufferFault::Pixel) {
            if (f.x < s.width && f.y < s.height) write_native(s, f.x, f.y, to_native(s, f.value));
        } else if (line && f.offset / line < s.height) {
            // A byte fault's offset counts through rows without padding, so it is split into row
            // and column and placed again with the real pitch. With 640-byte rows, offset 650 is
            // byte 10 of row 1, at pitch + 10 in the data.
            s.data[size_t(f.offset / line) * s.pitch + f.offset % line] = uint8_t(f.value);
        }
    }
}

// --- fonts ------------------------------------------------------------------
struct FaceKey {
    std::string file;
    int index;
    bool operator<(const FaceKey& o) const { return file != o.file ? file < o.file : index < o.index; }
};

// Guards the library, both face caches and the faces themselves. Faces are shared between requests
// and size_face changes their size, so a caller keeps this lock from find_face until it has read
// its last glyph.
std::mutex ft_mu;
FT_Library ft_library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// Under ft_mu: the face fontconfig picks for the record, or null.
FT_Face find_face(const LogFont& f) {
    // Holds failures too: a request that found no face is stored as null and not searched for
    // again.
    static std::map<std::string, FT_Face> by_request;
    static std::map<FaceKey, FT_Face> by_file;
    const bool bold = f.weight >= 600;
    // Only name, bold or not, and italic or not choose a face, as in "Liberation Sans|bi". Height
    // and width are left out because size_face sets them anew on each use.
    const std::string request = std::string(f.face_name) + (bold ? "|b" : "|") + (f.italic ? "i" : "");
    if (auto it = by_request.find(request); it != by_request.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_Library lib = ft_library()) {
        // Fontconfig's configuration and caches live until the process ends.
        static const bool fini_at_exit = (std::atexit([] { FcFini(); }), true);
        (void)fini_at_exit;
        FcPattern* pat = FcPatternCreate();
        const char* family = f.face_name[0] ? f.face_name : "Liberation Sans";
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, f.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result;
        if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                // The key copies the path, since the string belongs to the match that is destroyed
                // a few lines on while the cache lives longer.
                const FaceKey key{reinterpret_cast<const char*>(file), index};
                // Different names may lead fontconfig to the same file; those requests share one
                // face.
                if (auto it = by_file.find(key); it != by_file.end()) face = it->second;
                else if (FT_New_Face(lib, key.file.c_str(), index, &face) == 0) by_file[key] = face;
                else face = nullptr;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    by_request[request] = face;
    return face;
}

struct FontMetrics {
    int32_t ascent = 0, descent = 0, ave = 0, max = 0, leading = 0;
};

// Under ft_mu: sizes the face for the record; false without a face.
bool size_face(FT_Face face, const LogFont& f, FontMetrics* m) {
    if (!face) return false;
    // A face without a design grid reports 0 units; 2048 then stands in so that the scaling below
    // has something to work with.
    const int32_t units = face->units_per_EM ? face->units_per_EM : 2048;
    const int32_t cell_units = face->ascender - face->descender;
    int32_t px = 16;
    // A negative height gives the size of the em square directly. A positive one is the whole cell
    // from ascender to descender and is scaled down to the em: with 2048 units and a cell of 2288,
    // height 16 gives 16 * 2048 / 2288, rounded to 14. Zero keeps the default of 16.
    if (f.height < 0) px = -f.height;
    else if (f.height > 0) px = std::max<int32_t>(1, int32_t(std::lround(double(f.height) * units / (cell_units ? cell_units : units))));
    px = std::min<int32_t>(px, 2000);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
    int32_t ave = 0;
    // FreeType measures in 64ths of a pixel, hence the shifts by 6 here and below.
    if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0) ave = int32_t(face->glyph->advance.x >> 6);
    if (f.width > 0 && ave > 0) {
        // The wanted average width is reached by stretching horizontally: if 'x' is 8 wide at 16
        // pixels and 4 is asked for, the horizontal size becomes 16 * 4 / 8 = 8. The vertical size
        // stays as it was.
        const int32_t wpx = std::max<int32_t>(1, int32_t(int64_t(px) * f.width / ave));
        FT_Set_Pixel_Sizes(face, FT_UInt(std::min<int32_t>(wpx, 2000)), FT_UInt(px));
        ave = f.width;
    }
    // Adding 63 before the shift rounds up, so that a fraction of a pixel still gets a row in the
    // cell.
    m->ascent = int32_t((face->size->metrics.ascender + 63) >> 6);
    m->descent = int32_t((-face->size->metrics.descender + 63) >> 6);
    m->ave = ave;
    m->max = int32_t((face->size->metrics.max_advance + 63) >> 6);
    // What the cell has beyond the em size, held at zero for faces whose cell is smaller.
    m->leading = std::max<int32_t>(0, m->ascent + m->descent - px);
    return true;
}

// --- tables -----------------------------------------------------------------
struct WinInfo {
    std::string cls, title;
    WindowSpec spec;
    int32_t show = kSwShowNormal;
    std::shared_ptr<Surface> surface;
    // Set by the first change that is reported and cleared by surface_snapshot, so a burst of
    // drawing costs the observer one event.
    std::atomic<bool> dirty{false};
};

// One type serves every kind of object; which fields count depends on kind. For a brush, a style
// other than 0 means hollow.
struct Object {
    enum Kind { Pen, Brush, Font, Bitmap, Palette } kind;
    explicit Object(Kind k = Pen) : kind(k) {}
    // Keeps delete_object away and leaves the object out of gdi_object_count. The private bitmap
    // of a memory context carries it too.
    bool stock = false;
    Colour colour = 0;
    int32_t style = 0, width = 1;
    LogFont font;
    std::shared_ptr<Surface> bitmap;
    std::vector<Colour> entries;
    // The number of context states, current or saved, that name this object. delete_object refuses
    // while it is above zero, so every change of a state must keep it in step.
    int32_t selected = 0;
};

// The part of a context that save_dc copies and restore_dc puts back, including the pen position.
struct DcState {
    Hgdi pen = 0, brush = 0, font = 0, bitmap = 0, palette = 0;
    Colour text = 0, bk = rgb(255, 255, 255);
    int32_t bk_mode = kOpaque, map_mode = 1;
    Point pos{0, 0};
};

// window is set for window contexts alone. Display and memory contexts leave it 0, and changed
// takes that as having no one to tell.
struct Dc {
    enum Kind { WindowDc, DisplayDc, MemoryDc } kind;
    Window window = 0;
    DcState st;
    std::vector<DcState> saved;
};

// mu guards every field here. It isn't recursive, so a function holding it must not call one that
// takes it, such as target_of, changed or notify.
struct Gdi {
    std::mutex mu;
    std::map<Window, std::shared_ptr<WinInfo>> windows;  // in creation order (handles grow)
    std::unordered_map<Hdc, Dc> dcs;
    std::unordered_map<Hgdi, Object> objects;
    std::map<int32_t, Hgdi> stock;
    std::shared_ptr<Surface> desktop;
    SurfaceObserver observer;
    // Contexts and objects draw their handles from this one counter, so a context's number isn't
    // handed to an object as well.
    uint32_t next = 0x40000001;
    int32_t cursor = 0;
};

Gdi& gdi() {
    static Gdi* g = new Gdi;  // never destroyed: test threads may draw while the process ends
    return *g;
}

// Under the lock.
std::shared_ptr<Surface> desktop_surface(Gdi& g) {
    const DisplayMode m = display().current();
    const uint32_t w = m.width ? m.width : 640, h = m.height ? m.height : 480, bits = m.bits ? m.bits : 32;
    // Built on first use and again whenever the display mode differs. The depth is compared after
    // raising it to 8, as make_surface does; otherwise a 4-bit mode would rebuild the desktop, and
    // lose what was drawn on it, at each call.
    if (!g.desktop || g.desktop->width != w || g.desktop->height != h || g.desktop->bits != std::max(8u, bits)) {
        g.desktop = make_surface(w, h, bits, false);
        const uint32_t teal = to_native(*g.desktop, rgb(0, 128, 128));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) write_native(*g.desktop, x, y, teal);
    }
    return g.desktop;
}

// Needs the table lock held by the caller, as do stock_object, default_state and mark_selected.
Hgdi add_object(Gdi& g, Object o) {
    const Hgdi h = g.next++;
    g.objects.emplace(h, std::move(o));
    return h;
}

// Makes each stock object on first request and then hands out the same handle. An unknown number
// returns 0 and adds nothing to the tables.
Hgdi stock_object(Gdi& g, int32_t which) {
    if (auto it = g.stock.find(which); it != g.stock.end()) return it->second;
    // Starts as a brush, so the brush cases set only a colour or style while pens, font and
    // palette change the kind as well.
    Object o(Object::Brush);
    o.stock = true;
    switch (which) {
    case kWhiteBrush: o.colour = rgb(255, 255, 255); break;
    case kLtGrayBrush: o.colour = rgb(192, 192, 192); break;
    case kGrayBrush: o.colour = rgb(128, 128, 128); break;
    case kDkGrayBrush: o.colour = rgb(64, 64, 64); break;
    case kBlackBrush: o.colour = 0; break;
    case kNullBrush: o.style = 1; break;  // hollow
    case kWhitePen: o.kind = Object::Pen, o.colour = rgb(255, 255, 255); break;
    case kBlackPen: o.kind = Object::Pen; break;
    case kNullPen: o.kind = Object::Pen, o.style = kPsNull; break;
    case kSystemFont:
        o.kind = Object::Font;
        o.font.height = 16;
        o.font.weight = 700;
        std::strcpy(o.font.face_name, "Liberation Sans");
        break;
    case kDefaultPalette:
        o.kind = Object::Palette;
        for (Colour c : default_palette()) o.entries.push_back(c);
        break;
    default: return 0;
    }
    const Hgdi h = add_object(g, o);
    g.stock[which] = h;
    return h;
}

// The bitmap stays 0, and create_compatible_dc fills it in. The state isn't counted yet: whoever
// stores it calls mark_selected with 1.
DcState default_state(Gdi& g) {
    DcState s;
    s.pen = stock_object(g, kBlackPen);
    s.brush = stock_object(g, kWhiteBrush);
    s.font = stock_object(g, kSystemFont);
    s.palette = stock_object(g, kDefaultPalette);
    return s;
}

// Adds delta to the count of each object the state names. Handles that are 0 or no longer in the
// table are passed over.
void mark_selected(Gdi& g, const DcState& s, int32_t delta) {
    for (Hgdi h : {s.pen, s.brush, s.font, s.bitmap, s.palette})
        if (auto it = g.objects.find(h); it != g.objects.end()) it->second.selected += delta;
}

// What a drawing call needs, taken under the lock.
struct Target {
    std::shared_ptr<Surface> surface;
    DcState st;
    Object pen, brush, font;
    Window window = 0;
    bool display = false;
};

// Resolves a context to the surface it draws on: the window's, the desktop, or the selected
// bitmap. Returns false for an unknown context and when there is no surface, so after true the
// callers use the surface without another check.
bool target_of(Hdc dc, Target* t) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.dcs.find(dc);
    if (it == g.dcs.end()) return false;
    const Dc& d = it->second;
    t->st = d.st;
    t->window = d.window;
    switch (d.kind) {
    case Dc::WindowDc: {
        auto w = g.windows.find(d.window);
        if (w == g.windows.end()) return false;
        t->surface = w->second->surface;
        break;
    }
    case Dc::DisplayDc:
        t->surface = desktop_surface(g);
        t->display = true;
        break;
    case Dc::MemoryDc: {
        auto b = g.objects.find(d.st.bitmap);
        if (b == g.objects.end()) return false;
        t->surface = b->second.bitmap;
        break;
    }
    }
    auto get = [&](Hgdi h, Object* out) {
        if (auto o = g.objects.find(h); o != g.objects.end()) *out = o->second;
    };
    // If a handle is no longer in the table, the defaults remain: a black pen of width 1, a black
    // brush, an empty font record.
    t->pen.kind = Object::Pen, t->brush.kind = Object::Brush, t->font.kind = Object::Font;
    get(d.st.pen, &t->pen);
    get(d.st.brush, &t->brush);
    get(d.st.font, &t->font);
    return t->surface != nullptr;
}

// Copies the observer and calls it after releasing the table lock, so it may call back into the
// drawing and window functions. For the same reason, callers must not hold that lock.
void notify(const SurfaceEvent& e) {
    SurfaceObserver obs;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        obs = g.observer;
    }
    if (obs) obs(e);
}

// After a change to the target's surface: faults, then one Changed event
// until the host takes a snapshot.
void changed(const Target& t) {
    // Memory and display contexts have no window, so drawing on them raises no event.
    if (!t.window) return;
    std::shared_ptr<WinInfo> info;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        auto it = g.windows.find(t.window);
        if (it == g.windows.end()) return;
        info = it->second;
    }
    // The exchange sets the flag and reads its old value in one step, so of several threads
    // drawing at once just one sends the event.
    if (info->dirty.exchange(true)) return;
    notify({SurfaceEvent::Changed, t.window, 0});
}

// Right and bottom are exclusive. The rectangle is clipped to the surface, and one that is empty
// or reversed after that draws nothing. Callers hold the surface's lock unless nobody else knows
// the surface yet.
void fill_native(Surface& s, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t v) {
    l = std::max(l, 0), t = std::max(t, 0);
    r = std::min<int32_t>(r, int32_t(s.width)), b = std::min<int32_t>(b, int32_t(s.height));
    for (int32_t y = t; y < b; ++y)
        for (int32_t x = l; x < r; ++x) write_native(s, uint32_t(x), uint32_t(y), v);
}

// Draws a square of the pen's width around the point, clipped pixel by pixel. Width 3 covers
// offsets -1 to 1; an even width leans to the upper left, so 4 covers -2 to 1.
void plot_pen(Surface& s, int32_t x, int32_t y, int32_t width, uint32_t v) {
    const int32_t half = width > 1 ? width / 2 : 0;
    for (int32_t dy = -half; dy < (width > 1 ? width - half : 1); ++dy)
        for (int32_t dx = -half; dx < (width > 1 ? width - half : 1); ++dx)
            if (inside(s, x + dx, y + dy)) write_native(s, uint32_t(x + dx), uint32_t(y + dy), v);
}

// The ternary function of pattern, source and destination, bit by bit.
uint32_t rop3(uint32_t rop, uint32_t p, uint32_t src, uint32_t d, uint32_t mask) {
    // Bits 16 to 23 of the operation are a truth table with eight entries, one for each
    // combination of pattern, source and destination bit. The cases below are frequent tables
    // answered without the loop.
    const uint8_t code = uint8_t(rop >> 16);
    switch (code) {
    case 0xCC: return src;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return mask;
    default: break;
    }
    uint32_t out = 0;
    for (int bit = 0; bit < 32; ++bit) {
        // The three bits form the table index, pattern highest. For 0x66, source 1 and destination
        // 0 give index 2, where the table has a 1; with both set, index 3 has a 0. That makes it
        // an exclusive or.
        const unsigned idx = ((p >> bit) & 1) << 2 | ((src >> bit) & 1) << 1 | ((d >> bit) & 1);
        out |= uint32_t((code >> idx) & 1) << bit;
    }
    return out & mask;
}

}  // namespace

// --- windows ----------------------------------------------------------------
Window create_surface_window(WindowProc proc, const WindowSpec& spec) {
    const Window w = create_window(std::move(proc));
    if (!w) return 0;
    const DisplayMode m = display().current();
    const uint32_t sw = m.width ? m.width : 640, sh = m.height ? m.height : 480;
    auto info = std::make_shared<WinInfo>();
    info->spec = spec;
    // A width or height of zero asks for the size of the screen.
    if (!info->spec.width) info->spec.width = sw;
    if (!info->spec.height) info->spec.height = sh;
    info->cls = spec.class_name, info->title = spec.title;
    info->show = spec.visible ? kSwShowNormal : kSwHide;
    // A window counts as the screen if it starts at or before the origin and is at least as large
    // as the mode, such as 640 x 480 at 0, 0 in a 640 x 480 mode. Its surface then uses the
    // display's pitch and shows its faults.
    const bool screen = spec.x <= 0 && spec.y <= 0 && info->spec.width >= sw && info->spec.height >= sh;
    info->surface = make_surface(info->spec.width, info->spec.height, m.bits ? m.bits : 32, screen);
    {
        Surface& s = *info->surface;
        // No surface lock is needed here, as the record enters the table only afterwards.
        fill_native(s, 0, 0, int32_t(s.width), int32_t(s.height), to_native(s, spec.background));
        apply_faults(s);
    }
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        g.windows[w] = info;
    }
    // Sent after the record is in the table and the lock released, so that the observer can
    // already take a snapshot of the window.
    if (spec.visible) notify({SurfaceEvent::Shown, w, kSwShowNormal});
    return w;
}

bool resize_window_surface(Window w, uint32_t width, uint32_t height, uint32_t bits) {
    std::shared_ptr<WinInfo> info;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        auto it = g.windows.find(w);
        if (it == g.windows.end() || !it->second->surface) return false;
        info = it->second;
        info->spec.width = width, info->spec.height = height;
        // The new surface starts out zeroed; nothing is carried over from the old one. A drawing
        // call that already holds the old surface finishes on it. The new one is treated as part
        // of the screen whatever its size.
        info->surface = make_surface(width, height, bits, true);
        apply_faults(*info->surface);
    }
    // The event goes out directly, even if an earlier change is still waiting for its snapshot.
    // With the flag cleared, the next drawing call reports again.
    info->dirty = false;
    notify({SurfaceEvent::Changed, w, 0});
    return true;
}

void gdi_window_destroyed(Window w) {
    bool had_surface = false;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        auto it = g.windows.find(w);
        if (it == g.windows.end()) return;
        had_surface = it->second->surface != nullptr;
        g.windows.erase(it);
        // The window's contexts go with it, so their handles are unknown to later calls. Advancing
        // through the return value of erase keeps the iterator valid.
        for (auto d = g.dcs.begin(); d != g.dcs.end();)
            if (d->second.kind == Dc::WindowDc && d->second.window == w) {
                mark_selected(g, d->second.st, -1);
                d = g.dcs.erase(d);
            } else {
                ++d;
            }
    }
    if (had_surface) notify({SurfaceEvent::Destroyed, w, 0});
}

// Gives a live window a class and title for find_window to search by. A window without a record
// gets one here, with no surface.
bool set_window_class(Window w, const std::string& class_name, const std::string& title) {
    if (!is_window(w)) return false;
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto& info = g.windows[w];
    if (!info) info = std::make_shared<WinInfo>();
    info->cls = class_name, info->title = title;
    return true;
}

Window find_window(const char* class_name, const char* title) {
    auto same = [](const std::string& a, const char* b) {
        // A null or empty class name fits every window.
        if (!b || !*b) return true;
        return a.size() == std::strlen(b) &&
               std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
    };
    std::vector<Window> found;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        // Titles are compared exactly, classes without regard to case. A null title fits all
        // windows, but an empty one fits only windows with an empty title.
        for (const auto& [w, info] : g.windows)
            if (same(info->cls, class_name) && (title == nullptr || info->title == title)) found.push_back(w);
    }
    // Liveness is checked once the table lock is released. The list is in handle order, so the
    // oldest match that is still alive wins.
    for (Window w : found)
        if (is_window(w)) return w;
    return 0;
}

std::string window_class(Window w) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.windows.find(w);
    return it == g.windows.end() ? "" : it->second->cls;
}

std::string window_title(Window w) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.windows.find(w);
    return it == g.windows.end() ? "" : it->second->title;
}

bool show_window(Window w, int32_t command) {
    if (!is_window(w)) return false;
    bool was = false, surface = false;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        auto& info = g.windows[w];
        if (!info) info = std::make_shared<WinInfo>();
        // The return value is whether the window was visible before this call, not whether the
        // command worked.
        was = info->show != kSwHide && info->show != kSwShowMinimized;
        info->show = command;
        surface = info->surface != nullptr;
    }
    // For a window with a surface, every command except hide is sent as Shown, minimising
    // included, so the observer must look at the command that comes along. Windows without a
    // surface get ShowState.
    if (surface && command == kSwHide) notify({SurfaceEvent::Hidden, w, command});
    else if (surface) notify({SurfaceEvent::Shown, w, command});
    else notify({SurfaceEvent::ShowState, w, command});
    return was;
}

int32_t window_show_state(Window w) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.windows.find(w);
    if (it != g.windows.end()) return it->second->show;
    // A live window nobody has recorded counts as shown normally; -1 is kept for handles that
    // aren't windows.
    return is_window(w) ? kSwShowNormal : -1;
}

bool window_has_surface(Window w) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.windows.find(w);
    return it != g.windows.end() && it->second->surface;
}

std::vector<Window> surface_windows() {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    std::vector<Window> out;
    for (const auto& [w, info] : g.windows)
        if (info->surface) out.push_back(w);
    return out;
}

WindowSpec window_spec(Window w) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.windows.find(w);
    return it == g.windows.end() ? WindowSpec{} : it->second->spec;
}

bool surface_snapshot(Window w, std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
    std::shared_ptr<WinInfo> info;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        auto it = g.windows.find(w);
        if (it == g.windows.end() || !it->second->surface) return false;
        info = it->second;
    }
    // Cleared before the pixels are copied: a change arriving during or after the copy then raises
    // a new event. Clearing it afterwards could swallow that change.
    info->dirty = false;
    Surface& s = *info->surface;
    std::lock_guard sl(s.mu);
    *width = s.width, *height = s.height;
    pixels->resize(size_t(s.width) * s.height);
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x) {
            // A Colour has red in its low byte, the snapshot has it in bits 16 to 23, so red and
            // blue trade places: 0x0000FF becomes 0xFF0000.
            const Colour c = from_native(s, read_native(s, x, y));
            (*pixels)[size_t(y) * s.width + x] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        }
    return true;
}

void invalidate_window(Window w) {
    Target t;
    // The window is the only field changed looks at, so a target without a surface is enough.
    t.window = w;
    changed(t);
}

void set_surface_observer(SurfaceObserver observer) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    g.observer = std::move(observer);
}

bool surfaces_shown() {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    // An installed observer is taken as the sign that someone displays the surfaces.
    return static_cast<bool>(g.observer);
}

namespace {
std::atomic<bool> g_operator_present{true};
}  // namespace

void set_operator_present(bool present) { g_operator_present.store(present); }

bool operator_present() { return g_operator_present.load(); }

// With no operator to answer, the window is destroyed and false returned, so the caller doesn't
// wait for input that can't come.
bool await_operator(Window w) {
    if (operator_present()) return true;
    destroy_window(w);
    return false;
}

namespace {
std::mutex g_snapshot_mu;
MainWindowSnapshot g_snapshot;

// The screen through a display context, as a program without a window of
// its own would copy it.
bool screen_snapshot(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
    const int32_t w = system_metric(0), h = system_metric(1);
    if (w <= 0 || h <= 0) return false;
    // Each handle is made only if the one before succeeded and is 0 otherwise, so the clean-up at
    // the end frees exactly what exists.
    const Hdc screen = create_dc("Display");
    const Hdc memory = screen ? create_compatible_dc(screen) : 0;
    const Hgdi bitmap = memory ? create_compatible_bitmap(screen, w, h) : 0;
    const Hgdi old = bitmap ? select_object(memory, bitmap) : 0;
    bool ok = old && bit_blt(memory, 0, 0, w, h, screen, 0, 0, kSrcCopy);
    if (ok) {
        pixels->assign(size_t(w) * h, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const Colour c = get_pixel(memory, x, y);
                (*pixels)[size_t(y) * w + x] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            }
        *width = uint32_t(w), *height = uint32_t(h);
    }
    // The order matters: delete_object refuses a bitmap that is still selected, and putting the
    // old one back lets delete_dc free the context's own bitmap.
    if (old) select_object(memory, old);
    if (bitmap) delete_object(bitmap);
    if (memory) delete_dc(memory);
    if (screen) delete_dc(screen);
    return ok;
}
}  // namespace

void set_main_window_snapshot(MainWindowSnapshot snapshot) {
    std::lock_guard lock(g_snapshot_mu);
    g_snapshot = std::move(snapshot);
}

bool main_window_snapshot(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
    MainWindowSnapshot snapshot;
    {
        std::lock_guard lock(g_snapshot_mu);
        // Works on a copy so that the callback runs without the lock and may itself call
        // set_main_window_snapshot.
        snapshot = g_snapshot;
    }
    *width = *height = 0;
    pixels->clear();
    if (snapshot) return snapshot(pixels, width, height);
    return screen_snapshot(pixels, width, height);
}

// Knows two indexes, 0 for the width and 1 for the height of the screen, with the same 640 x 480
// fallback as desktop_surface. Others give 0.
int32_t system_metric(int32_t index) {
    const DisplayMode m = display().current();
    if (index == 0) return int32_t(m.width ? m.width : 640);
    if (index == 1) return int32_t(m.height ? m.height : 480);
    return 0;
}

int32_t show_cursor(bool show) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    // A running count, not a switch: calls with true and false must balance, and the count may go
    // below zero.
    return show ? ++g.cursor : --g.cursor;
}

// --- device contexts ------------------------------------------------------------
Hdc get_dc(Window w) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.windows.find(w);
    // A window that has a record but no surface can't be drawn on, so it gets no context either.
    if (it == g.windows.end() || !it->second->surface) return 0;
    const Hdc h = g.next++;
    // Each call makes a new context with default attributes, so it must be given back through
    // release_dc or delete_dc. The count taken next is what those calls return.
    Dc d{Dc::WindowDc, w, default_state(g), {}};
    mark_selected(g, d.st, 1);
    g.dcs.emplace(h, std::move(d));
    return h;
}

bool release_dc(Window, Hdc dc) { return delete_dc(dc); }

Hdc create_dc(const char* driver) {
    if (!driver || strcasecmp(driver, "Display") != 0) return 0;
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    const Hdc h = g.next++;
    Dc d{Dc::DisplayDc, 0, default_state(g), {}};
    mark_selected(g, d.st, 1);
    g.dcs.emplace(h, std::move(d));
    return h;
}

Hdc create_compatible_dc(Hdc dc) {
    Target t;
    uint32_t bits = 32;
    // The depth comes from the given context. Context 0 means the screen's depth, while an unknown
    // handle is an error. This runs before the table lock is taken because target_of takes it
    // itself.
    if (dc && target_of(dc, &t)) bits = t.surface->bits;
    else if (dc) return 0;
    else bits = display().current().bits ? display().current().bits : 32;
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    Object b(Object::Bitmap);
    // Until a bitmap is selected the context has a surface of a single pixel; drawing elsewhere is
    // clipped away.
    b.bitmap = make_surface(1, 1, bits, false);
    const Hgdi bitmap = add_object(g, b);
    g.objects[bitmap].stock = true;  // the context's own, gone with it
    const Hdc h = g.next++;
    Dc d{Dc::MemoryDc, 0, default_state(g), {}};
    d.st.bitmap = bitmap;
    mark_selected(g, d.st, 1);
    g.dcs.emplace(h, std::move(d));
    return h;
}

bool delete_dc(Hdc dc) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.dcs.find(dc);
    if (it == g.dcs.end()) return false;
    mark_selected(g, it->second.st, -1);
    // Saved states hold counts of their own. Without this loop their objects could not be deleted
    // once the context is gone.
    for (const DcState& s : it->second.saved) mark_selected(g, s, -1);
    if (it->second.kind == Dc::MemoryDc) {
        auto b = g.objects.find(it->second.st.bitmap);
        // The stock flag tells the context's private bitmap from one made with
        // create_compatible_bitmap, which the program must delete itself. The counts have to be
        // lowered first, or the bitmap would still look selected.
        if (b != g.objects.end() && b->second.stock && b->second.selected <= 0) g.objects.erase(b);
    }
    g.dcs.erase(it);
    return true;
}

int32_t get_device_caps(Hdc dc, int32_t index) {
    Target t;
    if (!target_of(dc, &t)) return 0;
    const Surface& s = *t.surface;
    switch (index) {
    case kHorzRes: return int32_t(s.width);
    case kVertRes: return int32_t(s.height);
    case kBitsPixel: {
        // Modes below 8 bits are stored at 8, so a display context asks the display for the true
        // depth; a 4-bit mode reports 4.
        if (t.display) {
            const DisplayMode m = display().current();
            if (m.bits && m.bits < 8) return int32_t(m.bits);
        }
        return int32_t(s.bits);
    }
    case kPlanes: return 1;
    case kLogPixelsX:
    case kLogPixelsY: return 96;
    // 254 / 960 is 25.4 / 96 in whole numbers: 640 pixels give 169.
    case kHorzSize: return int32_t(s.width * 254 / 960);  // millimetres at 96 dots per inch
    case kVertSize: return int32_t(s.height * 254 / 960);
    case kRasterCaps: return kRcBitBlt | (s.bits == 8 ? kRcPalette : 0);
    case kSizePalette: return s.bits == 8 ? 256 : 0;
    default: return 0;
    }
}

int32_t save_dc(Hdc dc) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.dcs.find(dc);
    if (it == g.dcs.end()) return 0;
    // The copy names the same objects as the current state, so they're counted a second time and
    // can't be deleted before the matching restore. The result is the new level, starting at 1.
    it->second.saved.push_back(it->second.st);
    mark_selected(g, it->second.st, 1);
    return int32_t(it->second.saved.size());
}

bool restore_dc(Hdc dc, int32_t level) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.dcs.find(dc);
    if (it == g.dcs.end()) return false;
    auto& saved = it->second.saved;
    const int32_t n = int32_t(saved.size());
    // Negative levels count back from the latest: with three saved, -1 means level 3 and -3 means
    // level 1. Zero and levels that don't exist are refused.
    const int32_t target = level < 0 ? n + level + 1 : level;
    if (target < 1 || target > n) return false;
    mark_selected(g, it->second.st, -1);
    // The count this saved state held passes to the current one, so it is neither raised nor
    // lowered. Only the levels above it, which are thrown away, give theirs back.
    it->second.st = saved[size_t(target - 1)];
    for (size_t i = size_t(target); i < saved.size(); ++i) mark_selected(g, saved[i], -1);
    saved.resize(size_t(target - 1));
    return true;
}

int32_t set_map_mode(Hdc dc, int32_t mode) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.dcs.find(dc);
    if (it == g.dcs.end()) return 0;
    const int32_t old = it->second.st.map_mode;
    // The mode is merely stored. dp_to_lp is what reads it; the drawing calls work in pixels
    // whatever it is.
    it->second.st.map_mode = mode;
    return old;
}

int32_t get_map_mode(Hdc dc) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.dcs.find(dc);
    return it == g.dcs.end() ? 0 : it->second.st.map_mode;
}

bool dp_to_lp(Hdc dc, Point* points, int32_t count) {
    Target t;
    if (!target_of(dc, &t) || !points || count < 0) return false;
    // Metric modes: 0.1 mm (2), 0.01 mm (3), 0.01 in (4), 0.001 in (5), twips (6), y upwards.
    static const double per_inch[] = {0, 0, 254.0, 2540.0, 100.0, 1000.0, 1440.0};
    const int32_t mode = t.st.map_mode;
    // Other modes leave the points as they are and still succeed. The check also keeps the table
    // index within its seven entries.
    if (mode < 2 || mode > 6) return true;
    for (int32_t i = 0; i < count; ++i) {
        // At 96 dots per inch, 96 pixels are one inch: in mode 2 that is 254 across and, as y
        // points upwards, -254 down.
        points[i].x = int32_t(points[i].x * per_inch[mode] / 96.0);
        points[i].y = -int32_t(points[i].y * per_inch[mode] / 96.0);
    }
    return true;
}

// --- objects ----------------------------------------------------------------
Hgdi create_pen(int32_t style, int32_t width, Colour colour) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    Object o(Object::Pen);
    // A width of zero or less becomes one pixel.
    o.style = style, o.width = width < 1 ? 1 : width, o.colour = colour;
    return add_object(g, o);
}

Hgdi create_solid_brush(Colour colour) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    Object o(Object::Brush);
    o.colour = colour;
    return add_object(g, o);
}

Hgdi create_font_indirect(const LogFont& font) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    Object o(Object::Font);
    o.font = font;
    // Ends the name inside its array whatever the caller passed, because find_face reads it up to
    // the terminator.
    o.font.face_name[31] = 0;
    return add_object(g, o);
}

Hgdi create_compatible_bitmap(Hdc dc, int32_t width, int32_t height) {
    Target t;
    if (!target_of(dc, &t) || width <= 0 || height <= 0) return 0;
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    Object o(Object::Bitmap);
    o.bitmap = make_surface(uint32_t(width), uint32_t(height), t.surface->bits, false);
    // An 8-bit bitmap needs the palette of the context it was made for, or its indexes would stand
    // for other colours.
    o.bitmap->palette = t.surface->palette;
    return add_object(g, o);
}

Hgdi create_palette(const Colour* entries, uint32_t count) {
    if (!entries || count == 0 || count > 256) return 0;
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    Object o(Object::Palette);
    o.entries.assign(entries, entries + count);
    return add_object(g, o);
}

Hgdi get_stock_object(int32_t which) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    return stock_object(g, which);
}

// Puts the object into the slot for its kind and returns the one it replaces, which callers should
// keep to restore later. 0 means nothing changed.
Hgdi select_object(Hdc dc, Hgdi object) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto d = g.dcs.find(dc);
    auto o = g.objects.find(object);
    if (d == g.dcs.end() || o == g.objects.end()) return 0;
    Hgdi* slot = nullptr;
    switch (o->second.kind) {
    case Object::Pen: slot = &d->second.st.pen; break;
    case Object::Brush: slot = &d->second.st.brush; break;
    case Object::Font: slot = &d->second.st.font; break;
    case Object::Bitmap:
        // Window and display contexts have a fixed surface, so a bitmap can be selected only into
        // a memory context.
        if (d->second.kind != Dc::MemoryDc) return 0;
        slot = &d->second.st.bitmap;
        break;
    case Object::Palette: return 0;  // select_palette
    }
    const Hgdi old = *slot;
    *slot = object;
    // The new object is counted up and the old one down; selecting the object already in place
    // comes out even.
    ++o->second.selected;
    if (auto p = g.objects.find(old); p != g.objects.end()) --p->second.selected;
    return old;
}

bool delete_object(Hgdi object) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto o = g.objects.find(object);
    // Stock objects and objects named by any current or saved state stay, so a program has to
    // select something else first.
    if (o == g.objects.end() || o->second.stock || o->second.selected > 0) return false;
    g.objects.erase(o);
    return true;
}

uint32_t gdi_object_count() {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    uint32_t n = 0;
    // Counts what the program made and hasn't deleted; stock objects and the private bitmaps of
    // memory contexts carry the stock flag and are left out.
    for (const auto& [h, o] : g.objects) n += o.stock ? 0 : 1;
    return n;
}

bool get_object_font(Hgdi font, LogFont* out) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto o = g.objects.find(font);
    if (o == g.objects.end() || o->second.kind != Object::Font) return false;
    *out = o->second.font;
    return true;
}

bool get_object_bitmap(Hgdi bitmap, int32_t* width, int32_t* height) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto o = g.objects.find(bitmap);
    if (o == g.objects.end() || o->second.kind != Object::Bitmap || !o->second.bitmap) return false;
    if (width) *width = int32_t(o->second.bitmap->width);
    if (height) *height = int32_t(o->second.bitmap->height);
    return true;
}

// Only records the choice and moves the counts. Colours on the surface change when realize_palette
// is called. The last argument is ignored.
Hgdi select_palette(Hdc dc, Hgdi palette, bool) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto d = g.dcs.find(dc);
    auto o = g.objects.find(palette);
    if (d == g.dcs.end() || o == g.objects.end() || o->second.kind != Object::Palette) return 0;
    const Hgdi old = d->second.st.palette;
    d->second.st.palette = palette;
    ++o->second.selected;
    if (auto p = g.objects.find(old); p != g.objects.end()) --p->second.selected;
    return old;
}

uint32_t realize_palette(Hdc dc) {
    Target t;
    if (!target_of(dc, &t)) return 0;
    std::vector<Colour> entries;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        auto o = g.objects.find(t.st.palette);
        if (o == g.objects.end()) return 0;
        // A copy, so that the table lock is released before the surface's lock is taken.
        entries = o->second.entries;
    }
    Surface& s = *t.surface;
    // Only 8-bit surfaces show their pixels through the palette, so at other depths there is
    // nothing to set.
    if (s.bits != 8) return 0;
    uint32_t changed_entries = 0;
    {
        std::lock_guard sl(s.mu);
        // The static colours stay; a logical palette fills the entries between.
        for (size_t i = 0; i < entries.size() && 10 + i < 246; ++i)
            if (s.palette[10 + i] != (entries[i] & 0xFFFFFF)) {
                // Entry i goes to slot 10 + i, so at most 236 entries are used and the ten fixed
                // colours at each end are kept. The mask drops the flag byte, which to_native
                // would otherwise find in a plain colour.
                s.palette[10 + i] = entries[i] & 0xFFFFFF;
                ++changed_entries;
            }
    }
    // No pixel was written, yet existing ones now look different, so the window is reported as
    // changed.
    if (changed_entries) changed(t);
    return changed_entries;
}

uint32_t set_palette_entries(Hgdi palette, uint32_t start, uint32_t count, const Colour* entries) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto o = g.objects.find(palette);
    if (o == g.objects.end() || o->second.kind != Object::Palette || o->second.stock || !entries) return 0;
    uint32_t n = 0;
    // Stops at the palette's end instead of growing it, and returns how many entries were stored.
    // Surfaces keep their old colours until the palette is realized again.
    for (; n < count && start + n < o->second.entries.size(); ++n) o->second.entries[start + n] = entries[n];
    return n;
}

uint32_t get_system_palette_entries(Hdc dc, uint32_t start, uint32_t count, Colour* entries) {
    Target t;
    if (!target_of(dc, &t) || !entries) return 0;
    std::lock_guard sl(t.surface->mu);
    uint32_t n = 0;
    for (; n < count && start + n < 256; ++n) entries[n] = t.surface->palette[start + n];
    return n;
}

// --- attributes and drawing ------------------------------------------------------
namespace {
// Runs f on the context's state with the table lock held, so f must not call anything that takes
// that lock. An unknown context gives kClrInvalid, which the colour setters pass straight on.
template <class F>
uint32_t with_dc(Hdc dc, F f) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.dcs.find(dc);
    return it == g.dcs.end() ? kClrInvalid : f(it->second.st);
}
}  // namespace

Colour set_text_color(Hdc dc, Colour c) {
    return with_dc(dc, [&](DcState& s) { return std::exchange(s.text, c); });
}
Colour set_bk_color(Hdc dc, Colour c) {
    return with_dc(dc, [&](DcState& s) { return std::exchange(s.bk, c); });
}
int32_t set_bk_mode(Hdc dc, int32_t mode) {
    const uint32_t r = with_dc(dc, [&](DcState& s) { return uint32_t(std::exchange(s.bk_mode, mode)); });
    // The shared helper reports failure as kClrInvalid; for a mode, failure is 0.
    return r == kClrInvalid ? 0 : int32_t(r);
}

bool get_text_metrics(Hdc dc, TextMetrics* out) {
    Target t;
    if (!target_of(dc, &t) || !out) return false;
    // Held across find_face and size_face, because another thread could otherwise resize the
    // shared face before its numbers are read.
    std::lock_guard fl(ft_mu);
    FontMetrics m;
    if (!size_face(find_face(t.font.font), t.font.font, &m)) return false;
    out->ascent = m.ascent, out->descent = m.descent, out->height = m.ascent + m.descent;
    out->internal_leading = m.leading;
    out->ave_char_width = m.ave, out->max_char_width = m.max;
    // A weight of zero means unspecified and is reported as 400.
    out->weight = t.font.font.weight ? t.font.font.weight : 400;
    return true;
}

bool get_text_extent(Hdc dc, const char* text, int32_t length, int32_t* width, int32_t* height) {
    Target t;
    if (!target_of(dc, &t) || !text) return false;
    std::lock_guard fl(ft_mu);
    FT_Face face = find_face(t.font.font);
    FontMetrics m;
    if (!size_face(face, t.font.font, &m)) return false;
    int32_t w = 0;
    // Loads with the monochrome target, as text_out does, so that the measured width follows the
    // same advances as the drawn text. A character that fails to load adds nothing in either
    // function.
    for (int32_t i = 0; i < length; ++i)
        if (FT_Load_Char(face, static_cast<unsigned char>(text[i]), FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0)
            w += int32_t(face->glyph->advance.x >> 6);
    if (width) *width = w;
    if (height) *height = m.ascent + m.descent;
    return true;
}

bool text_out(Hdc dc, int32_t x, int32_t y, const char* text, int32_t length) {
    Target t;
    if (!target_of(dc, &t) || !text || length < 0) return false;
    Surface& s = *t.surface;
    {
        std::lock_guard fl(ft_mu);
        FT_Face face = find_face(t.font.font);
        FontMetrics m;
        if (!size_face(face, t.font.font, &m)) return false;
        // Both locks are held while drawing: the glyph bitmap lives in the shared face and lasts
        // only until the next character is loaded.
        std::lock_guard sl(s.mu);
        const uint32_t fg = to_native(s, t.st.text);
        int32_t pen = x;
        // y is the top of the text cell; glyphs are placed from the baseline, one ascent further
        // down.
        const int32_t baseline = y + m.ascent;
        for (int32_t i = 0; i < length; ++i) {
            if (FT_Load_Char(face, static_cast<unsigned char>(text[i]),
                             FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
                continue;
            const FT_GlyphSlot gl = face->glyph;
            const int32_t advance = int32_t(gl->advance.x >> 6);
            // In opaque mode each character paints its own cell just before its glyph, so the
            // background grows along with the text.
            if (t.st.bk_mode == kOpaque)
                fill_native(s, pen, y, pen + advance, y + m.ascent + m.descent, to_native(s, t.st.bk));
            const FT_Bitmap& b = gl->bitmap;
            for (uint32_t row = 0; row < b.rows; ++row)
                for (uint32_t col = 0; col < b.width; ++col) {
                    // A monochrome bitmap has eight pixels to the byte, leftmost in the highest
                    // bit, so column 10 is tested in byte 1 with 0x20. The wide type keeps the
                    // product right if the pitch is negative.
                    const uint8_t byte = b.buffer[int64_t(row) * b.pitch + col / 8];
                    if (!(byte & (0x80 >> (col % 8)))) continue;
                    const int32_t px = pen + gl->bitmap_left + int32_t(col), py = baseline - gl->bitmap_top + int32_t(row);
                    if (inside(s, px, py)) write_native(s, uint32_t(px), uint32_t(py), fg);
                }
            pen += advance;
        }
        // Lines grow with the font: one pixel up to a cell height of 27, two from 28.
        const int32_t thick = std::max<int32_t>(1, (m.ascent + m.descent) / 14);
        if (t.font.font.underline) fill_native(s, x, baseline + 1, pen, baseline + 1 + thick, fg);
        if (t.font.font.strike_out) fill_native(s, x, baseline - m.ascent / 3, pen, baseline - m.ascent / 3 + thick, fg);
        // Runs last and under the same lock, so nobody can read the surface between the drawing
        // and its faults.
        apply_faults(s);
    }
    changed(t);
    return true;
}

bool move_to(Hdc dc, int32_t x, int32_t y, Point* previous) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    auto it = g.dcs.find(dc);
    if (it == g.dcs.end()) return false;
    if (previous) *previous = it->second.st.pos;
    it->second.st.pos = {x, y};
    return true;
}

bool line_to(Hdc dc, int32_t x1, int32_t y1) {
    Target t;
    if (!target_of(dc, &t)) return false;
    // The target already holds the old position, which the drawing below starts from. Moving first
    // means the position advances even when the pen draws nothing.
    move_to(dc, x1, y1);
    if (t.pen.style == kPsNull) return true;
    Surface& s = *t.surface;
    {
        std::lock_guard sl(s.mu);
        const uint32_t v = to_native(s, t.pen.colour);
        int32_t x0 = t.st.pos.x, y0 = t.st.pos.y;
        // The end point is not drawn.
        const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        // Bresenham's method: err tells how far the drawn points stray from the true line, and one
        // step may move in x, y or both. From 0, 0 to 3, 1 it starts at 2 and plots 0, 0 then 1, 0
        // then 2, 1.
        int32_t err = dx + dy;
        while (x0 != x1 || y0 != y1) {
            plot_pen(s, x0, y0, t.pen.width, v);
            const int32_t e2 = 2 * err;
            if (e2 >= dy) err += dy, x0 += sx;
            if (e2 <= dx) err += dx, y0 += sy;
        }
        apply_faults(s);
    }
    changed(t);
    return true;
}

bool rectangle(Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Target t;
    if (!target_of(dc, &t)) return false;
    // Corners may come in any order, but fill_native draws nothing for a reversed rectangle, so
    // they are sorted first.
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    Surface& s = *t.surface;
    {
        std::lock_guard sl(s.mu);
        const bool outline = t.pen.style != kPsNull;
        // With an outline the interior shrinks by one pixel on each side. For 0, 0 to 10, 5 the
        // brush covers columns 1 to 8 and rows 1 to 3, leaving the outer ring to the pen.
        const int32_t inset = outline ? 1 : 0;
        if (t.brush.style == 0)
            fill_native(s, left + inset, top + inset, right - inset, bottom - inset, to_native(s, t.brush.colour));
        if (outline) {
            const uint32_t v = to_native(s, t.pen.colour);
            fill_native(s, left, top, right, top + 1, v);
            fill_native(s, left, bottom - 1, right, bottom, v);
            fill_native(s, left, top, left + 1, bottom, v);
            fill_native(s, right - 1, top, right, bottom, v);
        }
        apply_faults(s);
    }
    changed(t);
    return true;
}

bool fill_rect(Hdc dc, const Rect& r, Hgdi brush) {
    Target t;
    if (!target_of(dc, &t)) return false;
    Colour c = 0;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        auto o = g.objects.find(brush);
        if (o == g.objects.end() || o->second.kind != Object::Brush) return false;
        // A hollow brush is valid and simply paints nothing, so the call succeeds without
        // reporting a change.
        if (o->second.style) return true;
        c = o->second.colour;
    }
    Surface& s = *t.surface;
    {
        std::lock_guard sl(s.mu);
        fill_native(s, r.left, r.top, r.right, r.bottom, to_native(s, c));
        apply_faults(s);
    }
    changed(t);
    return true;
}

Colour set_pixel(Hdc dc, int32_t x, int32_t y, Colour c) {
    Target t;
    if (!target_of(dc, &t)) return kClrInvalid;
    Surface& s = *t.surface;
    Colour shown;
    {
        std::lock_guard sl(s.mu);
        if (!inside(s, x, y)) return kClrInvalid;
        write_native(s, uint32_t(x), uint32_t(y), to_native(s, c));
        apply_faults(s);
        // Returns what the surface now shows, which may differ from c through rounding, the
        // palette or a fault: rgb(100, 100, 100) at 16 bits comes back as rgb(99, 101, 99).
        shown = from_native(s, read_native(s, uint32_t(x), uint32_t(y)));
    }
    changed(t);
    return shown;
}

Colour get_pixel(Hdc dc, int32_t x, int32_t y) {
    Target t;
    if (!target_of(dc, &t)) return kClrInvalid;
    std::shared_ptr<Surface> s = t.surface;
    int32_t sx = x, sy = y;
    if (t.display) {
        // The topmost visible window over the point: the last made.
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        // Handles grow with each new window, so walking the table backwards meets the newest
        // first. If no window covers the point, the desktop's own pixel is read.
        for (auto it = g.windows.rbegin(); it != g.windows.rend(); ++it) {
            const WinInfo& w = *it->second;
            if (!w.surface || w.show == kSwHide || w.show == kSwShowMinimized) continue;
            if (x >= w.spec.x && y >= w.spec.y && x < w.spec.x + int32_t(w.surface->width) &&
                y < w.spec.y + int32_t(w.surface->height)) {
                s = w.surface;
                // Window surfaces start at their own 0, 0, so the screen position is made relative
                // to the window.
                sx = x - w.spec.x, sy = y - w.spec.y;
                break;
            }
        }
    }
    std::lock_guard sl(s->mu);
    if (!inside(*s, sx, sy)) return kClrInvalid;
    return from_native(*s, read_native(*s, uint32_t(sx), uint32_t(sy)));
}

bool bit_blt(Hdc dst, int32_t x, int32_t y, int32_t width, int32_t height, Hdc src, int32_t sx, int32_t sy,
             uint32_t rop) {
    Target d;
    // A zero width or height returns true without drawing, even for an unknown context. Otherwise
    // a bad context or a negative size fails.
    if (!target_of(dst, &d) || width <= 0 || height <= 0) return width == 0 || height == 0;
    const uint8_t code = uint8_t(rop >> 16);
    // The source matters if the truth table differs between its source-set and source-clear
    // halves. For 0xCC they are 0x33 and 0, so a source is needed; for 0xF0 both are 0x30, so none
    // is.
    const bool uses_src = ((code >> 2) & 0x33) != (code & 0x33);
    Target s;
    if (uses_src && (!src || !target_of(src, &s))) return false;
    // The source region first, so overlapping blits work: native values
    // when the depths agree, else colours.
    const bool same_depth = uses_src && s.surface->bits == d.surface->bits;
    std::vector<uint32_t> from;
    // Marks which positions lay inside the source. The others leave the destination untouched
    // instead of painting it black.
    std::vector<uint8_t> present;
    if (uses_src) {
        from.assign(size_t(width) * height, 0);
        present.assign(size_t(width) * height, 0);
        // Released before the destination's lock is taken, so this function holds one of the two
        // at a time and opposite blits on two threads don't wait for each other.
        std::lock_guard sl(s.surface->mu);
        for (int32_t j = 0; j < height; ++j)
            for (int32_t i = 0; i < width; ++i)
                if (inside(*s.surface, sx + i, sy + j)) {
                    const uint32_t v = read_native(*s.surface, uint32_t(sx + i), uint32_t(sy + j));
                    // At equal depth the stored value moves as it is, which for 8 bits means the
                    // index and not the colour behind it.
                    from[size_t(j) * width + i] = same_depth ? v : from_native(*s.surface, v);
                    present[size_t(j) * width + i] = 1;
                }
    }
    Surface& out = *d.surface;
    {
        std::lock_guard dl(out.mu);
        const uint32_t mask = native_mask(out);
        // A hollow brush takes part in the operation as all zero bits.
        const uint32_t pattern = d.brush.style ? 0 : to_native(out, d.brush.colour);
        for (int32_t j = 0; j < height; ++j)
            for (int32_t i = 0; i < width; ++i) {
                if (!inside(out, x + i, y + j)) continue;
                uint32_t sv = 0;
                if (uses_src) {
                    const size_t k = size_t(j) * width + i;
                    if (!present[k]) continue;
                    sv = same_depth ? from[k] : to_native(out, from[k]);
                }
                // Read back for each pixel, because the operation may combine it with source and
                // pattern.
                const uint32_t dv = read_native(out, uint32_t(x + i), uint32_t(y + j));
                write_native(out, uint32_t(x + i), uint32_t(y + j), rop3(rop, pattern, sv, dv, mask));
            }
        apply_faults(out);
    }
    changed(d);
    return true;
}

bool pat_blt(Hdc dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
    // Passes no source context, so an operation whose result depends on the source fails in
    // bit_blt.
    return bit_blt(dc, x, y, width, height, 0, 0, 0, rop);
}

namespace {
// The surfaces this thread holds locked, by window.
std::map<Window, std::vector<std::shared_ptr<Surface>>>& locked_surfaces() {
    // One list per thread, as a recursive mutex must be released by the thread that locked it.
    // Each window has a stack because locks may nest.
    thread_local std::map<Window, std::vector<std::shared_ptr<Surface>>> held;
    return held;
}
}  // namespace

bool lock_window_surface(Window w, SurfaceLock* out) {
    std::shared_ptr<Surface> s;
    {
        Gdi& g = gdi();
        std::lock_guard lock(g.mu);
        auto it = g.windows.find(w);
        if (it == g.windows.end() || !it->second->surface) return false;
        s = it->second->surface;
    }
    // Taken after the table lock is released: waiting here with the table locked would stop every
    // other call until the surface became free.
    s->mu.lock();
    // Remembers the very surface that was locked, so that unlocking reaches it even if the window
    // has been resized or destroyed in between.
    locked_surfaces()[w].push_back(s);
    // The caller writes through this pointer directly, so it may be used only until
    // unlock_window_surface is called on the same thread.
    out->bits = s->data.data();
    out->pitch = s->pitch, out->width = s->width, out->height = s->height, out->bits_per_pixel = s->bits;
    return true;
}

void unlock_window_surface(Window w) {
    auto& locked = locked_surfaces();
    auto it = locked.find(w);
    // Without a matching lock on this thread the call does nothing.
    if (it == locked.end() || it->second.empty()) return;
    // This copy keeps the surface, and the mutex inside it, alive after the entry is popped and
    // until the unlock is done.
    std::shared_ptr<Surface> s = it->second.back();
    it->second.pop_back();
    if (it->second.empty()) locked.erase(it);
    // Writes through the raw pointer bypass the drawing calls, so this is where the faults are
    // laid over them.
    apply_faults(*s);
    s->mu.unlock();
    invalidate_window(w);
}

void gdi_reset() {
    // Works from a copied list, so windows may leave the table while the loop runs, and the table
    // lock is not held during destroy_window.
    std::vector<Window> windows = surface_windows();
    for (Window w : windows) destroy_window(w);
    Gdi& g = gdi();
    std::lock_guard lock(g.mu);
    // The desktop is rebuilt with its plain background on next use. Stock objects, the observer
    // and the handle counter are kept.
    g.desktop.reset();
    g.cursor = 0;
}

}  // namespace plat
