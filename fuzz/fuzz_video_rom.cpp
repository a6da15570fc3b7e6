// A video BIOS image and a monitor's EDID block, as a driver or the
// registry hands them over: the version rules and the EDID readers stay
// within their input and give texts of their documented lengths.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/display.h"
#include "platform/modules.h"
#include "video_inventory.h"
#include "video_rom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    // The readers open the stand-in drivers and free them again; held here,
    // their files stay mapped, as the fuzzer's coverage counters in them
    // are cleared before every run.
    static const bool held = [] {
        for (const char* driver : {"vn_video.vxd", "vn_vesa.vxd", "vn_mtx.vxd"}) plat::module_load(driver);
        return true;
    }();
    (void)held;
    const std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(image.get(), data, size);

    const auto rom = std::make_unique<VideoROM>(image.get(), size);
    char version[41];
    std::memset(version, 'x', sizeof version);
    if (rom->GetVersion(version, sizeof version)) FUZZ_CHECK(std::strlen(version) <= 40);

    const plat::EdidInfo info = plat::parse_edid(image.get(), size);
    if (size < 128) FUZZ_CHECK(!info.header_ok && !info.checksum_ok);
    FUZZ_CHECK(info.name.size() <= 13 && info.serial_text.size() <= 13);

    // The module keeps 128 bytes of every block, a short one padded.
    std::vector<uint8_t> block(image.get(), image.get() + (size < 128 ? size : 128));
    block.resize(128, 0);
    FUZZ_CHECK(EdidSerialText(block.data()).size() <= 13);
    const size_t encoded = EncodedMonitorSerial(block.data()).size();
    FUZZ_CHECK(encoded == 0 || encoded == 10 || encoded == 12);
    return 0;
}
