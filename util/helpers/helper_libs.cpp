/*
 * Loads a named helper library from the folder that holds this library. load_helper_library joins
 * that folder to the file name from plat::module_file_for; on failure it writes the loader's error
 * to the debug output and returns 0. A folder set for tests takes precedence and is guarded by a
 * mutex.
 */
#include "helpers/helper_libs.h"

#include <dlfcn.h>

#include <mutex>

#include "helpers/helper_reset_hooks.h"
#include "platform/debug.h"
#include "text.h"

namespace zvx::helpers {
namespace {

std::mutex g_folder_mutex;
std::string g_test_folder;

std::string own_folder() {
    {
        std::lock_guard lock(g_folder_mutex);
        if (!g_test_folder.empty()) return g_test_folder;
    }
    Dl_info info{};
    // dladdr names the file that contains the given address, so a function of this library leads
    // to the library's own path.
    if (!dladdr(reinterpret_cast<const void*>(&own_folder), &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

plat::Instance load_helper_library(const char* system_name) {
    const std::string folder = own_folder();
    // Without an absolute folder the loader would search; bind nothing then.
    if (folder.empty() || folder[0] != '/') return 0;
    const std::string path = folder + "/" + plat::module_file_for(system_name);
    const plat::Instance lib = plat::module_load(path.c_str());
    if (!lib) plat::debug_output(format("%s not bound: %s\n", system_name, plat::module_error().c_str()).c_str());
    return lib;
}

void set_helper_folder_for_test(const char* folder) {
    std::lock_guard lock(g_folder_mutex);
    g_test_folder = folder ? folder : "";
}

}  // namespace zvx::helpers
