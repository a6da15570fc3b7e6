// The dump of every test record to the log file, for developers.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine_internal.h"
#include "zvx_util.h"

namespace zvxeng {
namespace {

// Logs a dump of the whole test store at developer level: a banner with the record count, one
// message per record and a closing line. DumpTestEngineToLogFileEx allocates and locks a single
// memory block and wraps it in a DumpText. For each record dump_record refills that block, and
// log_line must send the text before the next record overwrites it. The store is only read, and
// when there is none nothing is logged.
constexpr size_t kDumpBufferSize = 51200;

void log_line(const char* text) { LogMessageEx(text, kFrontEnd, kDeveloperLevel); }

// Stored flags are whole bytes, so any nonzero value, such as 2, prints as True.
const char* flag(uint8_t value) { return value ? "True" : "False"; }

// Builds the dump text of one record in a fixed buffer; lines that no longer
// fit are left out whole.
class DumpText {
public:
    // The memory stays the caller's and must remain locked while this object is in use. The size
    // must be at least 1, because clear writes the first byte at once.
    DumpText(char* buffer, size_t size) : buffer_(buffer), size_(static_cast<uint32_t>(size)) { clear(); }
    void clear() { buffer_[0] = '\0'; }
    // A line at an indent level: level + 1 pairs of blanks, the text, CR LF.
    __attribute__((format(printf, 3, 4))) void line(int level, const char* format, ...) {
        // The line is formatted here before it is appended, so its text is cut at 511 characters;
        // the indent is added later and does not count towards that.
        char text[512];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // A formatting error drops this one line and leaves the text built so far as it was.
        if (n < 0) return;
        AddTextToBuffer(buffer_, size_, text, level, true);
    }
    // The record's parameter block, full form, one level in.
    void parameters(uint32_t handle, uint32_t offset, uint32_t module) {
        const TestParameterLocation location{handle, offset};
        DumpTestParametersToBuffer(buffer_, size_, &location, module, 1, 0);
    }
    const char* text() const { return buffer_; }

private:
    char* buffer_;
    uint32_t size_;
};

// All records share one buffer, so the clear at the start keeps the previous record's text out of
// this one. The parameter block comes last and gets only the room that the fields have left.
void dump_record(DumpText& out, int32_t n, const TestRecord& r) {
    out.clear();
    out.line(0, "RecordNumber: %d", n);
    out.line(1, "CategoryMask: %08X", r.CategoryMask);
    out.line(1, "UserLevelMask: %08X", r.UserLevelMask);
    out.line(1, "ItemPrefix: %d", r.ItemPrefix);
    out.line(1, "DataItem: %d", r.DataItem);
    out.line(1, "Icon: %d", r.Icon);
    out.line(1, "Parent: %d", r.Parent);
    out.line(1, "PreviousSibling: %d", r.PreviousSibling);
    out.line(1, "NextSibling: %d", r.NextSibling);
    out.line(1, "FirstChild: %d", r.FirstChild);
    out.line(1, "QuickTest: %s", flag(r.QuickTest));
    out.line(1, "LongTest: %s", flag(r.LongTest));
    out.line(1, "CustomTest: %s", flag(r.CustomTest));
    out.line(1, "LaunchTest: %s", flag(r.LaunchTest));
    out.line(1, "InteractiveTest: %s", flag(r.InteractiveTest));
    out.line(1, "MultiTaskMask: %08X", r.MultiTaskMask);
    out.line(1, "MultiThreadTest: %s", flag(r.MultiThreadTest));
    out.line(1, "NeedWindowForTest: %s", flag(r.NeedWindowForTest));
    out.line(1, "RunRemotely: %s", flag(r.RunRemotely));
    out.line(1, "NeedsMedia: %s", flag(r.NeedsMedia));
    out.line(1, "DLName: %s", r.DLName);
    out.line(1, "DLEntryPoint: %08X", r.DLEntryPoint);
    out.line(1, "DLModuleHandle: %08X", r.DLModuleHandle);
    out.line(1, "DeviceKeyword: %s", r.DeviceKeyword);
    out.line(1, "DeviceId: %d", r.DeviceId);
    out.line(1, "TestKeyword: %s", r.TestKeyword);
    out.line(1, "TestId: %d", r.TestId);
    out.line(1, "NumberOfTimesTested: %d", r.NumberOfTimesTested);
    out.line(1, "NumberOfErrors: %d", r.NumberOfErrors);
    out.line(1, "TestTime: %d", r.TestTime);
    out.line(1, "StopOnFirstError: %s", flag(r.StopOnFirstError));
    out.line(1, "NumberOfRetries: %d", r.NumberOfRetries);
    out.line(1, "TestNTimes: %d", r.TestNTimes);
    out.parameters(r.TestParameterHandle, r.TestParameterOffset, r.DLModuleHandle);
}

}  // namespace
}  // namespace zvxeng

using namespace zvxeng;

extern "C" {

void DumpTestEngineToLogFileEx(void) {
    const TestStore* store = test_store();
    if (!store) return;
    plat::MemHandle handle = plat::mem_alloc(plat::kMemShare | plat::kMemMoveable | plat::kMemZeroInit, kDumpBufferSize);
    if (!handle) {
        log_line("Error allocating buffer to dump test engine into");
        return;
    }
    // A moveable block has no usable address until it is locked. If locking fails the block still
    // exists and has to be freed.
    auto* buffer = static_cast<char*>(plat::mem_lock(handle));
    if (!buffer) {
        log_line("Error locking buffer to dump test engine into");
        plat::mem_free(handle);
        return;
    }

    log_line("************** TEST ENGINE DUMP ******************");
    // The label takes 15 characters and a 32-bit number at most 11, so with the terminator 27 of
    // the 32 bytes are used at most.
    char count[32];
    std::snprintf(count, sizeof count, "NumberOfItems: %d", store->count);
    log_line(count);
    // The limit is the size reported for the block itself, so it follows the real allocation.
    DumpText text(buffer, plat::mem_size(handle));
    for (int32_t n = 0; n < store->count; ++n) {
        const TestRecord& r = store->records[n];
        dump_record(text, n, r);
        log_line(text.text());
        OutputDebugStringW95("DLName: %s\n", r.DLName);
        OutputDebugStringW95("DeviceKeyword: %s\n", r.DeviceKeyword);
        OutputDebugStringW95("TestKeyword: %s\n", r.TestKeyword);
    }
    log_line("************ END TEST ENGINE DUMP ****************");
    // From here on buffer and the DumpText around it must not be used.
    plat::mem_unlock(handle);
    plat::mem_free(handle);
}

}  // extern "C"
