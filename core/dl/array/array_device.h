// The logical-drive devices: one per logical drive of every controller,
// with its information nodes in the test tree, the controller and the drive
// in the inspection report, and its read tests when the drive may be tested.
#pragma once
#include <cstdint>
#include <string>

#include "array_state.h"
#include "dl_device.h"

class StorageDevice : public DiagnosticDevice {
public:
    using DiagnosticDevice::DiagnosticDevice;
    uint16_t GetErrorFamily() const { return family_; }
    void SetErrorFamily(uint16_t family) { family_ = family; }

private:
    uint16_t family_ = 0;
};

class DriveArray : public StorageDevice {
public:
    // Registers the device's own node under the parent.
    DriveArray(const char* title, const char* description, const char* keyword, int32_t deviceId,
               DiagnosticLibrary* library, int32_t parentRecordIndex, darray::ArrayState& state, DLTestTable tests);
    // Creates the read tests of its table (those the drive's state allows).
    bool Identify() override;

    darray::ArrayState& State() const { return arrayState_; }

    uint16_t GetControllerHandle() const { return handle_; }
    uint16_t GetBlockSize() const { return blockSize_; }
    uint32_t GetBlockCount() const { return blockCount_; }
    uint8_t GetFaultTolerance() const { return faultTolerance_; }
    uint8_t GetLogicalDrive() const { return drive_; }
    uint8_t GetDriveState() const { return state_; }

    void SetControllerHandle(uint16_t h) { handle_ = h; }
    void SetDrive(uint16_t blockSize, uint32_t blockCount, uint8_t faultTolerance, uint8_t drive) {
        blockSize_ = blockSize;
        blockCount_ = blockCount;
        faultTolerance_ = faultTolerance;
        drive_ = drive;
    }
    void SetDriveState(uint8_t state) { state_ = state; }

private:
    darray::ArrayState& arrayState_;
    DLTestTable tests_;
    uint16_t handle_ = 0;
    uint16_t blockSize_ = 0;
    uint32_t blockCount_ = 0;
    uint8_t faultTolerance_ = 0;
    uint8_t drive_ = 0;
    uint8_t state_ = 0;
};

namespace darray {

// "1073 MB", "4.2 GB": megabytes of 10^6 bytes, whole hundreds of them
// from 1100 on.
std::string CapacityText(const DiagnosticLibrary& library, uint32_t blockCount, uint16_t blockSize);
// Bus and target of a bit of a logical drive's drive map; false for a bit
// whose target is past the last one a report can name.
bool PhysicalDriveOfBit(uint32_t bit, uint8_t* bus, uint8_t* target);

}  // namespace darray

// Where a device is: its number among the devices (its title's count), its
// controller's among the controllers in walk order (from 1; a host adapter
// that did not come up counts as one) and its logical drive's on that
// controller (from 1; 0 for a controller that did not come up).
struct ArrayPlace {
    int32_t number = 0, controller = 0, logicalDrive = 0;
};

// Makes the device of one logical drive with its nodes and report lines:
// the result of its Identify, 0 when none was made.
bool CreateLogicalDriveDevice(DiagnosticLibrary& library, darray::ArrayState& state, DLTestTable tests,
                              int32_t groupIndex, int32_t position, const ArrayPlace& place, const char* keyword,
                              int32_t slot, uint16_t handle, const uint8_t* controller, uint8_t drive);
// Makes the device of a controller (a Fibre Channel host, with host) that
// did not come up: its model and slot, the reason (a string id) as its
// description, in its node "Testing not allowed", in the report and in the
// log, and no test.
bool CreateSilentControllerDevice(DiagnosticLibrary& library, darray::ArrayState& state, int32_t groupIndex,
                                  const ArrayPlace& place, const char* keyword, int32_t slot, uint16_t handle,
                                  bool host, uint32_t reason);
