// What the USB module reads from one controller's walk (the shared walk
// of core/dl/shared/usb): every device classified by its first interface,
// in identification (mode 0: configuration items, node texts, the
// Bluetooth radios) or for a test (mode 1: mice and pen drives counted),
// and the walk's nodes written to the module's settings file, the
// inventory, the test outline and the node report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "usb_host_controller.h"
#include "usb_state.h"

class UsbTree : public USBHostController::Listener {
public:
    enum Mode { kIdentify = 0, kTest = 1 };
    UsbTree(UsbState& state, Mode mode) : state_(state), mode_(mode) {}

    // Walks the controller opened as `handle` (taken over); true when every hub could be read.
    bool Walk(plat::Handle handle, uint8_t controller);
    const USBHostController& Controller() const { return usb_; }

    void SetExpected(uint8_t controller, uint8_t port) { expectedController_ = controller, expectedPort_ = port; }
    uint32_t mouseTotal = 0, penDriveTotal = 0;
    bool mouseOnPort = false, penDriveOnPort = false;
    // A mouse or pen drive the test counted whose descriptors are short or
    // wrong: what the descriptor holds against what it should.
    struct Fault {
        bool pen;
        uint8_t controller;  // counted from 1
        uint32_t port;
        bool onExpectedPort;
        const char* what;  // "device descriptor type", "configuration descriptor type", "configuration descriptor bytes"
        uint32_t expected, actual;
    };
    std::vector<Fault> faults;

    // Identification: the settings file, the port tally and its item.
    void WriteSettings(const std::string& file) const;
    unsigned CountPorts() const;
    // Identification: the inventory lines and the outline below the device's record.
    void AddInventory(const char* description);
    void AddOutline(int32_t deviceRecord);
    // The node report: with detail, the descriptor and endpoint lines too.
    std::string Report(const char* description, bool detail) const;

    void OnConfiguration(uint8_t controller, int position, const UsbPortRecord& port, const uint8_t* config,
                         size_t length) override;

private:
    void Classify(UsbPortRecord& node, uint8_t controller, const uint8_t* config, size_t length);
    void CountForTest(const UsbPortRecord& node, uint8_t controller, const uint8_t* config, size_t length);
    void CheckDescriptors(const UsbPortRecord& node, bool pen, bool here, uint8_t controller, const uint8_t* config,
                          size_t length);
    void Item(uint8_t controller, const std::string& value);
    std::string NodeText(int i) const;

    UsbState& state_;
    Mode mode_;
    USBHostController usb_{this, kUsbWalkNodesForTree};
    static constexpr int kUsbWalkNodesForTree = 50;
    uint8_t kinds_[24] = {};
    uint8_t deviceNumber_ = 0;
    uint8_t expectedController_ = 0, expectedPort_ = 0;
    // Texts the classification gave the nodes, by position.
    std::string texts_[kUsbWalkNodesForTree];
};
