// Threads, events, mutexes and critical sections, with waits measured on the
// platform clock. Every kernel object is named by a 32-bit handle that is
// never reused.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace plat {

using Handle = uint32_t;
constexpr Handle kInvalidHandle = 0xFFFFFFFFu;  // "no object", as callers test it
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum : uint32_t {
    kWaitObject0 = 0x000,
    kWaitAbandoned = 0x080,
    kWaitTimeout = 0x102,
    kWaitFailed = 0xFFFFFFFFu,
};

constexpr uint32_t kStillActive = 259;  // exit code of a running thread

// --- threads --------------------------------------------------------------
using ThreadProc = std::function<uint32_t()>;
// Creates a thread; a suspended one starts with resume_thread. 0 on failure.
Handle create_thread(ThreadProc proc, bool suspended, uint32_t* thread_id = nullptr);
// Starts a suspended thread (once); returns the previous suspend count, or
// 0xFFFFFFFF for a bad handle.
uint32_t resume_thread(Handle thread);
// kStillActive while running; false for a bad handle.
bool thread_exit_code(Handle thread, uint32_t* code);
uint32_t current_thread_id();

// --- events and mutexes ---------------------------------------------------
// Named objects are shared by name within the process; a named mutex also
// holds across processes, through flocks on files in a lock folder: for a
// name that begins "Global\" the machine's (<temp_directory()>/vsldiag-locks),
// for any other the login session's ($XDG_RUNTIME_DIR/vsldiag-locks, else
// .vsldiag-locks in the working folder); $VSLDIAG_LOCK_DIR stands for both.
// Names are compared ignoring case. When a
// named object already exists, here or for a mutex in another process,
// last_error() reads kErrAlreadyExists, else kErrSuccess. A mutex whose owner
// process dies is simply free again; a forked child owns no named mutex.
// The lock folder of a named object (see above); "" when none can be used.
std::string named_object_folder(const char* name);
// Removes a file another facility kept in that folder (a window class's
// socket); a folder of ours goes with it when nothing but its guard is left.
void remove_named_object_file(const char* name, const std::string& path);
Handle create_event(bool manual_reset, bool initial_state, const char* name = nullptr);
Handle open_event(const char* name);  // 0 when no such event exists
bool set_event(Handle event);
bool reset_event(Handle event);
Handle create_mutex(bool initially_owned, const char* name = nullptr);
Handle open_mutex(const char* name);
// Releases a mutex owned by the calling thread; false otherwise.
bool release_mutex(Handle mutex);

// Waits for a thread to end, an event to be set or a mutex to be free.
// A mutex whose owner thread ended without releasing it is taken and the wait
// answers kWaitAbandoned.
uint32_t wait_for(Handle object, uint32_t timeout_ms);
// Any (wait_all false) or all of the objects; kWaitObject0 + index on success.
uint32_t wait_for_many(const Handle* objects, uint32_t count, bool wait_all, uint32_t timeout_ms);

// Closes any handle of this file (threads, events, mutexes). False when bad.
bool close_handle(Handle h);

// How many threads are inside a wait with a time-out other than 0 right now:
// a test that moves a manual clock first makes sure the wait has begun, as
// its time-out counts from then.
uint32_t blocked_waiters();

// --- critical sections ----------------------------------------------------
// Recursive, like the original: the owning thread may enter again.
class CriticalSection {
public:
    void enter() { m_.lock(); }
    bool try_enter() { return m_.try_lock(); }
    void leave() { m_.unlock(); }
    void lock() { enter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex m_;
};

}  // namespace plat
