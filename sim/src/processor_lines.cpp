// The processor lines (processors, cpu-*, mca-*, msr-fault and the numeric
// unit's fpu-divide and fpu-flip) and the machine's processor models.
#include <cstdlib>
#include <functional>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// A processor line without its last word "cpu=<n>" (1-64), which names one
// processor; without it every processor takes the value.
struct Processors {
    std::vector<Token> t;
    unsigned first = 0, last = kSimMaxProcessors - 1;

    // Without a cpu= word this runs over the full kSimMaxProcessors entries, not just
    // d.processors, so a processor line works the same before or after the "processors" line.
    void each(Description& d, const std::function<void(ProcessorDesc&)>& set) const {
        for (unsigned i = first; i <= last; ++i) set(d.cpus[i]);
    }
};

// Splits off a closing "cpu=<n>" and leaves the remaining words in p.t, so the handlers check
// their word count without it. "cpu=3" gives first = last = 2. The first word of the line is the
// key and is never taken for a cpu= word.
Processors named(std::vector<Token> t) {
    Processors p;
    if (t.size() > 1 && lower(t.back().text).rfind("cpu=", 0) == 0) {
        const auto n = static_cast<unsigned>(number(t.back().text.substr(4), kSimMaxProcessors, "processor"));
        // Zero has to be refused before the subtraction, which would wrap round in unsigned
        // arithmetic.
        if (n == 0) fail("processors count from 1");
        p.first = p.last = n - 1;
        t.pop_back();
    }
    p.t = std::move(t);
    return p;
}

// Banks count from 0, so 31 is the highest under the limit of 32 that mca-banks sets.
uint8_t bank(const std::string& text) { return static_cast<uint8_t>(number(text, 31, "bank")); }

double real(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "1.5x" leaves end at the x and fails. Empty text needs its
    // own test, because strtod then leaves end on the terminator. Other forms strtod knows, such
    // as "inf" and hexadecimal floats, pass.
    if (text.empty() || !end || *end != '\0') fail("bad number '" + text + "'");
    return v;
}

void processors_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "processors <count>");
    d.processors = static_cast<unsigned>(number(t[1].text, 64, "processor count"));
    if (d.processors == 0) fail("a machine has at least one processor");
}

void cpu_clock_line(const std::string&, const std::vector<Token>& line, Description& d) {
    const Processors p = named(line);
    need(p.t, 2, 2, "cpu-clock <MHz> [cpu=<n>]");
    const auto mhz = static_cast<uint32_t>(number(p.t[1].text, 100000, "clock"));
    p.each(d, [&](ProcessorDesc& c) { c.clock_mhz = mhz; });
}

void cpu_cr_line(const std::string& key, const std::vector<Token>& line, Description& d) {
    const Processors p = named(line);
    need(p.t, 2, 2, "cpu-cr0|cpu-cr4 <value> [cpu=<n>]");
    const auto v = static_cast<uint32_t>(number(p.t[1].text, 0xFFFFFFFFu, "register value"));
    // Both register lines share this handler, and the key picks the field.
    p.each(d, [&](ProcessorDesc& c) { (key == "cpu-cr0" ? c.cr0 : c.cr4) = v; });
}

void cpu_inactive_line(const std::string&, const std::vector<Token>& line, Description& d) {
    const Processors p = named(line);
    need(p.t, 1, 1, "cpu-inactive cpu=<n>");
    // Here cpu= is required. Without it first and last still span the whole range, which is how
    // its absence shows.
    if (p.first != p.last) fail("usage: cpu-inactive cpu=<n>");
    p.each(d, [](ProcessorDesc& c) { c.active = false; });
}

void mca_banks_line(const std::string&, const std::vector<Token>& line, Description& d) {
    const Processors p = named(line);
    need(p.t, 2, 2, "mca-banks <0-32> [cpu=<n>]");
    const auto n = static_cast<uint8_t>(number(p.t[1].text, 32, "bank count"));
    p.each(d, [&](ProcessorDesc& c) { c.mca_banks = n; });
}

