// Kernel objects of the process: one table of handles, one lock and one
// condition variable. Every state change and every move of the clock wakes all
// waiters, which then look again; the process has few waiters, so simplicity
// wins over fine-grained wake-ups.
#include "platform/sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "ascii.h"

namespace plat {

namespace {

constexpr uint32_t kMaxWaitObjects = 64;
constexpr uint32_t kNotYet = 0xFFFFFFFEu;
// How often a wait looks again for a lock held by another process: the kernel
// does not tell us when an flock is given up.
constexpr auto kCrossProcessPoll = std::chrono::milliseconds(10);

enum class Kind { Thread, Event, Mutex };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    std::string name;  // lower case; empty when unnamed
};

struct ThreadObject : Object {
    ThreadObject() : Object(Kind::Thread) {}
    ThreadProc proc;
    uint32_t id = 0;
    bool suspended = false;
    bool finished = false;
    uint32_t exit_code = kStillActive;
};

struct EventObject : Object {
    EventObject() : Object(Kind::Event) {}
    bool manual = false;
    bool signaled = false;
};

// A folder for lock files. One of ours (not named by $VSLDIAG_LOCK_DIR) is
// made when needed and removed with its last lock file.
struct LockFolder {
    std::string path;
    bool ours = false;
};

// Makes `dir` unless it exists; true when it is a real folder that we own
// (its parent may be shared).
bool make_own_folder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st{};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

int open_lock_file(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Opens and locks the folder's guard.lock. The last process to leave a folder
// of ours removes the guard with the folder, so a guard locked after waiting
// may no longer be the one the folder holds: then look again.
int lock_guard_file(const LockFolder& folder) {
    const std::string path = folder.path + "/guard.lock";
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (folder.ours && !make_own_folder(folder.path)) return -1;
        int fd = open_lock_file(path);
        if (fd < 0) {
            if (errno == ENOENT && folder.ours) continue;
            return -1;
        }
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat held{}, named{};
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

// True when the folder holds nothing but its guard.
bool only_guard_left(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename() != "guard.lock") return false;
    return !ec;
}

// The cross-process half of a named mutex. Three flocks in the lock folder:
//   <base>.users  shared, held by every process with the mutex open, so a
//                 create elsewhere can tell that the mutex already exists;
//   <base>.lock   exclusive, held while a thread of this process owns it;
//   guard.lock    exclusive while a process probes, joins or leaves, which
//                 must not interleave with another process doing the same.
// The last process to leave removes the files (and a folder of ours with
// them), so nothing stays behind a run; files left by a killed process are
// taken over by the next one and removed when it leaves.
class CrossLock {
public:
    CrossLock() = default;
    CrossLock(const CrossLock&) = delete;
    CrossLock& operator=(const CrossLock&) = delete;
    ~CrossLock() {
        remove_files_if_last();
        detach();
    }

    // Opens the files and joins the users; *existed tells whether another
    // process had the mutex open. False when the lock folder is unusable.
    bool attach(const LockFolder& folder, const std::string& base, bool* existed);
    bool attached() const { return own_fd_ >= 0; }
    bool try_own() {
        if (own_fd_ < 0) return true;
        if (owned_) return true;
        owned_ = flock(own_fd_, LOCK_EX | LOCK_NB) == 0;
        return owned_;
    }
    void disown() {
        if (own_fd_ >= 0 && owned_) flock(own_fd_, LOCK_UN);
        owned_ = false;
    }
    // In a forked child the descriptors are shared with the parent, and with
    // them the parent's locks: take fresh ones that belong to the child.
    void reopen_in_child() {
        if (own_fd_ < 0) return;
        ::close(own_fd_);
        ::close(users_fd_);
        owned_ = false;
        own_fd_ = open_lock_file(own_path_);
        users_fd_ = open_lock_file(users_path_);
        if (users_fd_ >= 0) flock(users_fd_, LOCK_SH | LOCK_NB);
        if (own_fd_ < 0 || users_fd_ < 0) detach();
    }
    // Removes the files when no other process has the mutex open. Our share
    // of the users file is given up either way (a failed upgrade of an flock
    // drops the lock held), so this is for leaving: the destructor and the
    // process's exit.
    void remove_files_if_last() {
        if (users_fd_ < 0 || removed_) return;
        int guard = lock_guard_file(folder_);
        if (guard < 0) return;
        if (flock(users_fd_, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(own_path_.c_str());
            ::unlink(users_path_.c_str());
            removed_ = true;
            if (folder_.ours && only_guard_left(folder_.path)) {
                ::unlink((folder_.path + "/guard.lock").c_str());
                ::rmdir(folder_.path.c_str());
            }
        }
        ::close(guard);
    }

private:
    void detach() {
        if (own_fd_ >= 0) ::close(own_fd_);
        if (users_fd_ >= 0) ::close(users_fd_);
        own_fd_ = users_fd_ = -1;
        owned_ = false;
    }

    int own_fd_ = -1;
    int users_fd_ = -1;
    bool owned_ = false;
    bool removed_ = false;
    LockFolder folder_;
    std::string own_path_, users_path_;
};

bool CrossLock::attach(const LockFolder& folder, const std::string& base, bool* existed) {
    *existed = false;
    folder_ = folder;
    own_path_ = folder.path + "/" + base + ".lock";
    users_path_ = folder.path + "/" + base + ".users";
    int guard = lock_guard_file(folder);
    if (guard < 0) return false;
    own_fd_ = open_lock_file(own_path_);
    users_fd_ = open_lock_file(users_path_);
    bool ok = own_fd_ >= 0 && users_fd_ >= 0;
    if (ok) {
        // Nobody else holds a share when the exclusive probe succeeds. The
        // guard keeps other probes out while the probe turns into a share.
        *existed = flock(users_fd_, LOCK_EX | LOCK_NB) != 0;
        ok = flock(users_fd_, LOCK_SH) == 0;
    }
    ::close(guard);
    if (!ok) detach();
    return ok;
}

struct MutexObject : Object {
    MutexObject() : Object(Kind::Mutex) {}
    uint32_t owner = 0;  // thread id; 0 when free
    uint32_t count = 0;
    bool abandoned = false;
    CrossLock cross;
};

struct Kernel {
    std::mutex mu;
    // A pointer so that a forked child can start with a fresh one: the old
    // one may count waiters that did not follow into the child.
    std::condition_variable* cv = new std::condition_variable;
    std::unordered_map<Handle, std::shared_ptr<Object>> handles;
    std::unordered_map<std::string, std::weak_ptr<Object>> names;
    Handle next_handle = 1;
    uint32_t blocked = 0;  // threads inside a wait that may block
    // Serialises the creation of named objects, which may block on the
    // guard file of another process; taken before mu, never inside it.
    std::mutex create_mu;
};

void fork_prepare();
void fork_parent();
void fork_child();

void remove_lock_files_at_exit();

Kernel& kernel() {
    static Kernel* k = [] {
        auto* made = new Kernel;  // never destroyed: detached threads outlive main
        pthread_atfork(fork_prepare, fork_parent, fork_child);
        std::atexit(remove_lock_files_at_exit);
        return made;
    }();
    return *k;
}

// The table outlives exit, but the lock files of the mutexes still open go
// with the process, unless another process has them open too.
void remove_lock_files_at_exit() {
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    for (auto& [h, obj] : k.handles)
        if (obj->kind == Kind::Mutex) static_cast<MutexObject*>(obj.get())->cross.remove_files_if_last();
}

std::atomic<uint32_t> g_next_thread_id{1};
thread_local uint32_t t_thread_id = 0;
uint32_t g_forking_thread = 0;

void abandon_mutexes_of(Kernel& k, uint32_t tid);

// Threads the platform did not start still own mutexes; when such a thread
// ends, its mutexes are abandoned like those of our own threads.
struct ForeignThreadWatch {
    bool armed = false;
    ~ForeignThreadWatch() {
        if (!armed || t_thread_id == 0) return;
        Kernel& k = kernel();
        std::lock_guard lock(k.mu);
        abandon_mutexes_of(k, t_thread_id);
    }
};
thread_local ForeignThreadWatch t_watch;

void abandon_mutexes_of(Kernel& k, uint32_t tid) {
    bool any = false;
    for (auto& [h, obj] : k.handles) {
        if (obj->kind != Kind::Mutex) continue;
        auto* m = static_cast<MutexObject*>(obj.get());
        if (m->owner != tid) continue;
        m->owner = 0;
        m->count = 0;
        m->abandoned = true;
        m->cross.disown();
        any = true;
    }
    if (any) k.cv->notify_all();
}

void fork_prepare() {
    Kernel& k = kernel();
    g_forking_thread = current_thread_id();
    k.create_mu.lock();
    k.mu.lock();
}

void fork_parent() {
    Kernel& k = kernel();
    k.mu.unlock();
    k.create_mu.unlock();
}

// Only the forking thread lives on in the child. Mutexes owned by the other
// threads are abandoned; a named mutex is the parent's to hold, so the child
// starts owning none of them and takes locks of its own.
void fork_child() {
    Kernel& k = kernel();
    // The old one is left behind on purpose (waiters that did not follow
    // may still name it), but kept reachable, so a leak check at the
    // child's exit does not count it.
    static std::vector<std::condition_variable*>* left_behind = new std::vector<std::condition_variable*>;
    left_behind->push_back(k.cv);
    k.cv = new std::condition_variable;
    k.blocked = 0;
    for (auto& [h, obj] : k.handles) {
        if (obj->kind != Kind::Mutex) continue;
        auto* m = static_cast<MutexObject*>(obj.get());
        if (m->cross.attached()) {
            m->cross.reopen_in_child();
            m->owner = 0;
            m->count = 0;
        } else if (m->owner != 0 && m->owner != g_forking_thread) {
            m->owner = 0;
            m->count = 0;
            m->abandoned = true;
        }
    }
    k.mu.unlock();
    k.create_mu.unlock();
}

std::string lower(const char* s) { return ascii::lower_copy(s); }

// A file name that outside input cannot steer: safe characters only, cut
// short, with a hash of the whole name so that names differing only in
// replaced characters keep apart.
std::string lock_file_base(const std::string& lowered) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : lowered) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::string safe;
    for (unsigned char c : lowered) {
        if (safe.size() >= 48) break;
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        safe.push_back(ok ? static_cast<char>(c) : '_');
    }
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "mutex-" + safe + "-" + hex;
}

// A folder of ours for lock files under `parent`; empty when it cannot be had.
LockFolder own_lock_folder(const std::string& parent, const char* name) {
    if (parent.empty()) return {};
    std::string dir = parent + "/" + name;
    if (!make_own_folder(dir)) return {};
    return {dir, true};
}

// The folder of the lock files of a named object (its lowered name); empty
// when it cannot be used. A "Global\" name holds for the whole machine; any
// other for the login session, as on the original platform: the session's
// runtime folder, else the working folder. $VSLDIAG_LOCK_DIR overrides both.
LockFolder lock_folder(const std::string& key) {
    std::string chosen = env("VSLDIAG_LOCK_DIR");
    if (!chosen.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(chosen, ec);
        if (!std::filesystem::is_directory(chosen, ec)) return {};
        return {chosen, false};
    }
    if (key.rfind("global\\", 0) == 0) return own_lock_folder(temp_directory(), "vsldiag-locks");
    const std::string session = env("XDG_RUNTIME_DIR");
    if (!session.empty()) {
        struct stat st{};
        if (stat(session.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
            return own_lock_folder(session, "vsldiag-locks");
    }
    return own_lock_folder(working_directory(), ".vsldiag-locks");
}

Handle add_handle(Kernel& k, std::shared_ptr<Object> obj) {
    if (k.next_handle == kInvalidHandle) {
        set_last_error(kErrNotEnoughMemory);  // every handle number has been used
        return 0;
    }
    Handle h = k.next_handle++;
    k.handles.emplace(h, std::move(obj));
    return h;
}

std::shared_ptr<Object> find(Kernel& k, Handle h) {
    auto it = k.handles.find(h);
    return it == k.handles.end() ? nullptr : it->second;
}

std::shared_ptr<Object> find_named(Kernel& k, const std::string& key) {
    auto it = k.names.find(key);
    if (it == k.names.end()) return nullptr;
    auto obj = it->second.lock();
    if (!obj) k.names.erase(it);
    return obj;
}

// --- threads ----------------------------------------------------------------

void finish_thread(const std::shared_ptr<ThreadObject>& t, uint32_t code) {
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    abandon_mutexes_of(k, t->id);
    t->finished = true;
    t->exit_code = code;
    k.cv->notify_all();
}

void run_thread(std::shared_ptr<ThreadObject> t) {
    t_thread_id = t->id;
    ThreadProc proc;
    {
        std::lock_guard lock(kernel().mu);
        proc = std::move(t->proc);
    }
    uint32_t code = 1;
    try {
        code = proc ? proc() : 0;
    } catch (const std::exception& e) {
        debug_output(("Thread ended by an exception: " + std::string(e.what())).c_str());
    } catch (...) {
        debug_output("Thread ended by an exception");
    }
    proc = nullptr;  // what the procedure captured goes before waiters are told
    finish_thread(t, code);
}

bool spawn(const std::shared_ptr<ThreadObject>& t) {
    try {
        std::thread(run_thread, t).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// --- waits ------------------------------------------------------------------

bool ready(Object& obj, uint32_t me) {
    switch (obj.kind) {
    case Kind::Thread: return static_cast<ThreadObject&>(obj).finished;
    case Kind::Event: return static_cast<EventObject&>(obj).signaled;
    case Kind::Mutex: {
        auto& m = static_cast<MutexObject&>(obj);
        return m.owner == 0 || m.owner == me;
    }
    }
    return false;
}

// Takes a ready object; true when it was an abandoned mutex.
bool consume(Object& obj, uint32_t me) {
    if (obj.kind == Kind::Event) {
        auto& e = static_cast<EventObject&>(obj);
        if (!e.manual) e.signaled = false;
    } else if (obj.kind == Kind::Mutex) {
        auto& m = static_cast<MutexObject&>(obj);
        if (m.owner == me) {
            ++m.count;
        } else {
            m.owner = me;
            m.count = 1;
            if (m.abandoned) {
                m.abandoned = false;
                return true;
            }
        }
    }
    return false;
}

// A free mutex may still be held by another process.
bool take_cross(Object& obj) {
    return obj.kind != Kind::Mutex || static_cast<MutexObject&>(obj).cross.try_own();
}

uint32_t try_any(std::vector<std::shared_ptr<Object>>& objs, uint32_t me, bool* cross_blocked) {
    for (uint32_t i = 0; i < objs.size(); ++i) {
        Object& o = *objs[i];
        if (!ready(o, me)) continue;
        if (!take_cross(o)) {
            *cross_blocked = true;
            continue;
        }
        return (consume(o, me) ? kWaitAbandoned : kWaitObject0) + i;
    }
    return kNotYet;
}

// All or nothing: no object is taken unless every one can be.
uint32_t try_all(std::vector<std::shared_ptr<Object>>& objs, uint32_t me, bool* cross_blocked) {
    for (auto& o : objs)
        if (!ready(*o, me)) return kNotYet;
    std::vector<MutexObject*> taken;
    for (auto& o : objs) {
        if (o->kind != Kind::Mutex) continue;
        auto* m = static_cast<MutexObject*>(o.get());
        if (m->owner == me) continue;
        if (!m->cross.try_own()) {
            for (MutexObject* t : taken) t->cross.disown();
            *cross_blocked = true;
            return kNotYet;
        }
        taken.push_back(m);
    }
    uint32_t result = kWaitObject0;
    for (uint32_t i = 0; i < objs.size(); ++i)
        if (consume(*objs[i], me) && result == kWaitObject0) result = kWaitAbandoned + i;
    return result;
}

uint32_t wait_objects(const Handle* hs, uint32_t count, bool wait_all, uint32_t timeout_ms) {
    if (count == 0 || count > kMaxWaitObjects || hs == nullptr) {
        set_last_error(kErrInvalidParameter);
        return kWaitFailed;
    }
    const uint32_t me = current_thread_id();
    Kernel& k = kernel();
    std::vector<std::shared_ptr<Object>> objs;  // outlives the lock: the last reference may go here
    objs.reserve(count);
    std::unique_lock lock(k.mu);
    for (uint32_t i = 0; i < count; ++i) {
        auto obj = find(k, hs[i]);
        if (!obj) {
            set_last_error(kErrInvalidHandle);
            return kWaitFailed;
        }
        if (wait_all && std::find(objs.begin(), objs.end(), obj) != objs.end()) {
            set_last_error(kErrInvalidParameter);
            return kWaitFailed;
        }
        objs.push_back(std::move(obj));
    }

    // Time is measured on the platform clock; when a test swaps the clock in
    // the middle of a wait, the time already spent is carried over.
    Clock* c = &clock();
    uint64_t start = c->ticks();
    uint64_t spent_before = 0, spent = 0;
    struct Blocked {
        uint32_t& n;
        explicit Blocked(uint32_t& count) : n(count) { ++n; }
        ~Blocked() { --n; }  // runs while the lock is still held
    };
    std::optional<Blocked> blocked;
    if (timeout_ms != 0) blocked.emplace(k.blocked);
    for (;;) {
        bool cross_blocked = false;
        uint32_t r = wait_all ? try_all(objs, me, &cross_blocked) : try_any(objs, me, &cross_blocked);
        if (r != kNotYet) return r;
        if (timeout_ms == 0) return kWaitTimeout;

        uint64_t left = 0;
        if (timeout_ms != kInfinite) {
            Clock* now_clock = &clock();
            if (now_clock != c) {
                c = now_clock;
                spent_before = spent;
                start = c->ticks();
            }
            spent = spent_before + (c->ticks() - start);
            if (spent >= timeout_ms) return kWaitTimeout;
            left = timeout_ms - spent;
        }
        std::condition_variable& cv = *k.cv;
        if (cross_blocked) {
            auto step = kCrossProcessPoll;
            if (timeout_ms != kInfinite && !c->is_manual())
                step = std::min(step, std::chrono::milliseconds(left));
            cv.wait_for(lock, step);
        } else if (timeout_ms == kInfinite || c->is_manual()) {
            cv.wait(lock);  // a manual clock's advance notifies us
        } else {
            cv.wait_for(lock, std::chrono::milliseconds(left));
        }
    }
}

Handle create_named(const char* name, Kind kind, bool* created, const std::function<std::shared_ptr<Object>()>& make) {
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    *created = false;
    std::string key = lower(name);
    if (auto obj = find_named(k, key)) {
        if (obj->kind != kind) {
            set_last_error(kErrInvalidHandle);  // the name belongs to another kind of object
            return 0;
        }
        Handle h = add_handle(k, obj);
        if (h) set_last_error(kErrAlreadyExists);
        return h;
    }
    auto obj = make();
    obj->name = key;
    Handle h = add_handle(k, obj);
    if (h) {
        k.names[key] = obj;
        *created = true;
    }
    return h;
}

}  // namespace

// --- threads ----------------------------------------------------------------

uint32_t current_thread_id() {
    if (t_thread_id == 0) {
        t_thread_id = g_next_thread_id.fetch_add(1);
        t_watch.armed = true;
    }
    return t_thread_id;
}

Handle create_thread(ThreadProc proc, bool suspended, uint32_t* thread_id) {
    auto t = std::make_shared<ThreadObject>();
    t->proc = std::move(proc);
    t->id = g_next_thread_id.fetch_add(1);
    t->suspended = suspended;
    Kernel& k = kernel();
    Handle h;
    {
        std::lock_guard lock(k.mu);
        h = add_handle(k, t);
    }
    if (!h) return 0;
    if (!suspended && !spawn(t)) {
        std::shared_ptr<Object> dropped;
        {
            std::lock_guard lock(k.mu);
            auto it = k.handles.find(h);
            dropped = std::move(it->second);
            k.handles.erase(it);
        }
        set_last_error(kErrNotEnoughMemory);
        return 0;
    }
    if (thread_id) *thread_id = t->id;
    return h;
}

uint32_t resume_thread(Handle thread) {
    Kernel& k = kernel();
    std::shared_ptr<ThreadObject> t;
    {
        std::lock_guard lock(k.mu);
        auto obj = find(k, thread);
        if (!obj || obj->kind != Kind::Thread) {
            set_last_error(kErrInvalidHandle);
            return 0xFFFFFFFFu;
        }
        t = std::static_pointer_cast<ThreadObject>(obj);
        if (!t->suspended) return 0;
        t->suspended = false;
    }
    if (!spawn(t)) {
        std::lock_guard lock(k.mu);
        t->suspended = true;
        set_last_error(kErrNotEnoughMemory);
        return 0xFFFFFFFFu;
    }
    return 1;
}

bool thread_exit_code(Handle thread, uint32_t* code) {
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    auto obj = find(k, thread);
    if (!obj || obj->kind != Kind::Thread) {
        set_last_error(kErrInvalidHandle);
        return false;
    }
    if (code) *code = static_cast<ThreadObject&>(*obj).exit_code;
    return true;
}

// --- events -----------------------------------------------------------------

Handle create_event(bool manual_reset, bool initial_state, const char* name) {
    auto make = [&] {
        auto e = std::make_shared<EventObject>();
        e->manual = manual_reset;
        e->signaled = initial_state;
        return e;
    };
    if (name && *name) {
        bool created = false;
        Handle h = create_named(name, Kind::Event, &created, make);
        if (created) set_last_error(kErrSuccess);
        return h;
    }
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    Handle h = add_handle(k, make());
    if (h) set_last_error(kErrSuccess);
    return h;
}

Handle open_event(const char* name) {
    if (!name || !*name) {
        set_last_error(kErrInvalidParameter);
        return 0;
    }
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    auto obj = find_named(k, lower(name));
    if (!obj || obj->kind != Kind::Event) {
        set_last_error(obj ? kErrInvalidHandle : kErrFileNotFound);
        return 0;
    }
    return add_handle(k, obj);
}

static bool set_signal(Handle event, bool on) {
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    auto obj = find(k, event);
    if (!obj || obj->kind != Kind::Event) {
        set_last_error(kErrInvalidHandle);
        return false;
    }
    static_cast<EventObject&>(*obj).signaled = on;
    if (on) k.cv->notify_all();
    return true;
}

bool set_event(Handle event) { return set_signal(event, true); }
bool reset_event(Handle event) { return set_signal(event, false); }

// --- mutexes ----------------------------------------------------------------

namespace {

// Gives a new named mutex its cross-process half; *elsewhere tells whether
// another process has it open. Without a usable lock folder the mutex still
// works within the process, and the debugger output says why.
std::shared_ptr<MutexObject> make_named_mutex(const std::string& key, bool* elsewhere) {
    auto m = std::make_shared<MutexObject>();
    *elsewhere = false;
    LockFolder folder = lock_folder(key);
    if (folder.path.empty() || !m->cross.attach(folder, lock_file_base(key), elsewhere))
        debug_output(("Named mutex \"" + key + "\" holds within this process only: no usable lock folder").c_str());
    return m;
}

}  // namespace

std::string named_object_folder(const char* name) { return lock_folder(lower(name ? name : "")).path; }

void remove_named_object_file(const char* name, const std::string& path) {
    const LockFolder folder = lock_folder(lower(name ? name : ""));
    const int guard = folder.path.empty() ? -1 : lock_guard_file(folder);
    ::unlink(path.c_str());
    if (guard < 0) return;
    if (folder.ours && only_guard_left(folder.path)) {
        ::unlink((folder.path + "/guard.lock").c_str());
        ::rmdir(folder.path.c_str());
    }
    ::close(guard);
}

Handle create_mutex(bool initially_owned, const char* name) {
    Kernel& k = kernel();
    if (!name || !*name) {
        auto m = std::make_shared<MutexObject>();
        std::lock_guard lock(k.mu);
        if (initially_owned) {
            m->owner = current_thread_id();
            m->count = 1;
        }
        Handle h = add_handle(k, m);
        if (h) set_last_error(kErrSuccess);
        return h;
    }

    std::lock_guard create_lock(k.create_mu);
    std::string key = lower(name);
    {
        std::lock_guard lock(k.mu);
        if (auto obj = find_named(k, key)) {
            if (obj->kind != Kind::Mutex) {
                set_last_error(kErrInvalidHandle);
                return 0;
            }
            Handle h = add_handle(k, obj);
            if (h) set_last_error(kErrAlreadyExists);
            return h;
        }
    }
    // The lock files are opened outside the table lock: the guard may be
    // held for a moment by another process.
    bool elsewhere = false;
    auto m = make_named_mutex(key, &elsewhere);
    m->name = key;
    std::lock_guard lock(k.mu);
    // Initial ownership is asked for only by the creator, as the original did.
    if (initially_owned && !elsewhere && m->cross.try_own()) {
        m->owner = current_thread_id();
        m->count = 1;
    }
    Handle h = add_handle(k, m);
    if (!h) return 0;
    k.names[key] = m;
    set_last_error(elsewhere ? kErrAlreadyExists : kErrSuccess);
    return h;
}

Handle open_mutex(const char* name) {
    if (!name || !*name) {
        set_last_error(kErrInvalidParameter);
        return 0;
    }
    Kernel& k = kernel();
    std::lock_guard create_lock(k.create_mu);
    std::string key = lower(name);
    {
        std::lock_guard lock(k.mu);
        if (auto obj = find_named(k, key)) {
            if (obj->kind != Kind::Mutex) {
                set_last_error(kErrInvalidHandle);
                return 0;
            }
            return add_handle(k, obj);
        }
    }
    // Not open here: it exists only when another process has it open.
    LockFolder folder = lock_folder(key);
    auto m = std::make_shared<MutexObject>();
    bool elsewhere = false;
    if (folder.path.empty() || !m->cross.attach(folder, lock_file_base(key), &elsewhere) || !elsewhere) {
        set_last_error(kErrFileNotFound);
        return 0;
    }
    m->name = key;
    std::lock_guard lock(k.mu);
    Handle h = add_handle(k, m);
    if (h) k.names[key] = m;
    return h;
}

bool release_mutex(Handle mutex) {
    Kernel& k = kernel();
    const uint32_t me = current_thread_id();
    std::lock_guard lock(k.mu);
    auto obj = find(k, mutex);
    if (!obj || obj->kind != Kind::Mutex) {
        set_last_error(kErrInvalidHandle);
        return false;
    }
    auto& m = static_cast<MutexObject&>(*obj);
    if (m.owner != me) {
        set_last_error(kErrAccessDenied);  // not the owner
        return false;
    }
    if (--m.count == 0) {
        m.owner = 0;
        m.cross.disown();
        k.cv->notify_all();
    }
    return true;
}

// --- waits and handles ------------------------------------------------------

uint32_t wait_for(Handle object, uint32_t timeout_ms) { return wait_objects(&object, 1, false, timeout_ms); }

uint32_t wait_for_many(const Handle* objects, uint32_t count, bool wait_all, uint32_t timeout_ms) {
    return wait_objects(objects, count, wait_all, timeout_ms);
}

bool close_handle(Handle h) {
    Kernel& k = kernel();
    std::shared_ptr<Object> dropped;  // destroyed after the lock is given up
    {
        std::lock_guard lock(k.mu);
        auto it = k.handles.find(h);
        if (it == k.handles.end()) {
            set_last_error(kErrInvalidHandle);
            return false;
        }
        dropped = std::move(it->second);
        k.handles.erase(it);
        if (!dropped->name.empty() && dropped.use_count() == 1) k.names.erase(dropped->name);
    }
    return true;
}

uint32_t blocked_waiters() {
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    return k.blocked;
}

void notify_time_changed() {
    Kernel& k = kernel();
    std::lock_guard lock(k.mu);
    k.cv->notify_all();
}

}  // namespace plat
