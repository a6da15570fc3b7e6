// The USB module's library object: the host controllers by device
// interface and by name, the USB floppy and Bluetooth devices, the hub
// walk's records and the USB speed file.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "dl_library.h"
#include "usb_state.h"

class USBDiagnosticLibrary : public DiagnosticLibrary {
public:
    USBDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                         DLReply* reply);
    bool Identify() override;

private:
    bool FindControllersByInterface();
    bool FindControllersByName();
    bool RegisterController(plat::Handle handle, uint8_t index, const std::string& description, bool byInterface);
    void AddRootNode();
    bool AddFloppies();
    void AddRadios();
    // The first free keyword of a kind whose keyword text ends in its
    // number ("USBFlpy1"), and that number.
    std::string NextKeyword(uint32_t keywordId, int* number) const;
    void CopySpeedFile();
    std::string Text(uint32_t id) const { return state_.Text(id); }

    UsbState state_;
    bool rootPending_ = true;
    bool highSpeed_ = false;
    int32_t rootIndex_ = -1;
    std::set<uint8_t> registered_;  // controller indexes already made devices
};
