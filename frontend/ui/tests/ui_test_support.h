// Helpers of the window-layer tests.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QWidget>
#include <QTimer>
#include <functional>

#include "platform/sync.h"
#include "platform/windows.h"
#include "qt_message_loop.h"
#include "session_status.h"

namespace uitest {

// Runs `act` once the modal loop about to start (exec) is running.
inline void InModalLoop(QObject* context, std::function<void()> act) {
    QTimer::singleShot(0, context, std::move(act));
}

// Runs `act` on each modal window that opens until it returns true.
class ModalWatch {
public:
    explicit ModalWatch(std::function<bool(QWidget*)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == last_) return;
            last_ = modal;
            if (act_(modal)) timer_.stop();
        });
        timer_.start(2);
    }

private:
    QTimer timer_;
    QWidget* last_ = nullptr;
    std::function<bool(QWidget*)> act_;
};

// Raises a cancel signal, as the program's handler does, when the first
// modal window opens; a dialog still open long after is closed and noted,
// so a box the signal left open fails the test instead of hanging it.
class SignalAtFirstBox {
public:
    explicit SignalAtFirstBox(int signal)
        : watch_([this, signal](QWidget* modal) {
              shown_ = true;
              messageBox_ = qobject_cast<QMessageBox*>(modal) != nullptr;
              fe::SetCancelSignal(signal);
              return true;
          }) {
        rescue_.setSingleShot(true);
        QObject::connect(&rescue_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) rescued_ = true, dialog->done(0);
        });
        rescue_.start(20000);
    }
    bool Shown() const { return shown_; }
    bool MessageBoxShown() const { return messageBox_; }
    bool LeftOpen() const { return rescued_; }

private:
    bool shown_ = false, messageBox_ = false, rescued_ = false;
    QTimer rescue_;
    ModalWatch watch_;
};

// A window of the user-interface thread that a test thread floods with
// progress messages; the test's action runs when the last one is handled,
// so everything arrives while whatever loop is running then.
class ProgressFlood {
public:
    ProgressFlood(uint32_t count, std::function<void()> whenDone) : count_(count), done_(std::move(whenDone)) {
        window_.Create([this](const plat::WindowMessage& m) {
            modalAtEach_ = modalAtEach_ && QApplication::activeModalWidget() != nullptr;
            if (++handled_ == count_ && done_) done_();
            return static_cast<int32_t>(m.lparam);
        });
    }
    ~ProgressFlood() {
        if (!thread_) return;
        plat::wait_for(thread_, plat::kInfinite);
        plat::close_handle(thread_);
    }
    void Start() {
        const plat::Window w = window_.Handle();
        const uint32_t n = count_;
        thread_ = plat::create_thread(
            [w, n] {
                for (uint32_t i = 1; i <= n; ++i) plat::post_message(w, 9056, 0, static_cast<int32_t>(i));
                return 0u;
            },
            false);
    }
    uint32_t Handled() const { return handled_; }
    // Every message was handled while a modal window was open.
    bool AllInModal() const { return modalAtEach_; }

private:
    QtMessageBinding binding_;
    BoundWindow window_;
    uint32_t count_;
    uint32_t handled_ = 0;
    bool modalAtEach_ = true;
    std::function<void()> done_;
    plat::Handle thread_ = 0;
};

}  // namespace uitest
