// What the USB module's library, devices and tests share: the module's
// settings and speed files, the controllers and ports identification
// counted, the Bluetooth radios the hub walk found, and the library's texts
// and inventory. The library owns it and hands it to its devices.
#pragma once
#include <cstdint>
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

class UsbState {
public:
    explicit UsbState(DiagnosticLibrary& library) : library_(library) {}

    // The module's settings file and the speed file, in the folder [USB]
    // Folder of VSLDIAG.INI names (the run's working folder unless set).
    static std::string SettingsFile();
    static std::string SpeedFile();
    // Up to 512 characters of the speed file; false without one.
    static bool ReadSpeedFile(std::string* text);

    DiagnosticLibrary& Library() const { return library_; }
    std::string Text(uint32_t id) const;

    // Each identification counts the ports and radios anew: a tally kept
    // across identifications would report more ports every time.
    void BeginCount();
    uint8_t GetControllerCount() const { return controllerCount_; }
    void AddController() { ++controllerCount_; }
    uint8_t GetUsb1PortTally() const { return usb1Ports_; }
    // Adds a controller's ports to its tally; the tally after.
    unsigned AddPorts(bool usb2, unsigned ports);
    // The next free radio record, null when all 16 are in use.
    UsbPortRecordOfRadio* NextRadio();
    const UsbPortRecordOfRadio& Radio(int i) const { return radios_[i]; }

private:
    DiagnosticLibrary& library_;
    uint8_t controllerCount_ = 0;
    uint8_t usb1Ports_ = 0, usb2Ports_ = 0;
    UsbPortRecordOfRadio radios_[kUsbPortRecords] = {};
};
