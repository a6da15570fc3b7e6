// The log file "VSLDIAG.LOG" and the device-test trace "VorOviv.log".
//
// The log is switched by [Diagnostics] CreateLogFile, which always reads as
// not set, so in every build each operation answers as for a disabled log.
// The enabled paths stay complete (the tests turn them on through
// logfile_internal.h).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "internal.h"
#include "logfile_internal.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "text.h"
#include "zvx_util.h"

namespace zvx {

namespace {

constexpr const char* kLogName = "VSLDIAG.LOG";
// Longest path open() accepts; a longer one makes it return 0 before the file system is touched.
constexpr size_t kLogPathMax = 2047;
constexpr const char* kTraceName = "VorOviv.log";
// Three minutes: 180000 / 1000 = 180 seconds.
constexpr uint32_t kTraceLockWaitMs = 180000;

std::atomic<bool> g_force_enabled{false};

// Methods that touch the stream take mutex_ themselves, but none of them checks enabled_; the
// extern "C" functions test it before calling in. The int32_t results are 1 for success and 0 for
// failure.
class ZVXLogFile {
public:
    ZVXLogFile()
        : start_ticks_(plat::tick_count64()),
          enabled_(g_force_enabled || IsZVXItemSetToYes("Diagnostics", "CreateLogFile")) {
        path_ = plat::working_directory();
        // The empty test must come first, since back() needs a character. "/tmp" gives
        // "/tmp/VSLDIAG.LOG", while "/" gains no second slash.
        if (path_.empty() || path_.back() != '/') path_ += '/';
        path_ += kLogName;
    }
    ~ZVXLogFile() {
        if (stream_) std::fclose(stream_);
    }
    ZVXLogFile(const ZVXLogFile&) = delete;
    ZVXLogFile& operator=(const ZVXLogFile&) = delete;

    bool enabled() const { return enabled_; }
    void set_enabled(bool on) { enabled_ = on; }

    int32_t open(bool create) {
        std::lock_guard lock(mutex_);
        // Closing first also drops the mark, so an open that then fails leaves the object in the
        // closed state.
        close_stream();
        if (path_.size() > kLogPathMax) return 0;
        struct stat st;
        // Appends only when the caller did not ask for a new file and one already exists; "w"
        // creates the file or empties the old one.
        const char* mode = (!create && ::stat(path_.c_str(), &st) == 0) ? "a" : "w";
        stream_ = std::fopen(path_.c_str(), mode);
        if (!stream_) return 0;
        // Must precede file_length(), which asks fstat about fd_.
        fd_ = ::fileno(stream_);
        length_ = file_length();
        return 1;
    }

    void close() {
        std::lock_guard lock(mutex_);
        close_stream();
    }

    int32_t reset() {
        std::lock_guard lock(mutex_);
        if (!stream_ || std::fseek(stream_, 0, SEEK_SET) != 0) return 0;
        // The old mark is forgotten, so rewind() returns 0 until mark() is called again.
        mark_ = -1;
        length_ = file_length();
        return 1;
    }

    int32_t write(const char* text, const char* source, int32_t mask) {
        // fd_ is atomic so that a closed log is refused here without the mutex. A message whose
        // mask shares no bit with its source's level counts as success: mask 4 against level 3
        // gives 4 & 3 = 0, and the call returns 1 with nothing written.
        if (!source || fd_.load() == -1) return 0;
        // Asked before the stream lock: the table has a lock of its own.
        if ((static_cast<uint32_t>(mask) & GetUserLevelEx(source)) == 0 || shutdown_) return 1;
        plat::LocalTime now = plat::local_time();
        // With start_ticks_ at 1000 and the counter now at 2500, the line begins "(1500) 09:05:07
        // source: ".
        std::string prefix = format("(%ld) %02d:%02d:%02d %s: ",
                                    static_cast<long>(plat::tick_count64() - start_ticks_), now.hour, now.minute,
                                    now.second, source);
        const char* body = or_empty(text);
        const size_t body_len = std::strlen(body);
        // One line's three writes are held together so lines from several
        // threads never interleave.
        std::lock_guard lock(mutex_);
        // Checked again under the lock, because another thread may have closed the stream since
        // fd_ was read.
        if (!stream_) return 0;
        bool ok = std::fwrite(prefix.data(), 1, prefix.size(), stream_) == prefix.size();
        // The call stands left of "&& ok", so the rest of the line is still attempted after a
        // failed part and only the result records the failure.
        ok = std::fwrite(body, 1, body_len, stream_) == body_len && ok;
        ok = std::fwrite("\r\n", 1, 2, stream_) == 2 && ok;
        ok = std::fflush(stream_) == 0 && ok;
        return ok ? 1 : 0;
    }

