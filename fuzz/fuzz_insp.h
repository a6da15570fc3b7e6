// What the inspection module's fuzz targets share: a host machine whose
// firmware files and first megabyte the input fills, the utility library
// reading its tables as it does at start-up, and a sink that looks at every
// line the decoders make.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "fuzz_tables.h"
#include "insp_items.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "zvx_util.h"

namespace fuzz {

class CheckingSink : public insp::ItemSink {
public:
    std::string text(uint32_t id) override { return "#" + std::to_string(id); }
    void item(uint32_t, uint32_t, const std::string& label, const std::string& value, uint32_t indent) override {
        FUZZ_CHECK(label.size() < 4096 && value.size() < 4096, "a line longer than any field could make");
        FUZZ_CHECK(indent <= 2);
        ++lines;
    }
    void blank(uint32_t, uint32_t, int count) override { FUZZ_CHECK(count >= 1 && count <= 3); }
    void verification(const std::string& section, const std::string& key, const std::string&) override {
        FUZZ_CHECK(!section.empty() && !key.empty());
    }
    size_t lines = 0;
};

// A host machine over the folder's files: the kernel's SMBIOS entry point
// and table, and the system ROM area (F0000h-FFFFFh) of the first megabyte.
// The machine and the folder are made once; each input writes the files
// anew and the machine reads them again, as a new one would. The utility
// library copies both tables again, as it does at start-up (each area in one
// driver mapping, so a seek that finds nothing is cheap).
inline void install_host(const std::string& entry_point, const std::string& table, const std::string& rom) {
    constexpr uint32_t kRomArea = 0xF0000, kRomAreaSize = 0x10000;
    const std::string dir = setup();
    bind_utility_library();
    static const bool laid = [&] {
        std::filesystem::create_directories(dir + "/sys/firmware/dmi/tables");
        write_file(dir + "/mem", std::string(1u << 20, '\0'));
        plat::HostPaths paths;
        paths.sysfs = dir + "/sys";
        paths.dev_mem = dir + "/mem";
        plat::install_machine(plat::make_host_machine(paths));
        return true;
    }();
    (void)laid;
    write_file(dir + "/sys/firmware/dmi/tables/smbios_entry_point", entry_point);
    write_file(dir + "/sys/firmware/dmi/tables/DMI", table);
    std::string area = rom;
    area.resize(kRomAreaSize, '\0');
    const int fd = ::open((dir + "/mem").c_str(), O_WRONLY);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::pwrite(fd, area.data(), area.size(), kRomArea) == kRomAreaSize);
    ::close(fd);
    plat::host_reread_firmware(plat::machine());
    UninitializeSMBiosInfo();
    InitializeSMBiosInfo();
    InitializeSITInfo();
}

}  // namespace fuzz
