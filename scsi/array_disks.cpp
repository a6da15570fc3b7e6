// Disks of an array controller: a logical volume, and a physical drive
// whose every command travels through the array miniport.
#include <cstring>

#include "scsi_internal.h"

VslDiskArray::VslDiskArray(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun,
                           unsigned char type)
    : VslHardDrive(adapter, target, lun, type, bus) {}

VslDiskArray::~VslDiskArray() = default;

VslCissPhysicalDisk::VslCissPhysicalDisk(unsigned char adapter, unsigned char bus, unsigned char target,
                                         unsigned char lun, unsigned char type, unsigned char* ciss_address)
    : VslHardDrive(adapter, target, lun, type, bus) {
    ciss_ = 1;
    if (ciss_address) {
        std::memcpy(ciss_address_, ciss_address, sizeof ciss_address_);
        ciss_address_ptr_ = ciss_address_;
    } else {
        ciss_address_ptr_ = nullptr;
    }
}

VslCissPhysicalDisk::~VslCissPhysicalDisk() = default;
