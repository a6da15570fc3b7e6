// The storage module's library object: the module's state (the units of
// the last discovery and the optical-drive product lists), and one device
// per unit of a kind the module tests, each under the "Storage Drive(s)"
// node with its table of tests.
#pragma once
#include <cstdint>
#include <string>

#include "dl_framework.h"
#include "scsi_state.h"

inline constexpr const char* kScsiModuleName = "MOD_SCSI.DLL";
inline constexpr uint32_t kScsiAreaUnits = 128;  // 256 KB of test parameters

class SCSIDiagnosticLibrary : public DiagnosticLibrary {
public:
    SCSIDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                          DLReply* reply);

    bool Initialize() override { return DiagnosticLibrary::Initialize(); }
    bool Uninitialize() override { return DiagnosticLibrary::Uninitialize(); }
    bool Identify() override;

    // The walk, then one factory call per unit of a kind with a device class;
    // true when the last factory succeeded or none was called.
    bool DiscoverDevices();
    bool IsKORVController(uint8_t adapter, uint8_t target, uint8_t lun);
    // The first free "base m" section from m = n on; 20 at most.
    int GetFreeSectionNumber(const char* base, int n);
    // "vendor product", zero-filled.
    static void GetUnitDescription(const DEVICE_DATA& unit, char* buffer, size_t length);

    scsimod::ScsiState& State() { return state_; }
    int32_t RootRecordIndex() const { return root_index_; }

    // Factories: the result of the new device's Identify, 0 when none was made.
    bool CreateHardDiskDevice(int entry, int number, bool emulator);
    bool CreateCDROMDevice(int entry, int number);
    bool CreateDVDDevice(int entry, int number);
    bool CreateCDRWMDevice(int entry, int number);
    bool CreateComboDevice(int entry, int number);
    bool CreateDVDRWDevice(int entry, int number);
    bool CreateDVDWMDevice(int entry, int number);
    bool CreateDVDPLUSRDevice(int entry, int number);
    bool CreatePDCDDevice(int entry, int number);
    // The storage behind an array controller and the backplanes.
    bool CreateArrayDriveDevice(int entry, int number, bool emulator);
    bool CreateBackplaneDevice(int entry, int number);
    bool CreateArrayControllerDevice(int entry, int number);
    bool CreateSlotDevice(int entry, int slot, const uint8_t* address);
    bool CreateTapeDevice(int entry, int number);
    bool CreateKORVDevice(int entry, int number);
    bool CreateMediaChangerDevice(int entry, int number);
    bool CreateZipDevice(int entry, int number);
    bool CreatejazDevice(int entry, int number);
    bool CreateLS120Device(int entry, int number);
    bool CreateHardDisk1394Device(int entry, int number);
    bool CreateDiskArrayDevice(int entry, int number);

private:
    // The "Storage Drive(s)" node, registered once per identification.
    void EnsureRootNode();
    // The steps every optical reader's factory shares.
    struct OpticalKind;
    bool CreateOpticalDevice(int entry, int number, const OpticalKind& kind);
    // The steps the removable-disk, 1394 and disk-array factories share.
    struct DiskUnitKind;
    bool CreateDiskUnitDevice(int entry, int number, const DiskUnitKind& kind);
    // The log, status, report and debugger line of a unit on the bus that
    // does not answer, which gets no device.
    void ReportSilentUnit(const DEVICE_DATA& unit);
    // The kind's keyword text and the number (past keyword_offset_); empty
    // when it does not fit the keyword field.
    std::string UnitKeyword(uint32_t id, int number) const;
    // What every unit's device starts from: its keyword, a device id under
    // the root node, its numbered title and the unit's description, told in
    // the querying status line. False when the keyword or an id is not to
    // be had.
    struct UnitDeviceStart {
        std::string keyword, title;
        char description[80];
        int32_t id = -1;
    };
    bool BeginUnitDevice(const DEVICE_DATA& unit, uint32_t keywordId, uint32_t titleId, int number,
                         UnitDeviceStart& start);

    scsimod::ScsiState state_;
    bool root_created_ = false;
    int32_t root_index_ = -1;
    uint8_t controller_adapter_ = 255;
    uint8_t controller_target_ = 255;
    // Added to the keywords' numbers after a unit that does not answer.
    int keyword_offset_ = 0;
    // Per-kind creation counters, from 1 at every identification.
    int cdrom_number_ = 1;
    int dvd_number_ = 1;
    int cdrwm_number_ = 1;
    int combo_number_ = 1;
    int dvdrw_number_ = 1;
    int dvdram_number_ = 1;
    int dvdplusr_number_ = 1;
    int pdcd_number_ = 1;
    int backplane_number_ = 1;
    int array_controller_number_ = 1;
    int tape_number_ = 1;
    int korv_number_ = 1;
    int changer_number_ = 1;
    int zip_number_ = 1;
    int jaz_number_ = 1;
    int ls120_number_ = 1;
    int disk_array_number_ = 1;
};
