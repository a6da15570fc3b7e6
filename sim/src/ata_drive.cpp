/*
 * Emulates an ATA disk in memory. command takes a set of task-file registers, carries out the
 * command they name and leaves status and error in the same registers. Fixed pages go out through
 * data_in, sectors through read and write, which keep only written sectors in a map. Time passes
 * only when looked at: progress brings a running self-test up to date before its state is reported
 * or changed, and command checks the standby timer on entry. The description supplies the faults,
 * such as bad sectors, lost writes or a dead drive.
 */
#include "sim/ata_drive.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/devices.h"

namespace sim {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kStatusReady = 0x50;  // DRDY, DSC
constexpr uint8_t kStatusError = 0x01;
constexpr uint8_t kErrorAbort = 0x04;
constexpr uint8_t kErrorUnc = 0x40;
constexpr uint8_t kErrorIdnf = 0x10;
constexpr uint64_t kLba28Max = 0x0FFFFFFF;
// Thirty slots of 12 bytes after the 2-byte revision end at byte 362, where smart_data puts its
// next field.
constexpr size_t kAttributeSlots = 30;
// Entries of 24 bytes from byte 2 end at byte 506, which keeps them clear of the index at 508.
constexpr size_t kSelfTestLogEntries = 21;
constexpr uint8_t kSelfTestRunning = 0xF0;

// Drive defaults; a description's attribute of the same id replaces one.
const AtaAttributeDesc kDefaultAttributes[] = {
    {1, 0x000F, 100, 100, 16, 0},     {3, 0x0003, 100, 100, 24, 0},  {5, 0x0033, 100, 100, 5, 0},
    {9, 0x0032, 99, 99, 0, 1234},     {12, 0x0032, 100, 100, 0, 87}, {194, 0x0022, 64, 52, 0, 36},
    {197, 0x0012, 100, 100, 0, 0},
};

void put16(std::vector<uint8_t>& v, size_t word, uint16_t value) {
    v[2 * word] = static_cast<uint8_t>(value);
    v[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// An ATA string: two characters per word, the first in the high byte,
// padded with blanks.
void put_text(std::vector<uint8_t>& v, size_t word, size_t words, const std::string& text) {
    for (size_t i = 0; i < 2 * words; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        // The exclusive or swaps each pair of bytes, so AB is stored as B, A. Text longer than the
        // field is cut.
        v[2 * word + (i ^ 1)] = static_cast<uint8_t>(c);
    }
}

uint64_t lba28(const plat::IdeRegs& r) {
    // Sector number 01h, cylinder 02h and 03h and drive/head E4h give 0x04030201; the upper half
    // of drive/head is no part of the address.
    return uint64_t(r.sector_number) | uint64_t(r.cylinder_low) << 8 | uint64_t(r.cylinder_high) << 16 |
           uint64_t(r.drive_head & 0x0F) << 24;
}

bool smart_signature(const plat::IdeRegs& r) { return r.cylinder_low == 0x4F && r.cylinder_high == 0xC2; }

}  // namespace

AtaDrive::AtaDrive(const AtaDriveDesc& d) : d_(d), buffer_(kSector, 0), smart_enabled_(d.smart) {
    // The defaults go in first so that the second loop can replace them by id.
    for (const AtaAttributeDesc& a : kDefaultAttributes) attributes_[a.id] = {a.flags, a.value, a.worst, a.threshold, a.raw};
    for (const AtaAttributeDesc& a : d.attributes) attributes_[a.id] = {a.flags, a.value, a.worst, a.threshold, a.raw};
}

// Sets the last byte so that the whole page adds up to 0 modulo 256: a sum of 0x30 gives 0xD0. It
// must run after the other bytes are final.
void AtaDrive::checksum(std::vector<uint8_t>& page) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < page.size(); ++i) sum = static_cast<uint8_t>(sum + page[i]);
    page.back() = static_cast<uint8_t>(-sum);
}

