// The video module's 9x drivers ("\\.\VN_VIDEO.VXD" and the others): the
// first open of a name that no device answers loads its file, which stays
// loaded while the handle is open (as a delete-on-close open of a
// dynamically loadable driver does).
#pragma once
#include <cstdint>

#include "platform/modules.h"
#include "platform/sync.h"

class VideoVxd {
public:
    VideoVxd() = default;
    explicit VideoVxd(const char* name) { Open(name); }
    ~VideoVxd() { Close(); }
    VideoVxd(const VideoVxd&) = delete;
    VideoVxd& operator=(const VideoVxd&) = delete;

    bool Open(const char* name);
    bool IsOpen() const { return handle_ != plat::kInvalidHandle; }
    // DeviceIoControl; false when the device is not open or refused.
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) const;
    void Close();

private:
    plat::Handle handle_ = plat::kInvalidHandle;
    plat::Instance file_ = 0;
};
