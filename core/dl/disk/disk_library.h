// The disk module's library object: it owns the module's state (the
// Windows 9x disk driver's handle) and runs the identification of the
// module's drives, giving each the table of tests of its kind.
#pragma once
#include <cstdint>

#include "disk_state.h"
#include "dl_library.h"
#include "platform/devices.h"
#include "platform/system.h"

// What the drive inventory shows of one drive.
struct DriveInspectRecord {
    uint32_t kindId;
    const char* model;
    const char* serial;
    const char* firmware;
    uint32_t capacityMb;
    uint8_t physicalIndex;
    uint8_t channel;
    uint8_t position;
    uint8_t driveClass;
    bool promise;
};

class DiskDiagnosticLibrary : public DiagnosticLibrary {
public:
    DiskDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                          DLReply* reply);

    bool Initialize() override;
    bool Uninitialize() override;
    bool Identify() override;

    // Discovery steps.
    int BuildDisketteDevices();
    bool FindUsbFloppyName(char* name, size_t size, int kind);
    int BuildPhysicalDriveDevices();
    // Windows 9x: the IDE drives the disk driver identifies, slot by slot.
    int BuildIdeHddDevices();
    int BuildUsbCdDvdDevices();
    // A CD/DVD drive the SCSI module tests: an ATAPI or SCSI unit, not USB.
    bool IsScsiOpticalDrive(plat::Handle drive);
    void RecordFlashMediaControllers();
    void RecordFlashCardDrives();
    void RecordSmartCardReaders();
    int NextFreeCfgSectionNumber(const char* prefix, int first);
    void AddDriveInspectItems(const DriveInspectRecord& record);
    void AddRemovableDriveInspectItems(uint32_t kindId, const char* model, uint32_t capacityMb);
    // An information node (label = module string, value = text) under a device.
    void AddInfoNode(int32_t deviceRecord, uint32_t labelId, const char* value);
    // The parent node of a device kind, made by the first device of the kind.
    int32_t AddParentNode(uint32_t nameId);
    // The classification of a physical drive by the port that presents it.
    int ClassifyScsiPortDrive(char* model, char* firmware, uint8_t* port, uint8_t* target, plat::Handle drive);
    int GetPortDriverKind(uint32_t port);

    const DiskState& State() const { return state_; }
    plat::Handle GetDriverHandle() const { return state_.Driver(); }
    // The module string, "" when missing.
    const char* Text(uint32_t id);

private:
    DiskState state_;
    char text_[4][256] = {};
    unsigned nextText_ = 0;
};
