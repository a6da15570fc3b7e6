// The registry store's text: a per-user file that loads is saved and read
// again to the same keys and values; one that does not is kept aside and
// loads nothing. reg_load_text_string takes the same text for any root.
#include <string>

#include "fuzz_support.h"
#include "platform/registry.h"

namespace {

// Every key and value below the key, in enumeration order.
void dump(plat::HKey key, const std::string& path, std::string* out, int depth) {
    if (depth > 64) return;
    // One name buffer for every level: the sanitizer poisons a stack array
    // of this size again each time its scope is entered.
    static char name[16384 + 1];
    for (uint32_t i = 0;; ++i) {
        uint32_t name_len = sizeof name, type = 0, data_len = 0;
        if (plat::reg_enum_value(key, i, name, &name_len, &type, nullptr, &data_len) != 0) break;
        std::string data(data_len, '\0');
        uint32_t len = data_len;
        name_len = sizeof name;
        FUZZ_CHECK(plat::reg_enum_value(key, i, name, &name_len, &type, reinterpret_cast<uint8_t*>(data.data()),
                                        &len) == 0);
        *out += path + "|" + std::string(name, name_len) + "|" + std::to_string(type) + "|" + data + "\n";
    }
    for (uint32_t i = 0;; ++i) {
        uint32_t name_len = 300;
        if (plat::reg_enum_key(key, i, name, &name_len) != 0) break;
        const std::string child_path = path + "\\" + name;
        plat::HKey child = 0;
        FUZZ_CHECK(plat::reg_open_key(key, name, &child) == 0, child_path);
        dump(child, child_path, out, depth + 1);
        plat::reg_close_key(child);
    }
}

std::string user_tree() {
    std::string out;
    dump(plat::kHkeyCurrentUser, "HKCU", &out, 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    const std::string file = dir + "/registry";
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::error_code ec;
    std::filesystem::remove(file + ".bad", ec);

    // As the user's file; a change saves the whole tree, and read again it
    // is the same.
    fuzz::write_file(file, text);
    plat::reg_reset();
    plat::HKey key = 0;
    FUZZ_CHECK(plat::reg_create_key(plat::kHkeyCurrentUser, "Fuzz", &key) == 0);
    FUZZ_CHECK(plat::reg_set_value(key, "v", plat::kRegSz, "x", 2) == 0);
    plat::reg_close_key(key);
    const std::string changed = user_tree();
    plat::reg_reset();
    FUZZ_CHECK(user_tree() == changed, "the saved file reads back differently");
    if (std::filesystem::exists(file + ".bad")) {
        // Not read: nothing of it was loaded, and it was kept as it stood.
        FUZZ_CHECK(fuzz::read_file(file + ".bad") == text);
    }

    // As a set-up text, over a fresh store: loads whole or not at all. A
    // fresh store is the same for every input.
    std::filesystem::remove(file, ec);
    plat::reg_reset();
    static const std::string fresh = user_tree();
    std::string error;
    if (!plat::reg_load_text_string(text, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(user_tree() == fresh, "a refused text loaded something");
    }
    return 0;
}
