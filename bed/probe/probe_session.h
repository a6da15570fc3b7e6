// The start and end of a probe that runs a module's tests as the program
// does: the utility and engine libraries started in the working folder,
// and everything the module's library made released at the end.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

#include "dl_framework.h"
#include "error_event_list.h"
#include "zvx_eng.h"
#include "zvx_util.h"

// False (and said) when the libraries do not start.
inline bool start_probe_libraries() {
    const std::string cwd = std::filesystem::current_path().string();
    SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", cwd.c_str());
    if (!InitializeZvxUtilityDLL(2, 0) || InitializeEngineDLL(2, 0) != 0) {
        std::printf("libraries not started\n");
        return false;
    }
    return true;
}

// "inventory TEXT" for each line of the inventory page of the category bit
// (detail lines too).
inline void print_inventory(int32_t categoryBit) {
    BuildBuffersEx();
    const char* page = GetDataBufferEx(categoryBit, 1);
    const std::string text = page ? page : "";
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) std::printf("inventory %s\n", line.c_str());
    }
    std::fflush(stdout);
}

inline void end_probe(DiagnosticLibrary* library, ZVXErrorEventList& errors) {
    library->StopAllTests();
    library->Uninitialize();
    delete library;
    errors.DestroyRecords();
    UninitializeEngineDLL();
    UninitializeZvxUtilityDLL();
}
