#include "platform/modules.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/paths.h"
#include "ascii.h"

namespace plat {
namespace {

// One module of the process. A record is identified with the loaded image
// (its link map), so a file that registers its resources while it loads and
// the load itself meet in one record.
struct Record {
    Instance id = 0;
    std::string name;         // system name
    std::string path;         // file it was loaded from or lives in
    std::string loader_name;  // the dynamic loader's name for the image ("" for the program)
    const void* image = nullptr;  // link map; null when not known
    void* handle = nullptr;   // our dlopen reference, held while loads > 0
    uint32_t loads = 0;
    uint32_t registrations = 0;  // resource tables (or the program) that registered the image
};

struct State {
    // Serialises load, free and bind, which call into the dynamic loader.
    // Static initialisers run inside dlopen take only `records_mutex`, so
    // the order is always load_mutex -> loader lock -> records_mutex.
    std::recursive_mutex load_mutex;
    std::mutex records_mutex;
    std::vector<Record> records;
    Instance next_id = 0x00400001;
};

State& state() {
    // Never destroyed: images unregister from their destructors at exit,
    // possibly after this library's own statics are gone.
    static State* s = new State;
    return *s;
}

thread_local std::string t_error;

void fail(uint32_t code, std::string text) {
    t_error = std::move(text);
    set_last_error(code);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii::lower(c);
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

size_t folder_end(std::string_view name) {
    size_t pos = name.find_last_of("\\/");
    return pos == std::string_view::npos ? 0 : pos + 1;
}

std::string base_name(std::string_view name) { return std::string(name.substr(folder_end(name))); }

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string read_link(const char* link) {
    std::vector<char> buf(PATH_MAX);
    ssize_t n = ::readlink(link, buf.data(), buf.size());
    if (n <= 0 || size_t(n) >= buf.size()) return {};
    return std::string(buf.data(), size_t(n));
}

std::string real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::string program_folder() {
    std::string exe = read_link("/proc/self/exe");
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `file` inside `dir`, ignoring case: the exact spelling when it exists, else
// the first matching entry in byte order (a stable answer). "" when none.
std::string find_file_ignoring_case(const std::string& dir, const std::string& file) {
    std::string exact = join(dir, file);
    if (is_regular_file(exact)) return exact;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (!ascii::equal_ignoring_case(entry, file)) continue;
        if (!best.empty() && entry >= best) continue;
        if (is_regular_file(join(dir, std::string(entry)))) best = entry;
    }
    ::closedir(d);
    return best.empty() ? std::string() : join(dir, best);
}

std::vector<std::string> search_folders(const std::string& name) {
    size_t end = folder_end(name);
    if (end > 0) return {map_path(name.substr(0, end))};
    std::vector<std::string> folders;
    std::string exe_dir = program_folder();
    if (!exe_dir.empty()) folders.push_back(exe_dir);
    folders.push_back(working_directory());
    if (const char* extra = std::getenv("VSLDIAG_MODULE_PATH")) {
        std::string_view rest(extra);
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string_view part = rest.substr(0, colon);
            if (!part.empty()) folders.emplace_back(part);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return folders;
}

std::string resolve_file(const std::string& name) {
    std::string file = module_file_for(name);
    if (file.empty()) return {};
    for (const std::string& dir : search_folders(name)) {
        for (const std::string& candidate : {file, "lib" + file}) {
            std::string found = find_file_ignoring_case(dir, candidate);
            if (!found.empty()) return found;
        }
    }
    return {};
}

struct ImageInfo {
    const void* image = nullptr;
    std::string loader_name;
};

// The image that holds an address. Calls into the dynamic loader, so never
// with records_mutex held.
ImageInfo image_of(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (!address || !::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return {};
    return {map, map->l_name ? map->l_name : ""};
}

std::string file_of_image(const ImageInfo& info) {
    if (!info.image) return {};
    if (info.loader_name.empty()) return read_link("/proc/self/exe");
    return real_path(info.loader_name);
}

const void* program_image() {
    static const void* image = [] {
        link_map* map = nullptr;
        void* self = ::dlopen(nullptr, RTLD_NOW);
        if (self && ::dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
        return static_cast<const void*>(map);
    }();
    return image;
}

// Lookups below need records_mutex held.

Record* by_id(State& s, Instance id) {
    if (id == 0) return nullptr;
    for (Record& r : s.records)
        if (r.id == id) return &r;
    return nullptr;
}

Record* by_image(State& s, const void* image) {
    if (!image) return nullptr;
    for (Record& r : s.records)
        if (r.image == image) return &r;
    return nullptr;
}

bool names_module(const Record& r, const std::string& key, const std::string& key_file) {
    if (ascii::equal_ignoring_case(r.name, key)) return true;
    if (!key_file.empty() && lower(module_file_for(r.name)) == key_file) return true;
    if (!r.path.empty()) {
        std::string file = base_name(r.path);
        if (ascii::equal_ignoring_case(file, key) || lower(file) == key_file) return true;
    }
    return false;
}

Record* by_name(State& s, const std::string& name) {
    std::string key = base_name(name);
    if (key.empty()) return nullptr;
    std::string key_file = lower(module_file_for(key));
    for (Record& r : s.records)
        if (names_module(r, key, key_file)) return &r;
    return nullptr;
}

Instance new_id(State& s) {
    if (s.next_id == 0) return 0;  // 2^32 handles spent: never wrap onto old ones
    return s.next_id++;
}

void erase(State& s, Instance id) {
    std::erase_if(s.records, [id](const Record& r) { return r.id == id; });
}

uint32_t classify_dl_failure(const std::string& text) {
    if (text.find("cannot open shared object file") != std::string::npos) return kErrModNotFound;
    if (text.find("undefined symbol") != std::string::npos) return kErrProcNotFound;
    return kErrBadExeFormat;
}

Instance register_image(const char* name, const void* address) {
    if (!name || !*name) {
        fail(kErrInvalidParameter, "module registered without a name");
        return 0;
    }
    ImageInfo info = image_of(address);
    std::string path = file_of_image(info);
    State& s = state();
    std::lock_guard lock(s.records_mutex);
    Record* r = by_image(s, info.image);
    if (!r) {
        Record* named = by_name(s, name);
        if (named && (!info.image || !named->image)) r = named;
    }
    if (r) {
        if (!r->image) {
            r->image = info.image;
            r->loader_name = info.loader_name;
        }
        if (r->registrations == 0 && r->loads > 0) r->name = name;  // loaded first, now named by itself
        if (r->path.empty()) r->path = path;
        if (r->registrations < UINT32_MAX) ++r->registrations;
        return r->id;
    }
    Record rec;
    rec.id = new_id(s);
    if (rec.id == 0) {
        fail(kErrNotEnoughMemory, "no instance handles left");
        return 0;
    }
    rec.name = name;
    rec.path = path;
    rec.loader_name = info.loader_name;
    rec.image = info.image;
    rec.registrations = 1;
    s.records.push_back(std::move(rec));
    return s.records.back().id;
}

}  // namespace

std::string module_file_for(const std::string& name) {
    std::string file = lower(base_name(name));
    if (file.empty() || file == "." || file == "..") return {};
    if (ends_with(file, ".dll")) return file.substr(0, file.size() - 4) + ".so";
    if (ends_with(file, ".exe")) return file.substr(0, file.size() - 4);
    if (ends_with(file, ".")) return file.substr(0, file.size() - 1);  // "NAME." names a file without extension
    if (file.find('.') == std::string::npos) return file + ".so";
    return file;
}

Instance module_load(const char* name) {
    if (!name || !*name) {
        fail(kErrInvalidParameter, "no module name given");
        return 0;
    }
    const std::string given(name);
    State& s = state();
    std::lock_guard load_lock(s.load_mutex);

    // A bare name of a module already in the process counts one more load,
    // as the system's loader does, even for an image linked to the program.
    if (folder_end(given) == 0) {
        std::lock_guard lock(s.records_mutex);
        if (Record* r = by_name(s, given)) {
            if (r->loads == UINT32_MAX) {
                fail(kErrNotEnoughMemory, "too many loads of " + r->name);
                return 0;
            }
            ++r->loads;
            return r->id;
        }
    }

    std::string path = resolve_file(given);
    if (path.empty()) {
        fail(kErrModNotFound, "module " + given + " not found (looked for " + module_file_for(given) + ")");
        return 0;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        std::string text = why ? why : ("cannot load " + path);
        fail(classify_dl_failure(text), text);
        return 0;
    }
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    std::string real = real_path(path);

    void* extra_handle = nullptr;
    Instance id = 0;
    {
        std::lock_guard lock(s.records_mutex);
        Record* r = by_image(s, map);
        if (r && r->loads == UINT32_MAX) {
            extra_handle = handle;
            fail(kErrNotEnoughMemory, "too many loads of " + r->name);
        } else if (r) {
            // The image registered itself while loading, or was loaded before
            // under another spelling or path.
            if (r->handle) extra_handle = handle;
            else r->handle = handle;
            if (r->path.empty()) r->path = real;
            ++r->loads;
            id = r->id;
        } else {
            Record rec;
            rec.id = new_id(s);
            if (rec.id == 0) {
                extra_handle = handle;
                fail(kErrNotEnoughMemory, "no instance handles left");
            } else {
                rec.name = base_name(given);
                rec.path = real;
                rec.loader_name = map && map->l_name ? map->l_name : "";
                rec.image = map;
                rec.handle = handle;
                rec.loads = 1;
                id = rec.id;
                s.records.push_back(std::move(rec));
            }
        }
    }
    if (extra_handle) ::dlclose(extra_handle);
    return id;
}

bool module_free(Instance inst) {
    State& s = state();
    std::lock_guard load_lock(s.load_mutex);
    void* handle = nullptr;
    {
        std::lock_guard lock(s.records_mutex);
        Record* r = by_id(s, inst);
        if (!r || r->loads == 0) {
            fail(kErrInvalidHandle, "not a loaded module");
            return false;
        }
        if (--r->loads > 0) return true;
        handle = r->handle;
        r->handle = nullptr;
        // Without a registration nothing else marks the image's end; a
        // registered one ends when its destructors unregister it.
        if (r->registrations == 0) erase(s, inst);
    }
    if (handle && ::dlclose(handle) != 0) {
        const char* why = ::dlerror();
        t_error = why ? why : "dlclose failed";
    }
    return true;
}

void* module_symbol(Instance inst, const char* symbol) {
    if (!symbol || !*symbol) {
        fail(kErrInvalidParameter, "no symbol name given");
        return nullptr;
    }
    State& s = state();
    std::lock_guard load_lock(s.load_mutex);  // keeps the image loaded while we look
    void* handle = nullptr;
    const void* image = nullptr;
    std::string loader_name, name;
    {
        std::lock_guard lock(s.records_mutex);
        Record* r = by_id(s, inst);
        if (!r) {
            fail(kErrInvalidHandle, "not a module handle");
            return nullptr;
        }
        handle = r->handle;
        image = r->image;
        loader_name = r->loader_name;
        name = r->name;
    }
    bool temporary = false;
    if (!handle && image) {
        // A registered image we never loaded: borrow a reference to it.
        handle = image == program_image() ? ::dlopen(nullptr, RTLD_NOW)
                                          : ::dlopen(loader_name.c_str(), RTLD_NOW | RTLD_NOLOAD);
        temporary = handle != nullptr;
    }
    void* address = nullptr;
    if (handle) {
        ::dlerror();
        address = ::dlsym(handle, symbol);
        // dlsym also answers from the libraries the module needs; an export
        // of the module is one that lives in its own image.
        if (address && image && image_of(address).image != image) address = nullptr;
    }
    if (temporary) ::dlclose(handle);
    if (!address) fail(kErrProcNotFound, "module " + name + " has no export " + symbol);
    return address;
}

Instance module_find(const char* name) {
    if (!name || !*name) {
        fail(kErrInvalidParameter, "no module name given");
        return 0;
    }
    State& s = state();
    std::lock_guard lock(s.records_mutex);
    if (Record* r = by_name(s, name)) return r->id;
    fail(kErrModNotFound, std::string("module ") + name + " is not in the process");
    return 0;
}

std::string module_name(Instance inst) {
    State& s = state();
    std::lock_guard lock(s.records_mutex);
    Record* r = by_id(s, inst);
    return r ? r->name : std::string();
}

std::string module_path(Instance inst) {
    State& s = state();
    std::lock_guard lock(s.records_mutex);
    Record* r = by_id(s, inst);
    return r ? r->path : std::string();
}

__attribute__((noinline)) Instance module_register_image(const char* name) {
    return register_image(name, __builtin_return_address(0));
}

Instance module_register_image_at(const char* name, const void* address) {
    return register_image(name, address);
}

void module_unregister_image_at(const void* address) {
    ImageInfo info = image_of(address);
    if (!info.image) return;
    State& s = state();
    std::lock_guard lock(s.records_mutex);
    Record* r = by_image(s, info.image);
    if (!r || r->registrations == 0) return;
    if (--r->registrations == 0 && r->loads == 0 && !r->handle) erase(s, r->id);
}

std::string module_error() { return t_error; }

}  // namespace plat
