// Optical drives that write: CD-RW, combination, DVD-R/-RW, DVD-RAM and
// DVD+R/+RW recorders. They share the optical rules and add writing,
// blanking and the recorder operations the recording tests call by role;
// each class reaches them through its own command object.
#pragma once
#include <cstdint>

#include "scsi_optical_device.h"

class RecorderDevice : public OpticalDevice {
public:
    using OpticalDevice::OpticalDevice;
    ~RecorderDevice() override;

    int GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request, unsigned short feature,
                         SENSE_AREA* sense) override;
    int ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd, unsigned char pc,
                  SENSE_AREA* sense) override;
    // The write rule: retries without a sense area and without a pause; no
    // sense code is accepted.
    int WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                         scsimod::RetryRecord* retry) override;

    // The recorder operations. Value getters answer their value when the
    // command completes, else the fallback: false, 2 (disc), 3 (session),
    // 0 (counts), all ones (addresses).
    virtual bool IsDiscErasable() { return false; }
    virtual int32_t GetDiscStatus(SENSE_AREA* sense);
    virtual int32_t GetLastSessionStatus(SENSE_AREA* sense);
    virtual uint32_t GetLastTrackInLastSession(SENSE_AREA* sense);
    virtual uint32_t GetTracksFreeBlocks(uint32_t track, SENSE_AREA* sense);
    virtual uint32_t GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense);
    virtual uint32_t GetTracksStartAddress(uint32_t track, SENSE_AREA* sense);
    virtual int SynchronizeCache(uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int SetCDSpeed(unsigned char* buffer, unsigned short length, unsigned char speed, SENSE_AREA* sense);
    virtual int ReadDVDBlocks(unsigned char* buffer, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                              scsimod::RetryRecord* retry);
    // The select rule: a refused page is sent once more, 2 bytes longer,
    // when the buffer (of capacity bytes) holds them.
    int ModeSelect(unsigned char* buffer, unsigned short length, SENSE_AREA* sense, size_t capacity);

    // The write parameters page's lines (mode data with its 8-byte header).
    void AddWriteParameterItems(uint32_t mask, bool detail, const unsigned char* page);
    void AddWriteInspectItems(uint32_t mask, bool detail) override;

protected:
    bool AcceptedReadSense(uint8_t asc) const override { return asc == 0x64 || asc == 0x6F; }
    // Whether the inventory carries the write parameters.
    virtual bool ListsWriteParameters() const { return false; }
    virtual int Write(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense) = 0;
    virtual int GetWriteParametersPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) = 0;
    virtual int ReadDiscStatus(DiscStatus* status, SENSE_AREA* sense) = 0;
    // The writable test: an empty or incomplete disc.
    bool DiscWritable();
    // A DVD read with the read rule, each retry after the pause, the first
    // block kept.
    int ReadDVDRule(unsigned char* buffer, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                    scsimod::RetryRecord* retry, uint32_t pause_ms);
};

// The recorder calls that every recorder passes to its unit's command object
// the same way (the command classes share the calls, not a base): Unit is
// that class, TrackNumber the type its last-track answer comes in.
template <class Unit, class TrackNumber = unsigned char>
class RecorderOf : public RecorderDevice {
public:
    using RecorderDevice::RecorderDevice;
    bool IsDiscErasable() override;
    int32_t GetLastSessionStatus(SENSE_AREA* sense) override;
    uint32_t GetLastTrackInLastSession(SENSE_AREA* sense) override;
    uint32_t GetTracksFreeBlocks(uint32_t track, SENSE_AREA* sense) override;
    uint32_t GetTracksStartAddress(uint32_t track, SENSE_AREA* sense) override;
    int SynchronizeCache(uint32_t lba, unsigned short count, SENSE_AREA* sense) override;

protected:
    Unit* Recorder() const { return dynamic_cast<Unit*>(drive_.get()); }
    std::unique_ptr<VslCDROM> MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const override;
    int Write(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense) override;
    int GetWriteParametersPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) override;
    int ReadDiscStatus(DiscStatus* status, SENSE_AREA* sense) override;
};

