// USB host controllers through the system's host controller and hub device
// controls: the controller's names, and a walk of the device tree below its
// root hub that records every port and names the boot-interface HID devices
// ("USB Keyboard", "USB Mouse", or both of a composite device).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync.h"

#pragma pack(push, 1)
// The head of a connection-information reply (the hub interface's layout).
struct UsbConnectionInfo {
    uint32_t ConnectionIndex;
    uint8_t DeviceDescriptor[18];
    uint8_t CurrentConfigurationValue;
    uint8_t LowSpeed;
    uint8_t DeviceIsHub;
    uint16_t DeviceAddress;
    uint32_t NumberOfOpenPipes;
    uint32_t ConnectionStatus;
    uint8_t PipeList[70];
};
static_assert(sizeof(UsbConnectionInfo) == 105);

struct UsbPortRecord {
    uint8_t Present;
    char Name[256];
    UsbConnectionInfo Connection;
    uint8_t ConfigDescriptor[9];
    uint8_t HubInformation[76];
    uint8_t IsHub;
    uint32_t HubKind;  // 1 root hub, 2 root hub of a USB 2.0 controller, 0 otherwise
};
static_assert(sizeof(UsbPortRecord) == 452);
#pragma pack(pop)

class USBHostController {
public:
    static constexpr int kWalkEntries = 450;
    static constexpr int kHidPositions = 16, kHidControllers = 8;
    static constexpr size_t kNameChars = 256;
    static constexpr uint32_t kGetRootHubName = 0x220408, kGetNodeInformation = 0x220408,
                              kGetNodeConnectionInformation = 0x22040C, kGetDescriptorFromNodeConnection = 0x220410,
                              kGetNodeConnectionName = 0x220414, kGetNodeConnectionDriverKeyName = 0x220420,
                              kGetHcdDriverKeyName = 0x220424;

    USBHostController();
    ~USBHostController();
    USBHostController(const USBHostController&) = delete;
    USBHostController& operator=(const USBHostController&) = delete;

    plat::Handle Open(uint8_t index);
    plat::Handle OpenByInterface(uint8_t index);
    void Attach(plat::Handle handle, uint8_t index);
    bool IsOpen() const { return handle_ != plat::kInvalidHandle; }
    // Closes the controller's handle and forgets it.
    void Close();
    bool WalkRootHub();

    std::string GetDriverKeyName();
    std::string GetDriverDescription();
    std::string GetRootHubName();
    bool ExploreHub(const std::string& hubPath, uint32_t hubKind);
    bool EnumeratePorts(plat::Handle hub, uint32_t ports);
    static std::string GetDriverDescriptionOfKey(const std::string& driverKey);
    // The whole configuration descriptor (index 0 .. n) as the device sent
    // it, after the 12-byte request head; empty when any step fails. Names
    // the HID interfaces it finds into the table for the current position.
    std::unique_ptr<uint8_t[]> GetConfigDescriptor(plat::Handle hub, uint32_t port, uint8_t index, uint32_t* length);

    // The hub helpers the USB module shares.
    static bool GetHubInformation(const std::string& hubName, uint8_t (&buffer)[76]);
    static std::string GetConnectionName(plat::Handle hub, uint32_t port);
    static std::string GetConnectionDriverKeyName(plat::Handle hub, uint32_t port);
    static std::string WideToAnsi(const uint8_t* wide, size_t bytes);

    // Names the boot interfaces of a configuration descriptor of `length`
    // bytes: "USB Keyboard", "USB Mouse", both joined with " & " (the first
    // interface's name first), or "" for none. Never reads past `length`.
    static std::string NameHidInterfaces(const uint8_t* config, size_t length);

    // The HID name recorded for a walk-list position of a controller ("" for none).
    const char* GetHidName(int position, int controller) const;
    int GetRecordCount() const { return count_; }
    const UsbPortRecord& GetRecord(int i) const { return records_[i]; }
    const char* GetControllerDriverKey() const { return driverKey_; }
    const char* GetControllerDescription() const { return description_; }
    const char* GetRootHubNameText() const { return rootHub_; }

private:
    UsbPortRecord* NextRecord();

    uint8_t index_ = 0;
    plat::Handle handle_ = plat::kInvalidHandle;
    char driverKey_[kNameChars] = {};
    char rootHub_[kNameChars] = {};
    char description_[kNameChars] = {};
    // The walk list and the HID names are kept apart: a large tree cannot
    // write into the names, nor a high controller index into another row.
    std::unique_ptr<UsbPortRecord[]> records_;
    char hidNames_[kHidPositions][kHidControllers][kNameChars] = {};
    int count_ = 0;
};
