// The constructors of the video tests that this build has, by test row.
#include "gl_tests.h"
#include "monitor_tests.h"
#include "multi_tests.h"
#include "screen_tests.h"
#include "video_device.h"

namespace {

// Each instantiation has the same signature, so the switch below can return make<T> as a value,
// which a constructor does not allow. The object comes from a plain new and nothing here keeps it,
// so releasing it falls to whoever calls the factory.
template <class T>
DiagnosticTest* make(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device) {
    return new T(nameId, keywordId, testId, device);
}

}  // namespace

// A kind without a case yields a null factory, so the result has to be tested before it is called.
VideoTestFactory DefaultVideoTestFactory(VideoTestKind kind) {
    switch (kind) {
    case VideoTestKind::VRam: return make<VRAMTest>;
    case VideoTestKind::Mode: return make<ModeTest>;
    case VideoTestKind::YNMode: return make<YNModeTest>;
    case VideoTestKind::Blt: return make<BltTest>;
    case VideoTestKind::Line: return make<LineTest>;
    case VideoTestKind::Palette: return make<PaletteTest>;
    case VideoTestKind::D3DIm: return make<D3DIMTst>;
    case VideoTestKind::OGLTx: return make<OGLTxTest>;
    case VideoTestKind::Dual: return make<DualTest>;
    case VideoTestKind::Rotation: return make<RotationTest>;
    case VideoTestKind::PM: return make<PMTest>;
    case VideoTestKind::MonitorSerial: return make<MonitorSerialNumberTest>;
    default: return nullptr;
    }
}
