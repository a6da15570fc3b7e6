// The power facility: the kernel's power supplies as the power status and
// the batteries' details, and the power policy as far as Linux has one.
#include "platform/power.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/hardware.h"
#include "platform/registry.h"

namespace plat {

namespace {

namespace fs = std::filesystem;

// Returns the first line with trailing whitespace removed. A file that cannot be opened gives the
// same empty string as an empty one, so callers treat a missing attribute and a blank one alike.
std::string read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

// Parses the first line as a decimal number. std::stoll throws on text that is no number and on
// one out of range; both become false, as does a missing file. *v is assigned only on success, so
// a caller can preset a default and ignore the result, as the "present" look-ups do.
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

// Where a machine's model keeps its policy, by PolicySetting, and a fresh
// scheme's values.
constexpr const char* kModelPolicyKey = "Software\\Vastel\\EnergyCtl";
// Both arrays are indexed by the numeric value of PolicySetting, so their order must follow that
// enum and they must grow together. A model with no stored VideoTimeout, for instance, reads back
// 1200.
constexpr const char* kModelNames[] = {"VideoTimeout", "SpindownTimeout", "LidCloseAc", "LidCloseDc"};
constexpr uint32_t kFreshScheme[] = {1200, 3600, 1, 1};

// logind's lid-switch actions as power-action numbers.
bool action_of_logind(const std::string& name, uint32_t* action) {
    // The match is exact and case-sensitive. An unlisted name returns false and leaves *action
    // untouched, which get_policy turns into an error.
    static const std::pair<const char*, uint32_t> kActions[] = {
        {"ignore", 0}, {"lock", 0}, {"suspend", 2}, {"hybrid-sleep", 2}, {"suspend-then-hibernate", 2},
        {"hibernate", 3}, {"halt", 4}, {"reboot", 5}, {"kexec", 5}, {"poweroff", 6},
    };
    for (const auto& [n, a] : kActions)
        if (name == n) return *action = a, true;
    return false;
}

// The [Login] keys of logind's configuration: logind.conf, then its
// drop-ins in name order, a later one overriding.
std::map<std::string, std::string> logind_settings(const fs::path& etc) {
    // The main file goes first and the sorted drop-ins after it, because a later assignment to the
    // same key in `out` replaces the earlier one. A missing file yields no lines and so adds
    // nothing.
    std::vector<fs::path> files{etc / "systemd/logind.conf"};
    std::vector<fs::path> dropins;
    // With an error code the iterator's constructor does not throw when the drop-in directory is
    // absent; the loop then has nothing to visit.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(etc / "systemd/logind.conf.d", ec))
        if (e.path().extension() == ".conf") dropins.push_back(e.path());
    std::sort(dropins.begin(), dropins.end());
    files.insert(files.end(), dropins.begin(), dropins.end());
    std::map<std::string, std::string> out;
    for (const fs::path& f : files) {
        std::ifstream in(f);
        // The section starts empty for each file, so one file's [Login] header never carries over
        // into the next, and keys before any header are ignored.
        std::string line, section;
        while (std::getline(in, line)) {
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#' || line[start] == ';') continue;
            line.erase(0, start);
            if (line[0] == '[') {
                section = line;
                continue;
            }
            const size_t eq = line.find('=');
            if (section != "[Login]" || eq == std::string::npos) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
            // find_first_not_of returns npos for an empty value; the min turns that into the
            // string's length, so erase removes what is there and no more. Blanks at the end went
            // with the line's own trimming above.
            value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
            out[key] = value;
        }
    }
    return out;
}

// Answers from the files and directories named in HostPowerPaths. Nothing is cached: each call
// reads them again, so a change on the host shows at the next call. It replaces the base class's
// registry-held policy with what the host really uses.
class HostPower : public PowerBackend {
public:
    explicit HostPower(HostPowerPaths paths) : paths_(std::move(paths)) {}

    // The display's time-out is the kernel console's blanking, set in whole
    // minutes by the console's escape; Linux keeps no disk spin-down policy
    // (each drive's standby timer is its own, set by a command to the drive
    // and never read back), and the lid-close action is logind's, which no
    // program changes.
    bool get_policy(PolicySetting setting, uint32_t* value, std::string* why) override {
        switch (setting) {
        case PolicySetting::display_timeout: {
            long long seconds = 0;
            if (!read_number(paths_.console_blank, &seconds) || seconds < 0)
                return *why = "the console's blanking time-out (" + paths_.console_blank + ") cannot be read", false;
            *value = static_cast<uint32_t>(seconds);
            return true;
        }
        // Since reading fails here, set_policy fails too, with the same reason: it asks get_policy
        // first.
        case PolicySetting::spindown_timeout: return *why = kNoSpindown, false;
        case PolicySetting::lid_close_ac:
        case PolicySetting::lid_close_dc: {
            const auto logind = logind_settings(paths_.etc);
            const std::string key = lid_key(setting, logind);
            const auto it = logind.find(key);
            // With neither lid key configured the action is taken as "suspend", which maps to 2.
            const std::string name = it == logind.end() ? "suspend" : it->second;
            if (!action_of_logind(name, value)) return *why = "logind's " + key + "=" + name + " is no power action", false;
            return true;
        }
        }
        return false;
    }

