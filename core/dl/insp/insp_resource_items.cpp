/*
 * Lists devices with their resource and driver lines, then lists those same lines again in one
 * sorted run. The first pass goes over the device indexes, writes a device's block and hands a
 * copy of each line to keep(), which adds the device name and a closing mark. The second pass
 * sorts the copies by text and reads the mark back to give a line the detail mask it had in its
 * block.
 */
#include "insp_resource_items.h"

#include <cstring>
#include <string>

#include "hrv_list.h"
#include "zvx_util.h"

namespace insp {
namespace {

constexpr uint32_t kRes = kResources;
constexpr const char* kUnavailable = "Unavailable";
// Must equal the run of blanks that opens the formats in resource_line() and the DRV format,
// because keep() cuts off this many characters.
constexpr size_t kLeadingBlanks = 5;
enum : uint32_t { kInterrupt = 1, kDma = 2, kIoRange = 3, kMemoryRange = 4 };
constexpr char kSystemMark = '+', kOtherMark = '-';

std::string resource_line(const RegResourceRecord& r) {
    const char* kind = GetResourceTypeDescr(r.Type);
    switch (r.Type) {
    case kIoRange: return format("     %s: %04XH-%04XH", kind, r.Start, r.End);
    case kMemoryRange: return format("     %s: %08XH-%08XH", kind, r.Start, r.End);
    default: return format("     %s: %02d", kind, r.Start);
    }
}

// The sorted part's lines are texts of the sort list, owned by it.
void keep(TTypeList<char*>& list, const std::string& line, const char* device, bool system) {
    // A driver line for x on a device Disk that is not a system one becomes "DRV: x - Disk-".
    const std::string entry = line.substr(kLeadingBlanks) + " - " + device + (system ? kSystemMark : kOtherMark);
    char* copy = new char[entry.size() + 1];
    std::memcpy(copy, entry.c_str(), entry.size() + 1);
    list.Add(copy);
}

}  // namespace

void add_device_resources(ItemSink& sink) {
    TTypeList<char*> sorted;
    const uint32_t count = GetRegDeviceCount();
    for (uint32_t d = 0; d < count; ++d) {
        RegDeviceRecord device{};
        if (!GetRegDevice(d, &device)) continue;
        // The name is read as a C string from here on, so it is closed whatever the call filled
        // in.
        device.Name[sizeof device.Name - 1] = '\0';
        const uint32_t resources = GetRegResourceCount(d), drivers = GetRegDriverCount(d);
        if (std::strcmp(device.Name, kUnavailable) == 0 || device.IsPhantom || (resources == 0 && drivers == 0))
            continue;
        const bool system = device.IsMotherboard != 0;
        const uint32_t detail = system ? kRes : 0;
        sink.heading(kRes, detail, device.Name);
        for (uint32_t r = 0; r < resources; ++r) {
            RegResourceRecord resource{};
            if (!GetRegResource(d, r, &resource)) continue;
            const std::string line = resource_line(resource);
            sink.heading(kRes, detail, line);
            keep(sorted, line, device.Name, system);
        }
        for (uint32_t v = 0; v < drivers; ++v) {
            RegDriverRecord driver{};
            if (!GetRegDriver(d, v, &driver)) continue;
            driver.DriverName[sizeof driver.DriverName - 1] = '\0';
            const std::string line = format("     DRV: %s", driver.DriverName);
            sink.heading(kRes, detail, line);
            keep(sorted, line, device.Name, system);
        }
        sink.blank(kRes, detail, 1);
    }
    sink.blank(kRes, 0, 1);
    sink.heading(kRes, 0, "         - - - - - - - - - - - - - - - - - - - - ");
    sink.blank(kRes, 0, 1);

    const uint32_t n = sorted.GetCount();
    // Only pointers change places. On otherwise equal text '+' sorts ahead of '-', so the system
    // line comes first.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = i + 1; j < n; ++j)
            if (std::strcmp(*sorted.At(i), *sorted.At(j)) > 0) std::swap(*sorted.At(i), *sorted.At(j));
    for (uint32_t i = 0; i < n; ++i) {
        std::string line = *sorted.At(i);
        const bool system = !line.empty() && line.back() == kSystemMark;
        // The mark has done its work, and a blank takes its place in the shown line.
        if (!line.empty()) line.back() = ' ';
        sink.heading(kRes, system ? kRes : 0, line);
    }
    for (uint32_t i = 0; i < n; ++i) delete[] *sorted.At(i);
}

}  // namespace insp
