// USB host controllers through the system's host controller and hub device
// controls: a controller's names, and a depth-first walk of the tree below
// its root hub that records every port in a walk list. What a module looks
// for in the devices (storage, boot-interface HID devices) it reads from
// the configuration descriptors the walk hands to its listener.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync.h"

#pragma pack(push, 1)
// The head of a connection-information reply (the hub interface's layout),
// the extended one's: its speed byte stands where the older reply has a
// low-speed flag.
struct UsbConnectionInfo {
    enum : uint8_t { kLowSpeed = 0, kFullSpeed = 1, kHighSpeed = 2, kSuperSpeed = 3 };
    uint32_t ConnectionIndex;
    uint8_t DeviceDescriptor[18];
    uint8_t CurrentConfigurationValue;
    uint8_t Speed;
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
    // Told of each connected device's configuration descriptor while the
    // walk reads it, after the port's record has its name and connection.
    class Listener {
    public:
        // `position` is the port's entry in the walk list (the list's size
        // once it is full and the port goes unrecorded); `config` holds the
        // `length` bytes the device sent.
        virtual void OnConfiguration(uint8_t controller, int position, const UsbPortRecord& port, const uint8_t* config,
                                     size_t length) = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr int kWalkEntries = 450;
    static constexpr size_t kNameChars = 256;
    static constexpr uint32_t kGetRootHubName = 0x220408, kGetNodeInformation = 0x220408,
                              kGetNodeConnectionInformation = 0x22040C, kGetDescriptorFromNodeConnection = 0x220410,
                              kGetNodeConnectionInformationEx = 0x220448,
                              kGetNodeConnectionName = 0x220414, kGetNodeConnectionDriverKeyName = 0x220420,
                              kGetHcdDriverKeyName = 0x220424;

    // A walk list of `entries` ports; a tree larger than that is still walked.
    explicit USBHostController(Listener* listener = nullptr, int entries = kWalkEntries);
    ~USBHostController();
    USBHostController(const USBHostController&) = delete;
    USBHostController& operator=(const USBHostController&) = delete;

    // The controller "\\.\HCD<index>"; the handle is the caller's until Attach.
    plat::Handle Open(uint8_t index);
    plat::Handle OpenByInterface(uint8_t index);
    static constexpr const char* kHostControllerInterface = "{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
    // The device path of the controller interface's member `index`.
    static std::string InterfacePath(uint8_t index);
    // Keeps the controller's handle (closing another one kept before) and
    // reads the controller's names.
    void Attach(plat::Handle handle, uint8_t index);
    bool IsOpen() const { return handle_ != plat::kInvalidHandle; }
    // Closes the controller's handle and forgets it.
    void Close();

    bool WalkRootHub();
    bool ExploreHub(const std::string& hubPath, uint32_t hubKind);
    bool EnumeratePorts(plat::Handle hub, uint32_t ports);
    // The configuration descriptor (index 0 .. n) after the 12-byte request
    // head, as far as the device sent it; empty when a step fails.
    static std::vector<uint8_t> GetConfigDescriptor(plat::Handle hub, uint32_t port, uint8_t index);

    // The hub helpers the USB module shares.
    static bool GetHubInformation(const std::string& hubName, uint8_t (&buffer)[76]);
    static std::string GetConnectionName(plat::Handle hub, uint32_t port);
    static std::string GetConnectionDriverKeyName(plat::Handle hub, uint32_t port);
    static std::string WideToAnsi(const uint8_t* wide, size_t bytes);
    static std::string GetDriverDescriptionOfKey(const std::string& driverKey);

    int GetRecordCount() const { return count_; }
    const UsbPortRecord& GetRecord(int i) const { return records_[i]; }
    const char* GetControllerDriverKey() const { return driverKey_; }
    const char* GetControllerDescription() const { return description_; }
    const char* GetRootHubNameText() const { return rootHub_; }

private:
    UsbPortRecord* NextRecord();

    Listener* listener_;
    int entries_;
    uint8_t index_ = 0;
    plat::Handle handle_ = plat::kInvalidHandle;
    char driverKey_[kNameChars] = {};
    char rootHub_[kNameChars] = {};
    char description_[kNameChars] = {};
    std::unique_ptr<UsbPortRecord[]> records_;
    int count_ = 0;
    int depth_ = 0;  // hubs below the root hub being walked
};
