// The power facility: the kernel's power supplies as the power status and
// the batteries' details.
#include "platform/power.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace plat {

namespace {

namespace fs = std::filesystem;

std::string read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

bool read_number(const fs::path& p, long long* v) {
    const std::string s = read_line(p);
    if (s.empty()) return false;
    try {
        *v = std::stoll(s);
    } catch (...) {
        return false;
    }
    return true;
}

class HostPower : public PowerBackend {
public:
    explicit HostPower(std::string dir) : dir_(std::move(dir)) {}

    bool status(PowerStatus* out) override {
        *out = PowerStatus{};
        bool mains = false, online = false, charging = false, discharging = false;
        int batteries = 0, percent_sum = 0, percent_count = 0;
        for (const fs::path& s : supplies()) {
            const std::string type = read_line(s / "type");
            if (type == "Mains" || type == "USB") {
                long long v = 0;
                mains = true;
                if (read_number(s / "online", &v) && v) online = true;
            } else if (is_system_battery(s)) {
                ++batteries;
                long long present = 1;
                read_number(s / "present", &present);
                if (!present) continue;
                const std::string st = read_line(s / "status");
                charging = charging || st == "Charging";
                discharging = discharging || st == "Discharging";
                long long c = 0;
                if (read_number(s / "capacity", &c)) percent_sum += int(std::clamp(c, 0LL, 100LL)), ++percent_count;
            }
        }
        out->ac_line_status = mains ? (online ? 1 : 0) : discharging ? 0 : (charging ? 1 : 255);
        if (batteries == 0) {
            out->battery_flag = 128;
            return true;
        }
        if (percent_count) {
            const int p = percent_sum / percent_count;
            out->battery_life_percent = static_cast<uint8_t>(p);
            out->battery_flag = p > 66 ? 1 : p < 5 ? 4 : p < 33 ? 2 : 0;
        }
        if (charging) out->battery_flag = static_cast<uint8_t>(out->battery_flag == 255 ? 8 : out->battery_flag | 8);
        return true;
    }

    std::vector<BatteryDetails> batteries() override {
        std::vector<BatteryDetails> out;
        for (const fs::path& s : supplies()) {
            if (!is_system_battery(s)) continue;
            long long present = 1;
            read_number(s / "present", &present);
            if (!present) continue;
            BatteryDetails b;
            b.name = s.filename().string();
            b.chemistry = chemistry_of_technology(read_line(s / "technology"));
            b.maker = read_line(s / "manufacturer");
            b.model = read_line(s / "model_name");
            b.serial = read_line(s / "serial_number");
            b.designed_mwh = milliwatt_hours(s, "_full_design");
            b.full_mwh = milliwatt_hours(s, "_full");
            long long cycles = 0;
            if (read_number(s / "cycle_count", &cycles) && cycles > 0) b.cycle_count = uint32_t(cycles);
            out.push_back(std::move(b));
        }
        return out;
    }

private:
    std::vector<fs::path> supplies() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
        std::sort(out.begin(), out.end());
        return out;
    }

    // A peripheral's battery (a mouse's, scope "Device") powers nothing of ours.
    static bool is_system_battery(const fs::path& s) {
        return read_line(s / "type") == "Battery" && read_line(s / "scope") != "Device";
    }

    // energy_* is in µWh; charge_* in µAh, turned to energy at the design voltage.
    static uint32_t milliwatt_hours(const fs::path& s, const std::string& suffix) {
        long long v = 0;
        if (read_number(s / ("energy" + suffix), &v) && v > 0) return uint32_t(v / 1000);
        long long volts = 0;
        if (read_number(s / ("charge" + suffix), &v) && v > 0 &&
            (read_number(s / "voltage_min_design", &volts) || read_number(s / "voltage_now", &volts)) && volts > 0)
            return uint32_t(v * volts / 1000000000LL);
        return 0;
    }

    std::string dir_;
};

}  // namespace

std::string chemistry_of_technology(const std::string& t) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"Li-ion", "LION"}, {"Li-poly", "LiP"}, {"NiMH", "NiMH"}, {"NiCd", "NiCd"}, {"LiFe", "LiFe"}, {"LiMn", "LiMn"},
    };
    for (const auto& [kernel, chem] : kNames)
        if (t == kernel) return chem;
    return t == "Unknown" ? "" : t.substr(0, 4);
}

std::unique_ptr<PowerBackend> make_host_power(const std::string& power_supply_dir) {
    return std::make_unique<HostPower>(power_supply_dir);
}

PowerBackend* power() { return machine().power(); }

bool get_system_power_status(PowerStatus* out) {
    PowerBackend* p = power();
    if (!p) {
        *out = PowerStatus{};
        out->ac_line_status = 1;
        out->battery_flag = 128;
        return true;
    }
    return p->status(out);
}

}  // namespace plat
