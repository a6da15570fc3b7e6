/*
 * Lists the video module's tests as table rows, each with its numbers, a maker for the test object
 * and, for some, a condition. The conditions read flags from the device they are handed and have
 * no state of their own, so they can be asked in any order.
 */
#include "video_roster.h"

#include "video_blt.h"
#include "video_d3d.h"
#include "video_device.h"
#include "video_line.h"
#include "video_mode.h"
#include "video_monitor_serial.h"
#include "video_multi_monitor.h"
#include "video_opengl.h"
#include "video_palette.h"
#include "video_power.h"
#include "video_rotation.h"
#include "video_vram.h"
#include "video_yn_mode.h"

namespace {

// The cast is unchecked: the table may be used only with a device that really is a VideoDevice.
const VideoTestConditions& conditions(const DiagnosticDevice& d) {
    return static_cast<const VideoDevice&>(d).Conditions();
}
// The frame buffer is reached where DirectDraw loaded, never on NT 4.
bool has_vram(const DiagnosticDevice& d) { return !conditions(d).nt4 && conditions(d).present; }
bool has_blits(const DiagnosticDevice& d) { return conditions(d).bitBlt; }
// The factory's tests: Direct3D off NT 4, OpenGL on the NT families, and
// several monitors where the driver lists a spanning mode.
bool has_direct3d(const DiagnosticDevice& d) { return conditions(d).factory && !conditions(d).nt4; }
bool has_opengl(const DiagnosticDevice& d) {
    const VideoTestConditions& c = conditions(d);
    return (c.nt4 || c.nt5) && c.factory;
}
// Builds on has_opengl, so this row also needs the factory flag and an NT family.
bool has_monitors(const DiagnosticDevice& d) { return has_opengl(d) && conditions(d).spanningModeListed; }

// A row that ends after its maker leaves the condition at its default value.
const DLTestRow kRows[] = {
    {7006, 2200, false, true, MakeTest<VRAMTest, VideoDevice>, has_vram},
    {7099, 2258, true, true, MakeTest<ModeTest, VideoDevice>},
    {7213, 2296, false, true, MakeTest<YNModeTest, VideoDevice>},
    {7002, 2205, false, true, MakeTest<BltTest, VideoDevice>, has_blits},
    {7001, 2206, false, true, MakeTest<LineTest, VideoDevice>},
    {7018, 2207, false, true, MakeTest<PaletteTest, VideoDevice>},
    {7146, 2297, false, false, MakeTest<D3DIMTst, VideoDevice>, has_direct3d},
    {7155, 2295, false, false, MakeTest<OGLTxTest, VideoDevice>, has_opengl},
    {7198, 2285, false, false, MakeTest<DualTest, VideoDevice>, has_monitors},
    {7145, 2264, false, true, MakeTest<PMTest, VideoDevice>},
    {7100, 2259, false, true, MakeTest<MonitorSerialNumberTest, VideoDevice>},
    {7256, 2299, false, false, MakeTest<RotationTest, VideoDevice>},
};

}  // namespace

// A const at namespace scope is local to its source file by default; the extern declaration in the
// included header makes this one visible to others.
const DLTestTable kVideoTests = kRows;
