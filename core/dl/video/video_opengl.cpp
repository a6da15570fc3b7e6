/*
 * Spins a textured cube in an OpenGL window and judges the last picture by a number key or a
 * screen checksum. ReadTextureBitmap turns a bitmap file into RGB rows, BuildTexture compiles them
 * into a display list, and DrawCube replays that list for the faces. Execute records the monitor
 * before RunWindow picks a screen from that record. RunWindow must make the context current before
 * any OpenGL call and delete the list before letting the context go. One paint message runs the
 * whole animation, and the verdict reaches Execute through the mode result.
 */
#include "video_opengl.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/debug.h"
#include "platform/gdi.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kFrames = 200;
constexpr int32_t kMaxTextureSide = 8192;
constexpr uint32_t kChecksumTestId = 0x4007;
constexpr uint32_t kPollMs = 100;

// Builds the value byte by byte, so neither alignment nor the processor's byte order matters: 36
// 00 00 00 (hex) gives 54.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Corners of a cube with side 70 centred on the origin; corner v of a face takes kTexCoords[v], so
// both tables share one order. A corner lies about 60.6 from the centre (35 times the root of 3),
// so no rotation pushes it past the 100 units that Projection shows.
constexpr float kFaces[6][4][3] = {
    {{-35, 35, 35}, {-35, -35, 35}, {35, -35, 35}, {35, 35, 35}},
    {{35, 35, 35}, {35, -35, 35}, {35, -35, -35}, {35, 35, -35}},
    {{35, 35, -35}, {35, -35, -35}, {-35, -35, -35}, {-35, 35, -35}},
    {{-35, 35, -35}, {-35, -35, -35}, {-35, -35, 35}, {-35, 35, 35}},
    {{-35, -35, 35}, {-35, -35, -35}, {35, -35, -35}, {35, -35, 35}},
    {{-35, 35, -35}, {-35, 35, 35}, {35, 35, 35}, {35, 35, -35}},
};
constexpr float kTexCoords[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};

}  // namespace

// A file that can't be used gives an empty rgb, which BuildTexture tests before uploading. A
// readable header with an unsupported format gives a black texture of the stated size instead.
// Rows stay in file order, and a negative height counts by its absolute value.
GlTexture ReadTextureBitmap(const std::string& path) {
    GlTexture t;
    std::ifstream in(path, std::ios::binary);
    uint8_t file[14] = {};
    if (!in.read(reinterpret_cast<char*>(file), sizeof file) || file[0] != 'B' || file[1] != 'M') return t;
    const uint32_t offset = le32(file + 10);
    // The bitmap's own header: at least its first 40 bytes, within reason.
    if (offset < 14 + 40 || offset > 14 + 4096) return t;
    std::vector<uint8_t> header(offset - 14);
    if (!in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()))) return t;
    const int32_t width = int32_t(le32(&header[4])), height = int32_t(le32(&header[8]));
    const uint16_t bits = uint16_t(header[14] | header[15] << 8);
    const uint32_t compression = le32(&header[16]);
    // Widened before negating, because the lowest 32-bit value has no positive counterpart:
    // -2147483648 becomes 2147483648, which is over the limit, so rows is 0 and the file is
    // refused.
    const int64_t rows64 = height < 0 ? -int64_t(height) : int64_t(height);
    const int32_t rows = rows64 > kMaxTextureSide ? 0 : int32_t(rows64);
    if (width <= 0 || width > kMaxTextureSide || rows <= 0 || rows > kMaxTextureSide) return t;
    uint64_t imageSize = le32(&header[20]);
    // Without a size the rows are counted with their padding to 4 bytes (the
    // unpadded count would leave the end of the last rows unread).
    if (imageSize == 0) imageSize = uint64_t(rows) * (((uint64_t(width) * bits + 31) / 32) * 4);
    // Rows are padded up to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    // BuildTexture's unpack alignment of 4 relies on this.
    const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
    // A header that claims more than the file holds gets what is there.
    std::vector<uint8_t> image(std::min<uint64_t>(imageSize, uint64_t(rowBytes) * rows + 4096));
    in.read(reinterpret_cast<char*>(image.data()), std::streamsize(image.size()));
    // Keeps only the bytes really read, so the loop below can test against the true end; pixels
    // beyond it stay black.
    image.resize(size_t(in.gcount()));
    t.width = width, t.height = rows;
    t.rgb.assign(rowBytes * size_t(rows), 0);
    if (compression != 0 || bits != 24) return t;  // black
    for (size_t y = 0; y < size_t(rows); ++y)
        for (size_t x = 0; x < size_t(width); ++x) {
            const size_t at = y * rowBytes + x * 3;
            if (at + 2 >= image.size()) break;
            // The file stores blue, green, red and the upload expects red first, so bytes 10 20 30
            // become 30 20 10.
            t.rgb[at] = image[at + 2], t.rgb[at + 1] = image[at + 1], t.rgb[at + 2] = image[at];
        }
    return t;
}

