/*
 * Simulates a set of batteries and the AC line, and answers power-status queries and a
 * register-based BIOS battery call from the same state. No timer runs: advance() works out the
 * charge from the ticks elapsed since last_, and the methods that report or change charge, AC
 * state or mode call it first. Each public method after the constructor takes mu_; charging(),
 * discharging(), advance() and the two lookup helpers take no lock and rely on the caller holding
 * it.
 */
#include "sim/battery.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "sim/traffic_record.h"

namespace sim {

namespace {

constexpr uint32_t kCarry = 1;
constexpr uint8_t kOk = 0, kBusy = 0x89, kNoBattery = 0x86, kBadFunction = 0x80;

// Puts the code in AH and mirrors it in the carry flag, leaving the other bits alone: EAX
// 0000E84Fh answered with 86h becomes 0000864Fh, carry set.
void answer(plat::BiosRegs& r, uint8_t code) {
    r.eax = (r.eax & ~0xFF00u) | uint32_t(code) << 8;
    if (code) r.eflags |= kCarry;
    else r.eflags &= ~kCarry;
}
// The index counts 16-bit words, not bytes, and bits above 15 are dropped: 10800 (2A30h) at index
// 2 puts 2Ah in byte 4 and 30h in byte 5.
void put16be(uint8_t* out, int i, uint32_t v) {
    out[2 * i] = static_cast<uint8_t>(v >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(v);
}

}  // namespace

SimPower::SimPower(const PowerDescription& d) : d_(d), last_(plat::tick_count64()) {
    for (const BatteryDesc& b : d.batteries) batteries_.push_back({b, std::clamp(b.charge, 0.0, 100.0)});
    // by_number() relies on this order: with batteries at positions 0 and 2, number 2 means the
    // one at position 2.
    std::sort(batteries_.begin(), batteries_.end(), [](auto& a, auto& b) { return a.d.position < b.d.position; });
}

// Automatic mode stops charging at 100, while the forced charging mode still counts as charging
// when full.
bool SimPower::charging(const Battery& b) const {
    if (b.shipping || !d_.ac) return false;
    return b.mode == Mode::charging || (b.mode == Mode::automatic && b.charge < 100);
}

// Without AC the held and automatic modes drain too. A battery in charging mode without AC is
// neither charging nor discharging, so its charge stands still.
bool SimPower::discharging(const Battery& b) const {
    if (b.shipping) return false;
    return b.mode == Mode::discharging || (!d_.ac && b.mode != Mode::charging);
}

void SimPower::advance() {
    const uint64_t now = plat::tick_count64();
    // Ticks are milliseconds and the rate is in percentage points a minute, so 90 seconds at rate
    // 2 moves the charge by 3 points.
    const double minutes = double(now - last_) / 60000.0;
    last_ = now;
    for (Battery& b : batteries_) {
        // A no_charge battery gains nothing here, yet charging() still reports it as charging.
        if (charging(b) && !b.d.no_charge) b.charge = std::min(100.0, b.charge + b.d.rate * minutes);
        else if (discharging(b)) b.charge = std::max(0.0, b.charge - b.d.rate * minutes);
    }
}

bool SimPower::status(plat::PowerStatus* out) {
    std::lock_guard g(mu_);
    advance();
    *out = plat::PowerStatus{};
    out->ac_line_status = d_.ac ? 1 : 0;
    if (batteries_.empty()) {
        // Returning here also keeps the average below from dividing by zero.
        out->battery_flag = 128;
        return true;
    }
    double sum = 0;
    bool any_charging = false;
    for (const Battery& b : batteries_) sum += b.charge, any_charging = any_charging || charging(b);
    const int p = int(sum / double(batteries_.size()));
    out->battery_life_percent = static_cast<uint8_t>(p);
    // Bit 0 means above 66, bit 2 below 5, bit 1 from 5 to 32, and none of them from 33 to 66. The
    // test for 5 has to come before the one for 33. An average of 4 with one battery charging
    // gives 4 | 8 = 12.
    out->battery_flag = static_cast<uint8_t>((p > 66 ? 1 : p < 5 ? 4 : p < 33 ? 2 : 0) | (any_charging ? 8 : 0));
    return true;
}

std::vector<plat::BatteryDetails> SimPower::batteries() {
    std::lock_guard g(mu_);
    std::vector<plat::BatteryDetails> out;
    for (const Battery& b : batteries_) {
        plat::BatteryDetails x;
        x.name = "BAT" + std::to_string(b.d.position);
        x.chemistry = b.d.chemistry;
        x.maker = b.d.maker, x.model = b.d.model, x.serial = b.d.serial;
        x.designed_mwh = x.full_mwh = b.d.designed_mwh;
        out.push_back(x);
    }
    return out;
}

// Even addresses 30h to 3Eh stand for positions 0 to 7, so 34h is position 2; odd ones match
// nothing.
SimPower::Battery* SimPower::by_address(uint8_t address) {
    if (address < 0x30 || address > 0x3E || (address & 1)) return nullptr;
    for (Battery& b : batteries_)
        if (b.d.position == (address - 0x30) / 2) return &b;
    return nullptr;
}

SimPower::Battery* SimPower::by_number(uint8_t number) {
    if (number == 0 || number > batteries_.size()) return nullptr;
    return &batteries_[number - 1];
}

// Returns false only when there is no battery BIOS; every other outcome returns true and is told
// through AH and carry. Function E84Fh takes a battery number in BH and an action in BL. Function
// E84Ch takes an address in BL, the input length in CL and the output length in CH.
bool SimPower::bios_battery_call(plat::BiosRegs& r, const uint8_t* in, uint8_t* out) {
    std::lock_guard g(mu_);
    if (d_.bios == BatteryBios::none) return false;
    if (d_.bios == BatteryBios::silent) {
        answer(r, kBusy);
        return true;
    }
    advance();
    const uint16_t ax = static_cast<uint16_t>(r.eax);
    const uint8_t bl = static_cast<uint8_t>(r.ebx), bh = static_cast<uint8_t>(r.ebx >> 8);
    if (ax == 0xE84F) {
        Battery* b = by_number(bh);
        if (!b) return answer(r, kNoBattery), true;
        switch (bl) {
        case 1: {
            const uint8_t state = uint8_t(1 | (b->d.calibrate ? 2 : 0));
            const uint8_t flags = uint8_t((charging(*b) ? 1 : 0) | (discharging(*b) ? 2 : 0));
            // State goes to BH and flags to BL, so a calibrating, discharging battery gives 0302h.
            // CL gets the charge with its fraction cut off.
            r.ebx = (r.ebx & ~0xFFFFu) | uint32_t(state) << 8 | flags;
            r.ecx = (r.ecx & ~0xFFu) | static_cast<uint8_t>(b->charge);
            return answer(r, kOk), true;
        }
        // advance() has already run, so the time up to this call was counted under the old mode.
        case 2: b->mode = Mode::charging; break;
        case 5: b->mode = Mode::discharging; break;
        case 3: b->mode = Mode::held; break;
        case 4: b->mode = Mode::automatic; break;
        default: return answer(r, kBadFunction), true;
        }
        // Only accepted mode changes get this far; the status query and failed calls return
        // earlier and leave no entry.
        record_traffic(log_, bl);
        return answer(r, kOk), true;
    }
    if (ax != 0xE84C) return answer(r, kBadFunction), true;
    Battery* b = by_address(bl);
    if (!b) return answer(r, kNoBattery), true;
    const uint8_t in_len = static_cast<uint8_t>(r.ecx), out_len = static_cast<uint8_t>(r.ecx >> 8);
    if (in_len < 1 || !in) return answer(r, kBadFunction), true;
    uint8_t reply[6] = {};
    uint8_t need = 0;
    switch (in[0]) {
    case 1:
        reply[0] = 1;
        reply[1] = b->d.failed ? 0x80 : 0;
        need = 2;
        break;
    case 9:  // designed capacity, full capacity (mWh / 10), design voltage (mV)
        put16be(reply, 0, b->d.designed_mwh / 10), put16be(reply, 1, b->d.designed_mwh / 10), put16be(reply, 2, 10800);
        need = 6;
        break;
    // Dividing by 1000 combines percent (100) with the 10 mWh unit: 50000 mWh at 40 percent gives
    // 2000. The cycle count stays at the zero that reply starts with.
    case 10:  // remaining capacity (mWh / 10), the charge, cycles
        put16be(reply, 0, uint32_t(b->d.designed_mwh * b->charge / 1000)), put16be(reply, 1, uint32_t(b->charge));
        need = 6;
        break;
    case 12:
        reply[0] = in_len > 1 ? in[1] : 0;
        need = 2;
        break;
    case 128:
        // From here on charging() and discharging() are both false, which freezes the charge.
        b->shipping = true;
        need = 0;
        break;
    default:
        return answer(r, kBadFunction), true;
    }
    if (out_len < need || (need && !out)) return answer(r, kBadFunction), true;
    if (need) std::memcpy(out, reply, need);
    return answer(r, kOk), true;
}

void SimPower::set_ac(bool on) {
    std::lock_guard g(mu_);
    // Must come before the switch, or the time already elapsed would be counted under the new AC
    // state.
    advance();
    d_.ac = on;
}

double SimPower::charge(int position) {
    std::lock_guard g(mu_);
    advance();
    for (const Battery& b : batteries_)
        if (b.d.position == position) return b.charge;
    return -1;
}

void SimPower::set_charge(int position, double percent) {
    std::lock_guard g(mu_);
    // Moves last_ up to now, so that earlier time is not applied to the new charge.
    advance();
    for (Battery& b : batteries_)
        if (b.d.position == position) b.charge = percent;
}

bool SimPower::shipping(int position) {
    std::lock_guard g(mu_);
    for (const Battery& b : batteries_)
        if (b.d.position == position) return b.shipping;
    return false;
}

std::vector<uint8_t> SimPower::control_log() {
    std::lock_guard g(mu_);
    return log_;
}

void SimPower::clear_control_log() {
    std::lock_guard g(mu_);
    log_.clear();
}

}  // namespace sim
