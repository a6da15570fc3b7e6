// What the configuration stand-ins share: a script the test writes into the
// working directory ("cfg_standin.txt", lines "Name=value") and a record of
// every call, one line each ("cfg_standin_calls.txt"). Both live in files, so
// they outlast the library being freed and loaded again.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define CFG_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace cfgstandin {

// The scripted number, or the fallback when the script does not name it.
inline int Scripted(const char* name, int fallback) {
    std::FILE* f = std::fopen("cfg_standin.txt", "r");
    if (!f) return fallback;
    char line[256];
    int value = fallback;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, name, length) == 0 && line[length] == '=') value = std::atoi(line + length + 1);
    std::fclose(f);
    return value;
}

inline void Record(const char* call, const char* arguments = "") {
    std::FILE* f = std::fopen("cfg_standin_calls.txt", "a");
    if (!f) return;
    std::fprintf(f, "%s(%s)\n", call, arguments ? arguments : "");
    std::fclose(f);
}

}  // namespace cfgstandin