std::vector<uint8_t> AtaDrive::identify() const {
    std::vector<uint8_t> v(kSector, 0);
    if (d_.identify == AtaDriveDesc::Identify::kZeros) return v;
    // The 28-bit size stops at its largest value on bigger drives; words 100-103 carry the full
    // count.
    const uint64_t lba = std::min(d_.sectors, kLba28Max);
    const uint32_t chs = static_cast<uint32_t>(std::min<uint64_t>(d_.sectors, 16383ull * 16 * 63));
    put16(v, 0, d_.removable ? 0x0080 : 0x0040);
    // A cylinder is 16 × 63 = 1008 sectors, so 2,000,000 sectors make 1984 cylinders. The count
    // stops at 16383 for larger drives.
    put16(v, 1, static_cast<uint16_t>(std::min<uint64_t>(d_.sectors / (16 * 63), 16383)));
    put16(v, 3, 16);
    put16(v, 6, 63);
    put_text(v, 10, 10, d_.serial);
    put_text(v, 23, 4, d_.firmware);
    put_text(v, 27, 20, d_.model);
    put16(v, 47, 0x8010);
    put16(v, 49, 0x0F00);
    put16(v, 53, 0x0007);
    put16(v, 54, static_cast<uint16_t>(std::min<uint64_t>(d_.sectors / (16 * 63), 16383)));
    put16(v, 55, 16);
    put16(v, 56, 63);
    put16(v, 57, static_cast<uint16_t>(chs));
    put16(v, 58, static_cast<uint16_t>(chs >> 16));
    put16(v, 60, static_cast<uint16_t>(lba));
    put16(v, 61, static_cast<uint16_t>(lba >> 16));
    put16(v, 80, 0x007E);
    const uint16_t buffers = d_.buffer_commands ? 0x3000 : 0;
    const uint16_t big = d_.sectors > kLba28Max ? 0x0400 : 0;
    put16(v, 82, static_cast<uint16_t>(0x4000 | buffers | (d_.smart ? 1 : 0)));
    put16(v, 83, static_cast<uint16_t>(0x4000 | big));
    put16(v, 84, static_cast<uint16_t>(0x4000 | (d_.self_test ? 0x0002 : 0) | (d_.smart ? 1 : 0)));
    // Words 82-84 say what the drive supports and 85-87 what is enabled, so this SMART bit follows
    // the enable and disable commands while the one in word 82 stays fixed.
    put16(v, 85, static_cast<uint16_t>(0x4000 | buffers | (smart_enabled_ ? 1 : 0)));
    put16(v, 86, static_cast<uint16_t>(big));
    put16(v, 87, 0x4000);
    put16(v, 88, static_cast<uint16_t>(d_.udma_modes | d_.udma_selected << 8));
    for (unsigned i = 0; i < 4; ++i) put16(v, 100 + i, static_cast<uint16_t>(d_.sectors >> (16 * i)));
    // Bytes 20 to 93 are words 10 to 46, the serial, firmware and model texts. They get values
    // from 0x80 to 0xFE, none of them ASCII, while the geometry and size words stay valid.
    if (d_.identify == AtaDriveDesc::Identify::kGarbage)
        for (size_t i = 20; i < 94; ++i) v[i] = static_cast<uint8_t>(0x80 + (i * 37) % 0x7F);
    return v;
}

std::vector<uint8_t> AtaDrive::smart_data() {
    progress();
    std::vector<uint8_t> v(kSector, 0);
    v[0] = 0x10;  // revision
    size_t slot = 0;
    for (const auto& [id, a] : attributes_) {
        // Attributes beyond the thirtieth are left out. The threshold page walks the same map with
        // the same limit, so both pages list the same ids in the same slots.
        if (slot == kAttributeSlots) break;
        uint8_t* e = v.data() + 2 + 12 * slot++;
        e[0] = id;
        e[1] = static_cast<uint8_t>(a.flags);
        e[2] = static_cast<uint8_t>(a.flags >> 8);
        e[3] = a.value;
        e[4] = a.worst;
        // The raw value takes six bytes, lowest first: 1234 is stored as D2 04 and four zeros.
        for (int i = 0; i < 6; ++i) e[5 + i] = static_cast<uint8_t>(a.raw >> (8 * i));
    }
    v[362] = 0x82;  // off-line collection completed
    v[363] = status_;
    v[364] = 0x40;  // off-line collection time: 320 s
    v[365] = 0x01;
    v[367] = static_cast<uint8_t>(d_.self_test ? 0x5B : 0x0B);  // bit 6: selective self-test
    v[368] = 0x03;
    v[370] = 0x01;
    v[372] = static_cast<uint8_t>(d_.short_test_minutes);
    // The field is one byte, so a longer test is reported as 255 minutes, though it runs for its
    // full time.
    v[373] = static_cast<uint8_t>(std::min<uint32_t>(d_.extended_test_minutes, 255));
    checksum(v);
    // Changing the byte after the checksum is set makes the page fail its sum while its contents
    // stay readable.
    if (d_.smart_checksum_bad) ++v[511];
    return v;
}

