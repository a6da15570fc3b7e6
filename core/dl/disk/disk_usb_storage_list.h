// The disk module's part of the USB walk: each connected device's first
// interface tells a USB floppy drive or another mass-storage device, whose
// display name joins the storage list that the diskette discovery searches.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dl_library.h"
#include "usb_host_controller.h"

namespace disk {

// The walk's port table and the storage list hold as many entries each.
inline constexpr int kUsbRecords = 50;

class UsbStorageList final : public USBHostController::Listener {
public:
    // Module strings come from the library; without one, the English texts.
    explicit UsbStorageList(const DiagnosticLibrary* library = nullptr);

    void OnConfiguration(uint8_t controller, int position, const UsbPortRecord& port, const uint8_t* config,
                         size_t length) override;

    // The entries of every walk so far.
    int GetCount() const { return count_; }
    // Entry i of the list (0 stays empty); "" beyond it.
    const char* GetName(int i) const;

private:
    void Add(const char* name);
    std::string Text(uint32_t id, const char* english) const;

    const DiagnosticLibrary* library_;
    std::vector<std::array<char, USBHostController::kNameChars>> names_;
    int count_ = 0;
};

}  // namespace disk
