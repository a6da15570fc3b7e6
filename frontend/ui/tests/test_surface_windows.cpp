// A test thread's surface window on screen: shown full screen in a widget of
// its own with the surface's pixels, a key pressed on it reaching the
// thread's queue, and the main window brought back when it is gone.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/sync.h"
#include "surface_windows.h"
#include "ui_test_support.h"

namespace {

uint64_t sum_of(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    uint64_t sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) sum += line[x] & 0xFFFFFF;
    }
    return sum;
}

TEST(SurfaceWindows, AFullScreenTestWindowShowsItsSurfaceTakesKeysAndGivesBackTheMainWindow) {
    plat::gdi_reset();
    SurfaceHost host;
    QMainWindow main;
    main.setWindowTitle("Velmoria");
    main.show();
    const plat::Window frame = plat::create_window([](const plat::WindowMessage&) { return 0; });
    plat::set_window_class(frame, "VSL.Velmoria", "Velmoria");
    host.RegisterMainWindow(frame, &main);

    std::atomic<plat::Window> shown{0};
    std::atomic<uint32_t> key{0};
    std::atomic<uint64_t> surfaceSum{0};
    std::atomic<bool> done{false};
    std::thread test([&] {
        plat::WindowSpec spec;
        spec.class_name = spec.title = "SurfaceProbe";
        spec.fullscreen = spec.topmost = true;
        spec.visible = false;
        spec.background = plat::rgb(0, 0, 0);
        const plat::Window w = plat::create_surface_window(
            [&](const plat::WindowMessage& m) {
                if (m.message == 0x100) {
                    key = m.wparam;
                    plat::destroy_window(m.window);
                }
                return 0;
            },
            spec);
        const plat::Hdc dc = plat::get_dc(w);
        const plat::Hgdi brush = plat::create_solid_brush(plat::rgb(0, 0, 0xC0));
        plat::fill_rect(dc, {40, 40, 240, 140}, brush);
        plat::set_text_color(dc, plat::rgb(0, 0xFF, 0));
        plat::set_bk_color(dc, plat::rgb(0, 0, 0));
        plat::text_out(dc, 60, 200, "Press Y to Pass/ Press N to Fail", 32);
        plat::release_dc(w, dc);
        plat::delete_object(brush);
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        plat::surface_snapshot(w, &pixels, &width, &height);
        uint64_t sum = 0;
        for (uint32_t p : pixels) sum += p & 0xFFFFFF;
        surfaceSum = sum;
        plat::show_window(w, plat::kSwShowMaximized);
        shown = w;
        while (plat::is_window(w)) {
            plat::wait_message(plat::kInfinite);
            plat::pump_messages();
        }
        // As the video tests do once their windows are gone.
        const plat::Window front = plat::find_window("VSL.Velmoria", nullptr);
        plat::show_window(front, plat::kSwShowMinimized);
        plat::show_window(front, plat::kSwShowMaximized);
        done = true;
    });

    // Each turn of the loop looks at where the run stands, without a delay.
    QWidget* widget = nullptr;
    QImage picture;
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!widget) {
            if (!shown || !(widget = SurfaceHost::WidgetOf(shown)) || !widget->isVisible()) {
                widget = nullptr;
                return;
            }
            EXPECT_TRUE(widget->isFullScreen());
            picture = widget->grab().toImage();
            picture.save(QString(VSL_UI_PICTURE_DIR) + "/surface_window.png");
            QTest::keyClick(widget, Qt::Key_Y);
        } else if (done && main.isMaximized()) {
            loop.quit();
        }
    });
    timer.start(0);
    loop.exec();
    test.join();
    EXPECT_EQ(sum_of(picture), surfaceSum.load());
    EXPECT_EQ(key.load(), uint32_t('Y'));
    EXPECT_EQ(SurfaceHost::WidgetOf(shown), nullptr);
    EXPECT_TRUE(main.isMaximized());
    plat::destroy_window(frame);
}

// A headless start on a machine without DRM or a frame buffer: the
// offscreen platform's screen gives the machine no display, so the video
// module finds no graphics system to list.
TEST(SurfaceWindows, TheOffscreenScreenIsNoDisplayOfTheMachine) {
    if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "not the offscreen platform";
    const std::filesystem::path none = std::filesystem::path(::testing::TempDir()) / "no-display-sysfs";
    std::filesystem::create_directories(none);
    SurfaceHost host;
    auto display = plat::make_host_display(none.string(), none.string());
    EXPECT_EQ(display->current().width, 0u);
    EXPECT_TRUE(display->modes().empty());
    EXPECT_FALSE(display->adapter().present);
}

TEST(SurfaceWindows, QtKeysAsVirtualKeyCodes) {
    EXPECT_EQ(VirtualKeyOf(Qt::Key_Y, Qt::NoModifier), uint32_t('Y'));
    EXPECT_EQ(VirtualKeyOf(Qt::Key_7, Qt::NoModifier), 0x37u);
    EXPECT_EQ(VirtualKeyOf(Qt::Key_7, Qt::KeypadModifier), 0x67u);
    EXPECT_EQ(VirtualKeyOf(Qt::Key_F1, Qt::NoModifier), 0x70u);
    EXPECT_EQ(VirtualKeyOf(Qt::Key_Escape, Qt::NoModifier), 0x1Bu);
    EXPECT_EQ(VirtualKeyOf(Qt::Key_VolumeMute, Qt::NoModifier), 0u);
}

}  // namespace