OGLTxTest::OGLTxTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device) {}

OGLTxTest::~OGLTxTest() = default;

// The interactive and unattended options come from this test's own boxes and the rest from the
// base class. Before CreateTestRecord the boxes are null and count as unchecked.
bool OGLTxTest::IsOptionChecked(VideoOption option) const {
    if (option == kOptInteractive) return boxes_[0] && boxes_[0]->IsChecked();
    if (option == kOptUnattended) return boxes_[1] && boxes_[1]->IsChecked();
    return VideoTest::IsOptionChecked(option);
}

bool OGLTxTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    // Keyword and title pairs. The order gives the box indexes their meaning elsewhere: 2 asks for
    // the text dump after the run, 3 forces the primary screen.
    const uint32_t keys[4][2] = {{7196, 2165}, {7195, 2166}, {7248, 2099}, {7264, 2571}};
    bool ok = parameters_->Begin(GetTestId());
    for (int i = 0; i < 4; ++i) {
        boxes_[i] = std::make_unique<ZVXCheckBox>(library, keys[i][0]);
        ok = boxes_[i]->Add(int32_t(keys[i][1]), 0, 0, 4) && ok;
    }
    display_ = std::make_unique<ZVXEditText>(library, 7263);
    ok = display_->Add(2430, "0", 12, 256) && ok;
    ok = parameters_->End() && ok;
    RegisterRecord({.categoryMask = kGraphicsMask,
                    .userLevels = 0xFFFFFFFCu,
                    .window = true,
                    .multiThread = false,
                    .parameterOffset = parameters_->GetOffset()});
    return ok;
}

// One display: the screen is the primary monitor.
void OGLTxTest::RecordMonitors() {
    monitors_.clear();
    const VideoMode m = ReadDisplayMode();
    // Without a mode the list stays empty, so any display index is out of range and RunWindow
    // falls back to the primary screen.
    if (!m.width) return;
    const int32_t w = int32_t(m.width), h = int32_t(m.height);
    // The last three values are the primary flag, the height and then the width: 1024x768 ends in
    // 1, 768, 1024.
    monitors_.push_back({0, 0, w, h, 0, 0, w, h, 1, h, w});
}

