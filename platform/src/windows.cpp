// Windows and message queues: one table of windows and one queue per owner
// thread, under one lock. Senders wait on one condition variable; the process
// has few windows and few cross-thread sends, so simplicity wins.
#include "platform/windows.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "gdi_internal.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace plat {
namespace {

struct SendState {
    bool done = false;
    int32_t result = 0;
};

struct Entry {
    WindowMessage message;
    std::shared_ptr<SendState> send;  // null for a posted message
};

// Sent messages are taken before posted ones; keeping them apart takes
// either in constant time however many posts a busy test has queued.
struct Queue {
    std::deque<Entry> sent, posted;
    uint64_t ownPosts = 0;  // posted by the owner thread itself
    bool empty() const { return sent.empty() && posted.empty(); }
    size_t size() const { return sent.size() + posted.size(); }
};

struct WindowObject {
    uint32_t owner;  // thread id
    std::shared_ptr<WindowProc> proc;
};

struct TimerObject {
    uint32_t owner;  // thread id
    uint32_t period;
    uint64_t due;    // platform clock ticks
    bool running = false;
    std::shared_ptr<TimerProc> proc;
};

struct Hub {
    std::mutex mu;
    std::condition_variable cv;
    std::unordered_map<Window, WindowObject> windows;
    std::unordered_map<uint32_t, Queue> queues;
    std::unordered_map<uint32_t, std::shared_ptr<QueueWakeHook>> wake;
    std::map<uint32_t, TimerObject> timers;
    Window next = 1;
    uint32_t nextTimer = 1;
};

Hub& hub() {
    static Hub* h = new Hub;  // never destroyed: threads may post while the process ends
    return *h;
}

void finish_send(Hub& h, const std::shared_ptr<SendState>& send, int32_t result) {
    send->done = true;
    send->result = result;
    h.cv.notify_all();
}

// Takes the next entry of the thread's queue, a sent one first; a posted one
// only while *posted_budget allows (null: no limit).
bool take_entry(Hub& h, uint32_t me, Entry* out, std::shared_ptr<WindowProc>* proc,
                uint64_t* posted_budget = nullptr) {
    auto q = h.queues.find(me);
    if (q == h.queues.end() || q->second.empty()) return false;
    const bool sent = !q->second.sent.empty();
    if (!sent && posted_budget) {
        if (*posted_budget == 0) return false;
        --*posted_budget;
    }
    auto& queue = sent ? q->second.sent : q->second.posted;
    *out = std::move(queue.front());
    queue.pop_front();
    auto w = h.windows.find(out->message.window);
    *proc = w == h.windows.end() ? nullptr : w->second.proc;
    return true;
}

bool has_sent_entry(Hub& h, uint32_t me) {
    auto q = h.queues.find(me);
    return q != h.queues.end() && !q->second.sent.empty();
}

// Runs one entry outside the lock and answers its sender.
void handle(Hub& h, std::unique_lock<std::mutex>& lock, Entry& e, const std::shared_ptr<WindowProc>& proc) {
    lock.unlock();
    int32_t result = proc ? (*proc)(e.message) : 0;
    lock.lock();
    if (e.send) finish_send(h, e.send, result);
}

// Under the lock: a timer of the thread that is due now.
bool timer_due(Hub& h, uint32_t me, uint64_t now) {
    for (const auto& [id, t] : h.timers)
        if (t.owner == me && !t.running && now >= t.due) return true;
    return false;
}

// Under the lock: milliseconds until the thread's next timer, or kInfinite.
uint64_t next_timer_in(Hub& h, uint32_t me, uint64_t now) {
    uint64_t best = kInfinite;
    for (const auto& [id, t] : h.timers)
        if (t.owner == me && !t.running) best = std::min<uint64_t>(best, t.due > now ? t.due - now : 0);
    return best;
}

// Runs each of the thread's due timers once, outside the lock.
void run_due_timers(Hub& h, std::unique_lock<std::mutex>& lock, uint32_t me) {
    std::vector<uint32_t> due;
    const uint64_t now = clock().ticks();
    for (const auto& [id, t] : h.timers)
        if (t.owner == me && !t.running && now >= t.due) due.push_back(id);
    for (uint32_t id : due) {
        auto it = h.timers.find(id);
        if (it == h.timers.end()) continue;  // killed by an earlier procedure
        it->second.running = true;
        auto proc = it->second.proc;
        lock.unlock();
        (*proc)(id);
        lock.lock();
        it = h.timers.find(id);
        if (it == h.timers.end()) continue;
        it->second.running = false;
        it->second.due = clock().ticks() + it->second.period;
    }
}

// The owner's wake hook, taken under the lock and run after it is released.
std::shared_ptr<QueueWakeHook> wake_hook(Hub& h, uint32_t owner) {
    auto it = h.wake.find(owner);
    return it == h.wake.end() ? nullptr : it->second;
}

}  // namespace

