/*
 * Mirrors the platform layer's surface windows as Qt widgets and sends their key and mouse input
 * back as window messages. Surface events arrive through an observer, wait in a locked queue and
 * are handled on the GUI thread, where show() and handle() create, redraw, hide or delete the
 * widgets. The state lives in one Shared object that outlasts the host, so a late call still finds
 * a valid lock. SurfaceHost switches the flow on when constructed and off when destroyed, and must
 * be used on the GUI thread.
 */
#include "surface_windows.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <map>
#include <mutex>
#include <vector>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/input.h"

namespace {

// These are the Win32 message numbers, as the receiver of post_message() expects them.
constexpr uint32_t kWmKeyDown = 0x100, kWmKeyUp = 0x101, kWmLButtonDown = 0x201, kWmLButtonUp = 0x202,
                   kWmRButtonDown = 0x204, kWmRButtonUp = 0x205, kWmMouseMove = 0x200;

// One widget for one surface window. It paints its own copy of the pixels, so painting doesn't
// touch the platform's surface.
class SurfaceWidget : public QWidget {
public:
    explicit SurfaceWidget(plat::Window window) : window_(window) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        // Holds because paintEvent() fills the whole rectangle; Qt then skips erasing the
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, Qt reports moves only while a button is held.
        setMouseTracking(true);
        // show() takes the window size from the image, so the first one is loaded before the
        // widget is ever shown.
        Refresh();
    }
    void Refresh() {
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        // A failed or empty snapshot keeps the previous image on screen.
        if (!plat::surface_snapshot(window_, &pixels, &width, &height) || !width || !height) return;
        // A QImage built on outside memory only refers to it, and the vector is gone when this
        // function returns. copy() makes the image own its pixels.
        image_ = QImage(reinterpret_cast<const uchar*>(pixels.data()), int(width), int(height), int(width * 4),
                        QImage::Format_RGB32)
                     .copy();
        update();
    }
    const QImage& Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.drawImage(0, 0, image_);
    }
    void keyPressEvent(QKeyEvent* e) override { Key(e, kWmKeyDown); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(e, kWmKeyUp); }
    // Only the right button is told apart; other buttons count as left. Qt's default double-click
    // handler calls this one, so a second quick press arrives as a further button-down.
    void mousePressEvent(QMouseEvent* e) override { Mouse(e, e->button() == Qt::RightButton ? kWmRButtonDown : kWmLButtonDown); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, e->button() == Qt::RightButton ? kWmRButtonUp : kWmLButtonUp); }
    void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, kWmMouseMove); }

private:
    // X11 reports the Linux key code plus 8: the key data then carry its
    // set-1 scan code, as the keyboard would send it.
    void Key(QKeyEvent* e, uint32_t message) {
        plat::KeyCodes key;
        const quint32 native = e->nativeScanCode();
        // For the A key X11 reports 38, which gives Linux code 30. Codes up to 8 are excluded, as
        // the subtraction would leave nothing usable.
        if (native > 8 && plat::key_from_evdev(uint16_t(native - 8), &key)) {
            plat::post_message(window_, message, key.virtual_key, plat::key_message_data(key, message == kWmKeyUp));
            return;
        }
        // Fallback when the native code is missing or unknown: the virtual key comes from Qt's key
        // instead, and a key with no mapping posts nothing.
        const uint32_t vk = VirtualKeyOf(e->key(), e->modifiers());
        if (vk) plat::post_message(window_, message, vk, 1);
    }
    // Tab and Backtab are keys of the test, not focus moves.
    bool focusNextPrevChild(bool) override { return false; }
    void Mouse(QMouseEvent* e, uint32_t message) {
        const QPoint at = e->position().toPoint();
        // Packs y into the high and x into the low 16 bits: x = 300, y = 200 gives 0x00C8012C. The
        // masks keep a negative x, possible while dragging outside the widget, from spilling into
        // y.
        plat::post_message(window_, message, 0, int32_t(uint32_t(at.y() & 0xFFFF) << 16 | uint32_t(at.x() & 0xFFFF)));
    }
    plat::Window window_;
    QImage image_;
};

// mu guards alive and posted, which other threads touch. The two maps are used without it and so
// belong to the GUI thread. Widgets in shown are owned here; those in mains are not, and their
// QPointer turns null when the widget dies.
struct Shared {
    std::mutex mu;
    bool alive = false;
    std::vector<plat::SurfaceEvent> posted;  // under mu: from the test's thread to the GUI thread
    std::map<plat::Window, QPointer<QWidget>> mains;
    std::map<plat::Window, SurfaceWidget*> shown;
};
Shared& shared() {
    static Shared* s = new Shared;  // observer calls may come late from other threads
    return *s;
}

