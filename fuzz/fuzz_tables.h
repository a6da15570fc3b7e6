// The utility library's SMBIOS and system-information-table readers over a
// machine: every structure and record they hand out lies whole in their
// copy, is of the type asked for, and every string is terminated there.
#pragma once
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace fuzz {

// Starts the utility library once per process, as the program does.
inline void bind_utility_library() {
    static const bool bound = [] {
        plat::set_os_profile(plat::OsProfile::WinXp);
        // Binding the driver may wait for its service; a manual clock passes
        // such waits at once.
        plat::set_clock(std::make_shared<plat::ManualClock>());
        InitializeZvxUtilityDLL(2, 0);
        plat::set_clock(nullptr);
        return true;
    }();
    (void)bound;
}

inline void walk_firmware_tables(std::unique_ptr<plat::Machine> machine) {
    bind_utility_library();
    plat::install_machine(std::move(machine));
    UninitializeSMBiosInfo();
    UninitializeSITInfo();

    for (unsigned type = 0; type < 256; ++type) {
        int n = 0;
        for (uint8_t* s = FindFirstSMBiosStructure(static_cast<uint8_t>(type)); s && n < 4096;
             s = FindNextSMBiosStructure(static_cast<uint8_t>(type), s), ++n) {
            FUZZ_CHECK(s[0] == type);
            FUZZ_CHECK(s[1] >= 4);
            volatile uint8_t last = s[s[1] - 1];  // the formatted area is whole
            (void)last;
            for (unsigned k = 0; k < 8; ++k) {
                const char* text = GetSMBiosString(s, static_cast<uint8_t>(k));
                FUZZ_CHECK(text != nullptr);
                (void)std::strlen(text);
            }
            GetSMBiosString(s, 255);
            GetSMBiosString(s + 1, 1);
        }
    }
    GetSMBiosVersion();

    InitializeSITInfo();
    for (unsigned type = 0; type < 256; ++type) {
        const uint8_t* r = GetSITStructPtr(static_cast<uint8_t>(type));
        if (!r) continue;
        FUZZ_CHECK(r[0] == (type == 255 ? 129 : type));
        volatile uint8_t last = r[1 + r[1]];  // header and data are whole
        (void)last;
    }
    GetSITStatus();
    UninitializeSMBiosInfo();
    UninitializeSITInfo();
    plat::install_machine(nullptr);
}

}  // namespace fuzz
