// Sequential-access storage: the tape drive, the tape library's medium
// changer with its element tables, and the Fibre Channel tape controller.
// Each owns its command object and turns the storage operations its tests
// call into that object's commands.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "scsi_storage_device.h"

namespace scsimod {

// Module strings of the tape classes.
enum : uint32_t {
    kTapeTitleId = 2053,
    kTapeKeywordId = 7005,
    kChangerTitleId = 8102,
    kChangerKeywordId = 8103,
    kTapeControllerTitleId = 2065,
    kTapeControllerKeywordId = 7008,
};

constexpr uint16_t kTapeFamily = 67;
constexpr uint16_t kChangerFamily = 69;
constexpr uint16_t kTapeControllerFamily = 70;

}  // namespace scsimod

class TapeDevice : public StorageDevice {
public:
    TapeDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
               DiagnosticLibrary* library, int32_t parentRecordIndex, scsimod::ScsiState& state, DLTestTable tests);
    ~TapeDevice() override;

    // Stores the address and creates the command object; a unit that cannot
    // be reached gets the warning nodes. No media geometry is set.
    void Bind(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun);
    bool IsBound() const { return drive_ && bound_; }
    void AdoptDrive(std::unique_ptr<VslTapeDrive> drive, bool bound) {
        drive_ = std::move(drive);
        bound_ = drive_ && bound;
    }
    VslTapeDrive* Drive() const { return drive_.get(); }
    bool IsEcrix() const { return ecrix_ != 0; }

    bool Identify() override;
    void AddDriveInspectItems(uint32_t mask, bool detail);
    // The data compression page of MODE SENSE(10), the page from byte 8.
    void AddCompressionItems(uint32_t mask, bool detail, const unsigned char* page);

    int ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span, SENSE_AREA* sense,
                        scsimod::RetryRecord* retry) override;
    int WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) override;
    int WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset, unsigned char id,
                    SENSE_AREA* sense) override;
    int ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset, unsigned char id,
                   SENSE_AREA* sense) override;
    int GetSenseValues(SENSE_AREA* sense) override;
    bool IsTapeReady() override;
    // The removable-media tests take the tape out with an unload and put it
    // back with a load.
    int EjectMedia(SENSE_AREA* sense) override;
    int LoadMedia(SENSE_AREA* sense) override;

    // Slots 35-40.
    virtual int ReadFixedBlocks(unsigned char* buffer, int length, unsigned short count, SENSE_AREA* sense,
                                scsimod::RetryRecord* retry);
    virtual int Rewind(SENSE_AREA* sense);
    virtual int Load(SENSE_AREA* sense);
    virtual int Unload(SENSE_AREA* sense);
    virtual int Locate(uint32_t block, uint8_t change_partition, uint8_t partition, SENSE_AREA* sense);
    virtual int WriteFixedBlocks(unsigned char* buffer, int length, unsigned short count, SENSE_AREA* sense,
                                 scsimod::RetryRecord* retry);

private:
    using Transfer = std::function<int(SENSE_AREA*)>;
    int Retried(const Transfer& transfer, SENSE_AREA* sense, scsimod::RetryRecord* retry, bool write);

    uint8_t ecrix_ = 0;
    std::unique_ptr<VslTapeDrive> drive_;
    bool bound_ = false;
};

namespace scsimod {

// One element of a changer's tables; an empty entry has address -1.
struct SlotEntry {
    int16_t address = -1;
    uint8_t full = 0;
    char tag[21] = {};
};
struct DriveEntry {
    int16_t address = -1;
    uint8_t full = 0;
    char identifier[21] = {};
    char tag[21] = {};
    uint8_t adapter = 0, target = 0, lun = 0;
    bool unit_found = false;  // the address is the drive's own unit
};
struct PortEntry {
    int16_t address = -1;
    uint8_t full = 0;
    uint8_t access = 0;
    char tag[21] = {};
};

constexpr int kChangerSlots = 100;
constexpr int kChangerDrives = 10;
constexpr int kChangerPorts = 10;

}  // namespace scsimod

class MediaChangerDevice : public StorageDevice {
public:
    MediaChangerDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                       DiagnosticLibrary* library, int32_t parentRecordIndex, scsimod::ScsiState& state,
                       DLTestTable tests);
    ~MediaChangerDevice() override;

    void Bind(uint8_t adapter, uint8_t target, uint8_t lun);
    bool IsBound() const { return changer_ && bound_; }
    VslMediaChanger* Changer() const { return changer_.get(); }

    // Reads the transport, storage, import/export and drive elements into
    // the tables; descriptors that do not fit in the reply are left out.
    // False when the transport or the drive elements could not be read.
    bool ReadInventory();
    int ReadElementStatus(unsigned char* buffer, unsigned long length, uint8_t type, uint16_t start, uint16_t count,
                          uint8_t voltag, SENSE_AREA* sense);
    int InitializeElementStatus(SENSE_AREA* sense);
    int MoveMedium(uint16_t source, uint16_t destination, SENSE_AREA* sense);
    // The first sequential-access unit whose serial number holds the
    // identifier; all 0 (and false) when none does.
    static bool FindTapeDriveUnit(const char* identifier, uint8_t* adapter, uint8_t* target, uint8_t* lun);

    bool Identify() override;
    void AddDriveInspectItems(uint32_t mask, bool detail);
    void AddInventoryNodes();
    int WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) override;

    int16_t TransportElement() const { return transport_; }
    uint16_t TotalSlots() const { return total_slots_; }
    uint16_t TotalTapes() const { return total_tapes_; }
    uint16_t TotalDrives() const { return total_drives_; }
    uint16_t TotalLoadPorts() const { return total_ports_; }
    const scsimod::SlotEntry* Slots() const { return slots_; }
    const scsimod::DriveEntry* Drives() const { return drives_; }
    const scsimod::PortEntry* Ports() const { return ports_; }

private:
    std::unique_ptr<VslMediaChanger> changer_;
    bool bound_ = false;
    int16_t transport_ = -1;
    uint16_t total_slots_ = 0;
    uint16_t total_tapes_ = 0;
    uint16_t total_drives_ = 0;
    uint16_t total_ports_ = 0;
    scsimod::SlotEntry slots_[scsimod::kChangerSlots];
    scsimod::DriveEntry drives_[scsimod::kChangerDrives];
    scsimod::PortEntry ports_[scsimod::kChangerPorts];
};

class KORVDevice : public StorageDevice {
public:
    using StorageDevice::StorageDevice;
    ~KORVDevice() override;

    void Bind(uint8_t adapter, uint8_t target, uint8_t lun);
    bool IsBound() const { return korv_ && bound_; }
    VslKORV* Controller() const { return korv_.get(); }

    bool Identify() override;
    // The controller's own buffer commands (with its signature), beside the
    // generic ones.
    using StorageDevice::ReadBuffer;
    using StorageDevice::WriteBuffer;
    int ReadBuffer(unsigned char* buffer, unsigned short length, uint8_t mode, uint8_t id, SENSE_AREA* sense);
    int WriteBuffer(unsigned char* image, unsigned short length, SENSE_AREA* sense);
    void AddControllerFirmwareItem();
    void AddControllerFirmwareNode();
    void AddAttachedDevicesItem();
    void AddAttachedDevicesNodes();
    void AddWorldWideNameNode();

private:
    std::unique_ptr<VslKORV> korv_;
    bool bound_ = false;
};
