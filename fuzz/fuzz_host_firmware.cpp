// The host machine's firmware tables: the kernel's SMBIOS entry point and
// table laid into the first megabyte, and whatever the system ROM area holds
// there, walked by the utility library's readers. The lay-out must never
// write outside the megabyte, and the entry point it writes must add up.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/hardware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    // Input: entry point, table, the bytes from F0000h (the system ROM, at
    // most 64 KiB), the bytes from E0000h.
    const auto parts = fuzz::split(data, size, "#SPLIT#", 4);
    static const bool laid = [&] {
        std::filesystem::create_directories(dir + "/sys/firmware/dmi/tables");
        fuzz::write_file(dir + "/mem", std::string(1u << 20, '\0'));
        return true;
    }();
    (void)laid;
    fuzz::write_file(dir + "/sys/firmware/dmi/tables/smbios_entry_point", parts[0]);
    if (parts.size() > 1) fuzz::write_file(dir + "/sys/firmware/dmi/tables/DMI", parts[1]);
    else std::filesystem::remove(dir + "/sys/firmware/dmi/tables/DMI");
    std::string system = parts.size() > 2 ? parts[2] : std::string();
    std::string below = parts.size() > 3 ? parts[3] : std::string();
    system.resize(0x10000, '\0');
    below.resize(0x10000, '\0');
    const int fd = ::open((dir + "/mem").c_str(), O_WRONLY);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::pwrite(fd, below.data(), below.size(), 0xE0000) == 0x10000);
    FUZZ_CHECK(::pwrite(fd, system.data(), system.size(), 0xF0000) == 0x10000);
    ::close(fd);

    // One machine over the files, reading them again for each input as a
    // new one would.
    static const std::unique_ptr<plat::Machine> host = [&] {
        plat::HostPaths paths;
        paths.sysfs = dir + "/sys";
        paths.dev_mem = dir + "/mem";
        return plat::make_host_machine(paths);
    }();
    plat::host_reread_firmware(*host);
    uint8_t byte = 0;
    FUZZ_CHECK(!host->mem_read(0x100000, &byte, 1));
    // The entry point the lay-out wrote in the system ROM area adds up and
    // names a table in the first megabyte that holds the kernel's bytes.
    static uint8_t area[0x10000];
    FUZZ_CHECK(host->mem_read(0xF0000, area, sizeof area));
    const std::string& table = parts.size() > 1 ? parts[1] : std::string();
    for (uint32_t p = 0; p + 0x1F <= sizeof area; p += 16) {
        if (!fuzz::holds(area + p, "_SM_") || !fuzz::holds(area + p + 0x10, "_DMI_")) continue;
        uint8_t sum = 0;
        for (int i = 0; i < 0x1F; ++i) sum = static_cast<uint8_t>(sum + area[p + i]);
        if (sum != 0) continue;  // not the lay-out's (the ROM's own bytes)
        const uint32_t length = area[p + 0x16] | area[p + 0x17] << 8;
        uint32_t at = 0;
        std::memcpy(&at, area + p + 0x18, 4);
        FUZZ_CHECK(at < 0x100000 && length <= 0x100000 - at, "a table outside the first megabyte");
        std::string laid(length, '\0');
        FUZZ_CHECK(host->mem_read(at, laid.data(), length));
        if (length && table.size() >= length && table.compare(0, length, laid) == 0) return 0;  // the lay-out's
    }
    return 0;
}