// Gives the shorter side a span of -100 to 100 and stretches the other by the aspect ratio, so the
// cube isn't distorted: 640x480 shows about 133.3 units to either side. Bottom and top are
// swapped, so y grows downwards. The spin is part of this matrix, so it is rebuilt from identity
// for each frame.
void OGLTxTest::Projection() {
    const float w = float(clientWidth_), h = float(clientHeight_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (h < w) glOrtho(-100.0 * w / h, 100.0 * w / h, 100, -100, 100, -100);
    else glOrtho(-100, 100, 100.0 * h / w, -100.0 * h / w, 100, -100);
    glRotatef(angleX_, 1, 0, 0);
    glRotatef(angleY_, 0, 1, 0);
}

void OGLTxTest::Size(int32_t width, int32_t height) {
    clientWidth_ = width;
    // A height of 0 would make Projection divide by zero.
    clientHeight_ = height ? height : 1;
    glViewport(0, 0, clientWidth_, clientHeight_);
    Projection();
}

// Compiles the texture set-up into a list. OpenGL takes the pixels while compiling, so the local
// texture may be freed afterwards. The pixel store calls act at once and aren't kept in the list.
void OGLTxTest::BuildTexture() {
    textureList_ = glGenLists(1);
    glNewList(textureList_, GL_COMPILE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    const GlTexture t = ReadTextureBitmap(plat::map_path("texture3.bmp"));
    if (!t.rgb.empty()) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        if (t.height == 1 || t.width == 1)
            glTexImage1D(GL_TEXTURE_1D, 0, 3, t.width == 1 ? t.height : t.width, 0, GL_RGB, GL_UNSIGNED_BYTE, t.rgb.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, 3, t.width, t.height, 0, GL_RGB, GL_UNSIGNED_BYTE, t.rgb.data());
    }
    // Only level 0 is loaded. The default minifying filter wants mipmaps, and without this setting
    // the texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEndList();
}

void OGLTxTest::DrawCube() {
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_TEXTURE_2D);
    // With an RGB texture, decal mode replaces the surface colour, so the current colour has no
    // effect on the picture.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Projection();
    glMatrixMode(GL_MODELVIEW);
    // The push and pop keep the 10 degree tilt from adding up over the frames.
    glPushMatrix();
    glRotatef(-10, 10, 0, 0);
    for (const auto& face : kFaces) {
        // Texture set-up isn't allowed between glBegin and glEnd, so the list is called before the
        // face is opened.
        glCallList(textureList_);
        glBegin(GL_POLYGON);
        for (int v = 0; v < 4; ++v) {
            glTexCoord2f(kTexCoords[v][0], kTexCoords[v][1]);
            glVertex3f(face[v][0], face[v][1], face[v][2]);
        }
        glEnd();
    }
    glPopMatrix();
    glFlush();
}

int32_t OGLTxTest::WindowProc(const plat::WindowMessage& m) {
    switch (m.message) {
    case kWmPaint: {
        // The whole animation runs inside one paint message, so a repeated paint would play all of
        // it again.
        if (painted_ == m.window) return 0;
        painted_ = m.window;
        if (!gl_.MakeCurrent()) {
            PostStatusTty(gl_.Error(), 64);
            SetModeResult(0);
            plat::destroy_window(m.window);
            return 0;
        }
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            DrawCube();
            gl_.SwapBuffers();
            // The step of 5 degrees runs after drawing, so the last of the 200 frames is drawn at
            // -995 degrees, wrapped to 85. The end position is thus the same in each run, as the
            // checksum needs.
            angleY_ -= 5;
            if (angleX_ < 0) angleX_ += 360;
            if (angleY_ < 0) angleY_ += 360;
        }
        Sleep(100);
        if (OperatorDecides()) {
            const plat::Hdc dc = plat::get_dc(m.window);
            DrawPassNumberForWidth(dc, uint32_t(boxes_[3] && boxes_[3]->IsChecked() ? primaryWidth_ : monitorWidth_));
            plat::release_dc(m.window, dc);
        } else {
            plat::send_message(m.window, kWmChecksum, 0, 0);
        }
        if (boxes_[2] && boxes_[2]->IsChecked()) WriteChecksumTextDump();
        return 0;
    }
    case kWmKeyDown: HandleNumberKey(m.wparam, m.window); return 0;
    case kWmChecksum:
        SetModeResult(CompareScreenChecksum(kChecksumTestId, ScreenChecksum()));
        plat::destroy_window(m.window);
        return 0;
    default: return 0;
    }
}