extern template class RecorderOf<VslCDRWM>;
extern template class RecorderOf<VslDVDRW, unsigned short>;
extern template class RecorderOf<VslDVDRWM>;
extern template class RecorderOf<VslDVDPLUSR>;

class CDRWMDevice : public RecorderOf<VslCDRWM> {
public:
    using RecorderOf<VslCDRWM>::RecorderOf;
    ~CDRWMDevice() override;
    bool IsCDDiscWritable() override { return DiscWritable(); }
    int Blank(unsigned char type, uint32_t lba, SENSE_AREA* sense) override;
    uint32_t GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense) override;

protected:
    bool ListsWriteParameters() const override { return true; }
};

class ComboDevice : public CDRWMDevice {
public:
    using CDRWMDevice::CDRWMDevice;
    ~ComboDevice() override;
    bool IsDVDMediaPresent() override;

protected:
    std::unique_ptr<VslCDROM> MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const override;
};

class DVDRWDevice : public RecorderOf<VslDVDRW, unsigned short> {
public:
    using RecorderOf<VslDVDRW, unsigned short>::RecorderOf;
    ~DVDRWDevice() override;
    int ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span, SENSE_AREA* sense,
                        scsimod::RetryRecord* retry) override;
    int ReadDVDBlocks(unsigned char* buffer, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                      scsimod::RetryRecord* retry) override;
    bool IsDVDDiscWritable() override { return DiscWritable(); }
    int ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) override;
    int GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                   SENSE_AREA* sense) override;
    int Blank(unsigned char type, uint32_t lba, SENSE_AREA* sense) override;
    int GetFirstAndLastTrackInLastSession(unsigned short* first, unsigned short* last, SENSE_AREA* sense);
    uint32_t GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense) override;
    int CloseTrackSession(unsigned char kind, unsigned short number, SENSE_AREA* sense);

protected:
    bool ListsWriteParameters() const override { return true; }
};

class DVDWMDevice : public RecorderOf<VslDVDRWM> {
public:
    using RecorderOf<VslDVDRWM>::RecorderOf;
    ~DVDWMDevice() override;
    // The unit answers no configuration request through this class.
    int GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request, unsigned short feature,
                         SENSE_AREA* sense) override;
    bool IsDVDMediaPresent() override;
    uint32_t GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense) override;

protected:
};

class DVDPLUSRDevice : public RecorderOf<VslDVDPLUSR> {
public:
    using RecorderOf<VslDVDPLUSR>::RecorderOf;
    ~DVDPLUSRDevice() override;
    // Also a drive that refuses the structure request as an invalid field.
    bool IsDVDMediaPresent() override;
    int FormatDVDPlusRW(unsigned char byte1, bool complete_list, bool format_data, unsigned short interleave,
                        SENSE_AREA* sense) override;
    // The track information in the caller's buffer; the command status.
    int GetTracksNextWritableAddress(unsigned char* buffer, unsigned short length, uint32_t track, SENSE_AREA* sense);
    // The address of that track information when it is valid (bit 0 of
    // byte 7), else all ones.
    uint32_t GetTracksNextWritableAddress(uint32_t track, SENSE_AREA* sense) override;
    int RequestSense(unsigned char* buffer, unsigned char length, SENSE_AREA* sense);
    int Erase10(uint32_t lba, unsigned short count, unsigned char flag, SENSE_AREA* sense);
    int GetFirstAndLastTrackInLastSession(unsigned short* first, unsigned short* last, SENSE_AREA* sense);
    int CloseTrackSession(unsigned char kind, unsigned short number, SENSE_AREA* sense);
    int ReadDVDBlocks(unsigned char* buffer, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                      scsimod::RetryRecord* retry) override;
    int GetMediaBGFormat(unsigned char* status, SENSE_AREA* sense);

protected:
};