std::vector<uint8_t> AtaDrive::smart_thresholds() const {
    std::vector<uint8_t> v(kSector, 0);
    v[0] = 0x10;
    size_t slot = 0;
    for (const auto& [id, a] : attributes_) {
        if (slot == kAttributeSlots) break;
        uint8_t* e = v.data() + 2 + 12 * slot++;
        e[0] = id;
        e[1] = a.threshold;
    }
    checksum(v);
    if (d_.smart_checksum_bad) ++v[511];
    return v;
}

// An address that no branch knows gives a page of zeros, not an error.
std::vector<uint8_t> AtaDrive::log_page(uint8_t address) {
    progress();
    std::vector<uint8_t> v(kSector, 0);
    if (address == 0x00) {  // the log directory
        v[0] = 1;
        v[2 * 6] = 1;
        v[2 * 9] = 1;
        // Each log has a 16-bit sector count at twice its address, so log 80h is at byte 256.
        // Every log listed is one sector long.
        for (uint8_t a = 0x80; a <= 0x9F; ++a) v[2 * a] = 1;
    } else if (address == 0x06) {
        v[0] = 1;
        // The oldest entry comes first, and the byte at 508 numbers the newest from 1; 0 means an
        // empty log.
        for (size_t i = 0; i < self_test_log_.size(); ++i)
            std::memcpy(v.data() + 2 + 24 * i, self_test_log_[i].data(), 24);
        v[508] = static_cast<uint8_t>(self_test_log_.size());
    } else if (address == 0x09 || (address >= 0x80 && address <= 0x9F)) {
        auto it = host_logs_.find(address);
        // Host logs go back exactly as they were written, with no checksum added.
        if (it != host_logs_.end()) return it->second;
        return v;
    }
    checksum(v);
    return v;
}

uint8_t AtaDrive::self_test_status() {
    progress();
    return status_;
}

bool AtaDrive::exceeded() const {
    return std::any_of(attributes_.begin(), attributes_.end(), [](const auto& p) {
        const Attribute& a = p.second;
        // Only attributes with flag bit 0 count, and a threshold of 0 never trips. Equality does:
        // value 5 with threshold 5 is exceeded.
        return (a.flags & 1) && a.threshold && a.value <= a.threshold;
    });
}

// Moves the running test on to the present. Without a running test it changes nothing, so callers
// may use it freely.
void AtaDrive::progress() {
    if (!running_) return;
    const uint64_t elapsed = plat::tick_count64() - test_.started;
    if (elapsed >= test_.duration_ms) {
        // Cleared first time round, so a finished test is logged once.
        running_ = false;
        // Subcommand 0x81 is the captive form of 0x01; the mask treats both as the short test.
        const bool shortTest = (test_.subcommand & 0x7F) == 1;
        // A short test uses its own described result if there is one, then the general one, then 0
        // for passed.
        const uint8_t result =
            (shortTest && d_.short_test_result ? *d_.short_test_result : d_.self_test_result.value_or(0)) & 0x0F;
        // The result goes in the high half; the low half, the tenths remaining, is 0 once the test
        // has ended.
        status_ = static_cast<uint8_t>(result << 4);
        log_self_test(test_.subcommand, status_);
        return;
    }
    // Tenths of the test still to go: at 600 of 1200 ms this is 9 - 5 = 4 and the status 0xF4. A
    // test just started shows 0xF9.
    const uint64_t remaining = 9 - std::min<uint64_t>(9, elapsed * 10 / std::max<uint32_t>(test_.duration_ms, 1));
    status_ = static_cast<uint8_t>(kSelfTestRunning | remaining);
}

uint64_t AtaDrive::selective_sectors() const {
    auto it = host_logs_.find(0x09);
    if (it == host_logs_.end()) return 0;
    const uint8_t* v = it->second.data();
    uint64_t total = 0;
    for (int i = 0; i < 5; ++i) {  // five spans of a starting and an ending LBA
        uint64_t first = 0, last = 0;
        // The addresses are 8 bytes, lowest first, so the loop builds them from the top byte down.
        for (int b = 7; b >= 0; --b) {
            first = first << 8 | v[2 + 16 * i + b];
            last = last << 8 | v[10 + 16 * i + b];
        }
        // Both ends count, so 100 to 199 adds 100 sectors. A span of two zeros is unused, and one
        // that is reversed or runs past the drive adds nothing.
        if (last >= first && (first || last) && last < d_.sectors) total += last - first + 1;
    }
    return total;
}

