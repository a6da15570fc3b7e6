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

inline void end_probe(DiagnosticLibrary* library, ZVXErrorEventList& errors) {
    library->StopAllTests();
    library->Uninitialize();
    delete library;
    errors.DestroyRecords();
    UninitializeEngineDLL();
    UninitializeZvxUtilityDLL();
}