namespace {
bool destroy_window_entry(Window w);
}  // namespace

uint32_t set_timer(uint32_t period_ms, TimerProc proc) {
    if (!proc) return 0;
    Hub& h = hub();
    std::lock_guard lock(h.mu);
    const uint32_t id = h.nextTimer++;
    h.timers[id] = TimerObject{current_thread_id(), period_ms, clock().ticks() + period_ms, false,
                               std::make_shared<TimerProc>(std::move(proc))};
    h.cv.notify_all();
    return id;
}

bool kill_timer(uint32_t id) {
    Hub& h = hub();
    std::lock_guard lock(h.mu);
    return h.timers.erase(id) != 0;
}

Window create_window(WindowProc proc) {
    if (!proc) return 0;
    const uint32_t me = current_thread_id();
    Hub& h = hub();
    std::lock_guard lock(h.mu);
    Window w = h.next++;
    h.windows[w] = WindowObject{me, std::make_shared<WindowProc>(std::move(proc))};
    return w;
}

bool destroy_window(Window w) {
    if (!destroy_window_entry(w)) return false;
    gdi_window_destroyed(w);
    return true;
}

namespace {
bool destroy_window_entry(Window w) {
    Hub& h = hub();
    std::lock_guard lock(h.mu);
    auto it = h.windows.find(w);
    if (it == h.windows.end()) return false;
    auto q = h.queues.find(it->second.owner);
    h.windows.erase(it);
    if (q != h.queues.end()) {
        auto drop = [&](const Entry& e) {
            if (e.message.window != w) return false;
            if (e.send) finish_send(h, e.send, 0);
            return true;
        };
        std::erase_if(q->second.sent, drop);
        std::erase_if(q->second.posted, drop);
    }
    return true;
}
}  // namespace

bool is_window(Window w) {
    Hub& h = hub();
    std::lock_guard lock(h.mu);
    return h.windows.count(w) != 0;
}

bool post_message(Window w, uint32_t message, uint32_t wparam, int32_t lparam) {
    Hub& h = hub();
    std::shared_ptr<QueueWakeHook> wake;
    {
        std::lock_guard lock(h.mu);
        auto it = h.windows.find(w);
        if (it == h.windows.end()) return false;
        Queue& q = h.queues[it->second.owner];
        if (q.posted.size() >= kPostedQueueLimit) return false;
        q.posted.push_back(Entry{{w, message, wparam, lparam}, nullptr});
        if (it->second.owner == current_thread_id()) ++q.ownPosts;
        h.cv.notify_all();
        wake = wake_hook(h, it->second.owner);
    }
    if (wake) (*wake)();
    return true;
}

