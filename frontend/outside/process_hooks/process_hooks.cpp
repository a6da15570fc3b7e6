// Stand-in for the optional process-hook libraries. Each call appends one
// line to the file $VSL_PROC_TRACE: the hook's name and what it was handed;
// the hook named by $VSL_PROC_REFUSE answers 0, every other one 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class T>
const T* at(uint32_t field) {
    // The hooks receive addresses as 32-bit numbers, so whatever a field points to must lie below
    // 4 GB. The step through uintptr_t widens the number to pointer size first; 0 becomes a null
    // pointer.
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(field));
}

// The file is opened and closed for each call, so a line is written out before the hook answers.
// The refusal is decided even when no trace file is named, and it needs the exact hook name,
// leading underscore included.
int32_t trace(const char* hook, const char* detail) {
    if (const char* file = std::getenv("VSL_PROC_TRACE")) {
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s %s\n", hook, detail);
            std::fclose(f);
        }
    }
    const char* refuse = std::getenv("VSL_PROC_REFUSE");
    return refuse && std::strcmp(refuse, hook) == 0 ? 0 : 1;
}

#pragma pack(push, 1)
// name and status hold the addresses of strings, which step() follows; the layout is 20 bytes.
struct Step {
    int32_t size, reserved1;
    uint32_t name, status;
    int32_t reserved2;
};
// Packing matters here: text starts at offset 20 and takes 81 bytes, so records sits at offset
// 101. With normal alignment it would move to 104 and the last four numbers would be misread.
struct Completed {
    int32_t size, reserved1;
    uint32_t device, test;
    int32_t status;
    char text[81];
    int32_t records, completed, reserved2, reserved3;
};
#pragma pack(pop)

#ifdef PROC_REVOLUTION
// Describes the record and the work area in one line: a size of 20, status "OK", an empty name and
// a cleared work area give "20 OK unnamed". A record of 0 gives "-1 - unnamed".
int32_t step(const char* hook, uint32_t record, uint32_t work) {
    const Step* s = at<Step>(record);
    const uint8_t* w = at<uint8_t>(work);
    bool zero = true;
    // All 1113 bytes must be 0, or " dirty" is added to the line. A null work area ends the loop
    // at once and counts as clear.
    for (int i = 0; w && i < 1113; ++i) zero = zero && w[i] == 0;
    char detail[160];
    std::snprintf(detail, sizeof detail, "%d %s %s%s", s ? s->size : -1, s ? at<char>(s->status) : "-",
                  s && *at<char>(s->name) ? "named" : "unnamed", zero ? "" : " dirty");
    return trace(hook, detail);
}
#endif

}  // namespace

// Version information marked pre-release: what a development build carries.
// The section holds the block alone: clang's AddressSanitizer would put a
// red zone behind it.
#if defined(__clang__)
#define VSL_VERSION_BLOCK __attribute__((section(".vsl_version"), used, no_sanitize("address")))
#else
#define VSL_VERSION_BLOCK __attribute__((section(".vsl_version"), used))
#endif
// A const at namespace scope is private to this source and no code reads it, so the "used"
// attribute is what keeps the block in the library.
VSL_VERSION_BLOCK const uint32_t kVersionBlock[] = {
    0x00340000, 0xFEEF04BD, 0x00010000, 0x00020000, 0x00000001, 0x00020000, 0x00000001,
    0x0000003F, 0x00000002, 0x00040004, 0x00000002, 0, 0, 0};

#define VSL_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef PROC_REVOLUTION
// The exported symbol and the traced name come from the same token, so $VSL_PROC_REFUSE can name
// any of these hooks by its symbol.
#define STEP_HOOK(n) \
    VSL_EXPORT int32_t n(uint32_t record, uint32_t work) { return step(#n, record, work); }
STEP_HOOK(_StartOfRevolution)
STEP_HOOK(_BeforeLoadingDLs)
STEP_HOOK(_AfterLoadingDLs)
STEP_HOOK(_BeforeID)
STEP_HOOK(_AfterID)
STEP_HOOK(_BeforeConfigurationVerification)
STEP_HOOK(_AfterConfigurationVerification)
STEP_HOOK(_BeforeFirstTest)
STEP_HOOK(_AllTestingComplete)
STEP_HOOK(_EndOfRevolution)

VSL_EXPORT int32_t _ATestHasCompleted(uint32_t record) {
    const Completed* c = at<Completed>(record);
    char detail[200];
    // The record's text member is left out of the line; anything beyond 199 characters is cut.
    std::snprintf(detail, sizeof detail, "%d %s %s %d %d %d", c->size, at<char>(c->device), at<char>(c->test),
                  c->status, c->records, c->completed);
    return trace("_ATestHasCompleted", detail);
}
#else
// Without PROC_REVOLUTION the library exports this hook and the two below in place of the step
// hooks. The list's address is logged as a number and not followed.
VSL_EXPORT int32_t _SetVerrorListPtr(uint32_t list) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "%u", list);
    return trace("_SetVerrorListPtr", detail);
}
VSL_EXPORT int32_t _PreProcessRevolution(uint32_t zero, uint32_t station, uint32_t status) {
    char detail[200];
    // The first argument is logged as a plain number, while the other two must be addresses of
    // strings.
    std::snprintf(detail, sizeof detail, "%u %s %s", zero, at<char>(station), at<char>(status));
    return trace("_PreProcessRevolution", detail);
}
VSL_EXPORT int32_t _PostProcessRevolution(uint32_t zero, uint32_t station, uint32_t status) {
    char detail[200];
    std::snprintf(detail, sizeof detail, "%u %s %s", zero, at<char>(station), at<char>(status));
    return trace("_PostProcessRevolution", detail);
}
#endif
