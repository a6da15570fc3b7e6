// Multimedia file I/O: RIFF files read and written chunk by chunk
// (mmioOpen, mmioDescend, mmioAscend, mmioCreateChunk, mmioRead, mmioWrite,
// mmioSeek, mmioClose).
//
// A chunk is found only when it lies wholly inside its parent and inside
// the file as it really is, so a header that claims more than the file
// holds is no chunk: a reader never allocates or reads past the end. The
// outermost RIFF chunk is the exception writers make common: its size is
// cut to the file's end.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
inline constexpr uint32_t kFourccRiff = fourcc("RIFF");
inline constexpr uint32_t kFourccList = fourcc("LIST");

struct MmChunk {
    uint32_t id = 0;
    uint32_t size = 0;         // bytes of data (a RIFF or LIST chunk's form type included)
    uint32_t form = 0;         // RIFF and LIST chunks
    uint64_t data_offset = 0;  // where the data starts (the form type of RIFF and LIST)
    bool dirty = false;        // created by create_chunk: ascend writes the size
};

class MmFile {
public:
    MmFile() = default;
    ~MmFile() { close(); }
    MmFile(const MmFile&) = delete;
    MmFile& operator=(const MmFile&) = delete;

    // The name goes through the platform's path mapping.
    bool open_read(const std::string& name);
    bool create(const std::string& name);
    bool is_open() const { return file_ != nullptr; }
    void close();

    // Reads the chunk header at the current position, within parent (null:
    // the file). With an id, skips chunks until one of that id (for RIFF and
    // LIST: of that form) is found. Leaves the position at the chunk's data
    // (past the form type of RIFF and LIST). False when none is found.
    bool descend(MmChunk* chunk, const MmChunk* parent, uint32_t id = 0, uint32_t form = 0);
    // Reading: moves past the chunk (and its pad byte). Writing a created
    // chunk: pads it, writes its size and moves to its end.
    bool ascend(MmChunk* chunk);
    // Writes a chunk header at the current position (with the form of a
    // RIFF or LIST chunk) and leaves the position at its data.
    bool create_chunk(MmChunk* chunk);

    // Bytes read (fewer at the end of the file), -1 on error.
    long read(void* buffer, size_t count);
    long write(const void* buffer, size_t count);
    bool seek(uint64_t position);
    uint64_t tell() const { return position_; }
    uint64_t file_size() const { return size_; }

private:
    std::FILE* file_ = nullptr;
    bool writing_ = false;
    uint64_t position_ = 0;
    uint64_t size_ = 0;
};

// Where a wave file's samples are: the "data" chunk of its RIFF WAVE form,
// after its "fmt " chunk. The step that failed, or kFound with the file
// left at the samples (data->size of them, at least one).
enum class WaveFind { kFound, kOpen, kForm, kFormat, kData, kEmpty };
WaveFind find_wave_data(MmFile& in, const std::string& name, MmChunk* data);

}  // namespace plat
