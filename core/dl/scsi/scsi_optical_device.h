// Optical drives that read: CD-ROM, DVD-ROM and the PD/CD drive, each a
// storage device that owns its command objects and turns the storage
// operations the tests call into their commands. OpticalDevice holds the
// rules every optical class shares: the read rule with its accepted sense
// codes, the wait loop, the inventory lines and whether its audio tests
// are offered.
#pragma once
#include <functional>
#include <memory>

#include "scsi_storage_device.h"

namespace scsimod {

// The command object of class T at the address; *bound whether it reached its unit.
template <class T>
std::unique_ptr<VslCDROM> MakeBoundUnit(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t type, bool* bound) {
    return MakeBound<T, VslCDROM>(bound, adapter, target, lun, type);
}

}  // namespace scsimod

class OpticalDevice : public StorageDevice {
public:
    using StorageDevice::StorageDevice;
    ~OpticalDevice() override;

    bool Identify() override;
    int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) override;
    int ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span, SENSE_AREA* sense,
                        scsimod::RetryRecord* retry) override;
    int WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) override;
    int EjectMedia(SENSE_AREA* sense) override;
    int LoadMedia(SENSE_AREA* sense) override;
    uint32_t GetBlockSize(SENSE_AREA* sense) override;
    int GetSenseValues(SENSE_AREA* sense) override;
    int GetAudioTrackLBA(unsigned char track, uint32_t* lba, SENSE_AREA* sense) override;
    int PlayAudio(uint32_t lba, uint32_t length, SENSE_AREA* sense) override;
    int StopPlay(SENSE_AREA* sense) override;
    int PausePlay(SENSE_AREA* sense) override;
    int ResumePlay(SENSE_AREA* sense) override;

    // Creates the command object of the class at the address; a unit that
    // cannot be reached keeps a zero geometry and gets the warning nodes.
    virtual void Bind(uint8_t adapter, uint8_t target, uint8_t lun);
    bool IsBound() const;
    // Binds to a command object made elsewhere, a test's stand-in among them.
    void AdoptDrive(std::unique_ptr<VslCDROM> drive) {
        drive_ = std::move(drive);
        bound_ = drive_ != nullptr;
    }
    VslCDROM* Drive() const { return drive_.get(); }

    void AddDriveInspectItems(uint32_t mask, bool detail);
    // Lines a class adds before the capability lines.
    virtual void AddWriteInspectItems(uint32_t, bool) {}
    // The capabilities page's lines from bytes 12-15 of its mode data.
    void AddCDCapabilityItems(uint32_t mask, bool detail, const unsigned char* page);

    // Whether the audio tests are offered: the module's mixer check, asked
    // when a bound drive is identified.
    bool OffersAudio() const { return audio_; }

protected:
    // The command object of the class; *bound whether it reached its unit.
    virtual std::unique_ptr<VslCDROM> MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const = 0;
    // ASC values a failing first read may leave and still pass, outside
    // factory-prompt mode.
    virtual bool AcceptedReadSense(uint8_t asc) const { return asc == 0x64; }
    // The read rule over a read of the command object: retries without a
    // sense area, each after the pause, moving on through the span when
    // asked and allowed; the verdict and the accepted codes as the class says.
    using BlockRead = std::function<int(unsigned char*, int, uint32_t, unsigned short, SENSE_AREA*)>;
    int ReadRule(const BlockRead& read, unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                 uint32_t span, SENSE_AREA* sense, scsimod::RetryRecord* retry, uint32_t pause_ms, bool move);

    std::unique_ptr<VslCDROM> drive_;
    bool bound_ = false;
    bool audio_ = false;
};

class CDROMDevice : public OpticalDevice {
public:
    using OpticalDevice::OpticalDevice;
    ~CDROMDevice() override;
    int GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request, unsigned short feature,
                         SENSE_AREA* sense) override;
    int ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd, unsigned char pc,
                  SENSE_AREA* sense) override;
    int ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) override;
    int GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                   SENSE_AREA* sense) override;

protected:
    std::unique_ptr<VslCDROM> MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const override;
};

class DVDDevice : public OpticalDevice {
public:
    using OpticalDevice::OpticalDevice;
    ~DVDDevice() override;
    int GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request, unsigned short feature,
                         SENSE_AREA* sense) override;
    bool IsDVDMediaPresent() override;

protected:
    std::unique_ptr<VslCDROM> MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const override;
    bool AcceptedReadSense(uint8_t asc) const override { return asc == 0x64 || asc == 0x6F; }
};