    int32_t mark() {
        std::lock_guard lock(mutex_);
        if (!stream_) return 0;
        long pos = std::ftell(stream_);
        if (pos < 0) return 0;
        mark_ = pos;
        length_ = file_length();
        return 1;
    }

    int32_t rewind() {
        std::lock_guard lock(mutex_);
        if (!stream_ || mark_ < 0) return 0;
        // Buffered text has to reach the file before the cut; flushed later, it would land after
        // the truncation. With the mark at 200 and 350 bytes in the file, 200 remain. The mark is
        // kept, so the same point can be rewound to again.
        if (std::fflush(stream_) != 0 || std::fseek(stream_, mark_, SEEK_SET) != 0) return 0;
        if (::ftruncate(fd_, mark_) != 0) return 0;
        length_ = mark_;
        return 1;
    }

    int32_t shutdown() {
        // Has to come before the flag is set, because write() drops everything once shutdown_ is
        // true. No method clears the flag, so reopening the file does not resume logging on this
        // object.
        write("About to shutdown all devices (no more activity will be logged)", kFrontEndSource, -1);
        shutdown_ = true;
        return 1;
    }

private:
    // The caller holds mutex_, except that no lock is taken here.
    void close_stream() {
        // fclose releases the stream even when it reports an error, so the
        // state is reset in every case.
        if (stream_) std::fclose(stream_);
        stream_ = nullptr;
        fd_ = -1;
        mark_ = -1;
        length_ = 0;
    }

