// The platform queue of the user-interface thread pumped by Qt's event loops:
// the main loop and nested modal ones.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <vector>

#include "platform/debug.h"
#include "platform/sync.h"
#include "qt_message_loop.h"
#include "qt_host.h"

namespace {

// A thread that posts `count` messages to the window, then sends one and
// keeps the answer.
struct Poster {
    plat::Handle thread = 0;
    std::atomic<int32_t> answer{0};
    void start(plat::Window w, uint32_t count) {
        thread = plat::create_thread(
            [this, w, count] {
                for (uint32_t i = 0; i < count; ++i) plat::post_message(w, 9056, i, static_cast<int32_t>(i));
                answer = plat::send_message(w, 9061, 40, 2);
                return 0u;
            },
            false);
    }
    ~Poster() {
        if (!thread) return;
        plat::wait_for(thread, plat::kInfinite);
        plat::close_handle(thread);
    }
};

TEST(MessageLoop, MessagesFromAnotherThreadAreHandledByTheQtLoopInOrder) {
    QtMessageBinding binding;
    QEventLoop loop;
    std::vector<uint32_t> seen;
    uint32_t handlerThread = 0;
    BoundWindow window([&](const plat::WindowMessage& m) {
        handlerThread = plat::current_thread_id();
        if (m.message == 9061) {
            loop.quit();
            return static_cast<int32_t>(m.wparam) + m.lparam;
        }
        seen.push_back(m.wparam);
        return 0;
    });
    Poster poster;
    poster.start(window.Handle(), 50);
    loop.exec();
    plat::wait_for(poster.thread, plat::kInfinite);
    // A pump takes the posts queued when it began, and a sent message at
    // once: the sent one may end the loop before the last posts are taken,
    // which the binding's next pump event, already posted, takes.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(seen.size(), 50u);
    for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(poster.answer.load(), 42);
    EXPECT_EQ(handlerThread, plat::current_thread_id());
    EXPECT_GE(binding.Handled(), 51u);
}

TEST(MessageLoop, ModalDialogsAndMessageBoxesKeepHandlingMessages) {
    QtMessageBinding binding;
    // Inside an open modal dialog, and inside a message box opened from a
    // message handled there; each thread ends with the marker 9057.
    QDialog dialog;
    int32_t boxAnswer = 0;
    int markers = 0;
    std::vector<QWidget*> modalAtMessage;
    std::vector<bool> inBox;
    bool boxRunning = false;
    plat::Handle second = 0;
    std::atomic<int32_t> sendAnswer{0};
    BoundWindow window;
    auto post = [&](uint32_t count, bool send) {
        const plat::Window w = window.Handle();
        return plat::create_thread(
            [w, count, send, &sendAnswer] {
                for (uint32_t i = 0; i < count; ++i) plat::post_message(w, 9056, i, 0);
                if (send) sendAnswer = plat::send_message(w, 9061, 0, 0);
                plat::post_message(w, 9057, 0, 0);
                return 0u;
            },
            false);
    };
    window.Create([&](const plat::WindowMessage& m) {
        modalAtMessage.push_back(QApplication::activeModalWidget());
        inBox.push_back(boxRunning);
        if (m.message != 9057) return 1;
        if (++markers == 1) {
            // The box's loop serves the next thread's messages.
            second = post(5, true);
            ZVXMessageBox box(nullptr, "Continue?", "", plat::kMbYesNo);
            boxRunning = true;
            boxAnswer = box.Run();
            boxRunning = false;
            dialog.done(7);
        } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Yes)->click();
        }
        return 1;
    });
    plat::Handle first = 0;
    QTimer::singleShot(0, &dialog, [&] { first = post(3, false); });
    EXPECT_EQ(dialog.exec(), 7);
    EXPECT_EQ(boxAnswer, plat::kIdYes);
    EXPECT_EQ(sendAnswer.load(), 1);
    ASSERT_EQ(modalAtMessage.size(), 4u + 7u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(modalAtMessage[i], &dialog) << i;
    for (size_t i = 0; i < inBox.size(); ++i) EXPECT_EQ(inBox[i], i >= 4) << i;
    for (plat::Handle t : {first, second}) {
        plat::wait_for(t, plat::kInfinite);
        plat::close_handle(t);
    }
}

TEST(MessageLoop, MessagesQueuedBeforeTheBindingAreHandledOnceItRuns) {
    std::vector<uint32_t> seen;
    BoundWindow window([&](const plat::WindowMessage& m) {
        seen.push_back(m.message);
        return 0;
    });
    plat::post_message(window.Handle(), 9052, 0, 0);
    QtMessageBinding binding;
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<uint32_t>{9052});
}

TEST(MessageLoop, NoHookOutlivesTheBinding) {
    std::vector<uint32_t> seen;
    BoundWindow window([&](const plat::WindowMessage& m) {
        seen.push_back(m.message);
        return 0;
    });
    { QtMessageBinding binding; }
    plat::post_message(window.Handle(), 9052, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(plat::pump_messages(), 1u);
}

}  // namespace

namespace {

TEST(MessageLoop, ManyThreadsPostingAtOnceLoseNothing) {
    QtMessageBinding binding;
    constexpr uint32_t kThreads = 4, kEach = 500;
    QEventLoop loop;
    uint32_t handled = 0;
    std::vector<uint32_t> last(kThreads, 0);
    bool ordered = true;
    BoundWindow window([&](const plat::WindowMessage& m) {
        // Each thread's messages come in its own order.
        ordered = ordered && m.lparam == static_cast<int32_t>(last[m.wparam] + 1);
        last[m.wparam] = static_cast<uint32_t>(m.lparam);
        if (++handled == kThreads * kEach) loop.quit();
        return 0;
    });
    std::vector<plat::Handle> threads;
    const plat::Window w = window.Handle();
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.push_back(plat::create_thread(
            [w, t] {
                for (uint32_t i = 1; i <= kEach; ++i) plat::post_message(w, 9056, t, static_cast<int32_t>(i));
                return 0u;
            },
            false));
    loop.exec();
    for (plat::Handle t : threads) {
        plat::wait_for(t, plat::kInfinite);
        plat::close_handle(t);
    }
    EXPECT_EQ(handled, kThreads * kEach);
    EXPECT_TRUE(ordered);
}

}  // namespace
