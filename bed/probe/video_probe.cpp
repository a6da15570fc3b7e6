// The video module's tests on the machine's display, for the PC bed's video
// case: the video module identifies the display; the power management test
// runs (the operator says the screen went blank) and prints "power
// management passed|failed"; then the screen mode test runs on its thread
// with an operator at the screen (so its window waits), and the Qt window
// host shows the window on the platform Qt is started with (linuxfb on the
// guest's frame buffer).
//
//   vsl_videoprobe ASK_DIR
//
// Once the window is on the screen it writes ASK_DIR/surface.ppm (the
// surface's pixels), prints "surface sum N" (the sum of their colour bytes)
// and "window fullscreen yes|no", creates ASK_DIR/ask.screen, waits for
// ASK_DIR/done.screen, terminates the test and prints "result aborted" or
// what ended it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "dl_params_classes.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/gdi.h"
#include "platform/modules.h"
#include "probe_session.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_library.h"
#include "video_mode.h"
#include "video_power.h"
#include "zvx_eng.h"
#include "zvx_util.h"
// Qt's keywords after our headers, which use its words as names.
#include <QApplication>
#include <QWidget>

#include "surface_windows.h"

namespace {

bool exists(const std::string& p) { return std::filesystem::exists(p); }
void touch(const std::string& p) { std::ofstream{p}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vsl_videoprobe ASK_DIR\n");
        return 2;
    }
    const std::string ask = argv[1];
    QApplication app(argc, argv);
    SurfaceHost host;
    if (!start_probe_libraries()) return 1;
    SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes");
    auto* library = new VideoDiagnosticLibrary(kVideoModuleName, 1, plat::module_find(kVideoModuleName), nullptr, nullptr);
    if (!library->Initialize() || !library->Identify()) std::printf("identify incomplete\n");
    ModeTest* test = nullptr;
    PMTest* power = nullptr;
    for (int32_t d = 0; d < kDLMaxDevices; ++d)
        if (auto* device = dynamic_cast<VideoDevice*>(library->GetDevice(d)))
            for (int32_t t = 0; t < kDLMaxTests; ++t) {
                if (!test) test = dynamic_cast<ModeTest*>(device->GetTest(t));
                if (!power) power = dynamic_cast<PMTest*>(device->GetTest(t));
            }
    if (!test || !power) {
        std::printf("no screen mode or power management test\n");
        return 1;
    }
    ZVXErrorEventList errors;
    auto launch = [&](DiagnosticTest* t, fwtest::FrontEndDouble& front) {
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, t->GetDevice()->GetDeviceId(), t->GetTestId());
        request.window = front.window();
        request.recordNumber = 3;
        request.testMode = kDLModeUnattended;
        request.errorList = errors.RequestHandle();
        DLReply reply = fwtest::make_reply();
        return t->Launch(&request, &reply) ? fwtest::read_block(reply.threadData).threadHandle : plat::Handle(0);
    };

    // The power states first, the screen seen to go blank.
    {
        fwtest::FrontEndDouble front;
        front.script(WM_DL_PROMPT_YES_NO, 11);
        const plat::Handle thread = launch(power, front);
        if (thread) front.run_until_ended(thread);
        std::printf("power management %s\n", front.of(WM_DL_TEST_PASSED).empty() ? "failed" : "passed");
        std::fflush(stdout);
    }
    // An operator at the screen: the window waits for the pass number. The
    // display's current mode only (the first row is also checked when the
    // display offers a wide 8-bit mode).
    auto check = [library](const ZVXCheckBox* box, uint8_t on) {
        if (!box) return;
        library->LockTestParameterArea();
        if (auto* r = reinterpret_cast<SelectionParameterRecord*>(library->GetParameterRecord(box->GetOffset())))
            r->current = on;
        library->UnlockTestParameterArea();
    };
    check(test->GetOptionBox(kOptInteractive), 1);
    check(test->GetModeBox(0), 0);

    fwtest::FrontEndDouble front;
    const plat::Handle thread = launch(test, front);
    if (!thread) {
        std::printf("not launched\n");
        return 1;
    }
    bool asked = false, terminated = false;
    std::chrono::steady_clock::time_point looked{};
    std::vector<uint32_t> last;
    int steady = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (plat::wait_for(thread, 0) != plat::kWaitObject0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        plat::pump_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (terminated) continue;
        if (std::chrono::steady_clock::now() > limit) {
            std::printf("the window never showed\n");
            terminated = test->Terminate();
            continue;
        }
        const plat::Window w = plat::find_window(nullptr, "Screen Mode Test");
        QWidget* widget = w ? SurfaceHost::WidgetOf(w) : nullptr;
        if (!widget || !widget->isVisible()) continue;
        // Under emulation the picture takes a while: it is done when the
        // surface has stayed the same, and not black, for two seconds, and
        // by then the widget has painted it onto the frame buffer.
        if (std::chrono::steady_clock::now() - looked < std::chrono::milliseconds(500)) continue;
        looked = std::chrono::steady_clock::now();
        if (!asked) {
            std::vector<uint32_t> pixels;
            uint32_t width = 0, height = 0;
            if (!plat::surface_snapshot(w, &pixels, &width, &height)) continue;
            const bool black = std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return !(p & 0xFFFFFF); });
            steady = !black && pixels == last ? steady + 1 : 0;
            last = pixels;
            if (steady < 4) continue;
            std::ofstream out(ask + "/surface.ppm", std::ios::binary);
            out << "P6\n" << width << " " << height << "\n255\n";
            uint64_t sum = 0;
            for (uint32_t p : pixels) {
                const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
                out.write(rgb, 3);
                sum += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
            }
            out.close();
            std::printf("surface %ux%u sum %llu\n", width, height, static_cast<unsigned long long>(sum));
            std::printf("window fullscreen %s\n", widget->isFullScreen() ? "yes" : "no");
            std::fflush(stdout);
            touch(ask + "/ask.screen");
            asked = true;
        } else if (exists(ask + "/done.screen")) {
            terminated = test->Terminate();
        }
    }
    plat::pump_messages();
    if (!front.of(WM_DL_TEST_ABORTED).empty()) std::printf("result aborted\n");
    else if (!front.of(WM_DL_TEST_PASSED).empty()) std::printf("result passed\n");
    else std::printf("result %d\n", errors.Count() ? errors.At(0)->GetCodePart3() : 0);
    std::printf("windows left %zu\n", plat::surface_windows().size());
    end_probe(library, errors);
    return 0;
}
