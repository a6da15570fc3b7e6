#include "qt_message_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <mutex>

namespace {
const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

// Shared with the hook, which may run on another thread while the binding
// goes away: the target is cleared under the lock before the binding dies.
struct QtMessageBinding::Wake {
    std::mutex mu;
    QObject* target = nullptr;
    // One pump event in flight at a time; cleared before each pump, so a
    // message queued during the pump posts the next one.
    std::atomic<bool> posted{false};
};

QtMessageBinding::QtMessageBinding() : wake_(std::make_shared<Wake>()) {
    wake_->target = this;
    std::weak_ptr<Wake> weak = wake_;
    plat::set_queue_wake_hook([weak] {
        auto w = weak.lock();
        if (!w || w->posted.exchange(true)) return;
        std::lock_guard lock(w->mu);
        if (w->target) QCoreApplication::postEvent(w->target, new QEvent(kPumpEvent));
    });
}

QtMessageBinding::~QtMessageBinding() {
    plat::set_queue_wake_hook(nullptr);
    std::lock_guard lock(wake_->mu);
    wake_->target = nullptr;
}

bool QtMessageBinding::event(QEvent* e) {
    if (e->type() != kPumpEvent) return QObject::event(e);
    wake_->posted = false;
    handled_ += plat::pump_messages();
    return true;
}

uint32_t PumpWindowMessages() {
    QCoreApplication::processEvents();
    return plat::pump_messages();
}
