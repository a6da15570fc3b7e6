/*
 * Simulates a CD or DVD reader and, built on it, a recorder. The disc's name selects its profile,
 * default size and track layout, and command() then answers each opcode from that state; the
 * recorder's command() takes the opcodes it treats differently and passes the rest to the reader.
 * Track starts and audio flags are parallel lists whose first start is 0, which the track searches
 * depend on. Block contents are computed from the address unless a write has stored them, and the
 * play position is worked out from the clock on demand.
 */
#include "sim/scsi_cdrom.h"

#include <algorithm>

#include "platform/clock.h"

namespace sim {

namespace {

constexpr uint64_t kDefaultBlocks = 333'000;        // a 650 MB disc
constexpr uint64_t kDefaultDvdBlocks = 2'295'104;   // a 4.7 GB disc
constexpr uint32_t kBlockSize = 2048;
constexpr unsigned kAudioTracks = 10;

// The manufacturing test discs: blocks on the disc (one more than the
// last address the drive reports).
struct TestDisc {
    const char* name;
    uint64_t blocks;
    bool dvd;
};
constexpr TestDisc kTestDiscs[] = {
    {"test-cd", 329'079, false}, {"test-cd2", 240'662, false}, {"test-cd3", 259'840, false},
    {"test-dvd", 2'201'720, true}};

// Null for any other name, which makes the constructor fall back to its default sizes.
const TestDisc* test_disc(const std::string& name) {
    for (const TestDisc& t : kTestDiscs)
        if (name == t.name) return &t;
    return nullptr;
}

// The table also serves as the list of accepted disc names in optical_disc_known() and
// optical_discs(), so a new kind of disc has to be entered here.
struct Profile {
    const char* disc;
    uint16_t code;
};
constexpr Profile kProfiles[] = {
    {"data", 0x08},   {"audio", 0x08},  {"mixed", 0x08},  {"test-cd", 0x08}, {"test-cd2", 0x08},
    {"test-cd3", 0x08}, {"dvd", 0x10},  {"test-dvd", 0x10}, {"cd-r", 0x09},  {"cd-rw", 0x0A},
    {"dvd-r", 0x11},  {"dvd-ram", 0x12}, {"dvd-rw", 0x14}, {"dvd+rw", 0x1A}, {"dvd+r", 0x1B},
};

// Big-endian, as SCSI answers require. The four bytes must already exist in the vector.
void put32(std::vector<uint8_t>& r, size_t at, uint32_t v) {
    r[at] = uint8_t(v >> 24);
    r[at + 1] = uint8_t(v >> 16);
    r[at + 2] = uint8_t(v >> 8);
    r[at + 3] = uint8_t(v);
}

// These discs can be written at any address. Other recordable discs must be written in sequence
// from the end of what is recorded.
bool random_write(const std::string& disc) { return disc == "dvd+rw" || disc == "dvd-ram"; }

}  // namespace

CdRomTarget::CdRomTarget(const ScsiUnitDesc& d)
    : ScsiTarget(d), disc_(d.disc.empty() ? "data" : d.disc),
      block_size_(d.block_size ? d.block_size : kBlockSize), medium_(d.medium && disc_ != "none") {
    const TestDisc* t = test_disc(disc_);
    // A size in the description wins, then that of a test disc, then the default for DVD or CD.
    blocks_ = d.blocks ? d.blocks : t ? t->blocks : dvd() ? kDefaultDvdBlocks : kDefaultBlocks;
    // Track lay-out: one data track, or audio tracks of equal length, or a
    // data track followed by three audio tracks (the test discs too, whose
    // audio tracks carry the tones the cable test records).
    const bool mixed = disc_ == "mixed" || (t && !t->dvd);
    if (disc_ == "audio") {
        const unsigned n = d.tracks ? d.tracks : kAudioTracks;
        for (unsigned i = 0; i < n; ++i) {
            // Multiplying before dividing keeps rounding from adding up over the tracks. With
            // 333000 blocks and 10 tracks the starts are 0, 33300, 66600 and so on.
            starts_.push_back(static_cast<uint32_t>(blocks_ * i / n));
            audio_.push_back(true);
        }
    } else if (mixed) {
        const unsigned n = d.tracks ? d.tracks : 4;
        const uint32_t data_end = static_cast<uint32_t>(t ? 325'662 : blocks_ / 2);
        starts_.push_back(0);
        audio_.push_back(false);
        for (unsigned i = 1; i < n; ++i) {
            // A mixed disc of 333000 blocks has data up to 166500, and three audio tracks then
            // start at 166500, 222000 and 277500. With one track the loop does not run, so n - 1
            // is never zero here.
            starts_.push_back(static_cast<uint32_t>(data_end + (blocks_ - data_end) * (i - 1) / (n - 1)));
            audio_.push_back(true);
        }
    } else {
        starts_.push_back(0);
        audio_.push_back(false);
    }
    tones_ = d.tones;
    label_ = d.label;
}

// Matches anywhere in the name, so that test-dvd counts as well.
bool CdRomTarget::dvd() const { return disc_.find("dvd") != std::string::npos; }
// The prefix dvd-r also covers dvd-rw and dvd-ram, and dvd+ covers both plus formats. Plain dvd
// and test-dvd match neither.
bool CdRomTarget::recordable() const { return disc_ == "cd-r" || disc_ == "cd-rw" || disc_.rfind("dvd-r", 0) == 0 || disc_.rfind("dvd+", 0) == 0 || disc_ == "dvd-ram"; }
// The discs that BLANK accepts. dvd+rw and dvd-ram are not among them, as they are overwritten in
// place.
bool CdRomTarget::erasable() const { return disc_ == "cd-rw" || disc_ == "dvd-rw"; }

uint16_t CdRomTarget::profile() const {
    // No medium means no current profile, whatever disc the drive was described with.
    if (!medium_) return 0;
    for (const Profile& p : kProfiles)
        if (disc_ == p.disc) return p.code;
    return 0x08;
}

// A count of blocks, one more than the last address.
uint32_t CdRomTarget::capacity() const { return static_cast<uint32_t>(blocks_); }

namespace {
constexpr uint8_t kRefBlock290[3] = {0x22, 0x00, 0x00};
constexpr uint8_t kRefBlock300[3] = {0x00, 0x61, 0x3C};
}  // namespace

std::vector<uint8_t> CdRomTarget::block(uint32_t lba) const {
    // Stored writes take precedence over the computed contents, including the reference bytes and
    // the volume descriptor.
    if (auto it = written_data_.find(lba); it != written_data_.end()) return it->second;
    std::vector<uint8_t> b(block_size_);
    // The address is repeated low byte first, so a block's contents tell where it came from: block
    // 300 is filled with 2C 01 00 00.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        b[i] = uint8_t(lba);
        b[i + 1] = uint8_t(lba >> 8);
        b[i + 2] = uint8_t(lba >> 16);
        b[i + 3] = uint8_t(lba >> 24);
    }
    // The reference blocks of the manufacturing DVD: bytes 0, 1000 and 2000.
    if (disc_ == "test-dvd" && (lba == 290 || lba == 300) && b.size() > 2000) {
        const uint8_t (&ref)[3] = lba == 290 ? kRefBlock290 : kRefBlock300;
        b[0] = ref[0], b[1000] = ref[1], b[2000] = ref[2];
    }
    // A labelled data track's primary volume descriptor: type 1, "CD001",
    // version 1, the volume identifier at 40 padded with blanks.
    if (lba == 16 && !label_.empty() && !audio_.empty() && !audio_[0] && b.size() >= 72) {
        std::fill(b.begin(), b.end(), uint8_t(0));
        // The literal is split because C, D and the digits would otherwise be read as part of the
        // hexadecimal escape. Seven bytes are copied, leaving out the closing zero.
        const char kId[] = "\x01" "CD001" "\x01";
        std::copy(kId, kId + 7, b.begin());
        // Blanks the two 32-byte identifier fields at 8 and 40; a label longer than 32 characters
        // is cut.
        std::fill(b.begin() + 8, b.begin() + 72, uint8_t(' '));
        std::copy(label_.begin(), label_.begin() + std::min<size_t>(label_.size(), 32), b.begin() + 40);
    }
    return b;
}

// On false the sense data is already set, so the caller just returns without a reply.
bool CdRomTarget::ready(ScsiExchange& x) {
    if (medium_) return true;
    x.check(kSenseNotReady, 0x3A, 0x00);  // medium not present
    return false;
}

// Clearing the name as well keeps a later load command from bringing the disc back, because
// set_medium() refuses a disc called none.
void CdRomTarget::take_disc() {
    set_medium(false);
    disc_ = "none";
}

void CdRomTarget::set_medium(bool in) {
    const bool had = medium_;
    medium_ = in && disc_ != "none";
    if (!medium_) play_count_ = 0, paused_ = false;
    // An event is raised when the state really changes: 2 for new media, 3 for removal. It waits
    // until event_status() reports it, and a further change before then replaces it.
    if (had != medium_) media_event_ = medium_ ? 2 : 3;
}

std::vector<uint8_t> CdRomTarget::disc_information() const {
    std::vector<uint8_t> r(34, 0);
    // The bytes after the 2-byte length field: 34 - 2.
    r[1] = 32;
    r[2] = 0x0E;  // a pressed disc: complete, its last session complete
    r[3] = 1;
    r[4] = 1;
    r[5] = 1;
    r[6] = static_cast<uint8_t>(starts_.size());
    return r;
}

void CdRomTarget::configuration(ScsiExchange& x) const {
    std::vector<uint16_t> profiles;
    if (recordable() || dvd()) profiles = {0x10, 0x08};
    else profiles = {0x08};
    if (recordable()) profiles.insert(profiles.begin(), profile());
    std::vector<uint8_t> r(8, 0);
    r[6] = uint8_t(profile() >> 8);
    r[7] = uint8_t(profile());
    const uint16_t start = static_cast<uint16_t>(x.be(2, 2));
    if (start == 0) {
        // Four bytes for each profile, so a list of three gives 12.
        r.insert(r.end(), {0x00, 0x00, 0x03, static_cast<uint8_t>(4 * profiles.size())});
        for (uint16_t p : profiles)
            r.insert(r.end(), {uint8_t(p >> 8), uint8_t(p), static_cast<uint8_t>(p == profile() ? 1 : 0), 0});
    }
    if (start <= 1 && (x.at(1) & 3) != 2) r.insert(r.end(), {0x00, 0x01, 0x0B, 0x04, 0x00, 0x00, 0x00, 0x02});
    // Set after the features are in place; the length leaves out its own 4 bytes.
    put32(r, 0, static_cast<uint32_t>(r.size() - 4));
    x.reply(r, x.be(7, 2));
}

void CdRomTarget::table_of_contents(ScsiExchange& x) const {
    const uint8_t format = x.at(2) & 0x0F;
    const uint8_t first = x.at(6);
    const uint8_t last_track = static_cast<uint8_t>(starts_.size());
    std::vector<uint8_t> r(4, 0);
    r[2] = 1;
    r[3] = last_track;
    auto descriptor = [&](uint8_t track, uint32_t lba, bool audio) {
        std::vector<uint8_t> e(8, 0);
        // The high nibble says that the entry holds a position, and control bit 4 marks a data
        // track.
        e[1] = static_cast<uint8_t>(0x10 | (audio ? 0x00 : 0x04));
        e[2] = track;
        put32(e, 4, lba);
        r.insert(r.end(), e.begin(), e.end());
    };
    if (format == 0) {
        // Track 0 is taken as 1 below, and AAh asks for the lead-out alone.
        if (first > last_track && first != 0xAA) return x.check(kSenseIllegalRequest, 0x24, 0x00);
        for (uint8_t t = std::max<uint8_t>(first, 1); first != 0xAA && t <= last_track; ++t)
            descriptor(t, starts_[t - 1], audio_[t - 1]);
        // The lead-out starts at the first address after the last block, which is the capacity
        // itself.
        descriptor(0xAA, capacity(), false);
    } else if (format == 1) {
        // Format 1 describes the sessions: there is one, and it begins with track 1 at address 0.
        r[2] = r[3] = 1;
        descriptor(1, 0, audio_[0]);
    } else {
        return x.check(kSenseIllegalRequest, 0x24, 0x00);
    }
    // Ten audio tracks and the lead-out make 4 + 11 * 8 = 92 bytes, reported as 90 because the
    // field does not count itself.
    r[0] = uint8_t((r.size() - 2) >> 8);
    r[1] = uint8_t(r.size() - 2);
    x.reply(r, x.be(7, 2));
}

void CdRomTarget::mode_sense(ScsiExchange& x) const {
    const bool ten = x.op() == 0x5A;
    const uint8_t page = x.at(2) & 0x3F;
    // When the changeable values are asked for, the page body stays zero, which tells the host
    // that no field can be set.
    const bool changeable = (x.at(2) >> 6) == 1;
    // Page 0 answers only with a disc in: how the CD half of a PD/CD drive
    // tells whether it holds the medium.
    if (page == 0x00 && !medium_) return x.check(kSenseNotReady, 0x3A, 0x00);
    // A page not known here is answered with the header alone, not with an error.
    std::vector<uint8_t> r(ten ? 8 : 4, 0);
    std::vector<uint8_t> body;
    if (page == 0x2A || page == 0x3F) {
        body.assign(26, 0);
        body[0] = 0x2A;
        body[1] = 24;
        if (!changeable) {
            body[2] = static_cast<uint8_t>(0x03 | (dvd() || recordable() ? 0x08 : 0));  // reads CD-R/RW (and DVD)
            body[3] = static_cast<uint8_t>(recordable() ? 0x03 : 0);
            body[4] = 0x71;   // audio play, mode 2 forms 1 and 2, multi-session
            body[5] = 0x61;   // CD-DA commands, ISRC, UPC
            body[6] = 0x29;   // locking, eject, tray loader
            body[7] = 0x03;   // separate channel volume and mute
        }
    }
    // Sent when asked for by number on a recordable disc; a request for all pages (3Fh) does not
    // include it.
    if (page == 0x05 && recordable()) {
        body.assign(52, 0);
        body[0] = 0x05;
        body[1] = 50;
        if (!changeable) {
            body[2] = 0x01;  // track at once
            body[3] = 0x04;  // data track
            body[4] = 0x08;  // mode 1
            body[8] = 0x00;
        }
    }
    r.insert(r.end(), body.begin(), body.end());
    // The length field leaves itself out, being 2 bytes wide here and 1 in the short form. Page
    // 2Ah gives 8 + 26 - 2 = 32, or 4 + 26 - 1 = 29.
    if (ten) {
        r[0] = uint8_t((r.size() - 2) >> 8);
        r[1] = uint8_t(r.size() - 2);
    } else {
        r[0] = static_cast<uint8_t>(r.size() - 1);
    }
    x.reply(r, ten ? x.be(7, 2) : x.at(4));
}

void CdRomTarget::read(ScsiExchange& x) {
    if (!ready(x)) return;
    const uint64_t lba = x.be(2, 4), count = x.be(7, 2);
    // Comparing with the blocks that remain avoids forming an end address. A count of zero passes
    // even at the very end of the disc.
    if (lba > blocks_ || count > blocks_ - lba) return x.check(kSenseIllegalRequest, 0x21, 0x00);
    std::vector<uint8_t> out;
    for (uint64_t b = lba; b < lba + count; ++b) {
        // The reply is sent after the loop, so one failing block means that no data is returned,
        // and the sense data names that block. A bad block is reported ahead of an audio or
        // protected one.
        if (d_.bad_blocks.count(b)) return x.check(kSenseMediumError, 0x11, 0x00, static_cast<uint32_t>(b));
        // Searches from the last track down; the first start at or below the block is its track,
        // and the start at 0 guarantees a match.
        for (size_t t = starts_.size(); t-- > 0;)
            if (b >= starts_[t]) {
                if (audio_[t]) return x.check(kSenseIllegalRequest, 0x64, 0x00, static_cast<uint32_t>(b));
                break;
            }
        if (d_.protected_blocks.count(b)) return x.check(kSenseIllegalRequest, 0x6F, 0x03, static_cast<uint32_t>(b));
        // Once the caller's buffer is covered no more data is gathered, but the remaining blocks
        // are still checked for errors.
        if (out.size() < x.length) {
            const std::vector<uint8_t> one = block(static_cast<uint32_t>(b));
            out.insert(out.end(), one.begin(), one.end());
        }
    }
    x.reply(out, out.size());
}

void CdRomTarget::event_status(ScsiExchange& x) {
    std::vector<uint8_t> r(4, 0);
    r[3] = 0x10;  // the media class is the one supported
    // Byte 4 is a mask of event classes, and 10h is the media class. Other classes get the header
    // saying that no event is available.
    if (x.at(4) & 0x10) {
        r[2] = 0x04;
        const uint8_t tray_open = medium_ ? 0 : 1;
        r.insert(r.end(), {media_event_, static_cast<uint8_t>((medium_ ? 0x02 : 0) | tray_open), 0, 0});
        // Reporting the event consumes it, so the next poll sees 0 until the medium changes again.
        media_event_ = 0;
    } else {
        r[2] = 0x80;  // no event available
    }
    r[1] = static_cast<uint8_t>(r.size() - 2);
    x.reply(r, x.be(7, 2));
}

// True means that the opcode was handled, also when it ended in a check condition; the comma
// expressions set the sense data and then return true. False leaves an unknown opcode to the
// caller.
bool CdRomTarget::command(ScsiExchange& x) {
    switch (x.op()) {
    case 0x1B:  // START STOP UNIT: load or eject
        // Bit 1 asks for a tray movement and bit 0 gives its direction: 3 loads, 2 ejects. Without
        // bit 1 the medium stays as it is.
        if (x.at(4) & 0x02) set_medium(x.at(4) & 0x01);
        return true;
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
    case 0xBB:  // SET CD SPEED
        return true;
    case 0x25: {  // READ CAPACITY(10)
        if (!ready(x)) return true;
        std::vector<uint8_t> r(8, 0);
        // The host expects the last address, not the count; the test keeps an empty disc from
        // wrapping to FFFFFFFFh.
        put32(r, 0, capacity() ? capacity() - 1 : 0);
        put32(r, 4, block_size_);
        x.reply(r, r.size());
        return true;
    }
    case 0x28:  // READ(10)
        read(x);
        return true;
    case 0x1A:  // MODE SENSE(6) and (10)
    case 0x5A:
        mode_sense(x);
        return true;
    case 0x43:  // READ TOC/PMA/ATIP
        if (ready(x)) table_of_contents(x);
        return true;
    case 0x46:  // GET CONFIGURATION
        configuration(x);
        return true;
    case 0x4A:  // GET EVENT STATUS NOTIFICATION
        event_status(x);
        return true;
    case 0x51:  // READ DISC INFORMATION
        if (ready(x)) x.reply(disc_information(), x.be(7, 2));
        return true;
    case 0xAD: {  // READ DVD STRUCTURE
        if (!ready(x)) return true;
        if (!dvd()) return x.check(kSenseIllegalRequest, 0x30, 0x02), true;  // cannot read: incompatible format
        std::vector<uint8_t> r;
        if (x.at(7) == 0x00) {
            r.assign(4 + 2048, 0);
            // 0802h is 2050, the 4 + 2048 bytes less the 2-byte length field.
            r[0] = 0x08;
            r[1] = 0x02;
            r[4] = disc_ == "dvd+rw" ? 0x92 : disc_ == "dvd+r" ? 0xA1 : 0x01;
            r[5] = 0x02;
            r[6] = 0x01;
            put32(r, 8, 0x030000);
            // DVD data starts at physical sector 030000h, so 2295104 blocks end at 26053Fh.
            put32(r, 12, 0x030000 + capacity() - 1);
        } else if (x.at(7) == 0x01) {
            // Protected blocks in the description make the disc report a copy protection system.
            r = {0x00, 0x06, 0, 0, static_cast<uint8_t>(d_.protected_blocks.empty() ? 0 : 1), 0, 0, 0};
        } else {
            return x.check(kSenseIllegalRequest, 0x24, 0x00), true;
        }
        x.reply(r, x.be(8, 2));
        return true;
    }
    case 0x45:  // PLAY AUDIO(10)
        if (ready(x)) start_play(x, x.be(2, 4), x.be(7, 2));
        return true;
    case 0x47: {  // PLAY AUDIO MSF
        if (!ready(x)) return true;
        auto lba_of = [&x](size_t at) {
            // There are 75 blocks to a second, and address 0 lies at 00:02:00, hence the 150.
            // 01:00:00 gives 4500 - 150 = 4350.
            return (uint32_t(x.at(at)) * 60 + x.at(at + 1)) * 75 + x.at(at + 2) - 150;
        };
        const uint32_t from = lba_of(3), to = lba_of(6);
        // The start is tested before the 150 is taken off, since the unsigned result of lba_of()
        // would wrap for an earlier time.
        if (x.at(3) * 4500u + x.at(4) * 75u + x.at(5) < 150 || to < from) return x.check(kSenseIllegalRequest, 0x24, 0x00), true;
        // Equal start and end succeed without playing, and leave a running playback alone.
        if (to > from) start_play(x, from, to - from);
        return true;
    }
    case 0x42:  // READ SUB-CHANNEL
        if (ready(x)) sub_channel(x);
        return true;
    case 0x4B: {  // PAUSE/RESUME
        if (!play_count_) return x.check(kSenseIllegalRequest, 0x2C, 0x00), true;  // command sequence error
        const bool pause = !(x.at(8) & 0x01);
        uint32_t at = play_at_;
        // The position is read while paused_ is still false, because play_position() would
        // otherwise return the old play_at_. If the range has already run out, the pause is set at
        // its end.
        if (pause && !paused_ && play_position(&at)) play_at_ = at;
        else if (pause && !paused_) play_at_ = play_start_ + play_count_;
        // Restarting the clock leaves the paused time out of the position. A second pause or
        // resume in a row changes nothing.
        if (!pause && paused_) play_tick_ = plat::tick_count64();
        paused_ = pause;
        return true;
    }
    case 0x4E:  // STOP PLAY/SCAN
        play_count_ = 0;
        paused_ = false;
        return true;
    default:
        return false;
    }
}

bool CdRomTarget::start_play(ScsiExchange& x, uint32_t lba, uint32_t count) {
    if (lba >= capacity() || count > capacity() - lba) return x.check(kSenseIllegalRequest, 0x21, 0x00), false;
    size_t t = starts_.size();
    // Leaves t at the track that holds the block. It stops at track 0 at the latest, whose start
    // is 0, so t does not wrap.
    while (t-- > 0 && lba < starts_[t]) {}
    // The starting track alone is checked; the range may run on into later tracks.
    if (!audio_[t]) return x.check(kSenseIllegalRequest, 0x64, 0x00), false;
    play_start_ = lba;
    play_count_ = count;
    paused_ = false;
    play_at_ = lba;
    play_tick_ = plat::tick_count64();
    return true;
}

// Returns false, with *lba untouched, when nothing was started or the range has run out.
bool CdRomTarget::play_position(uint32_t* lba) const {
    if (!play_count_) return false;
    // At 75 blocks a second, 2000 ms after the start the position is 150 blocks further on.
    const uint64_t at = paused_ ? play_at_ : play_at_ + (plat::tick_count64() - play_tick_) * 75 / 1000;
    if (at >= uint64_t(play_start_) + play_count_) return false;
    *lba = static_cast<uint32_t>(at);
    return true;
}

bool CdRomTarget::playback(CdPlayback* out) const {
    if (!play_count_ || !medium_) return false;
    // Gives the reader a base to count from: block lba was playing at this tick. While paused the
    // tick is the present one, so the elapsed time stays near zero. The end of the range must be
    // checked by the reader, as true is returned after it too.
    out->tick = paused_ ? plat::tick_count64() : play_tick_;
    out->lba = play_at_;
    out->end = play_start_ + play_count_;
    out->paused = paused_;
    out->tracks.clear();
    const bool test_cd = disc_.rfind("test-cd", 0) == 0;
    for (size_t i = 0; i < starts_.size(); ++i) {
        CdPlayback::Track t;
        t.start = starts_[i];
        // Tones are indexed by track, data tracks included, so the first entry belongs to track 1.
        // A data track gets 0 and an audio track without an entry 920.
        t.hz = !audio_[i] ? 0 : i < tones_.size() ? tones_[i] : 920;
        // The test discs: left, right and both channels on tracks 2, 3 and 4.
        if (test_cd && i >= 1 && i <= 3) t.channels = static_cast<uint8_t>(i == 1 ? 1 : i == 2 ? 2 : 3);
        out->tracks.push_back(t);
    }
    return true;
}

void CdRomTarget::sub_channel(ScsiExchange& x) const {
    const bool msf = x.at(1) & 0x02;
    std::vector<uint8_t> r(4, 0);
    uint32_t at = 0;
    const bool running = play_position(&at);
    // 11h is playing, 12h paused, 13h played to the end and 15h no status to report.
    r[1] = running ? (paused_ ? 0x12 : 0x11) : play_count_ ? 0x13 : 0x15;
    if ((x.at(2) & 0x40) && x.at(3) == 0x01) {
        // After the end the position stays at the end of the range; with no playback it is 0.
        if (!running) at = play_count_ ? play_start_ + play_count_ : 0;
        size_t t = starts_.size();
        while (t-- > 0 && at < starts_[t]) {}
        r.resize(16, 0);
        // The 16 bytes less the 4-byte header.
        r[3] = 12;
        r[4] = 0x01;
        r[5] = static_cast<uint8_t>(0x10 | (audio_[t] ? 0x00 : 0x04));
        r[6] = static_cast<uint8_t>(t + 1);
        r[7] = 1;
        auto address = [&](size_t pos, uint32_t lba) {
            if (!msf) return put32(r, pos, lba);
            const uint32_t f = lba + 150;
            r[pos] = 0, r[pos + 1] = uint8_t(f / 4500), r[pos + 2] = uint8_t(f / 75 % 60), r[pos + 3] = uint8_t(f % 75);
        };
        address(8, at);
        address(12, at - starts_[t]);
    }
    x.reply(r, x.be(7, 2));
}

bool optical_disc_known(const std::string& disc) {
    if (disc == "none") return true;
    return std::any_of(std::begin(kProfiles), std::end(kProfiles), [&](const Profile& p) { return disc == p.disc; });
}

std::string optical_discs() {
    std::string out = "none";
    for (const Profile& p : kProfiles) out += std::string(", ") + p.disc;
    return out;
}

// --- the recorder ---------------------------------------------------------

CdRecorderTarget::CdRecorderTarget(const ScsiUnitDesc& d) : CdRomTarget(d), written_(0), closed_(d.closed) {
    // The reader's constructor has already turned a missing name into its own default, so the
    // description is tested, not disc_.
    if (d.disc.empty()) disc_ = "cd-rw";
    // Follows the name, because dvd() depends on it and the size found by the reader may belong to
    // another default.
    if (!d.blocks) blocks_ = dvd() ? kDefaultDvdBlocks : 359'847;  // 80-minute CD
    starts_ = {0};
    audio_ = {false};
    // written_ counts recorded blocks from address 0. Discs writable anywhere count as full from
    // the start, which lets reads and the capacity cover the whole disc.
    written_ = random_write(disc_) ? capacity() : static_cast<uint32_t>(std::min<uint64_t>(d.written, blocks_));
    // 3 says that the format is complete.
    format_status_ = random_write(disc_) ? 3 : 0;
}

std::vector<uint8_t> CdRecorderTarget::disc_information() const {
    if (!recordable()) return CdRomTarget::disc_information();
    std::vector<uint8_t> r(34, 0);
    r[1] = 32;
    uint8_t disc = 0, session = 0;
    if (closed_ || random_write(disc_)) disc = 2, session = 3;
    else if (written_ > 0) disc = 1, session = 1;
    // Erasable is bit 4, the session state bits 2 and 3, the disc state bits 0 and 1. A partly
    // written cd-rw gives 10h + 04h + 01h = 15h.
    r[2] = static_cast<uint8_t>((erasable() ? 0x10 : 0) | session << 2 | disc);
    r[3] = 1;
    r[4] = 1;
    r[5] = 1;
    r[6] = 1;
    if (disc_ == "dvd+rw") r[7] = format_status_;
    return r;
}

void CdRecorderTarget::track_information(ScsiExchange& x, uint8_t) const {
    const uint32_t track = x.be(2, 4);
    if ((x.at(1) & 3) != 1 || (track != 1 && track != 0xFF)) return x.check(kSenseIllegalRequest, 0x24, 0x00);
    std::vector<uint8_t> r(36, 0);
    r[1] = 34;
    r[2] = 1;
    r[3] = 1;
    r[5] = 0x04;
    r[6] = static_cast<uint8_t>((written_ == 0 ? 0x40 : 0) | 0x01);
    r[7] = closed_ ? 0 : 1;  // next writable address valid
    put32(r, 8, 0);
    // Writing is sequential, so the next writable address equals the count of recorded blocks.
    // With 1000 of 359847 written it is 1000, and 358847 remain free.
    put32(r, 12, closed_ ? 0 : written_);
    put32(r, 16, closed_ || random_write(disc_) ? 0 : capacity() - written_);
    put32(r, 24, closed_ ? written_ : capacity());
    x.reply(r, x.op() == 0x53 ? x.length : x.be(7, 2));
}

void CdRecorderTarget::write(ScsiExchange& x) {
    if (!ready(x)) return;
    const uint32_t lba = x.be(2, 4), count = x.be(7, 2);
    if (!recordable()) return x.check(kSenseIllegalRequest, 0x30, 0x05);  // cannot write this medium
    // A sequential disc takes a write exactly at the end of its recorded part, so neither gaps nor
    // overwriting can occur.
    if (closed_ || (!random_write(disc_) && lba != written_)) return x.check(kSenseIllegalRequest, 0x21, 0x02);
    if (lba >= capacity() || count > capacity() - lba) return x.check(kSenseIllegalRequest, 0x21, 0x00);
    const std::vector<uint8_t> data = x.received(size_t(count) * block_size_);
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> b(block_size_, 0);
        const size_t at = size_t(i) * block_size_;
        // If fewer bytes came than the command announced, the rest of the block, or the whole
        // block, stays zero.
        if (at < data.size()) std::copy(data.begin() + at, data.begin() + std::min(data.size(), at + block_size_), b.begin());
        written_data_[lba + i] = std::move(b);
    }
    // Moves the end forward after the blocks are stored; the next write must start here.
    if (!random_write(disc_)) written_ = lba + count;
}

bool CdRecorderTarget::command(ScsiExchange& x) {
    switch (x.op()) {
    case 0x25: {  // READ CAPACITY: what is recorded
        if (!ready(x)) return true;
        std::vector<uint8_t> r(8, 0);
        const uint32_t n = recordable() ? written_ : capacity();
        put32(r, 0, n ? n - 1 : 0);
        put32(r, 4, block_size_);
        x.reply(r, r.size());
        return true;
    }
    case 0x28:  // READ(10): recorded blocks only
        // Without a medium the test is skipped, so that read() can report the missing disc instead
        // of a bad address.
        if (recordable() && medium_ && x.be(2, 4) + uint64_t(x.be(7, 2)) > written_)
            return x.check(kSenseIllegalRequest, 0x21, 0x00), true;
        read(x);
        return true;
    case 0x2A:  // WRITE(10) and (12)
    case 0xAA:
        write(x);
        return true;
    case 0xA1:  // BLANK
        if (!ready(x)) return true;
        if (!erasable()) return x.check(kSenseIllegalRequest, 0x30, 0x00), true;  // incompatible medium
        // Both the count and the closed mark must be reset, or write() would go on refusing
        // address 0.
        written_ = 0;
        closed_ = false;
        written_data_.clear();
        ++blanked_;
        return true;
    case 0x52:  // READ TRACK INFORMATION
    case 0x53:  // RESERVE TRACK, answered with the track's information
        if (ready(x)) track_information(x, 0);
        return true;
    case 0x5B:  // CLOSE TRACK/SESSION
        if (!ready(x)) return true;
        // Closing a track (1) succeeds without effect, while 2 and above close the session and
        // write() then refuses the disc. Discs writable anywhere are not closed.
        if (x.at(2) >= 2 && !random_write(disc_)) closed_ = true;
        return true;
    case 0x35:  // SYNCHRONIZE CACHE
    case 0x55:  // MODE SELECT(10)
        // Nothing is left to flush, as write() stores its blocks at once.
        return true;
    case 0x04:  // FORMAT UNIT
        if (!ready(x)) return true;
        if (!random_write(disc_)) return x.check(kSenseIllegalRequest, 0x30, 0x00), true;
        format_status_ = 3;
        // Blocks go back to their computed contents, while written_ stays at the full capacity and
        // the disc remains readable throughout.
        written_data_.clear();
        return true;
    default:
        return CdRomTarget::command(x);
    }
}

}  // namespace sim
