// The primary adapter's video BIOS version and video memory size as the
// inventory shows them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "video_vxd.h"

inline constexpr uint32_t kVideoRomImageSize = 65535;
inline constexpr uint32_t kVideoRomReadSize = 32768;

class VideoROM {
public:
    // Opens "\\.\VN_VIDEO.VXD" and "\\.\VN_MTX.VXD" and reads the first
    // 32 KB of the BIOS, one request a byte; status 0 when a driver is missing.
    VideoROM();
    // An image as read (tests and the fuzz target); the drivers are opened
    // for the two rules that ask them.
    VideoROM(const uint8_t* image, size_t size);
    ~VideoROM() = default;
    VideoROM(const VideoROM&) = delete;
    VideoROM& operator=(const VideoROM&) = delete;

    uint32_t GetStatus() const { return status_; }
    // 1 and the version text (at most 40 characters), or 0 with the buffer
    // untouched.
    int GetVersion(char* buffer, size_t length);

private:
    bool Present(const char* text) const;
    uint8_t At(size_t offset) const { return offset < kVideoRomImageSize ? image_[offset] : 0; }
    bool Exact(size_t offset, const char* text) const;
    bool Caseless(size_t offset, const char* text) const;
    // folded_ = the bytes read, each as std::tolower gives it: Present looks
    // for a vendor in one search of it instead of a caseless compare a byte.
    void Fold();
    // The characters from `offset` on, each as it stands (a zero ends the text).
    void Copy(char* out, size_t length, size_t offset, size_t count) const;
    // The first i in [0, limit] where the text stands exactly, else -1.
    long FindExact(const char* text, size_t limit) const;

    int Ati(char* out, size_t length);
    int Trident(char* out, size_t length);
    int Matrox(char* out, size_t length);
    int Windows(char* out, size_t length, size_t size, size_t stride, const char* begins, size_t from,
                size_t count);
    int Voodoo(char* out, size_t length, size_t count);
    int DateWindows(char* out, size_t length);
    int NeoMagic(char* out, size_t length, const char* mark, size_t high, size_t low);
    int SisScan(char* out, size_t length, const char* mark, size_t from, size_t count);

    uint32_t status_ = 0;
    size_t read_ = 0;  // bytes of image_ read from the BIOS or given
    VideoVxd video_;
    VideoVxd matrox_;
    uint8_t image_[kVideoRomImageSize] = {};
    std::string folded_;
};

class VideoMemory {
public:
    // 1 when a size was classified (the text may still be "Undetermined
    // size"), 0 when DirectDraw could not be used.
    int GetDirectDrawSize(char* buffer, size_t length);
    // The VBE controller's count of 64 KB units as a text; always 1.
    int GetVesaSize(char* buffer, size_t length);
};

// The DirectDraw size text of K, the screen's and the free video memory's
// kilobytes.
const char* ClassifyVideoKilobytes(uint32_t k, char* buffer, size_t length);