    // Flushes first so that fstat counts text still in the stream's buffer. Needs an open stream
    // and a current fd_; gives 0 when fstat fails.
    long file_length() {
        struct stat st;
        std::fflush(stream_);
        return ::fstat(fd_, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }

    std::mutex mutex_;
    std::FILE* stream_ = nullptr;
    std::atomic<int> fd_{-1};
    // Negative means no mark is set.
    long mark_ = -1;
    long length_ = 0;
    std::string path_;
    const uint64_t start_ticks_;
    std::atomic<bool> shutdown_{false};
    std::atomic<bool> enabled_;
};

// Guards the g_log pointer only; the object's own state is under its mutex_.
std::mutex g_log_mutex;
std::shared_ptr<ZVXLogFile> g_log;

// Callers keep their own reference, so a close on another thread never pulls
// the object from under a line being written.
std::shared_ptr<ZVXLogFile> current_log() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

// --- device-test trace ------------------------------------------------------

struct Trace {
    // Guards the three fields below, not the writing of the trace file.
    std::mutex setup;
    bool checked = false;
    bool wanted = false;
    // Stays invalid when the trace is not wanted or the mutex could not be created.
    plat::Handle lock = plat::kInvalidHandle;
};

Trace& trace() {
    static Trace instance;
    return instance;
}

std::string asctime_text(const plat::LocalTime& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = t.weekday >= 0 && t.weekday < 7 ? kDays[t.weekday] : "???";
    const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "???";
    return format("%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", day, month, t.day, t.hour, t.minute, t.second, t.year);
}

// The file is opened and closed on each call; the result tells only whether it could be opened.
bool append_trace(const std::string& text) {
    std::FILE* f = std::fopen(plat::map_path(kTraceName).c_str(), "a");
    if (!f) return false;
    std::fputs(text.c_str(), f);
    std::fflush(f);
    std::fclose(f);
    return true;
}

}  // namespace

void create_log_object() {
    if (current_log()) return;
    // Built outside the lock: reading the switch may log, and a log call
    // takes the lock.
    auto log = std::make_shared<ZVXLogFile>();
    {
        std::lock_guard lock(g_log_mutex);
        // Another thread may have installed its object since the first check; that one stays and
        // the local one is discarded.
        if (g_log) return;
        g_log = log;
    }
    // Runs after the lock is released, because it reaches current_log(), which takes the same
    // non-recursive mutex.
    CreateLogFileEx();
}

void destroy_log_object() {
    std::lock_guard lock(g_log_mutex);
    // The stream is closed by the destructor, once the last caller still holding a reference lets
    // go.
    g_log.reset();
}

void reset_device_trace_for_test() {
    Trace& t = trace();
    std::lock_guard setup(t.setup);
    if (t.lock != plat::kInvalidHandle) plat::close_handle(t.lock);
    t.lock = plat::kInvalidHandle;
    t.checked = false;
    t.wanted = false;
}

void force_log_enabled_for_test(bool enabled) {
    g_force_enabled = enabled;
    // Only switches the flag; the file still has to be opened through OpenLogFileEx or
    // CreateLogFileEx.
    if (auto log = current_log()) log->set_enabled(enabled);
}

}  // namespace zvx

using zvx::current_log;

extern "C" {

int32_t OpenLogFileEx(int32_t create) {
    auto log = current_log();
    if (!log) return 0;
    if (!log->enabled()) return 1;
    return log->open(create != 0);
}

int32_t CreateLogFileEx(void) { return OpenLogFileEx(1); }

void CloseLogFileEx(void) {
    std::shared_ptr<zvx::ZVXLogFile> log;
    {
        std::lock_guard lock(zvx::g_log_mutex);
        // Taking the pointer out under the lock lets the file be closed outside it. A thread still
        // holding the object then finds fd_ at -1, and its write returns 0. OpenLogFileEx also
        // returns 0 until create_log_object runs again.
        log.swap(zvx::g_log);
    }
    if (log && log->enabled()) log->close();
}

int32_t ResetLogFileEx(void) {
    auto log = current_log();
    if (!log) return 0;
    return log->enabled() ? log->reset() : 1;
}

int32_t LogMessageEx(const char* text, const char* source, int32_t level_mask) {
    auto log = current_log();
    // Having no log object counts as success here, unlike in the open, reset, mark, rewind and
    // shutdown calls, which return 0.
    if (!log || !log->enabled()) return 1;
    return log->write(text, source, level_mask);
}

int32_t MarkLogFileEx(void) {
    auto log = current_log();
    if (!log) return 0;
    return log->enabled() ? log->mark() : 1;
}

int32_t RewindToMarkInLogFileEx(void) {
    auto log = current_log();
    if (!log) return 0;
    return log->enabled() ? log->rewind() : 1;
}

int32_t LogFileShutdownDevicesEx(void) {
    auto log = current_log();
    if (!log) return 0;
    return log->enabled() ? log->shutdown() : 1;
}

int32_t LogDeviceTestInfo(const char* first, const char* second, const char* third) {
    zvx::Trace& t = zvx::trace();
    plat::Handle lock;
    {
        std::lock_guard setup(t.setup);
        if (!t.checked) {
            // The switch is read once; later calls reuse the answer until
            // reset_device_trace_for_test clears it.
            t.checked = true;
            t.wanted = IsZVXItemSetToYes("Diagnostics", "WriteTestLogFile");
            plat::Handle made = t.wanted ? plat::create_mutex(false) : 0;
            if (made && made != plat::kInvalidHandle) {
                t.lock = made;
                plat::debug_output("LogDeviceTestInfo: trace lock initialised\n");
                if (!zvx::append_trace("Log file started: " + zvx::asctime_text(plat::local_time())))
                    plat::debug_output("LogDeviceTestInfo: cannot open VorOviv.log\n");
            }
        }
        if (!t.wanted) return 0;
        // The handle is copied so that setup is free during the wait below, which can last three
        // minutes.
        lock = t.lock;
    }
    if (lock == plat::kInvalidHandle) {
        plat::debug_output("LogDeviceTestInfo: no trace lock\n");
        return 0;
    }
    uint32_t r = plat::wait_for(lock, zvx::kTraceLockWaitMs);
    // An abandoned mutex still passes to the waiter, so it counts as acquired and must be released
    // as well.
    if (r != plat::kWaitObject0 && r != plat::kWaitAbandoned) {
        plat::debug_output("LogDeviceTestInfo: wait for the trace lock failed\n");
        return 0;
    }
    if (!zvx::append_trace(zvx::format("%s:%s-%s\n", zvx::or_empty(first), zvx::or_empty(second),
                                       zvx::or_empty(third))))
        plat::debug_output("LogDeviceTestInfo: cannot open VorOviv.log\n");
    plat::release_mutex(lock);
    return 0;
}

}  // extern "C"
