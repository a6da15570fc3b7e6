// The front end's failure queue, debugger output and the memory-block trace.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "internal.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "zvx_util.h"

namespace {

constexpr size_t kQueueSize = 256;
constexpr size_t kDebugTextSize = 500;  // 499 characters

struct Failure {
    uint16_t codes[3] = {0, 0, 0};
    char text1[ZVX_FAILURE_TEXT_MAX + 1] = "";
    char text2[ZVX_FAILURE_TEXT_MAX + 1] = "";
};

// The front end fills and drains the ring on its own thread; the lock only
// keeps a stray caller from another thread from tearing an entry.
struct FailureQueue {
    std::mutex mutex;
    Failure entries[kQueueSize];
    size_t read = 0;
    size_t write = 0;
    size_t count = 0;
};

FailureQueue& queue() {
    static FailureQueue q;
    return q;
}

}  // namespace

extern "C" {

int32_t ReportFrontEndFailure(uint16_t code1, uint16_t code2, uint16_t code3, const char* text1,
                              const char* text2) {
    FailureQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.count == kQueueSize) return -1;
    Failure& f = q.entries[q.write];
    f.codes[0] = code1;
    f.codes[1] = code2;
    f.codes[2] = code3;
    zvx::copy_text(f.text1, sizeof f.text1, text1 ? text1 : "");
    zvx::copy_text(f.text2, sizeof f.text2, text2 ? text2 : "");
    q.write = (q.write + 1) % kQueueSize;
    ++q.count;
    return 1;
}

int32_t GetFrontEndFailure(uint16_t* code1, uint16_t* code2, uint16_t* code3, char* text1, char* text2) {
    FailureQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.count == 0) return -1;
    const Failure& f = q.entries[q.read];
    if (code1) *code1 = f.codes[0];
    if (code2) *code2 = f.codes[1];
    if (code3) *code3 = f.codes[2];
    if (text1) zvx::copy_text(text1, sizeof f.text1, f.text1);
    if (text2) zvx::copy_text(text2, sizeof f.text2, f.text2);
    q.read = (q.read + 1) % kQueueSize;
    --q.count;
    return 1;
}

// On Windows 9x the text also went to a debug monitor through the
// "DBWIN_BUFFER" mapping; nothing on this platform creates the monitor's
// events, so the debugger output is the only destination.
void OutputDebugStringW95(const char* format, ...) {
    if (!format || !plat::debug_output_heard()) return;
    char text[kDebugTextSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    plat::debug_output(text);
}

uint32_t OutputDebugLastError(const char* text) {
    const uint32_t error = plat::last_error();
    std::string line = text ? text : "";
    char number[48];
    snprintf(number, sizeof number, " error:%d ", static_cast<int>(error));
    line += number;
    const char* message = plat::error_text(error);
    if (message && *message) {
        line += message;
        line += '\n';
    } else {
        snprintf(number, sizeof number, " FormatMessage failed error: %d\n", static_cast<int>(error));
        line += number;
    }
    plat::debug_output(line.c_str());
    plat::set_last_error(error);
    return error;
}

void LogGlobalFlagsInfo(const char* name, uint32_t global_handle) {
    const uint32_t flags = plat::mem_flags(global_handle);
    char line[400];
    snprintf(line, sizeof line, "%s - Handle:%x, Flags:%x, Lock Count:%d", name ? name : "", global_handle, flags,
             static_cast<int>(flags & 0xFF));
    LogMessageEx(line, zvx::kFrontEndSource, ZVX_UL_DEVELOPER);
}

}  // extern "C"
