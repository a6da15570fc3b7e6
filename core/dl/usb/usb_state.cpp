/*
 * Finds and reads the module's files, loads its texts and keeps the port and radio tallies.
 * BeginCount has to precede AddPorts and NextRadio in an identification, because those build on
 * what is already there.
 */
#include "usb_state.h"

#include <cstring>
#include <fstream>

#include "platform/paths.h"
#include "zvx_util.h"

namespace {

constexpr size_t kSpeedFileBytes = 512;
constexpr const char* kSettingsName = "MOD_USB.INI";
constexpr const char* kSpeedName = "USBSpeed.ini";

std::string folder() {
    char text[kDLNameSize] = {};
    // A missing or empty Folder falls back to the CurrentWorkingDirectory item, and if text is
    // still empty, to the platform's working directory.
    if (!GetSavedZVXItemEx("USB", "Folder", text, sizeof text) || !text[0])
        GetSavedZVXItemEx("Diagnostics", "CurrentWorkingDirectory", text, sizeof text);
    std::string f = text[0] ? plat::map_path(text) : plat::working_directory();
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

}  // namespace

std::string UsbState::SettingsFile() { return folder() + kSettingsName; }
std::string UsbState::SpeedFile() { return folder() + kSpeedName; }

bool UsbState::ReadSpeedFile(std::string* text) {
    std::ifstream in(SpeedFile(), std::ios::binary);
    if (!in) return false;
    char buffer[kSpeedFileBytes] = {};
    in.read(buffer, sizeof buffer);
    // A file shorter than the buffer makes read fail, yet gcount still tells how many bytes
    // arrived. The resize then cuts the text at its first zero byte.
    text->assign(buffer, static_cast<size_t>(in.gcount()));
    text->resize(std::strlen(text->c_str()));
    return true;
}

std::string UsbState::Text(uint32_t id) const {
    char text[kDLNameSize] = {};
    library_.LoadModuleString(id, text, sizeof text);
    return text;
}

void UsbState::BeginCount() {
    usb1Ports_ = usb2Ports_ = 0;
    std::memset(radios_, 0, sizeof radios_);
}

unsigned UsbState::AddPorts(bool usb2, unsigned ports) {
    uint8_t& tally = usb2 ? usb2Ports_ : usb1Ports_;
    tally = static_cast<uint8_t>(tally + ports);
    return tally;
}

UsbPortRecordOfRadio* UsbState::NextRadio() {
    // The record is not claimed here: until its inUse is set, the next call returns the same one.
    for (UsbPortRecordOfRadio& r : radios_)
        if (!r.inUse) return &r;
    return nullptr;
}
