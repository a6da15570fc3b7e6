// Binds the platform's windows and per-thread message queue to Qt's event
// loop on the user-interface thread: a message queued for that thread by any
// other thread wakes the Qt loop, which pumps the platform queue. Every Qt
// event loop pumps — the main one and nested ones (modal dialogs, message
// boxes) alike — so test messages are handled while a prompt is open.
#pragma once
#include <QObject>
#include <atomic>
#include <memory>

#include "platform/windows.h"

class QtMessageBinding : public QObject {
public:
    // Install on the user-interface thread after the QApplication exists;
    // the binding serves the thread that built it.
    QtMessageBinding();
    ~QtMessageBinding() override;
    QtMessageBinding(const QtMessageBinding&) = delete;
    QtMessageBinding& operator=(const QtMessageBinding&) = delete;

    // Platform messages handled by the binding's pumps so far.
    uint64_t Handled() const { return handled_; }

protected:
    bool event(QEvent* e) override;

private:
    struct Wake;
    std::shared_ptr<Wake> wake_;
    uint64_t handled_ = 0;
};

// One turn of a loop that is not Qt's own (the run loop polling its tests):
// Qt's waiting events, then whatever the platform queue still holds. The
// number of platform messages handled.
uint32_t PumpWindowMessages();

// A platform window owned by the calling thread whose procedure is a
// function; destroyed with the object.
class BoundWindow {
public:
    BoundWindow() = default;
    explicit BoundWindow(plat::WindowProc proc) : handle_(plat::create_window(std::move(proc))) {}
    ~BoundWindow() { Reset(); }
    BoundWindow(const BoundWindow&) = delete;
    BoundWindow& operator=(const BoundWindow&) = delete;

    void Create(plat::WindowProc proc) {
        Reset();
        handle_ = plat::create_window(std::move(proc));
    }
    void Reset() {
        if (handle_) plat::destroy_window(handle_);
        handle_ = 0;
    }
    plat::Window Handle() const { return handle_; }

private:
    plat::Window handle_ = 0;
};
