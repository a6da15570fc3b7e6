// Strings of the front end and of the modules in the chosen language, with
// English as the fallback.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "internal.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "text.h"
#include "zvx_util.h"

namespace {

// One less than kFrontEndBufferSize, so a string of full length still fits the buffer with its
// terminator.
constexpr size_t kStringMax = 511;       // bytes of one string after conversion
constexpr size_t kFrontEndBufferSize = 512;
constexpr uint32_t kLanguageTextSize = 11;  // 10 characters

// Atomic because GetModuleResourceString reads it without taking g_fe_mutex.
std::atomic<uint16_t> g_language{0};

// Guards both the cached module handle and the shared buffer below.
std::mutex g_fe_mutex;
plat::Instance g_front_end = 0;
char g_fe_buffer[kFrontEndBufferSize];

// Cuts at kStringMax bytes without splitting a UTF-8 character.
void cut_string(std::string* text) {
    if (text->size() <= kStringMax) return;
    text->resize(zvx::utf8_cut(text->c_str(), kStringMax));
}

// The string in the language, else in English; "" when neither has it.
std::string load_string(plat::Instance module, uint32_t id) {
    std::string text;
    // An empty string counts as not found, so a blank translation also falls back to English.
    if (!plat::find_string(module, id, g_language.load(), &text) || text.empty()) {
        text.clear();
        if (!plat::find_string(module, id, plat::kLangEnglish, &text)) text.clear();
    }
    cut_string(&text);
    return text;
}

}  // namespace

extern "C" {

uint16_t SetResourceLanguage(uint16_t language) {
    g_language.store(language);
    return language;
}

uint16_t GetRegistryLangId(void) {
    char text[kLanguageTextSize];
    if (GetRegistryStringEx(plat::kHkeyCurrentUser, "Software\\Vastel\\ZVX", "Language", text, sizeof text)) {
        unsigned int value = 0;
        // The text is read as hexadecimal: "409" gives 0x409, which is 1033. Only the low 16 bits
        // are kept, and text that does not parse falls through to the system language.
        if (std::sscanf(text, "%x", &value) == 1) return static_cast<uint16_t>(value & 0xFFFF);
    }
    return plat::system_language();
}

// The result points to one static buffer that the next call overwrites, so callers must copy what
// they want to keep. It is not null: failures return a message instead.
const char* GetFEResourceString(uint32_t id) {
    std::lock_guard<std::mutex> lock(g_fe_mutex);
    // The handle is kept once found; while it is 0 each call looks again.
    if (g_front_end == 0) g_front_end = plat::module_find(zvx::kFrontEndSource);
    if (g_front_end == 0) {
        zvx::copy_text(g_fe_buffer, sizeof g_fe_buffer, "Front End Handle to Resources Not Available");
        return g_fe_buffer;
    }
    std::string text = load_string(g_front_end, id);
    if (text.empty()) {
        snprintf(g_fe_buffer, sizeof g_fe_buffer, "Front End Resource Not Found 0x%x", id);
    } else {
        zvx::copy_text(g_fe_buffer, sizeof g_fe_buffer, text.c_str());
    }
    return g_fe_buffer;
}

// Returns the number of bytes stored, after any cut to the buffer, and 0 when there is no string
// or no buffer.
int32_t GetModuleResourceString(uint32_t module_instance, uint32_t id, char* buffer, uint32_t length) {
    if (!buffer || length == 0) return 0;
    buffer[0] = '\0';
    std::string text = load_string(module_instance, id);
    zvx::copy_text(buffer, length, text.c_str());
    return static_cast<int32_t>(std::strlen(buffer));
}

}  // extern "C"
