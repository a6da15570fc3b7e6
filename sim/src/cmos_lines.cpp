// The CMOS and clock lines (cmos, cmos-stuck, cmos-unwritable, cmos-bank2,
// rtc, rtc-format, rtc-uip) and the CMOS RAM and clock model.
#include <cstdio>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Takes consecutive bytes from one starting index, so index 10h with three bytes fills 10h to 12h;
// a later line overwrites an earlier one.
void cmos_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 3) fail("usage: cmos <index> <byte>...");
    unsigned index = static_cast<unsigned>(number(t[1].text, 0xFF, "CMOS index"));
    std::vector<uint8_t> b = byte_list(t, 2, 0x100);
    // One byte at FFh sums to 100h and passes; two bytes there are refused before the array is
    // touched.
    if (index + b.size() > 0x100) fail("CMOS bytes run past index FFh");
    for (size_t i = 0; i < b.size(); ++i) d.cmos[index + i] = b[i];
}

void cmos_stuck_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 3, 3, "cmos-stuck <index> <byte>");
    const unsigned index = static_cast<unsigned>(number(t[1].text, 0xFF, "CMOS index"));
    // Indices 00h to 0Dh are the clock, alarm and status registers; plain RAM starts at 0Eh.
    if (index < 0x0E) fail("only CMOS RAM (0Eh-FFh) can be stuck");
    // Held in a signed 16-bit value because CmosRtc::reg() takes a negative entry to mean not
    // stuck, leaving 00h to FFh free as stuck values.
    d.cmos_stuck[index] = static_cast<int16_t>(number(t[2].text, 0xFF, "CMOS byte"));
}

void cmos_unwritable_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: cmos-unwritable <index>...");
    // Here each token is an index of its own, not a run as in the cmos line.
    for (size_t i = 1; i < t.size(); ++i) {
        const unsigned index = static_cast<unsigned>(number(t[i].text, 0xFF, "CMOS index"));
        if (index < 0x0E) fail("only CMOS RAM (0Eh-FFh) can be unwritable");
        d.cmos_unwritable[index] = true;
    }
}

void cmos_bank2_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "cmos-bank2 yes|no");
    d.cmos_bank2 = yes_no(t[1].text);
}

void rtc_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 3, 3, "rtc <yyyy-mm-dd> <hh:mm:ss>");
    int y, mo, da, h, mi, s;
    char extra;
    // The trailing %c catches leftover text: "12:30:00x" converts four items instead of three and
    // is refused.
    if (std::sscanf(t[1].text.c_str(), "%d-%d-%d%c", &y, &mo, &da, &extra) != 3 ||
        std::sscanf(t[2].text.c_str(), "%d:%d:%d%c", &h, &mi, &s, &extra) != 3)
        fail("usage: rtc <yyyy-mm-dd> <hh:mm:ss>");
    // The day is checked against 31 only, so 31 February is accepted; the clock model ends that
    // month at the next midnight.
    if (y < 1900 || y > 2099 || mo < 1 || mo > 12 || da < 1 || da > 31 || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || s < 0 || s > 59)
        fail("rtc time out of range");
    d.rtc_start_set = true;
    // No weekday is asked for, since the CmosRtc constructor works it out from the date.
    d.rtc_start = {y, mo, da, 0, h, mi, s, 0};
}

void rtc_format_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 3, 3, "rtc-format bcd|binary 24h|12h");
    std::string f = lower(t[1].text), h = lower(t[2].text);
    if ((f != "bcd" && f != "binary") || (h != "24h" && h != "12h")) fail("usage: rtc-format bcd|binary 24h|12h");
    d.rtc_binary = f == "binary";
    d.rtc_12h = h == "12h";
}

// Stuck makes the update-in-progress bit of register A read as set for as long as updates are not
// halted through register B.
void rtc_uip_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "rtc-uip off|stuck");
    std::string v = lower(t[1].text);
    if (v != "off" && v != "stuck") fail("usage: rtc-uip off|stuck");
    d.rtc_uip_stuck = v == "stuck";
}

constexpr LineParser kLines[] = {
    {"cmos", cmos_line},
    {"cmos-stuck", cmos_stuck_line},
    {"cmos-unwritable", cmos_unwritable_line},
    {"cmos-bank2", cmos_bank2_line},
    {"rtc", rtc_line},
    {"rtc-format", rtc_format_line},
    {"rtc-uip", rtc_uip_line},
};

// Builds the CMOS model even when the description has no CMOS lines.
bool wire(const MachineBuild& b) {
    const Description& d = b.d;
    CmosRtc::Config cc;
    cc.bank2 = d.cmos_bank2;
    cc.binary = d.rtc_binary;
    cc.hour12 = d.rtc_12h;
    cc.start_set = d.rtc_start_set;
    cc.start = d.rtc_start;
    cc.uip = d.rtc_uip_stuck ? CmosRtc::Uip::Stuck : CmosRtc::Uip::Off;
    // The constructor replaces status registers A to D and the century byte after copying these,
    // and time and date indices are answered from the running clock instead.
    cc.initial = d.cmos;
    cc.stuck = d.cmos_stuck;
    cc.unwritable = d.cmos_unwritable;
    b.models.cmos = std::make_unique<CmosRtc>(cc);
    b.models.ports.claim(0x70, 2, b.models.cmos.get());
    // Ports 72h and 73h are claimed only with a second bank; 70h and 71h are claimed in either
    // case.
    if (d.cmos_bank2) b.models.ports.claim(0x72, 2, b.models.cmos.get());
    return true;
}

}  // namespace

constinit const DeviceTable kCmosDevice{kLines, wire};

}  // namespace sim
