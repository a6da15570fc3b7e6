// The full keyboard test on the machine it runs on, for the PC bed's key
// case: the input module identifies the keyboards, the test runs on its
// thread, and the keys reach its window from the machine's keyboards (the
// host back end's evdev reader). The probe plays the rest of the operator:
//
//   vsl_keyprobe ASK_DIR
//
// It creates ASK_DIR/ask.dialog when the parameters dialog is open (the
// case answers it with Enter through the keyboard), ASK_DIR/ask.keys when
// the keyboard window is open, waits for ASK_DIR/done.keys, clicks FAIL,
// and prints "key LABEL EXTENDED COUNT" for every key of the layout and
// "result ERROR-CODE" at the end.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "input_full_keyboard.h"
#include "input_device.h"
#include "input_ids.h"
#include "input_library.h"
#include "input_window.h"
#include "platform/input.h"
#include "platform/modules.h"
#include "probe_session.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

bool exists(const std::string& p) { return std::filesystem::exists(p); }
void touch(const std::string& p) { std::ofstream{p}; }

plat::Window await(const char* title, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (const plat::Window w = plat::find_window(nullptr, title)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vsl_keyprobe ASK_DIR\n");
        return 2;
    }
    const std::string ask = argv[1];
    if (!start_probe_libraries()) return 1;
    auto* library = new InputDiagnosticLibrary(kInputModuleName, 1, plat::module_find(kInputModuleName), nullptr, nullptr);
    if (!library->Initialize() || !library->Identify()) std::printf("identify incomplete\n");
    FullKeyboardTest* test = nullptr;
    for (int32_t d = 0; d < kDLMaxDevices && !test; ++d)
        if (auto* device = dynamic_cast<KeyboardDevice*>(library->GetDevice(d)))
            for (int32_t t = 0; t < kDLMaxTests && !test; ++t) test = dynamic_cast<FullKeyboardTest*>(device->GetTest(t));
    if (!test) {
        std::printf("no full keyboard test\n");
        return 1;
    }

    // What the key reader will read.
    if (plat::InputBackend* input = plat::input_backend())
        for (const auto& d : input->devices())
            if (d.kind == plat::InputKind::Keyboard) std::printf("keyboard \"%s\" %s\n", d.name.c_str(), d.event.c_str());
    std::fflush(stdout);
    fwtest::FrontEndDouble front;
    ZVXErrorEventList errors;
    DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, 0, test->GetTestId());
    request.window = front.window();
    request.recordNumber = 3;
    request.errorList = errors.RequestHandle();
    DLReply reply = fwtest::make_reply();
    if (!test->Launch(&request, &reply)) {
        std::printf("not launched\n");
        return 1;
    }
    std::thread player([&] {
        if (!await("Keyboard Parameters", 60)) return;
        touch(ask + "/ask.dialog");
        const plat::Window w = await("Full Keyboard Test", 120);
        if (!w) {
            std::printf("the dialog stayed open\n");
            return;
        }
        // The window takes the keyboard focus once it is shown; under
        // emulation that takes a while.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        touch(ask + "/ask.keys");
        for (int i = 0; i < 1200 && !exists(ask + "/done.keys"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last keys' messages
        const plat::Rect r = test->KeyRect(test->GetKeyCount() - 2);
        plat::post_message(w, kWmLButtonDown, 1, MousePoint(r.left + 1, r.top + 1));
    });
    front.run_until_ended(fwtest::read_block(reply.threadData).threadHandle);
    player.join();
    for (size_t i = 0; i < test->GetKeyCount(); ++i) {
        const KeyRecord& k = test->GetKey(i);
        std::printf("key %s %u %u\n", *k.label ? k.label : "Space", k.extended, k.pressCount);
    }
    std::printf("result %d\n", errors.Count() ? errors.At(0)->GetCodePart3() : 0);
    end_probe(library, errors);
    return 0;
}