    // Reads the present value before anything else. That rejects settings that cannot be read, and
    // lets a request for the value already in force succeed without a write, even for the lid
    // settings and even when hardware writes are not allowed.
    bool set_policy(PolicySetting setting, uint32_t value, std::string* why) override {
        uint32_t now = 0;
        if (!get_policy(setting, &now, why)) return false;
        if (now == value) return true;
        if (setting == PolicySetting::lid_close_ac || setting == PolicySetting::lid_close_dc) {
            const std::string key = lid_key(setting, logind_settings(paths_.etc));
            *why = "the lid-close action is logind's " + key + " (" + paths_.etc +
                   "/systemd/logind.conf), which no program changes";
            return false;
        }
        // The console's escape takes minutes while the policy is in seconds, so 90 is refused
        // rather than rounded, and 3600 is the largest value accepted. Zero passes both tests.
        if (value % 60 != 0 || value > 3600)
            return *why = "the console blanks after whole minutes only, 60 at most (asked for " +
                          std::to_string(value) + " s)",
                   false;
        if (!host_writes_allowed())
            return *why = "the console's blanking is changed only with VSLDIAG_ALLOW_HW_WRITES=1", false;
        // O_NOCTTY keeps the opened console from becoming this process's controlling terminal.
        const int fd = ::open(paths_.console.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        // 600 s becomes ESC [9;10], that is, ten minutes.
        const std::string escape = "\033[9;" + std::to_string(value / 60) + "]";
        const bool written = fd >= 0 && ::write(fd, escape.data(), escape.size()) == static_cast<ssize_t>(escape.size());
        // Saved before close, which may itself change errno.
        const int e = errno;
        if (fd >= 0) ::close(fd);
        if (!written) return *why = paths_.console + ": " + std::strerror(e), false;
        return true;
    }

    // Makes one pass over the supplies to collect facts, then derives the line status and the
    // battery fields from them. Any one mains or USB supply that is online is enough for external
    // power; any one battery that charges or discharges sets the matching flag.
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
                // Drivers without a "present" attribute leave the 1 in place, so their battery
                // counts as present.
                long long present = 1;
                read_number(s / "present", &present);
                if (!present) continue;
                const std::string st = read_line(s / "status");
                charging = charging || st == "Charging";
                discharging = discharging || st == "Discharging";
                long long c = 0;
                // Each reading is clamped to 0..100 before it is summed, so one odd value cannot
                // push the average out of range. The counter moves only with a successful read,
                // which keeps the division below meaningful.
                if (read_number(s / "capacity", &c)) percent_sum += int(std::clamp(c, 0LL, 100LL)), ++percent_count;
            }
        }
        // A machine without a battery runs on external power: mains, unless
        // the kernel lists a mains supply and says it is offline. With
        // batteries and no mains supply listed, only a battery that charges
        // or discharges tells which.
        out->ac_line_status = mains          ? (online ? 1 : 0)
                              : batteries == 0 ? 1
                              : discharging  ? 0
                              : charging     ? 1
                                             : 255;
        if (batteries == 0) {
            out->battery_flag = 128;
            return true;
        }
        if (percent_count) {
            // A plain average, not weighted by the batteries' sizes: 90 and 41 give 131 / 2 = 65.
            // The flag is then 1 above 66, 4 below 5, 2 from 5 to 32 and 0 between, so 65 gives 0.
            // The test for 5 must come before the one for 33, or a nearly empty battery would be
            // reported as 2.
            const int p = percent_sum / percent_count;
            out->battery_life_percent = static_cast<uint8_t>(p);
            out->battery_flag = p > 66 ? 1 : p < 5 ? 4 : p < 33 ? 2 : 0;
        }
        // Charging is a bit added to the level: 80 percent while charging is 1 | 8 = 9. A flag of
        // 255 has that bit set already and an OR would leave it at 255, so it is replaced by 8
        // alone.
        if (charging) out->battery_flag = static_cast<uint8_t>(out->battery_flag == 255 ? 8 : out->battery_flag | 8);
        return true;
    }

    // Lists the present system batteries in the sorted order of supplies(). Attributes the driver
    // does not offer come out as empty strings or, for the two capacities, as 0; the cycle count
    // is set only when the kernel gives a positive one.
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
    // Sorted because directory iteration has no defined order, and callers would otherwise see
    // batteries change places. An unreadable or missing directory gives an empty list, which
    // status() reports as external power without a battery.
    std::vector<fs::path> supplies() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(paths_.power_supply, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
        std::sort(out.begin(), out.end());
        return out;
    }

