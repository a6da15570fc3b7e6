#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/modules.h"
#include "qt_host.h"
#include "qt_message_loop.h"
#include "run_host.h"
#include "startup.h"

namespace {

// A display to show the window on, or a Qt platform chosen for it.
bool window_wanted() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    plat::module_register_image("VSLDIAG.EXE");
    if (!window_wanted()) {
        HeadlessHost host;
        return ExitStatus(OwlMain(argc, argv, host));
    }
    // Qt sees the program's name only: the command line is the front end's.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    int32_t code = 0;
    {
        QtMessageBinding binding;
        QtHost host;
        code = OwlMain(argc, argv, host);
    }
    return ExitStatus(code);
}