void OGLTxTest::RunWindow() {
    onPrimary_ = boxes_[3] && boxes_[3]->IsChecked();
    // Text that isn't a number gives 0. A negative number turns into a huge unsigned index, fails
    // the range check below and ends on the primary screen.
    if (!onPrimary_) displayIndex_ = uint32_t(std::atoi(display_ ? display_->GetText() : "0"));
    // Each line goes out as a whole 80-byte buffer, cleared once.
    std::FILE* debug = std::fopen(plat::map_path("c:\\Diags\\debug.txt").c_str(), "w");
    char line[80] = {};
    for (size_t i = 0; i < monitors_.size(); ++i) {
        const MonitorRecord& r = monitors_[i];
        if (r.flags == 1) {
            primaryWidth_ = r.right - r.left, primaryHeight_ = r.bottom - r.top;
            if (displayIndex_ == i) onPrimary_ = true;
        }
        std::snprintf(line, sizeof line, "\nadapter=%d left=%d, right=%d, top=%d, bottom=%d\n", int(i), r.left, r.right,
                      r.top, r.bottom);
        if (debug) std::fwrite(line, 1, sizeof line, debug);
    }
    if (debug) std::fclose(debug);
    // An index that names no monitor opens on the primary screen.
    if (displayIndex_ >= monitors_.size()) onPrimary_ = true;

    AcquireTestWindow();
    plat::WindowSpec spec;
    spec.class_name = spec.title = "OpenGL 3D Texture Test";
    spec.background = plat::rgb(0, 0, 0);
    if (onPrimary_) {
        spec.fullscreen = true;
        monitorWidth_ = plat::system_metric(0);
    } else {
        const MonitorRecord& r = monitors_[displayIndex_];
        spec.x = r.left, spec.y = r.top;
        spec.width = uint32_t(r.horzRes), spec.height = uint32_t(r.vertRes);
        monitorWidth_ = r.horzRes;
    }
    const plat::Window w = plat::create_surface_window([this](const plat::WindowMessage& m) { return WindowProc(m); }, spec);
    const uint32_t width = spec.width ? spec.width : uint32_t(plat::system_metric(0));
    const uint32_t height = spec.height ? spec.height : uint32_t(plat::system_metric(1));
    // The checks stop at the first failure, and the OpenGL calls inside need the context made
    // current here. On failure the result stays at the 0 set by Execute, so the error is posted.
    if (w && gl_.Create(w, width, height) && gl_.MakeCurrent()) {
        Size(int32_t(width), int32_t(height));
        BuildTexture();
        plat::show_window(w, plat::kSwShowMaximized);
        const uint32_t poll = plat::set_timer(kPollMs, [this, w](uint32_t) {
            if (CheckTerminate()) plat::destroy_window(w);
        });
        plat::post_message(w, kWmPaint, 0, 0);
        while (plat::is_window(w)) {
            plat::wait_message(plat::kInfinite);
            plat::pump_messages();
        }
        plat::kill_timer(poll);
        // The list belongs to the context, so it is deleted while that is still current.
        if (textureList_) glDeleteLists(textureList_, 1);
        textureList_ = 0;
        gl_.ReleaseCurrent();
    } else {
        PostStatusTty(gl_.Error(), 64);
        if (plat::is_window(w)) plat::destroy_window(w);
    }
    gl_.Destroy();
    // A later window may get the same handle, and the paint guard would then skip its animation.
    painted_ = 0;
    ReleaseTestWindow();
}

bool OGLTxTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // Starts as failed, so a run that ends without a verdict is posted as an error.
    SetModeResult(0);
    NewPassNumber();
    SetWrongAnswers(0);
    // The final picture depends on the starting angles, so they must be the same for each run.
    angleX_ = angleY_ = 0;
    RecordMonitors();
    SetCurrentMode(ReadDisplayMode());
    if (GetTestingInterface() && !IsTaskbarSettingValid(0)) PromptOkId(2075);
    else RunWindow();
    if (CheckTerminate()) {
        PostTestAborted();
    } else if (GetModeResult() != 1 || IsCalibrationEnabled()) {
        PostLogTextId(2389, -1);
        PostModeError(2389, 46);
    } else {
        PostProgress(100, -1);
        PostTestPassed();
    }
    FreeMessageArea();
    return true;
}