void mca_ctl_line(const std::string&, const std::vector<Token>& line, Description& d) {
    const Processors p = named(line);
    need(p.t, 2, 2, "mca-ctl yes|no [cpu=<n>]");
    const bool on = yes_no(p.t[1].text);
    p.each(d, [&](ProcessorDesc& c) { c.mcg_ctl = on; });
}

// Serves two keys: mca-status goes into the status a bank starts with, mca-fill-error into the one
// that ProcessorModel::cache_flush() plants. A second line for the same bank replaces the first.
// The bank is not checked against mca-banks here, so the lines may come in either order; the model
// skips banks it lacks.
void mca_status_line(const std::string& key, const std::vector<Token>& line, Description& d) {
    const Processors p = named(line);
    need(p.t, 3, 3, "mca-status|mca-fill-error <bank> <64-bit status> [cpu=<n>]");
    const uint8_t b = bank(p.t[1].text);
    const uint64_t v = number(p.t[2].text, ~0ull, "status");
    p.each(d, [&](ProcessorDesc& c) { (key == "mca-status" ? c.mca_status : c.mca_fill_error)[b] = v; });
}

// Lines add up, one register at a time. A listed register fails both reads and writes in
// ProcessorModel.
void msr_fault_line(const std::string&, const std::vector<Token>& line, Description& d) {
    const Processors p = named(line);
    need(p.t, 2, 2, "msr-fault <register> [cpu=<n>]");
    const auto index = static_cast<uint32_t>(number(p.t[1].text, 0xFFFFFFFFu, "register"));
    p.each(d, [&](ProcessorDesc& c) { c.msr_faults.insert(index); });
}

// The numeric unit's faults hold for every processor; a cpu= word is taken
// and ignored, as on the other processor lines.
void fpu_divide_line(const std::string&, const std::vector<Token>& line, Description& d) {
    const std::vector<Token> t = named(line).t;
    need(t, 4, 4, "fpu-divide <dividend> <divisor> <quotient>");
    // Each line adds one more divide case rather than replacing the last.
    d.fpu.divide.push_back({real(t[1].text), real(t[2].text), real(t[3].text)});
}

void fpu_flip_line(const std::string&, const std::vector<Token>& line, Description& d) {
    const std::vector<Token> t = named(line).t;
    need(t, 3, 3, "fpu-flip add|sub|mul|div <bit 0-63>");
    static const char* const kOps[] = {"add", "sub", "mul", "div"};
    // The operation's place in kOps is its index in flip_bit, so "mul" sets flip_bit[2]; -1 means
    // no word matched. The order of kOps must therefore stay in step with the users of flip_bit.
    int op = -1;
    for (int i = 0; i < 4; ++i)
        if (lower(t[1].text) == kOps[i]) op = i;
    if (op < 0) fail("fpu-flip: add, sub, mul or div, not '" + t[1].text + "'");
    d.fpu.flip_bit[op] = static_cast<int>(number(t[2].text, 63, "bit"));
}

// Where two keys share a handler, it tells them apart by the key it is passed, so the spellings
// here must match those compared in the handler.
constexpr LineParser kLines[] = {
    {"processors", processors_line},
    {"cpu-clock", cpu_clock_line},
    {"cpu-cr0", cpu_cr_line},
    {"cpu-cr4", cpu_cr_line},
    {"cpu-inactive", cpu_inactive_line},
    {"mca-banks", mca_banks_line},
    {"mca-ctl", mca_ctl_line},
    {"mca-status", mca_status_line},
    {"mca-fill-error", mca_status_line},
    {"msr-fault", msr_fault_line},
    {"fpu-divide", fpu_divide_line},
    {"fpu-flip", fpu_flip_line},
};

// Makes models for the first d.processors descriptions, in order, inactive ones included. Settings
// given for higher-numbered processors are left unused.
bool wire(const MachineBuild& b) {
    for (unsigned i = 0; i < b.d.processors; ++i) b.models.cpus.push_back(std::make_unique<ProcessorModel>(b.d.cpus[i]));
    return true;
}

}  // namespace

// constinit makes the compiler insist on constant initialisation, so the table is usable from
// other static initialisers whatever their order.
constinit const DeviceTable kProcessorDevice{kLines, wire};

}  // namespace sim
