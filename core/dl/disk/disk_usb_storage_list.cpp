/*
 * Collects the display names of USB mass-storage devices as the walk reports their configurations.
 * OnConfiguration sorts each device by its first interface and passes Add either the port's own
 * name, when that already holds an expected word, or a stock name.
 */
#include "disk_usb_storage_list.h"

#include <cstring>

#include "disk_ids.h"
#include "dl_text.h"

namespace disk {
namespace {

constexpr size_t kConfigurationSize = 9;
constexpr uint8_t kInterfaceType = 4, kMassStorageClass = 8;

}  // namespace

UsbStorageList::UsbStorageList(const DiagnosticLibrary* library) : library_(library), names_(kUsbRecords) {}

void UsbStorageList::Add(const char* name) {
    // Entry 0 stays empty, so of 50 entries 49 can be filled, 1 to 49; at count_ 49 the name is
    // dropped.
    if (count_ + 1 >= kUsbRecords) return;  // the list is full: later devices are not named
    ++count_;
    dlfw::copy_text(names_[count_].data(), names_[count_].size(), name);
}

const char* UsbStorageList::GetName(int i) const { return i >= 0 && i < kUsbRecords ? names_[i].data() : ""; }

std::string UsbStorageList::Text(uint32_t id, const char* english) const {
    char t[256] = "";
    if (!library_ || library_->LoadModuleString(id, t, sizeof t) != 0 || !t[0]) return english;
    return t;
}

void UsbStorageList::OnConfiguration(uint8_t, int, const UsbPortRecord& port, const uint8_t* config, size_t length) {
    // A 9-byte configuration descriptor and a 9-byte interface descriptor must both fit, 18 bytes,
    // before i[1] to i[7] are read.
    if (length < 2 * kConfigurationSize) return;
    const uint8_t* i = config + kConfigurationSize;
    if (i[1] != kInterfaceType || i[5] != kMassStorageClass) return;
    const char* portName = port.Name;
    if (i[6] == 4 || i[7] == 5) {
        const std::string word = Text(kStrFloppyWord, "Floppy");
        Add(std::strstr(portName, word.c_str()) ? portName : Text(kStrUsbFloppyDrive, "USB Mass Storage Floppy Drive").c_str());
    }
    if (i[6] == 6 || i[7] == 0x50) {
        const std::string mass = Text(kStrMassStorageWord, "Mass Storage"), disk = Text(kStrDiskWord, "Disk");
        Add(std::strstr(portName, mass.c_str()) || std::strstr(portName, disk.c_str()) ? portName : "Mass Storage");
    }
}

}  // namespace disk
