// Windows and their messages: window handles, post and send across threads,
// and the per-thread queue that a pump empties.
//
// A window belongs to the thread that creates it; its procedure runs on that
// thread only, when the thread pumps (or at once for a send from the owner
// itself). Handles are 32-bit and never reused, so a stale one fails.
// Message parameters have the widths they had on the original platform:
// wParam 32 bits unsigned, lParam and the result 32 bits signed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

using Window = uint32_t;  // 0: none

struct WindowMessage {
    Window window;
    uint32_t message;
    uint32_t wparam;
    int32_t lparam;
};

using WindowProc = std::function<int32_t(const WindowMessage&)>;

// A window of the calling thread; 0 for an empty procedure.
Window create_window(WindowProc proc);
// Any thread. Posted messages still queued are dropped; a thread blocked in a
// send to it gets 0. False for a bad handle.
bool destroy_window(Window w);
bool is_window(Window w);

// A thread's queue holds at most this many posted messages; a post beyond it
// fails, so a poster that outruns its reader cannot grow the queue without end.
constexpr uint32_t kPostedQueueLimit = 10000;

// Queues the message for the owner thread; false for a bad window or a full
// queue.
bool post_message(Window w, uint32_t message, uint32_t wparam, int32_t lparam);
// From the owner thread: the procedure's answer at once. From another thread:
// queued ahead of posted messages, and the caller waits until the owner has
// handled it; meanwhile the caller handles sends made to its own windows, so
// two threads sending to each other do not lock up. 0 for a bad window or one
// destroyed before its owner handled the message.
int32_t send_message(Window w, uint32_t message, uint32_t wparam, int32_t lparam);

// Handles everything waiting for the calling thread's windows (sent messages
// first) and returns how many were handled. Messages that its own procedures
// post meanwhile, and sends, are handled too; what other threads post during
// the call waits for the next one, so a busy poster cannot keep it from
// returning.
uint32_t pump_messages();
// Messages waiting for the calling thread's windows.
uint32_t queued_messages();
// Blocks until a message waits for the calling thread's windows or one of its
// timers is due (true), or the time-out, measured on the platform clock, has
// passed (false). kInfinite (sync.h) waits without end; 0 only looks.
bool wait_message(uint32_t timeout_ms);

// --- window-less timers -------------------------------------------------------
// A thread timer: its procedure runs on the thread that set it, from that
// thread's pump_messages, once the period has passed on the platform clock
// since the timer was set or last ran. A timer that fell behind runs once,
// not once per missed period, and never inside its own procedure.
using TimerProc = std::function<void(uint32_t id)>;
// The timer's id (never reused), 0 for an empty procedure.
uint32_t set_timer(uint32_t period_ms, TimerProc proc);
// From any thread; false for an unknown id.
bool kill_timer(uint32_t id);

// Lets an event loop other than pump_messages learn that the calling thread's
// queue has work: the hook runs whenever a message is queued for this thread
// (posted, or sent from another thread), and once at installation when
// messages already wait. It runs on the queuing thread outside the queue's
// lock and must not block; the owner then pumps on its own thread. One hook
// per thread; null removes it; by default there is none.
using QueueWakeHook = std::function<void()>;
void set_queue_wake_hook(QueueWakeHook hook);

// --- a window class across processes ---------------------------------------
// A process offers its main window's class to the other processes of its
// login session (through a socket in the session's lock folder, sync.h):
// each time one asks, `raise` runs on a thread of the platform's, so it
// should only post to the window's own thread. One class per process; a new
// offer replaces the old one, an empty name withdraws it.
void offer_window_class(const std::string& name, std::function<void()> raise);
// Asks the process of this session that offers the class to bring its
// window forward; false when no process offers it.
bool raise_window_of_class(const std::string& name);

}  // namespace plat
