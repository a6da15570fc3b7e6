// The disk module's USB walk: every host controller's root hub and the hubs
// below it, through the system's host controller and hub device controls;
// each connected device's first interface tells a USB floppy drive or
// another mass-storage device, whose display name joins the storage list
// that the diskette discovery searches.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/devices.h"

class DiskDiagnosticLibrary;

namespace disk {

#pragma pack(push, 1)
struct UsbPortRecord {
    uint8_t connected;
    char name[256];
    uint8_t connection[105];   // the head of the port's connection information
    uint8_t configuration[9];  // the configuration descriptor read
    uint8_t hubInformation[76];
    uint8_t isHub;
    uint32_t nodeKind;  // 0 device, 1 root hub, 2 root hub of a USB 2.0 controller
};
#pragma pack(pop)

class USBHostController {
public:
    static constexpr int kRecords = 50;
    static constexpr uint32_t kGetRootHubName = 0x220408, kGetNodeInformation = 0x220408,
                              kGetNodeConnectionInformation = 0x22040C, kGetDescriptorFromNodeConnection = 0x220410,
                              kGetNodeConnectionName = 0x220414, kGetNodeConnectionDriverKeyName = 0x220420,
                              kGetHcdDriverKeyName = 0x220424;

    // Module strings come from the library; without one, the English texts.
    explicit USBHostController(DiskDiagnosticLibrary* library = nullptr);
    ~USBHostController();
    USBHostController(const USBHostController&) = delete;
    USBHostController& operator=(const USBHostController&) = delete;

    void SetSearchKind(uint8_t kind) { searchKind_ = kind; }
    uint8_t GetSearchKind() const { return searchKind_; }

    plat::Handle OpenByNumber(uint8_t n);
    plat::Handle OpenByInterface(uint8_t n);
    void ReadControllerNames(uint8_t n, plat::Handle handle);
    bool IsOpen() const { return handle_ != plat::kInvalidHandle; }
    // Closes the controller's handle once.
    void CloseController();

    bool WalkRootHub(uint32_t kind);
    bool WalkHub(const std::string& name, uint32_t kind);
    bool WalkPorts(plat::Handle hub, uint32_t ports);
    // The configuration descriptor after the 12-byte request head, *length
    // bytes of it as the device sent them; null when a step fails.
    std::unique_ptr<uint8_t[]> GetConfigDescriptor(plat::Handle hub, uint32_t port, uint8_t index, uint32_t* length);

    const char* GetDriverKeyName() const { return driverKey_; }
    const char* GetRootHubName() const { return rootHub_; }
    const char* GetControllerDescription() const { return description_; }
    int GetPortCount() const { return portCount_; }
    const UsbPortRecord& GetPort(int i) const { return ports_[i]; }
    int GetStorageCount() const { return storageCount_; }
    // Entry i of the storage list (0 stays empty); "" beyond it.
    const char* GetStorageName(int i) const;

    // The hub helpers shared with the USB and input modules.
    static bool GetHubNodeInformation(const std::string& hubName, uint8_t (&buffer)[76]);
    static std::string GetConnectionDriverKeyName(plat::Handle hub, uint32_t port);
    static std::string GetConnectionHubName(plat::Handle hub, uint32_t port);
    static std::string WideToAnsi(const uint8_t* wide, size_t bytes);
    static std::string GetDriverDescription(const std::string& driverKey);

private:
    UsbPortRecord* NextPort();
    void AddStorage(const char* name);
    std::string Text(uint32_t id, const char* english) const;

    DiskDiagnosticLibrary* library_;
    uint8_t number_ = 0;
    uint8_t searchKind_ = 0;
    plat::Handle handle_ = plat::kInvalidHandle;
    char driverKey_[256] = {};
    char rootHub_[256] = {};
    char description_[256] = {};
    std::unique_ptr<UsbPortRecord[]> ports_;
    std::unique_ptr<UsbPortRecord[]> storage_;
    int portCount_ = 0;
    int storageCount_ = 0;
    int depth_ = 0;  // hubs below the root hub being walked
    UsbPortRecord* current_ = nullptr;  // the port whose descriptor is read
};

}  // namespace disk
