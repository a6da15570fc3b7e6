// The expected-configuration translator on any model, ordered and tolerance
// file: it builds the expected file or reports why not, builds the same file
// again from the same input, and its size ranges are ordered.
#include <string>

#include "cto_parser.h"
#include "zvx_util.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    const auto parts = fuzz::split(data, size, "#SPLIT#", 4);
    fuzz::write_file(dir + "/UNIT.BAS", parts[0]);
    fuzz::write_file(dir + "/UNIT.SCF", parts.size() > 1 ? parts[1] : "");
    fuzz::write_file(dir + "/UNIT.tbl", parts.size() > 2 ? parts[2] : "");
    std::error_code ec;
    std::filesystem::remove(dir + "/UNIT.INI", ec);
    const int32_t built = RunCtoParser("UNIT");
    if (built) {
        const std::string first = fuzz::read_file(dir + "/UNIT.INI");
        FUZZ_CHECK(RunCtoParser("UNIT") == built);
        FUZZ_CHECK(fuzz::read_file(dir + "/UNIT.INI") == first, "a second translation differs");
    }
    // Sizes and units as an ordered file may give them.
    const std::string sizeText = fuzz::c_text(parts.size() > 3 ? parts[3] : parts[0].substr(0, 24));
    const SizeRange range = HardDriveRange(sizeText, dir + "/UNIT.tbl");
    FUZZ_CHECK(range.low <= range.high, sizeText);
    std::string value = sizeText, units = parts.size() > 1 ? fuzz::c_text(parts[1].substr(0, 16)) : "GB";
    ConvertUnits(value, units);
    IsSafeFileNamePart(sizeText);
    while (GetFrontEndFailure(nullptr, nullptr, nullptr, nullptr, nullptr) > 0) {
    }
    return 0;
}
