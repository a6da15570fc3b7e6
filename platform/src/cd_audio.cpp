#include "platform/cd_audio.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/mci.h"

namespace plat {

namespace {

constexpr uint32_t kTimeoutSeconds = 30;
constexpr uint32_t kLeadOutTrack = 0xAA;
constexpr uint32_t kVolumeDescriptorBlock = 16;

struct OpenDrive {
    CdAudioDrive drive;
    bool shareable = false;
};

struct Table {
    std::mutex mu;
    std::map<uint32_t, OpenDrive> open;
    uint32_t next = 1;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

bool find(uint32_t id, CdAudioDrive* drive) {
    Table& t = table();
    std::lock_guard g(t.mu);
    const auto it = t.open.find(id);
    if (it == t.open.end()) return false;
    *drive = it->second.drive;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One command to the drive; its answer as an MCI code.
uint32_t send(const CdAudioDrive& d, std::vector<uint8_t> cdb, ScsiDirection direction = ScsiDirection::kNone,
              uint8_t* data = nullptr, uint32_t length = 0) {
    ScsiCommand c;
    c.cdb = cdb.data();
    c.cdb_length = static_cast<uint8_t>(cdb.size());
    c.direction = direction;
    c.data = data;
    c.length = length;
    c.timeout_seconds = kTimeoutSeconds;
    ScsiResult r;
    storage_execute(d.address, c, &r);
    if (r.outcome == ScsiOutcome::kNoUnit) return kMciErrDeviceNotInstalled;
    if (r.outcome != ScsiOutcome::kDone) return kMciErrHardware;
    if (r.status == 0) return 0;
    if (r.status != 2 || r.sense_length < 3) return kMciErrHardware;
    const bool descriptor = (r.sense[0] & 0x7F) >= 0x72;
    const uint8_t key = (descriptor ? r.sense[1] : r.sense[2]) & 0x0F;
    const size_t asc_at = descriptor ? 2 : 12;
    const uint8_t asc = asc_at < r.sense_length ? r.sense[asc_at] : 0;
    if (key == 0 && asc == 0x55) return kMciErrDeviceLocked;  // the write gate held it back
    if (key == 2 || key == 6) return kMciErrDeviceNotReady;
    if (key == 5 && asc == 0x20) return kMciErrUnsupportedFunction;
    if (key == 5 && (asc == 0x21 || asc == 0x24)) return kMciErrOutOfRange;
    return kMciErrHardware;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Toc {
    uint32_t first = 0, last = 0;
    std::map<uint32_t, uint32_t> starts;  // track (and the lead-out) -> block
};

uint32_t read_toc(const CdAudioDrive& d, Toc* toc) {
    uint8_t data[804] = {};
    const uint32_t r = send(d, {0x43, 0, 0, 0, 0, 0, 0, sizeof data >> 8, sizeof data & 0xFF, 0}, ScsiDirection::kIn,
                            data, sizeof data);
    if (r) return r;
    // A header that claims more than was answered is cut to what fits.
    const size_t length = std::min<size_t>(sizeof data, 2u + (uint32_t(data[0]) << 8 | data[1]));
    toc->first = data[2];
    toc->last = data[3];
    for (size_t at = 4; at + 8 <= length; at += 8) toc->starts[data[at + 2]] = be32(data + at + 4);
    if (toc->first == 0 || toc->last < toc->first || toc->last > 99 || !toc->starts.count(kLeadOutTrack))
        return kMciErrHardware;
    return 0;
}

void put_msf(std::vector<uint8_t>& cdb, size_t at, uint32_t lba) {
    const uint32_t f = lba + 150;
    cdb[at] = static_cast<uint8_t>(f / 4500);
    cdb[at + 1] = static_cast<uint8_t>(f / 75 % 60);
    cdb[at + 2] = static_cast<uint8_t>(f % 75);
}

}  // namespace

std::vector<CdAudioDrive> cd_audio_drives() {
    std::vector<CdAudioDrive> out;
    StorageBackend* b = storage_backend();
    if (!b) return out;
    const unsigned adapters = b->adapter_count();
    for (unsigned a = 0; a < adapters; ++a)
        for (const ScsiUnit& u : b->units(static_cast<uint8_t>(a)))
            if (u.claimed && u.unit_class == ScsiUnitClass::kCdRom)
                out.push_back({"CdRom" + std::to_string(u.class_index), u.address});
    return out;
}

uint32_t cd_audio_open(const std::string& drive, bool shareable, uint32_t* id) {
    if (!id) return kMciErrMissingParameter;
    const std::vector<CdAudioDrive> drives = cd_audio_drives();
    if (drives.empty()) return kMciErrDeviceNotInstalled;
    auto it = drives.begin();
    if (!drive.empty())
        it = std::find_if(drives.begin(), drives.end(), [&](const CdAudioDrive& d) { return lower(d.name) == lower(drive); });
    if (it == drives.end()) return kMciErrInvalidDeviceName;
    Table& t = table();
    std::lock_guard g(t.mu);
    for (const auto& [other, o] : t.open)
        if (o.drive.address == it->address && !(o.shareable && shareable)) return kMciErrDeviceOpen;
    *id = t.next++;
    t.open[*id] = {*it, shareable};
    return 0;
}

uint32_t cd_audio_close(uint32_t id) {
    Table& t = table();
    std::lock_guard g(t.mu);
    return t.open.erase(id) ? 0 : kMciErrInvalidDeviceId;
}

uint32_t cd_audio_track_count(uint32_t id, uint32_t* count) {
    if (count) *count = 0;
    CdAudioDrive d;
    if (!find(id, &d)) return kMciErrInvalidDeviceId;
    Toc toc;
    if (const uint32_t r = read_toc(d, &toc)) return r;
    if (count) *count = toc.last;
    return 0;
}

uint32_t cd_audio_play(uint32_t id, uint32_t from, uint32_t to) {
    CdAudioDrive d;
    if (!find(id, &d)) return kMciErrInvalidDeviceId;
    Toc toc;
    if (const uint32_t r = read_toc(d, &toc)) return r;
    if (from < toc.first || from > toc.last || to <= from || !toc.starts.count(from)) return kMciErrOutOfRange;
    const uint32_t start = toc.starts[from];
    const uint32_t end = to > toc.last || !toc.starts.count(to) ? toc.starts[kLeadOutTrack] : toc.starts[to];
    if (end <= start) return kMciErrOutOfRange;
    std::vector<uint8_t> cdb(10, 0);
    cdb[0] = 0x47;  // PLAY AUDIO MSF
    put_msf(cdb, 3, start);
    put_msf(cdb, 6, end);
    return send(d, cdb);
}

uint32_t cd_audio_pause(uint32_t id) {
    CdAudioDrive d;
    if (!find(id, &d)) return kMciErrInvalidDeviceId;
    return send(d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0});
}

uint32_t cd_audio_resume(uint32_t id) {
    CdAudioDrive d;
    if (!find(id, &d)) return kMciErrInvalidDeviceId;
    return send(d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0});
}

uint32_t cd_audio_stop(uint32_t id) {
    CdAudioDrive d;
    if (!find(id, &d)) return kMciErrInvalidDeviceId;
    return send(d, {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

uint32_t cd_audio_status(uint32_t id, CdAudioStatus* status) {
    CdAudioDrive d;
    if (!find(id, &d)) return kMciErrInvalidDeviceId;
    uint8_t data[16] = {};
    // Current position, logical block addresses.
    if (const uint32_t r = send(d, {0x42, 0, 0x40, 0x01, 0, 0, 0, 0, sizeof data, 0}, ScsiDirection::kIn, data, sizeof data))
        return r;
    CdAudioStatus s;
    s.mode = data[1] == 0x11 ? CdAudioMode::kPlaying : data[1] == 0x12 ? CdAudioMode::kPaused : CdAudioMode::kStopped;
    s.track = data[6];
    s.position = be32(data + 8);
    if (status) *status = s;
    return 0;
}

uint32_t cd_audio_open_door(uint32_t id) {
    CdAudioDrive d;
    if (!find(id, &d)) return kMciErrInvalidDeviceId;
    // START STOP UNIT with the immediate bit: eject, do not wait.
    return send(d, {0x1B, 0x01, 0, 0, 0x02, 0});
}

bool cd_audio_volume_label(const CdAudioDrive& drive, std::string* label) {
    uint8_t block[2048] = {};
    std::vector<uint8_t> cdb(10, 0);
    cdb[0] = 0x28;
    cdb[5] = kVolumeDescriptorBlock;
    cdb[8] = 1;
    if (send(drive, cdb, ScsiDirection::kIn, block, sizeof block)) return false;
    // The primary volume descriptor: type 1, "CD001", the identifier at 40.
    if (block[0] != 1 || std::string(reinterpret_cast<char*>(block + 1), 5) != "CD001") return false;
    std::string id(reinterpret_cast<char*>(block + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) id.pop_back();
    if (label) *label = id;
    return true;
}

}  // namespace plat
