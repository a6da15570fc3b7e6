// The power lines (ac, battery, battery-bios) and the machine's AC adapter
// and batteries behind its power back end.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Each ac line overwrites the state, so the last one in a description counts.
void ac_line(const std::string&, const std::vector<Token>& t, Description& d) {
    PowerDescription& p = d.power;
    if (t.size() != 2) fail("usage: ac on|off");
    const std::string v = lower(t[1].text);
    if (v != "on" && v != "off") fail("usage: ac on|off");
    p.ac = v == "on";
}

// Collects one battery in a local record and adds it to the description only once its values and
// its position have been accepted. Attributes that are not given keep the defaults of BatteryDesc.
void battery_line(const std::string&, const std::vector<Token>& t, Description& d) {
    PowerDescription& p = d.power;
    if (t.size() < 2)
        fail("usage: battery <position 0-7> [charge=<percent>] [rate=<percent a minute>] [chemistry=<text>] "
             "[design=<mWh>] [maker=] [model=] [serial=] [failed=yes] [calibrate=yes] [no-charge=yes]");
    BatteryDesc b;
    b.position = static_cast<int>(number(t[1].text, 7, "battery position"));
    auto at = attributes(t, 2, {"charge", "rate", "chemistry", "design", "maker", "model", "serial", "failed",
                                "calibrate", "no-charge"});
    if (at.count("charge")) b.charge = double(number(at["charge"], 100, "charge"));
    if (at.count("rate")) b.rate = double(number(at["rate"], 100, "rate"));
    if (at.count("chemistry")) {
        b.chemistry = at["chemistry"];
        // Longer text is rejected here and not cut short, so the description never holds a
        // chemistry of more than four characters.
        if (b.chemistry.size() > 4) fail("a chemistry has at most 4 characters");
    }
    if (at.count("design")) b.designed_mwh = static_cast<uint32_t>(number(at["design"], 0xFFFFFFFFu, "design"));
    if (at.count("maker")) b.maker = at["maker"];
    if (at.count("model")) b.model = at["model"];
    if (at.count("serial")) b.serial = at["serial"];
    if (at.count("failed")) b.failed = yes_no(at["failed"]);
    if (at.count("calibrate")) b.calibrate = yes_no(at["calibrate"]);
    if (at.count("no-charge")) b.no_charge = yes_no(at["no-charge"]);
    // Positions must stay unique among the batteries. The new one is not in the list yet, so it
    // cannot match itself.
    for (const BatteryDesc& q : p.batteries)
        if (q.position == b.position) fail("that battery position is described already");
    p.batteries.push_back(b);
}

void battery_bios_line(const std::string&, const std::vector<Token>& t, Description& d) {
    PowerDescription& p = d.power;
    // A line with too few or too many words is turned into an empty text, which matches none of
    // the three names and so ends in the same usage message as an unknown word.
    const std::string v = t.size() == 2 ? lower(t[1].text) : "";
    if (v == "maker") p.bios = BatteryBios::maker;
    else if (v == "none") p.bios = BatteryBios::none;
    else if (v == "silent") p.bios = BatteryBios::silent;
    else fail("usage: battery-bios maker|none|silent");
}

constexpr LineParser kLines[] = {
    {"ac", ac_line},
    {"battery", battery_line},
    {"battery-bios", battery_bios_line},
};

// Builds the power back end without any condition, so a description with no power lines still gets
// one, made from the defaults of PowerDescription. It runs on the finished description, which is
// why the order of the ac, battery and battery-bios lines makes no difference.
bool wire(const MachineBuild& b) {
    b.models.power = std::make_unique<SimPower>(b.d.power);
    return true;
}

}  // namespace

constinit const DeviceTable kPowerDevice{kLines, wire};

}  // namespace sim
