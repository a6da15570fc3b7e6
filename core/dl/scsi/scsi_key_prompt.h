// The key-entry prompt of the backplane LED test and the slot check: a
// top-level window of the calling thread, centred, 500 x 160, with the
// prompt drawn in bold Arial, and its own message loop on that thread. A
// key from `first` to `last` (virtual-key codes) is the answer and closes
// the window; any other key beeps.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/windows.h"

namespace scsimod {

struct KeyPrompt {
    std::string title;  // the window's class name and title
    std::string text;   // lines broken by '\n'
    uint32_t first = '0', last = '2';
    // Asked every half second of the platform clock: true closes the
    // window without an answer (a stop request).
    std::function<bool()> stop;
    // Once the window shows (progress, say).
    std::function<void()> shown;
};

// The key pressed, or -1 when the window closed without an accepted key.
// The front-end window comes to the front again afterwards.
int32_t RunKeyPrompt(const KeyPrompt& prompt, plat::Window front_end);

}  // namespace scsimod
