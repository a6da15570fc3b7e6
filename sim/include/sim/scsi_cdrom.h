// MMC optical drives: a reader with a pressed disc (data CD, audio CD, a
// CD with data and audio tracks, DVD-ROM, the manufacturing test discs) and
// a recorder with a recordable disc (CD-R, CD-RW, DVD-R, DVD-RW, DVD+R,
// DVD+RW, DVD-RAM). Both keep a tray (load, eject, media-change events),
// the table of contents, the capabilities page and the current profile.
#pragma once
#include <map>
#include <vector>

#include "sim/scsi_target.h"
#include "sim/sound_codec.h"

namespace sim {

class CdRomTarget : public ScsiTarget {
public:
    explicit CdRomTarget(const ScsiUnitDesc& d);

    plat::ScsiUnitClass unit_class() const override { return plat::ScsiUnitClass::kCdRom; }
    bool has_medium() const { return medium_; }
    // The operator takes the disc out, opening the tray by hand if it is
    // closed: the next load finds the tray empty.
    void take_disc();
    // The current profile (0 without a medium).
    uint16_t profile() const;
    // Start blocks of the tracks; the lead-out is the block count.
    const std::vector<uint32_t>& track_starts() const { return starts_; }
    bool audio_track(size_t index) const { return index < audio_.size() && audio_[index]; }
    // The stretch PLAY AUDIO last started (count 0 when stopped), and paused.
    uint32_t play_start() const { return play_start_; }
    uint32_t play_count() const { return play_count_; }
    bool paused() const { return paused_; }
    // What the drive plays into the CD audio cable now (nothing: false).
    // Audio tracks carry a tone each (920 Hz unless the description gives
    // one; the test discs' tracks 2, 3 and 4 on the left, right and both
    // channels); the play moves on at 75 blocks a second of the platform clock.
    bool playback(CdPlayback* out) const;
    // The block a read returns: written data where there is some, else a
    // pattern of the address (every 4-byte word its block number).
    std::vector<uint8_t> block(uint32_t lba) const;

protected:
    bool command(ScsiExchange& x) override;
    uint8_t kind_type() const override { return 0x05; }
    bool kind_removable() const override { return true; }
    bool kind_claimed() const override { return true; }
    bool ready(ScsiExchange& x) override;

    bool dvd() const;
    bool recordable() const;
    bool erasable() const;
    // The disc information (51h) the drive gives.
    virtual std::vector<uint8_t> disc_information() const;
    void configuration(ScsiExchange& x) const;
    void table_of_contents(ScsiExchange& x) const;
    void mode_sense(ScsiExchange& x) const;
    void read(ScsiExchange& x);
    void event_status(ScsiExchange& x);
    void set_medium(bool in);
    uint32_t capacity() const;

    std::string disc_;
    uint64_t blocks_;
    uint32_t block_size_;
    bool medium_;
    std::vector<uint32_t> starts_;
    std::vector<bool> audio_;
    std::map<uint32_t, std::vector<uint8_t>> written_data_;
    uint8_t media_event_ = 0;  // 2 new medium, 3 removal, 0 none pending
    uint32_t play_start_ = 0, play_count_ = 0;
    bool paused_ = false;
    uint64_t play_tick_ = 0;   // the clock's time at play_at_
    uint32_t play_at_ = 0;     // where the play stood then
    std::vector<uint32_t> tones_;
    std::string label_;

private:
    // Where the play stands now; false once it has ended (or none runs).
    bool play_position(uint32_t* lba) const;
    bool start_play(ScsiExchange& x, uint32_t lba, uint32_t count);
    void sub_channel(ScsiExchange& x) const;
};

// A recorder: sequential writes at the next writable address (random on
// DVD+RW and DVD-RAM), blanking of rewritable discs, closing of tracks and
// sessions, the DVD+RW format, track information and write parameters.
class CdRecorderTarget : public CdRomTarget {
public:
    explicit CdRecorderTarget(const ScsiUnitDesc& d);
    uint32_t next_writable() const { return written_; }
    bool closed() const { return closed_; }
    unsigned blanked() const { return blanked_; }
    uint8_t background_format() const { return format_status_; }

protected:
    bool command(ScsiExchange& x) override;
    std::vector<uint8_t> disc_information() const override;

private:
    void track_information(ScsiExchange& x, uint8_t cdb_track_byte_first) const;
    void write(ScsiExchange& x);

    uint32_t written_;
    bool closed_;
    unsigned blanked_ = 0;
    uint8_t format_status_ = 0;
};

}  // namespace sim
