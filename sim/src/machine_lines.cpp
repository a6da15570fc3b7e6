// The lines that describe the machine as a whole: name, clock-rate and
// self-test-time, which applies to every disk however it was described.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/description.h"

namespace sim {

namespace {

void name_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: name <text>");
    d.name.clear();
    for (size_t i = 1; i < t.size(); ++i) d.name += (i > 1 ? " " : "") + t[i].text;
}

void clock_rate_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "clock-rate <times real time>");
    d.clock_rate = static_cast<uint32_t>(number(t[1].text, 1000, "clock rate"));
    if (d.clock_rate == 0) fail("a clock rate of at least 1");
}

void self_test_time_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "self-test-time <seconds>");
    d.self_test_seconds = static_cast<uint32_t>(number(t[1].text, 0xFFFF, "seconds"));
}

// After every drive line, wherever the setting stood.
void apply_self_test_time(Description& d) {
    if (!d.self_test_seconds) return;
    for (AtaDriveDesc& a : d.drives.ata) a.test_seconds = *d.self_test_seconds;
    for (ScsiUnitDesc& u : d.scsi.units) u.self_test_seconds = *d.self_test_seconds;
}

constexpr LineParser kLines[] = {
    {"name", name_line},
    {"clock-rate", clock_rate_line},
    {"self-test-time", self_test_time_line},
};

}  // namespace

constinit const DeviceTable kMachineDevice{kLines, nullptr, apply_self_test_time};

}  // namespace sim
