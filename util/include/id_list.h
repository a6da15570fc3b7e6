// A list of PCI or USB vendor and device names in the system's id-list
// format (pci.ids, usb.ids): a line "vvvv  name" names a vendor, a line of
// one tab and "dddd  name" below it one of its devices. Lines nested deeper
// (subsystems, interfaces), comments, and the lines of the other blocks
// (classes, languages, "C 03", "HID 01", ...) name neither, nor does a line
// that fits no entry. The first name of an id wins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvx {

class IdList {
public:
    // A file larger than this is refused whole; the lists are under 2 MiB.
    static constexpr size_t kMaxBytes = 16u << 20;
    // A longer line is skipped, as the list's own tools do.
    static constexpr size_t kMaxLine = 1024;

    IdList() = default;
    // The names of a list's text.
    explicit IdList(std::string text);
    // The names of the list in `path`; none when the file is missing, is
    // not a regular file or is larger than kMaxBytes (`why` then says so).
    static IdList Read(const std::string& path, std::string* why = nullptr);

    // The name, null when the list does not have it; it lives as long as
    // the list.
    const char* Vendor(uint16_t vendor) const;
    const char* Device(uint16_t vendor, uint16_t device) const;
    size_t VendorCount() const { return vendors_.size(); }
    size_t DeviceCount() const { return devices_.size(); }

private:
    struct Entry {
        uint32_t key;   // vendor, or vendor << 16 | device
        uint32_t name;  // offset of the name, NUL-terminated in text_
    };
    const char* Find(const std::vector<Entry>& entries, uint32_t key) const;

    std::string text_;
    std::vector<Entry> vendors_, devices_;
};

}  // namespace zvx