void AtaDrive::log_self_test(uint8_t subcommand, uint8_t status) {
    std::array<uint8_t, 24> e{};
    e[0] = subcommand;
    e[1] = status;
    e[2] = 0xD2;  // life time: 1234 hours
    e[3] = 0x04;
    // A full log drops its oldest entry, keeping the page layout within one sector.
    if (self_test_log_.size() == kSelfTestLogEntries) self_test_log_.erase(self_test_log_.begin());
    self_test_log_.push_back(e);
}

// Converts the timer byte: 12 is one minute in steps of 5 s, 241 is 30 minutes in steps of half an
// hour, and 0 turns the timer off.
uint64_t AtaDrive::standby_period_ms(uint8_t timer) {
    if (timer == 0) return 0;
    if (timer <= 240) return timer * 5'000ull;
    if (timer <= 251) return (timer - 240) * 1'800'000ull;
    if (timer == 252) return 1'260'000;   // 21 minutes
    if (timer == 255) return 1'275'000;   // 21 minutes 15 seconds
    return 8 * 3'600'000ull;              // 253: the drive's own choice; 254 reserved
}

bool AtaDrive::timed_out() const {
    const uint64_t period = standby_period_ms(standby_timer_);
    return period && !d_.ignores_standby && power_ != Power::kStandby &&
           plat::tick_count64() - last_activity_ >= period;
}

void AtaDrive::abort(plat::AtaCommand& c, uint8_t error) {
    // On return the features register carries the error and the command register the status, so
    // the request in them is overwritten.
    c.regs.features = error;
    c.regs.command = kStatusReady | kStatusError;
}

// Overwrites features and command, so a caller must have read them before this.
void AtaDrive::done(plat::AtaCommand& c) {
    c.regs.features = 0;
    c.regs.command = kStatusReady;
}

uint32_t AtaDrive::data_in(plat::AtaCommand& c, const std::vector<uint8_t>& page) {
    // A buffer shorter than the page is refused with nothing copied; a longer one has its tail
    // zeroed below.
    if (c.direction != plat::ScsiDirection::kIn || !c.data || c.length < page.size()) {
        abort(c);
        return plat::kNtIoDeviceError;
    }
    std::memcpy(c.data, page.data(), page.size());
    std::fill(c.data + page.size(), c.data + c.length, 0);
    done(c);
    return plat::kNtSuccess;
}

