// Stand-in of the Windows 9x disk device "\\.\vn_disk.vxd", which runs
// interrupt-13h functions for its caller. It opens only under a 9x profile.
// The fixed disk 80h is an image file, written only when the write gate lets
// it through (a test registers it); the diskette drive 0 holds a medium for
// a number of status queries. A function that fails fails the call.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace outside {

struct VnDiskStandin {
    static constexpr uint32_t kVersionQuery = 0x8001;
    static constexpr uint32_t kDiskFunction = 0x8005;
    static constexpr uint32_t kDriveStatus = 0x8007;
    static constexpr uint32_t kRequestSize = 28;

    std::mutex mutex;
    uint32_t version = 104;
    bool version_fails = false;
    std::string image;  // the fixed disk; "" for none
    uint32_t heads = 16;
    uint32_t sectors_per_track = 63;
    uint32_t cylinders = 4;
    // Status queries of drive 0 that still find a diskette; -1 for always.
    int diskette_queries = 0;
    bool fail_reads = false;

    struct Call {
        uint32_t code;
        uint8_t ah, al, drive, head, cl, ch;
    };
    std::vector<Call> calls;
};

std::shared_ptr<VnDiskStandin> install_vn_disk_standin();
void remove_vn_disk_standin();

}  // namespace outside