    // A peripheral's battery (a mouse's, scope "Device") powers nothing of ours.
    static bool is_system_battery(const fs::path& s) {
        // A supply without a "scope" attribute reads as empty and so counts as the machine's own.
        return read_line(s / "type") == "Battery" && read_line(s / "scope") != "Device";
    }

    // energy_* is in µWh; charge_* in µAh, turned to energy at the design voltage.
    static uint32_t milliwatt_hours(const fs::path& s, const std::string& suffix) {
        // Energy is preferred, as it needs no voltage: 50000000 µWh gives 50000. Otherwise µAh
        // times µV is divided by 10^9: 4000000 µAh at 11100000 µV gives 44400 mWh. The present
        // voltage stands in when the design voltage cannot be read. Zero means the capacity is
        // unknown.
        long long v = 0;
        if (read_number(s / ("energy" + suffix), &v) && v > 0) return uint32_t(v / 1000);
        long long volts = 0;
        if (read_number(s / ("charge" + suffix), &v) && v > 0 &&
            (read_number(s / "voltage_min_design", &volts) || read_number(s / "voltage_now", &volts)) && volts > 0)
            return uint32_t(v * volts / 1000000000LL);
        return 0;
    }

    // HandleLidSwitch on battery; on mains HandleLidSwitchExternalPower,
    // which follows it unless set.
    static std::string lid_key(PolicySetting setting, const std::map<std::string, std::string>& logind) {
        // Only the mains setting looks at the external-power key, and only when it is configured;
        // the battery setting always uses HandleLidSwitch.
        if (setting == PolicySetting::lid_close_ac && logind.count("HandleLidSwitchExternalPower"))
            return "HandleLidSwitchExternalPower";
        return "HandleLidSwitch";
    }

    static constexpr const char* kNoSpindown =
        "Linux keeps no disk spin-down time-out: each drive's standby timer is its own, set by a command to the "
        "drive and never read back";

    HostPowerPaths paths_;
};

}  // namespace

// The base version keeps the policy in the registry, for backends that do not override it. Opening
// creates the key when it is absent, but no value is written: a value that is missing, or has the
// wrong type or size, reads as the fresh scheme's entry and still counts as success.
bool PowerBackend::get_policy(PolicySetting setting, uint32_t* value, std::string* why) {
    const int i = static_cast<int>(setting);
    HKey k = 0;
    if (reg_create_key(kHkeyCurrentUser, kModelPolicyKey, &k) != 0)
        return *why = "the policy's registry key cannot be opened", false;
    uint32_t v = 0, type = 0, size = sizeof v;
    const bool stored = reg_query_value(k, kModelNames[i], &type, reinterpret_cast<uint8_t*>(&v), &size) == 0 &&
                        type == kRegDword && size == sizeof v;
    reg_close_key(k);
    *value = stored ? v : kFreshScheme[i];
    return true;
}

// Stores the value as a DWORD, the one type get_policy accepts back. The value's range is not
// checked here, unlike in HostPower.
bool PowerBackend::set_policy(PolicySetting setting, uint32_t value, std::string* why) {
    HKey k = 0;
    if (reg_create_key(kHkeyCurrentUser, kModelPolicyKey, &k) != 0)
        return *why = "the policy's registry key cannot be opened", false;
    const bool done = reg_set_value(k, kModelNames[static_cast<int>(setting)], kRegDword, &value, sizeof value) == 0;
    reg_close_key(k);
    return done || (*why = "the policy's registry value cannot be written", false);
}

// Names outside the table are cut to four characters, so "Lead-acid" becomes "Lead"; "Unknown" and
// an empty name both give an empty string.
std::string chemistry_of_technology(const std::string& t) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"Li-ion", "LION"}, {"Li-poly", "LiP"}, {"NiMH", "NiMH"}, {"NiCd", "NiCd"}, {"LiFe", "LiFe"}, {"LiMn", "LiMn"},
    };
    for (const auto& [kernel, chem] : kNames)
        if (t == kernel) return chem;
    return t == "Unknown" ? "" : t.substr(0, 4);
}

std::unique_ptr<PowerBackend> make_host_power(const HostPowerPaths& paths) { return std::make_unique<HostPower>(paths); }

// Replaces only the supply directory; the other paths keep the defaults of HostPowerPaths.
std::unique_ptr<PowerBackend> make_host_power(const std::string& power_supply_dir) {
    HostPowerPaths paths;
    paths.power_supply = power_supply_dir;
    return make_host_power(paths);
}

PowerBackend* power() { return machine().power(); }

// Without a backend the answer is a machine on external power (1) with no battery (128), the same
// pair HostPower::status gives when no supplies are listed.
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