void show(plat::Window w) {
    Shared& s = shared();
    // A reference into the map, so the new widget is stored by the assignment below. A window that
    // is shown again gets its old widget back.
    SurfaceWidget*& widget = s.shown[w];
    if (!widget) widget = new SurfaceWidget(w);
    const plat::WindowSpec spec = plat::window_spec(w);
    widget->setWindowTitle(QString::fromStdString(spec.title));
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (spec.topmost) flags |= Qt::WindowStaysOnTopHint;
    // Changing the flags hides a visible widget, so this has to come before the show calls.
    widget->setWindowFlags(flags);
    if (spec.fullscreen) {
        widget->setGeometry(0, 0, widget->Image().width(), widget->Image().height());
        widget->showFullScreen();
    } else {
        widget->setGeometry(spec.x, spec.y, widget->Image().width(), widget->Image().height());
        widget->show();
    }
    widget->raise();
    widget->activateWindow();
    widget->setFocus();
}

// Runs on the GUI thread, outside the lock. Changed and Hidden may leave an empty entry for a
// window without a widget; the null tests here and in show() allow for that.
void handle(const plat::SurfaceEvent& e) {
    Shared& s = shared();
    switch (e.kind) {
    case plat::SurfaceEvent::Shown: show(e.window); break;
    case plat::SurfaceEvent::Changed:
        if (SurfaceWidget* w = s.shown[e.window]) w->Refresh();
        break;
    case plat::SurfaceEvent::Hidden:
        // The widget and its image are kept for a later Shown; only Destroyed deletes them.
        if (SurfaceWidget* w = s.shown[e.window]) w->hide();
        break;
    case plat::SurfaceEvent::Destroyed: {
        auto it = s.shown.find(e.window);
        if (it != s.shown.end()) {
            delete it->second;
            s.shown.erase(it);
        }
        break;
    }
    case plat::SurfaceEvent::ShowState: {
        auto it = s.mains.find(e.window);
        // A window that was never registered, or whose widget has since been deleted, is ignored.
        if (it == s.mains.end() || !it->second) break;
        QWidget* main = it->second;
        if (e.show == plat::kSwShowMinimized) main->showMinimized();
        else if (e.show == plat::kSwShowMaximized) main->showMaximized();
        else if (e.show == plat::kSwHide) main->hide();
        else main->showNormal();
        break;
    }
    }
}

}  // namespace

// Maps a Qt key to a Win32 virtual key, or 0 if there is none. The keypad flag separates the
// digits: 5 on the keypad gives 0x65, on the top row 0x35. Function keys count on from 0x70, so F5
// is 0x74.
uint32_t VirtualKeyOf(int key, Qt::KeyboardModifiers modifiers) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (modifiers & Qt::KeypadModifier) ? uint32_t(0x60 + key - Qt::Key_0) : uint32_t(key);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint32_t(key);  // the upper-case letter
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint32_t(0x70 + key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    default: return 0;
    }
}

SurfaceHost::SurfaceHost() {
    // The offscreen platform's screen is no display of this machine: a
    // headless start reports none, as it does without a window platform.
    const bool shows = QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal";
    if (QScreen* screen = shows ? QGuiApplication::primaryScreen() : nullptr) {
        const QSize size = screen->size();
        plat::set_host_screen(uint32_t(size.width()), uint32_t(size.height()), uint32_t(screen->depth()));
    }
    {
        std::lock_guard g(shared().mu);
        // Set before the observer goes in, since the queued call throws nothing away but does no
        // work while this is false.
        shared().alive = true;
    }
    // Events come on the test's thread; widgets live on the GUI thread.
    plat::set_surface_observer([](const plat::SurfaceEvent& e) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        {
            std::lock_guard g(shared().mu);
            shared().posted.push_back(e);
        }
        // The events cross under the lock, in order; the call only wakes
        // the GUI thread.
        QMetaObject::invokeMethod(
            app,
            [] {
                std::vector<plat::SurfaceEvent> events;
                {
                    std::lock_guard g(shared().mu);
                    if (!shared().alive) return;
                    // Takes the whole queue at once. If three events are queued before the GUI
                    // thread wakes, the first call handles all three and the other two find
                    // nothing. Handling happens after the lock is released, so the sending thread
                    // doesn't wait for widget work.
                    events.swap(shared().posted);
                }
                for (const plat::SurfaceEvent& event : events) handle(event);
            },
            Qt::QueuedConnection);
    });
    // Windows shown before the host existed.
    for (plat::Window w : plat::surface_windows())
        if (plat::window_spec(w).visible && plat::window_show_state(w) != plat::kSwHide) show(w);
}

SurfaceHost::~SurfaceHost() {
    // The order matters: first the source of new events is removed, then alive is cleared under
    // the lock so that a call still in Qt's queue returns early, and only then are the widgets
    // deleted.
    plat::set_surface_observer(nullptr);
    Shared& s = shared();
    {
        std::lock_guard g(s.mu);
        s.alive = false;
        s.posted.clear();
    }
    for (auto& [w, widget] : s.shown) delete widget;
    s.shown.clear();
    s.mains.clear();
}

// Makes the widget follow the window's ShowState events. The caller keeps ownership, and
// registering a window again replaces its earlier widget.
void SurfaceHost::RegisterMainWindow(plat::Window window, QWidget* widget) { shared().mains[window] = widget; }

// Uses find() so that asking about an unknown window adds no entry; the result is then null.
QWidget* SurfaceHost::WidgetOf(plat::Window window) {
    auto it = shared().shown.find(window);
    return it == shared().shown.end() ? nullptr : it->second;
}
