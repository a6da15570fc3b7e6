/*
 * Finds the I/O base of a parallel port by its zero-based index, from either of two sources. The
 * viewer route matches device names in the form each Windows version uses and takes the port
 * resource of the match. The registry route walks the multifunction adapters to an ISA one and
 * reads the base from its configuration data. Both return 0 when nothing is found.
 */
#include "par_search.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "zvx_util.h"

namespace {

constexpr const char* kAdapters = "Hardware\\Description\\System\\MultifunctionAdapter";
constexpr size_t kConfigurationBaseOffset = 20;

}  // namespace

uint16_t FindParallelPortInViewer(const VHardwareResourceViewer& viewer, int index) {
    char first[64] = {}, second[64] = {};
    // The index appears differently in the names: index 0 is ParallelPort0 on NT 4 but LPT1
    // elsewhere. PNP04 is the common start of the parallel port hardware ids such as PNP0400 and
    // PNP0401.
    if (viewer.IsNT4()) {
        std::snprintf(first, sizeof first, "Parport (ParallelPort%d)", index);
    } else if (viewer.IsWin9x() || viewer.IsWin2000() || viewer.IsWinXP()) {
        std::snprintf(first, sizeof first, "(LPT%d)", index + 1);
        std::snprintf(second, sizeof second, "PNP04");
    }
    const TTypeList<HrvDevice*>& devices = viewer.Devices;
    for (uint32_t i = 0; i < devices.GetCount(); ++i) {
        const HrvDevice* d = *devices.At(i);
        if (!d) continue;
        bool match;
        // The 9x and NT 4 readers name a device in its description.
        if (viewer.IsWin9x()) match = std::strstr(d->Description, first) && std::strstr(d->HardwareId, second);
        else if (viewer.IsWin2000()) match = std::strstr(d->Name, first) && std::strstr(d->Name, second);
        else if (viewer.IsWinXP()) match = std::strstr(d->Name, first) != nullptr;
        else match = std::strcmp(d->Description, first) == 0 || std::strcmp(d->Description, second) == 0;
        if (!match) continue;
        for (uint32_t r = 0; r < d->Resources.GetCount(); ++r) {
            const HrvResource* res = *d->Resources.At(r);
            // The first port range wins. A matching device without one does not end the search;
            // later devices are still tried.
            if (res && res->Type == HrvResource::kPort) return static_cast<uint16_t>(res->Start);
        }
    }
    return 0;
}

uint16_t FindParallelPortBase(int index) {
    HardwareResourceViewAgent agent;
    return agent.Viewer ? FindParallelPortInViewer(*agent.Viewer, index) : 0;
}

uint16_t ReadRegistryParallelBase(int index) {
    uint32_t adapters = 0;
    if (!GetNumberOfKeys(plat::kHkeyLocalMachine, kAdapters, &adapters) || adapters == 0) return 0;
    for (uint32_t n = 0; n < adapters; ++n) {
        const std::string adapter = std::string(kAdapters) + "\\" + std::to_string(n);
        char identifier[4096] = {};
        GetRegistryStringEx(plat::kHkeyLocalMachine, adapter.c_str(), "Identifier", identifier, sizeof identifier);
        if (!std::strstr(identifier, "ISA")) continue;
        // Only the first ISA adapter is examined, whatever it holds.
        const std::string controllers = adapter + "\\ParallelController";
        uint32_t count = 0;
        // Keys are numbered from 0, so index 1 needs a count of at least 2.
        if (!GetNumberOfKeys(plat::kHkeyLocalMachine, controllers.c_str(), &count) || count <= uint32_t(index))
            return 0;
        uint8_t data[4096] = {};
        const std::string key = controllers + "\\" + std::to_string(index);
        if (!GetRegistryStringEx(plat::kHkeyLocalMachine, key.c_str(), "Configuration Data", reinterpret_cast<char*>(data),
                                 sizeof data))
            return 0;
        uint32_t v = 0;
        // Copied bytewise because the offset promises no alignment for a 32-bit read. Only the low
        // 16 bits are returned: 0x00000378 gives 0x378.
        std::memcpy(&v, data + kConfigurationBaseOffset, sizeof v);
        return static_cast<uint16_t>(v);
    }
    return 0;
}
