// The storage behind a drive-array controller: the controller itself
// (inventory only), a physical drive behind it or one hot-plug slot of a
// backplane, and the backplane's enclosure processor.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "scsi_hard_disk_device.h"
#include "scsi_storage_device.h"

namespace scsimod {

// A unit object whose 8-byte array address (and, for the slot check, its
// target and lun) the module sets itself.
class AddressedUnit : public VslSCSI {
public:
    AddressedUnit(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, uint8_t type, const uint8_t* address);
    bool Ready() const { return ready_ != 0; }
};

// The cache a controller reports, rounded up to the memory fitted: the next
// of 4, 8, ... 512 MB; at most 2 or above 512 as it stands.
uint32_t InstalledMemoryMb(uint32_t total_cache_mb);
// "OK", "FAILED" or "LOW" for battery i of the cache information.
const char* BatteryStatus(const unsigned char* cache_info, unsigned battery);

}  // namespace scsimod

class ArrayControllerDevice : public StorageDevice {
public:
    using StorageDevice::StorageDevice;
    ~ArrayControllerDevice() override;

    void Bind(uint8_t adapter, uint8_t target, uint8_t lun);
    bool Identify() override;
    bool IsReady() const { return controller_ && scsimod::UnitReady(*controller_); }
    VslArrayController* Controller() const { return controller_.get(); }

    void AddDriveInspectItems(uint32_t mask, bool detail);
    void SaveControllerItems(const char* section);

private:
    std::unique_ptr<VslArrayController> controller_;
};

class BackplaneDevice : public StorageDevice {
public:
    using StorageDevice::StorageDevice;
    ~BackplaneDevice() override;

    // The address is the backplane's 8-byte array address, or null.
    void Bind(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, const uint8_t* address);
    bool Identify() override;
    bool IsReady() const { return unit_ && unit_->Ready(); }
    VslSCSI* Unit() const { return unit_.get(); }

    void AddDriveInspectItems(uint32_t mask, bool detail);
    // Bit 0 of byte 7 of the enclosure's status page 81h; 0 when it cannot be read.
    int GetFanCount();

private:
    std::unique_ptr<scsimod::AddressedUnit> unit_;
};

// A physical drive behind an array controller, or (device type 14) one
// drive slot of a hot-plug backplane, whose check has the operator insert
// a test drive, checks blocks on it and the slot's LEDs, and has it removed.
class CissPhysicalDevice : public HardDiskDevice {
public:
    using HardDiskDevice::HardDiskDevice;
    ~CissPhysicalDevice() override;

    // Type 14: the slot at (bus, slot = target) of the backplane whose
    // target is `lun`; any other type: the drive at (bus, target).
    void Bind(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t bus, uint8_t type, const uint8_t* address);
    bool Identify() override;
    // A slot holds nothing to spin down: only the base shut-down.
    bool Shutdown(DLRequest* request, DLReply* reply) override;
    bool IsReady() const;
    bool IsSlot() const { return type_ == kSlotType; }
    // The device type of the bound command object: 14 a slot, 0 a disk.
    uint8_t DriveType() const;

    int TestSlotReady(uint32_t wait_ms, SENSE_AREA* sense, plat::Window window) override;
    // Nothing is ever written to an array member through the block tests.
    int WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                         scsimod::RetryRecord* retry) override;
    int WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset, unsigned char id,
                    SENSE_AREA* sense) override;
    int ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset, unsigned char id,
                   SENSE_AREA* sense) override;
    int ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist, bool glist,
                       SENSE_AREA* sense) override;

    virtual const uint8_t* GetDriveAddress() const { return drive_address_; }
    virtual void SetDriveAddress(const uint8_t* address);
    virtual void SetSlotAddressable(uint8_t flag) { slot_addressable_ = flag; }
    virtual uint8_t IsSlotAddressable() const { return slot_addressable_; }
    bool WasDrivePresentAtStart() const { return drive_present_ != 0; }
    int32_t AnswerKey() const { return answer_key_; }

    // The running check's stop rule: asked before every prompt, with the
    // number of prompts shown so far in this wait (an unattended run gives
    // up after a few, a stop request at once).
    void SetStopCheck(std::function<bool(int asked)> stop) { stop_ = std::move(stop); }

    void SaveBusItems(const char* section, uint8_t bus, uint8_t target);
    void SaveDiskRpm(const char* section);

    static constexpr uint8_t kSlotType = 14;

private:
    class SlotDrive;
    SlotDrive* Slot() const;
    // The slot check's steps; each gives 1 (done) or 0 (cancelled or failed).
    int WaitForDriveInserted(uint8_t slot, const uint8_t* address);
    int WaitForDriveRemoved(uint8_t slot, const uint8_t* address);
    int CheckBlocks(SENSE_AREA* sense);
    int CheckLeds(uint8_t slot, const uint8_t* address, SENSE_AREA* sense, plat::Window window);
    void RestoreDriveAddress(const uint8_t* saved_address, uint8_t saved_lun);
    bool Stop(int asked) const { return stop_ && stop_(asked); }

    uint8_t type_ = 0;
    int32_t answer_key_ = 0;
    uint8_t drive_address_[8] = {};
    uint8_t slot_addressable_ = 0;
    uint8_t drive_present_ = 0;
    uint32_t wait_ms_ = 0;
    uint8_t backplane_target_ = 0;  // the slot object's lun while a check runs
    std::function<bool(int)> stop_;
};

// The command object of an array drive or slot, whose address the slot
// check moves from the backplane to the slot's drive and back.
class CissPhysicalDevice::SlotDrive : public VslCissPhysicalDisk {
public:
    using VslCissPhysicalDisk::VslCissPhysicalDisk;
    bool Ready() const { return ready_ != 0; }
    uint8_t Target() const { return target_; }
    uint8_t Lun() const { return lun_; }
    uint8_t Type() const { return device_type_; }
    void SetTarget(uint8_t t) { target_ = t; }
    void SetLun(uint8_t l) { lun_ = l; }
    // Binding again clears the flag; a slot's commands keep to the miniport.
    void SetCiss() { ciss_ = 1; }
    bool HasAddress() const { return ciss_address_ptr_ != nullptr; }
    const uint8_t* Address() const { return ciss_address_; }
    void SetArrayAddress(const uint8_t* address) {
        if (!address) {
            ciss_address_ptr_ = nullptr;
            return;
        }
        std::memcpy(ciss_address_, address, sizeof ciss_address_);
        ciss_address_ptr_ = ciss_address_;
    }
};
