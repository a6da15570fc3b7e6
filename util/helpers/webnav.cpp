// The web page fetcher, bound on first use and released by
// ZvxWebNav_CleanUp. Option values (user names and passwords among them)
// are handed to the fetcher and never logged or kept here.
#include <cstring>
#include <mutex>

#include "helpers/helper_libs.h"
#include "internal.h"
#include "zvx_util.h"

namespace {

constexpr const char* kWebNavLibrary = "mod_WebNav.dll";

enum : int32_t { kOptionUserPw = 0, kOptionOutputFile = 1, kOptionProxy = 2, kOptionProxyUserPw = 3 };

using SetOptionFn = int32_t (*)(int32_t option, const char* value);
using GetAPageFn = int32_t (*)(const char* address, const char* form_data, uint32_t flags);
using GetErrStringFn = void (*)(char* text, uint32_t size);

// The mutex covers the binding, each call into the fetcher and the error text, so a reader never
// sees a half-written message. The error text isn't tied to the loaded library and outlasts it.
struct WebNav {
    std::mutex mutex;
    plat::Instance library = 0;
    SetOptionFn set_option = nullptr;
    GetAPageFn get_a_page = nullptr;
    GetErrStringFn get_err_string = nullptr;
    int32_t last_result = 0;
    char error[ZVX_WEBNAV_ERROR_SIZE] = "";
};

WebNav& webnav() {
    static WebNav w;
    return w;
}

// The caller must hold the lock. The error text is left alone, so it can still be read after the
// library has been unloaded.
void clean_up(WebNav& w) {
    if (w.library) plat::module_free(w.library);
    w.library = 0;
    w.set_option = nullptr;
    w.get_a_page = nullptr;
    w.get_err_string = nullptr;
    w.last_result = 0;
}

// The caller must hold the lock. A library already bound is reused; a failure leaves nothing
// bound, so the next call tries again.
bool bind(WebNav& w) {
    if (w.library) return true;
    w.library = zvx::helpers::load_helper_library(kWebNavLibrary);
    if (!w.library) {
        zvx::copy_text(w.error, sizeof w.error, "LoadLibrary failed.");
        return false;
    }
    w.set_option = reinterpret_cast<SetOptionFn>(plat::module_symbol(w.library, "WebNav_SetOption"));
    w.get_a_page = reinterpret_cast<GetAPageFn>(plat::module_symbol(w.library, "WebNav_GetAPage"));
    w.get_err_string = reinterpret_cast<GetErrStringFn>(plat::module_symbol(w.library, "WebNav_GetErrString"));
    if (w.set_option && w.get_a_page && w.get_err_string) return true;
    // Unloading here keeps a partly bound library from passing the test at the top on the next
    // call.
    clean_up(w);
    zvx::copy_text(w.error, sizeof w.error, "GetProcAddress failed.");
    return false;
}

// One call of the fetcher: 1 when it answered 0, else 0 with its error text.
template <class Call>
int32_t fetch(Call call) {
    // The lock is held for the whole call, so fetches run one at a time and the stored error
    // belongs to the latest one.
    WebNav& w = webnav();
    std::lock_guard lock(w.mutex);
    // Clearing first means a successful call leaves no message from an earlier failure.
    std::memset(w.error, 0, sizeof w.error);
    if (!bind(w)) return 0;
    w.last_result = call(w);
    if (w.last_result == 0) return 1;
    w.get_err_string(w.error, sizeof w.error);
    // Makes sure the text ends inside the array, whatever the fetcher wrote.
    w.error[sizeof w.error - 1] = '\0';
    return 0;
}

int32_t set_option(int32_t option, const char* value) {
    // Capturing by reference is enough, because fetch runs the lambda before it returns.
    return fetch([&](WebNav& w) { return w.set_option(option, value); });
}

}  // namespace

extern "C" {

int32_t ZvxWebNav_SetUserPwOption(const char* value) { return set_option(kOptionUserPw, value); }
int32_t ZvxWebNav_SetOutputFileOption(const char* value) { return set_option(kOptionOutputFile, value); }
int32_t ZvxWebNav_SetProxyOption(const char* value) { return set_option(kOptionProxy, value); }
int32_t ZvxWebNav_SetProxyUserPwOption(const char* value) { return set_option(kOptionProxyUserPw, value); }

int32_t ZvxWebNav_GetAPage(const char* address, const char* form_data, uint32_t flags) {
    return fetch([&](WebNav& w) { return w.get_a_page(address, form_data, flags); });
}

// Zeroes the caller's whole buffer, then copies as much of the text as fits. The default message
// is stored in the shared text and stays there until the next fetch clears it.
void ZvxWebNav_GetErrString(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return;
    WebNav& w = webnav();
    std::lock_guard lock(w.mutex);
    std::memset(buffer, 0, size);
    if (w.error[0] == '\0') zvx::copy_text(w.error, sizeof w.error, "No errors reported.");
    zvx::copy_text(buffer, size, w.error);
}

// This doesn't end the use of the fetcher: the next option or page call binds it again.
void ZvxWebNav_CleanUp(void) {
    WebNav& w = webnav();
    std::lock_guard lock(w.mutex);
    clean_up(w);
}

}  // extern "C"
