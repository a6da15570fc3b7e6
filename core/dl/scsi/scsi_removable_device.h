// Direct-access units other than plain SCSI hard drives: the Zip, jaz and
// LS-120 drives with their removable media, the hard drive on IEEE 1394
// and the logical volume of an array controller. DiskUnitDevice holds what
// the five share: the command object, the disk read rule, the retry scheme
// of verifies and writes, the wait loop and the inventory lines; each class
// adds the operations its unit has.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "scsi_storage_device.h"

class DiskUnitDevice : public StorageDevice {
public:
    using StorageDevice::StorageDevice;
    ~DiskUnitDevice() override;

    bool Identify() override;
    int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) override;
    int ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span, SENSE_AREA* sense,
                        scsimod::RetryRecord* retry) override;
    int VerifyBlocksRetry(uint32_t lba, unsigned short count, SENSE_AREA* sense, scsimod::RetryRecord* retry) override;
    int WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) override;
    int WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                         scsimod::RetryRecord* retry) override;
    uint32_t GetBlockSize(SENSE_AREA* sense) override;
    int GetSenseValues(SENSE_AREA* sense) override;

    // Creates the class's command object at the address and takes the
    // medium's geometry; a unit that cannot be reached gets the warning nodes.
    void Bind(uint8_t adapter, uint8_t target, uint8_t lun) { BindAt(adapter, 0, target, lun); }
    bool IsBound() const { return drive_ && bound_; }
    // Binds to a command object made elsewhere, a test's stand-in among them.
    void AdoptDrive(std::unique_ptr<VslHardDrive> drive) {
        drive_ = std::move(drive);
        bound_ = drive_ != nullptr;
    }
    VslHardDrive* Drive() const { return drive_.get(); }

    // Address, ANSI version, removable and block-size lines; the error
    // recovery page's lines for the removable drives.
    void AddDriveInspectItems(uint32_t mask, bool detail);
    // The capacity line, node and "Size" key, as a hard drive has them.
    void AddCapacityInspectItem(uint32_t mask);
    void AddCapacityNode();
    void SaveSize(const char* section);

protected:
    void BindAt(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun);
    // The command object of the class; *bound whether it reached its unit.
    virtual std::unique_ptr<VslHardDrive> MakeDrive(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun,
                                                    bool* bound) const = 0;
    // A unit that cannot be reached keeps no command object.
    virtual bool KeepsUnboundDrive() const { return true; }
    virtual bool HasErrorRecoveryLines() const { return false; }

    std::unique_ptr<VslHardDrive> drive_;
    bool bound_ = false;

private:
    using Transfer = std::function<int(SENSE_AREA*)>;
    int RetryScheme(const Transfer& transfer, SENSE_AREA* sense, scsimod::RetryRecord* retry);
};

class ZipDevice : public DiskUnitDevice {
public:
    using DiskUnitDevice::DiskUnitDevice;
    ~ZipDevice() override;
    int EjectMedia(SENSE_AREA* sense) override;
    int ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist, bool glist,
                       SENSE_AREA* sense) override;

protected:
    std::unique_ptr<VslHardDrive> MakeDrive(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun,
                                            bool* bound) const override;
    bool HasErrorRecoveryLines() const override { return true; }
};

class jazDevice : public DiskUnitDevice {
public:
    using DiskUnitDevice::DiskUnitDevice;
    ~jazDevice() override;
    int EjectMedia(SENSE_AREA* sense) override;
    int ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist, bool glist,
                       SENSE_AREA* sense) override;

protected:
    std::unique_ptr<VslHardDrive> MakeDrive(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun,
                                            bool* bound) const override;
    bool HasErrorRecoveryLines() const override { return true; }
};

class LS120Device : public DiskUnitDevice {
public:
    using DiskUnitDevice::DiskUnitDevice;
    ~LS120Device() override;
    int EjectMedia(SENSE_AREA* sense) override;
    int WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset, unsigned char id,
                    SENSE_AREA* sense) override;
    int ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset, unsigned char id,
                   SENSE_AREA* sense) override;
    int IsWriteProtected(bool* protect, SENSE_AREA* sense) override;
    int ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist, bool glist,
                       SENSE_AREA* sense) override;
    int FormatUnit(unsigned char head, unsigned char cylinder, unsigned char bit0, unsigned char bit1,
                   unsigned char bit3, unsigned char byte2, SENSE_AREA* sense) override;
    // "TriMode" = "Not Implemented" and "Size" = "0".
    void SaveTriModeItem(const char* section);

protected:
    std::unique_ptr<VslHardDrive> MakeDrive(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun,
                                            bool* bound) const override;
    bool KeepsUnboundDrive() const override { return false; }
    bool HasErrorRecoveryLines() const override { return true; }

private:
    VslLS120Drive* Unit() const { return static_cast<VslLS120Drive*>(drive_.get()); }
};

class HardDisk1394Device : public DiskUnitDevice {
public:
    using DiskUnitDevice::DiskUnitDevice;
    ~HardDisk1394Device() override;
    // The drive spun down (SpinDownForShutdown).
    bool Shutdown(DLRequest* request, DLReply* reply) override;
    int SpinUp(SENSE_AREA* sense) override;
    int SpinDown(SENSE_AREA* sense) override;

protected:
    std::unique_ptr<VslHardDrive> MakeDrive(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun,
                                            bool* bound) const override;
};

// Reads and verifies only: a write answers "not supported".
class DiskArrayDevice : public DiskUnitDevice {
public:
    using DiskUnitDevice::DiskUnitDevice;
    ~DiskArrayDevice() override;
    void Bind(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) { BindAt(adapter, bus, target, lun); }
    int WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                         scsimod::RetryRecord* retry) override;

protected:
    std::unique_ptr<VslHardDrive> MakeDrive(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun,
                                            bool* bound) const override;
};
