// The run host of the window: message boxes are modal Qt message boxes that
// keep the platform queue pumping, the splash takes the splash texts, and
// status lines go where the application points them.
#pragma once
#include <QMessageBox>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "qt_message_loop.h"
#include "run_host.h"

class ZVXSplashDialog;

// Build it on the user-interface thread: a box asked for on another thread
// is sent to the host's window there, so it shows on the user-interface
// thread whether Qt's loop or the run loop's pump is running, and the asking
// thread waits for the answer.
class QtHost : public RunHost {
public:
    QtHost();
    void StatusLine(const std::string& text) override;
    void SplashText(const std::string& text) override;
    void SplashProgress(int32_t percent) override;
    int MessageBox(uint32_t owner, const std::string& text, const std::string& caption, uint32_t flags) override;

    // Boxes are owned by this window when set (and not the desktop's).
    void SetMainWindow(QWidget* window) { main_ = window; }
    // The splash while modules identify; null when there is none.
    void SetSplash(ZVXSplashDialog* splash) { splash_ = splash; }
    // Where status lines go; without one they go to the main window's
    // status bar, if it has one.
    void SetStatusSink(std::function<void(const std::string&)> sink) { status_ = std::move(sink); }

private:
    struct BoxRequest {
        std::string text, caption;
        uint32_t flags;
    };
    int show_box(const std::string& text, const std::string& caption, uint32_t flags);
    int32_t Receive(const plat::WindowMessage& m);

    QWidget* main_ = nullptr;
    std::mutex mu_;
    std::map<int32_t, BoxRequest> requests_;
    int32_t nextRequest_ = 1;
    BoundWindow window_;
    ZVXSplashDialog* splash_ = nullptr;
    std::function<void(const std::string&)> status_;
};

// The box the host shows: buttons, icon, default and escape as the flags
// say. Escape and the close button act only where the box has a Cancel
// button (or OK alone).
class ZVXMessageBox : public QMessageBox {
public:
    ZVXMessageBox(QWidget* parent, const std::string& text, const std::string& caption, uint32_t flags);
    // The plat::kId* answer of the button pressed.
    int Run();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool escapes_ = false;
};