uint32_t AtaDrive::smart(plat::AtaCommand& c) {
    if (!d_.smart || !smart_signature(c.regs)) {
        abort(c);
        return plat::kNtIoDeviceError;
    }
    // While SMART is disabled only D8h, which enables it, gets through.
    if (!smart_enabled_ && c.regs.features != 0xD8) {
        abort(c);
        return plat::kNtIoDeviceError;
    }
    switch (c.regs.features) {
    case 0xD0: return data_in(c, smart_data());
    case 0xD1: return data_in(c, smart_thresholds());
    case 0xD4: {  // EXECUTE OFF-LINE IMMEDIATE
        const uint8_t sub = c.regs.sector_number;
        // Subcommand 0 is accepted even without self-tests; it matches no branch below and just
        // completes.
        if (!d_.self_test && sub != 0) {
            abort(c);
            return plat::kNtIoDeviceError;
        }
        // A test whose time is up must be finished first, so that it is logged with its own result
        // and not as aborted.
        progress();
        if (sub == 0x7F) {
            if (running_) {
                running_ = false;
                status_ = 0x10;  // aborted by the host
                // The entry names the test that was stopped, not the abort subcommand 7Fh.
                log_self_test(test_.subcommand, status_);
            }
        } else if (sub == 1 || sub == 2 || sub == 4 || sub == 0x81 || sub == 0x82 || sub == 0x84) {
            uint64_t ms = d_.test_seconds ? uint64_t(d_.test_seconds) * 1000
                                          : uint64_t((sub & 0x7F) == 1 ? d_.short_test_minutes : d_.extended_test_minutes) * 60'000;
            if ((sub & 0x7F) == 4) {
                // As long as the extended test would take over the spans of
                // the selective log; none there: nothing to do.
                const uint64_t spanned = selective_sectors();
                if (spanned == 0) {
                    abort(c);
                    return plat::kNtIoDeviceError;
                }
                // With a 60-minute extended test, spans over a tenth of the drive take 360,000 ms.
                // The floor is one minute, which also applies when test_seconds asks for less.
                ms = std::max<uint64_t>(60'000, ms * spanned / std::max<uint64_t>(d_.sectors, 1));
            }
            test_ = {sub, plat::tick_count64(), static_cast<uint32_t>(std::min<uint64_t>(ms, 0xFFFFFFFFu))};
            running_ = true;
            ++self_tests_;
            // Sets the status byte at once; a test of zero length is finished and logged here.
            progress();
        }
        done(c);
        return plat::kNtSuccess;
    }
    case 0xD5: {  // READ LOG
        if (c.regs.sector_count != 1) {
            abort(c);
            return plat::kNtIoDeviceError;
        }
        return data_in(c, log_page(c.regs.sector_number));
    }
    case 0xD6: {  // WRITE LOG: the selective self-test log and the host logs
        const uint8_t a = c.regs.sector_number;
        if ((a != 0x09 && (a < 0x80 || a > 0x9F)) || c.regs.sector_count != 1 || c.direction != plat::ScsiDirection::kOut || !c.data ||
            c.length < kSector) {
            abort(c);
            return plat::kNtIoDeviceError;
        }
        // Log 09h is what selective_sectors reads, so it must be written before a selective test
        // is started.
        host_logs_[a].assign(c.data, c.data + kSector);
        done(c);
        return plat::kNtSuccess;
    }
    case 0xD8: smart_enabled_ = true; done(c); return plat::kNtSuccess;
    case 0xD9: smart_enabled_ = false; done(c); return plat::kNtSuccess;
    case 0xDA:  // RETURN STATUS
        done(c);
        // F4h and 2Ch in the cylinder registers report an exceeded threshold. Otherwise the
        // signature sent with the command stays there, which means no threshold is exceeded.
        if (exceeded()) {
            c.regs.cylinder_low = 0xF4;
            c.regs.cylinder_high = 0x2C;
        }
        return plat::kNtSuccess;
    default:
        abort(c);
        return plat::kNtIoDeviceError;
    }
}

uint32_t AtaDrive::read(uint64_t lba, uint32_t count, uint8_t* out) {
    if (d_.dead) return plat::kNtIoTimeout;
    // The second comparison catches a sum that wraps past 64 bits and would look small.
    if (lba + count > d_.sectors || lba + count < lba) return plat::kNtInvalidParameter;
    if (!wake()) return plat::kNtIoDeviceError;
    if (d_.access_ms) plat::clock().sleep(d_.access_ms);
    for (uint32_t i = 0; i < count; ++i) {
        // Sectors ahead of the bad one have already been copied out when the read fails.
        if (d_.bad_sectors.count(lba + i)) return plat::kNtDeviceDataError;
        auto it = written_.find(lba + i);
        // A sector that was never stored reads as zeros.
        if (it == written_.end()) std::memset(out + i * kSector, 0, kSector);
        else std::memcpy(out + i * kSector, it->second.data(), kSector);
    }
    return plat::kNtSuccess;
}

uint32_t AtaDrive::write(uint64_t lba, uint32_t count, const uint8_t* in) {
    if (d_.dead) return plat::kNtIoTimeout;
    if (d_.gate_refuses) return plat::kNtAccessDenied;
    if (lba + count > d_.sectors || lba + count < lba) return plat::kNtInvalidParameter;
    if (!wake()) return plat::kNtIoDeviceError;
    for (uint32_t i = 0; i < count; ++i) {
        if (d_.bad_sectors.count(lba + i)) return plat::kNtDeviceDataError;
        // A lost write is skipped yet reported as success, so a later read returns the sector's
        // former contents.
        if (d_.lost_writes.count(lba + i)) continue;
        written_[lba + i].assign(in + i * kSector, in + (i + 1) * kSector);
    }
    return plat::kNtSuccess;
}

uint32_t AtaDrive::command(plat::AtaCommand& c) {
    if (d_.dead) return plat::kNtIoTimeout;
    // A sector count of 0 means 256, as the register has only 8 bits.
    const uint32_t count = c.regs.sector_count ? c.regs.sector_count : 256;
    // Must come before last_activity_ is refreshed, or the idle time that has built up would be
    // forgotten and the drive would never be seen to time out.
    if (timed_out()) power_ = Power::kStandby;
    // Every command but CHECK POWER MODE restarts the standby timer.
    if (c.regs.command != 0xE5) last_activity_ = plat::tick_count64();
    switch (c.regs.command) {
    case 0xEC:
        return data_in(c, identify());
    case 0xB0:
        return smart(c);
    case 0xE5:  // CHECK POWER MODE
        done(c);
        // Set after done, and reports standby, idle or active without waking the drive.
        c.regs.sector_count = power_ == Power::kStandby ? 0x00 : power_ == Power::kIdle ? 0x80 : 0xFF;
        return plat::kNtSuccess;
    case 0xE0: case 0x94:  // STANDBY IMMEDIATE
        if (!d_.ignores_standby) power_ = Power::kStandby;
        done(c);
        return plat::kNtSuccess;
    case 0xE2: case 0x96:  // STANDBY with its timer
        if (!d_.ignores_standby) power_ = Power::kStandby;
        // The timer is stored even by a drive that ignores standby; timed_out then disregards it.
        standby_timer_ = c.regs.sector_count;
        done(c);
        return plat::kNtSuccess;
    case 0xE1: case 0xE3:  // IDLE (the timer is taken even by a drive that stays down)
        // A drive whose spin-up fails stays in standby but still reports success.
        if (!(d_.spin_up_fails && power_ == Power::kStandby)) power_ = Power::kIdle;
        if (c.regs.command == 0xE3) standby_timer_ = c.regs.sector_count;
        done(c);
        return plat::kNtSuccess;
    case 0xE7: case 0xEA:  // FLUSH CACHE
        done(c);
        return plat::kNtSuccess;
    case 0xE4: {  // READ BUFFER
        // Leaving the switch leads to the common abort at the end, as it does for each break in
        // the cases below.
        if (!d_.buffer_commands) break;
        std::vector<uint8_t> back = buffer_;
        // The flipped bit is in the copy only, so buffer_ keeps what the host wrote.
        if (d_.buffer_bad) back[100] ^= 0x04;
        return data_in(c, back);
    }
    case 0xE8:  // WRITE BUFFER
        if (!d_.buffer_commands || c.direction != plat::ScsiDirection::kOut || !c.data || c.length < kSector) break;
        buffer_.assign(c.data, c.data + kSector);
        done(c);
        return plat::kNtSuccess;
    case 0x20: case 0x21: case 0xC8: case 0xC4: {  // reads
        if (c.direction != plat::ScsiDirection::kIn || !c.data || c.length < count * kSector) break;
        const uint32_t st = read(lba28(c.regs), count, c.data);
        // A request outside the drive becomes IDNF; the other failures, such as a bad sector or a
        // failed wake, become UNC.
        if (st == plat::kNtInvalidParameter) { abort(c, kErrorIdnf); return plat::kNtIoDeviceError; }
        if (st != plat::kNtSuccess) { abort(c, kErrorUnc); return plat::kNtIoDeviceError; }
        done(c);
        return plat::kNtSuccess;
    }
    case 0x30: case 0x31: case 0xCA: case 0xC5: {  // writes
        if (c.direction != plat::ScsiDirection::kOut || !c.data || c.length < count * kSector) break;
        const uint32_t st = write(lba28(c.regs), count, c.data);
        if (st == plat::kNtInvalidParameter) { abort(c, kErrorIdnf); return plat::kNtIoDeviceError; }
        if (st != plat::kNtSuccess) { abort(c, kErrorUnc); return plat::kNtIoDeviceError; }
        done(c);
        return plat::kNtSuccess;
    }
    case 0x40: case 0x41: {  // READ VERIFY
        const uint64_t lba = lba28(c.regs);
        // The address has 28 bits and count is at most 256, so this sum cannot wrap.
        if (lba + count > d_.sectors) { abort(c, kErrorIdnf); return plat::kNtIoDeviceError; }
        for (uint32_t i = 0; i < count; ++i)
            if (d_.bad_sectors.count(lba + i)) { abort(c, kErrorUnc); return plat::kNtIoDeviceError; }
        // The drive is woken only after the range and bad-sector tests, so a request that fails
        // those leaves it in standby.
        if (!wake()) { abort(c); return plat::kNtIoDeviceError; }
        done(c);
        return plat::kNtSuccess;
    }
    case 0x10: case 0x70: case 0x08:  // recalibrate, seek, device reset
        if (!wake()) { abort(c); return plat::kNtIoDeviceError; }
        done(c);
        return plat::kNtSuccess;
    default:
        break;
    }
    abort(c, kErrorAbort);
    return plat::kNtIoDeviceError;
}

}  // namespace sim
