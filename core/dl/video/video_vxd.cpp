/*
 * Keeps a device handle and the module loaded for it as a pair: Open acquires them, Control needs
 * the handle, and Close drops both and leaves the object ready for another Open.
 */
#include "video_vxd.h"

#include <cctype>
#include <string>

#include "platform/devices.h"
#include "platform/errors.h"

namespace {

constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kDeleteOnClose = 0x04000000u;

}  // namespace

bool VideoVxd::Open(const char* name) {
    // An earlier pair is dropped first, or its handle and module would be overwritten and lost.
    Close();
    // "\\.\VN_VIDEO.VXD" -> "vn_video.vxd" beside the deliverables; every
    // open holds the file, so one handle's close never unloads another's.
    std::string file(name ? name : "");
    if (file.rfind("\\\\.\\", 0) == 0) {
        file.erase(0, 4);
        for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        file_ = plat::module_load(file.c_str());
    }
    handle_ = plat::device_open(name, 0, 0, kOpenExisting, kDeleteOnClose);
    if (handle_ != plat::kInvalidHandle) return true;
    // A failed open gives the module back at once, so file_ stays set only alongside a valid
    // handle.
    if (file_) plat::module_free(file_);
    file_ = 0;
    return false;
}

bool VideoVxd::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) const {
    if (handle_ == plat::kInvalidHandle) return false;
    uint32_t returned = 0;
    return plat::device_control(handle_, code, in, inLength, out, outLength, &returned);
}

void VideoVxd::Close() {
    if (handle_ != plat::kInvalidHandle) plat::device_close(handle_);
    handle_ = plat::kInvalidHandle;
    if (file_) plat::module_free(file_);
    file_ = 0;
}
