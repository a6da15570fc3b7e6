// The platform's surface windows on screen: every visible surface window of
// a test thread in a top-level widget of its own (full screen where the
// window asks), painted from its surface; keys and mouse buttons go back to
// the window's thread as window messages. Show-state requests made to a
// registered main window (a test bringing the front end back) are carried
// out on it.
#pragma once
#include <cstdint>

#include <QWidget>

#include "platform/windows.h"

class SurfaceHost {
public:
    // Observes the platform's surfaces from now on and tells it the screen's
    // size; one host per process.
    SurfaceHost();
    ~SurfaceHost();
    SurfaceHost(const SurfaceHost&) = delete;
    SurfaceHost& operator=(const SurfaceHost&) = delete;

    // The widget that shows a platform window's show state.
    void RegisterMainWindow(plat::Window window, QWidget* widget);
    // The widget showing a surface window, null when none does (tests).
    static QWidget* WidgetOf(plat::Window window);
};

// The virtual-key code of a Qt key event, 0 for a key without one.
uint32_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);
