// The USB module's library object: the host controllers by device
// interface and by name, the USB floppy and Bluetooth devices, the hub
// walk's records and the USB speed file.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "dl_library.h"
#include "usb_ids.h"

#pragma pack(push, 1)
struct UsbPortRecordOfRadio {
    uint8_t port;
    uint8_t controller;  // counted from 1
    uint8_t inUse;
    char description[80];
};
static_assert(sizeof(UsbPortRecordOfRadio) == 83);
#pragma pack(pop)

class USBDiagnosticLibrary : public DiagnosticLibrary {
public:
    USBDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                         DLReply* reply);
    bool Identify() override;

    // The module's settings file and the speed file, in the folder [USB]
    // Folder of VSLDIAG.INI names (the run's working folder unless set).
    static std::string SettingsFile();
    static std::string SpeedFile();
    // Up to 512 characters of the speed file; false without one.
    static bool ReadSpeedFile(std::string* text);

    uint8_t GetControllerCount() const { return controllerCount_; }
    uint8_t GetUsb1PortTally() const { return usb1Ports_; }
    // Adds a controller's ports to its tally; the tally after.
    unsigned AddPorts(bool usb2, unsigned ports);
    // The next free radio record, null when all 16 are in use.
    UsbPortRecordOfRadio* NextRadio();
    std::string Text(uint32_t id) const;

private:
    bool FindControllersByInterface();
    bool FindControllersByName();
    bool RegisterController(plat::Handle handle, uint8_t index, const std::string& description, bool byInterface);
    void AddRootNode();
    bool AddFloppies();
    void AddRadios();
    void CopySpeedFile();

    uint8_t controllerCount_ = 0;
    uint8_t usb1Ports_ = 0, usb2Ports_ = 0;
    bool rootPending_ = true;
    bool highSpeed_ = false;
    UsbPortRecordOfRadio radios_[kUsbPortRecords] = {};
    int32_t rootIndex_ = -1;
    std::set<uint8_t> registered_;  // controller indexes already made devices
};

USBDiagnosticLibrary* UsbLibrary();