int32_t send_message(Window w, uint32_t message, uint32_t wparam, int32_t lparam) {
    const uint32_t me = current_thread_id();
    Hub& h = hub();
    std::unique_lock lock(h.mu);
    auto it = h.windows.find(w);
    if (it == h.windows.end()) return 0;
    if (it->second.owner == me) {
        auto proc = it->second.proc;
        lock.unlock();
        return (*proc)(WindowMessage{w, message, wparam, lparam});
    }
    auto send = std::make_shared<SendState>();
    h.queues[it->second.owner].sent.push_back(Entry{{w, message, wparam, lparam}, send});
    h.cv.notify_all();
    if (auto wake = wake_hook(h, it->second.owner)) {
        lock.unlock();
        (*wake)();
        lock.lock();
    }
    while (!send->done) {
        if (has_sent_entry(h, me)) {
            // Only sends: posted messages wait for this thread's own pump.
            auto& sent = h.queues[me].sent;
            Entry e = std::move(sent.front());
            sent.pop_front();
            auto target = h.windows.find(e.message.window);
            std::shared_ptr<WindowProc> proc = target == h.windows.end() ? nullptr : target->second.proc;
            handle(h, lock, e, proc);
            continue;
        }
        h.cv.wait(lock);
    }
    return send->result;
}

uint32_t pump_messages() {
    const uint32_t me = current_thread_id();
    Hub& h = hub();
    std::unique_lock lock(h.mu);
    uint32_t handled = 0;
    Entry e;
    std::shared_ptr<WindowProc> proc;
    // What is queued now, plus what this thread's procedures post meanwhile.
    Queue& q = h.queues[me];
    uint64_t budget = q.posted.size();
    uint64_t own = q.ownPosts;
    for (;;) {
        budget += q.ownPosts - own;
        own = q.ownPosts;
        if (!take_entry(h, me, &e, &proc, &budget)) break;
        handle(h, lock, e, proc);
        ++handled;
    }
    run_due_timers(h, lock, me);
    return handled;
}

void set_queue_wake_hook(QueueWakeHook hook) {
    const uint32_t me = current_thread_id();
    Hub& h = hub();
    std::shared_ptr<QueueWakeHook> now;
    {
        std::lock_guard lock(h.mu);
        if (!hook) {
            h.wake.erase(me);
            return;
        }
        auto installed = std::make_shared<QueueWakeHook>(std::move(hook));
        h.wake[me] = installed;
        auto q = h.queues.find(me);
        if (q != h.queues.end() && !q->second.empty()) now = installed;
    }
    if (now) (*now)();
}

uint32_t queued_messages() {
    const uint32_t me = current_thread_id();
    Hub& h = hub();
    std::lock_guard lock(h.mu);
    auto q = h.queues.find(me);
    return q == h.queues.end() ? 0 : static_cast<uint32_t>(q->second.size());
}

bool wait_message(uint32_t timeout_ms) {
    // A manual clock does not wake this queue's waiters when it moves, so
    // its time is looked at again every few real milliseconds.
    constexpr auto kManualClockStep = std::chrono::milliseconds(2);
    const uint32_t me = current_thread_id();
    Hub& h = hub();
    std::unique_lock lock(h.mu);
    Clock* c = &clock();
    uint64_t start = c->ticks();
    uint64_t spent_before = 0, spent = 0;
    for (;;) {
        auto q = h.queues.find(me);
        if (q != h.queues.end() && !q->second.empty()) return true;
        if (timer_due(h, me, clock().ticks())) return true;
        if (timeout_ms == 0) return false;
        // A real clock's wait also ends when the thread's next timer is due.
        const uint64_t timer_in = c->is_manual() ? kInfinite : next_timer_in(h, me, c->ticks());
        if (timeout_ms == kInfinite) {
            if (c->is_manual() && !h.timers.empty())
                h.cv.wait_for(lock, kManualClockStep);
            else if (timer_in != kInfinite)
                h.cv.wait_for(lock, std::chrono::milliseconds(timer_in));
            else
                h.cv.wait(lock);
            continue;
        }
        // A clock swapped during the wait carries the time already spent over.
        if (Clock* now = &clock(); now != c) {
            c = now;
            spent_before = spent;
            start = c->ticks();
        }
        spent = spent_before + (c->ticks() - start);
        if (spent >= timeout_ms) return false;
        if (c->is_manual())
            h.cv.wait_for(lock, kManualClockStep);
        else
            h.cv.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(timeout_ms - spent, timer_in)));
    }
}

}  // namespace plat
