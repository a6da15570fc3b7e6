/*
 * Reads and writes chunked RIFF files through one stdio stream, tracking position and size beside
 * it for bounds checks. A reader descends into a chunk, reads, and ascends to land behind it; a
 * writer creates a chunk, writes its data, and ascends, which fills in the length. Nested chunks
 * must be ascended innermost first. The last function uses the reading half to find a wave file's
 * data.
 */
#include "platform/mmio.h"

#include <sys/stat.h>

#include "platform/paths.h"

namespace plat {

namespace {

// Each byte is widened before the shift, so a top byte of 0x80 or more cannot land in the sign bit
// of an int.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool MmFile::open_read(const std::string& name) {
    close();
    const std::string path = map_path(name);
    struct stat st{};
    // A directory can be opened by fopen too, but its st_size is no usable length.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return false;
    writing_ = false;
    position_ = 0;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

bool MmFile::create(const std::string& name) {
    close();
    file_ = std::fopen(map_path(name).c_str(), "w+b");
    if (!file_) return false;
    writing_ = true;
    position_ = size_ = 0;
    return true;
}

void MmFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    position_ = size_ = 0;
}

bool MmFile::seek(uint64_t position) {
    // Writing may seek past the end; size_ follows with the next write there.
    if (!file_ || (!writing_ && position > size_)) return false;
    if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) return false;
    position_ = position;
    return true;
}

long MmFile::read(void* buffer, size_t count) {
    if (!file_) return -1;
    if (position_ >= size_) return 0;
    if (count > size_ - position_) count = static_cast<size_t>(size_ - position_);
    const size_t n = std::fread(buffer, 1, count, file_);
    position_ += n;
    return static_cast<long>(n);
}

long MmFile::write(const void* buffer, size_t count) {
    if (!file_ || !writing_) return -1;
    const size_t n = std::fwrite(buffer, 1, count, file_);
    position_ += n;
    if (position_ > size_) size_ = position_;
    return n == count ? static_cast<long>(n) : -1;
}

// Searches forward from the current position among siblings, stepping over groups that do not
// match. A match leaves the position at the data, or behind the form type for RIFF and LIST. A
// failed search may have moved it, so seek back before trying another id.
bool MmFile::descend(MmChunk* chunk, const MmChunk* parent, uint32_t id, uint32_t form) {
    if (!file_) return false;
    uint64_t end = size_;
    if (parent) {
        const uint64_t parentEnd = parent->data_offset + parent->size;
        if (parentEnd < end) end = parentEnd;
    }
    uint64_t at = position_;
    for (;;) {
        if (at + 8 > end || !seek(at)) return false;
        uint8_t head[12];
        if (read(head, 8) != 8) return false;
        MmChunk c;
        c.id = le32(head);
        c.size = le32(head + 4);
        c.data_offset = at + 8;
        const bool outer = !parent && c.id == kFourccRiff && at == 0;
        // A file cut short stays readable: an outer RIFF claiming 5000 bytes in a file of 1000 is
        // taken as 992, what follows its header.
        if (outer && c.data_offset + c.size > end) c.size = static_cast<uint32_t>(end - c.data_offset);
        if (c.data_offset + c.size > end) return false;
        const bool group = c.id == kFourccRiff || c.id == kFourccList;
        if (group) {
            if (c.size < 4 || read(head + 8, 4) != 4) return false;
            c.form = le32(head + 8);
        }
        const bool match = id == 0 || (c.id == id && (!group || form == 0 || c.form == form));
        if (match) {
            *chunk = c;
            return true;
        }
        // Chunks are padded to even length: 5 bytes of data at offset 20 put the next header at
        // 26.
        at = c.data_offset + c.size + (c.size & 1);
    }
}

bool MmFile::ascend(MmChunk* chunk) {
    if (!file_) return false;
    if (chunk->dirty && writing_) {
        // The length comes from the current position, which must therefore be the end of the data.
        // It leaves out the pad byte, though an enclosing chunk counts it.
        const uint64_t end = position_;
        uint64_t length = end - chunk->data_offset;
        if (length & 1) {
            const uint8_t pad = 0;
            if (!seek(end) || write(&pad, 1) != 1) return false;
        }
        if (length > 0xFFFFFFFFu) return false;
        chunk->size = static_cast<uint32_t>(length);
        uint8_t size[4];
        put32(size, chunk->size);
        if (!seek(chunk->data_offset - 4) || write(size, 4) != 4) return false;
        chunk->dirty = false;
        return seek(chunk->data_offset + chunk->size + (chunk->size & 1));
    }
    uint64_t next = chunk->data_offset + chunk->size + (chunk->size & 1);
    if (!writing_ && next > size_) next = size_;
    return seek(next);
}

bool MmFile::create_chunk(MmChunk* chunk) {
    if (!file_ || !writing_) return false;
    const bool group = chunk->id == kFourccRiff || chunk->id == kFourccList;
    uint8_t head[12];
    put32(head, chunk->id);
    // The form type counts as data, so a group starts at 4; ascend overwrites this length.
    put32(head + 4, group ? 4 : 0);
    put32(head + 8, chunk->form);
    chunk->data_offset = position_ + 8;
    chunk->size = group ? 4 : 0;
    chunk->dirty = true;
    return write(head, group ? 12 : 8) == (group ? 12 : 8);
}

WaveFind find_wave_data(MmFile& in, const std::string& name, MmChunk* data) {
    if (!in.open_read(name)) return WaveFind::kOpen;
    MmChunk riff, format;
    if (!in.descend(&riff, nullptr, kFourccRiff, fourcc("WAVE")) || riff.form != fourcc("WAVE")) return WaveFind::kForm;
    if (!in.descend(&format, &riff, fourcc("fmt "))) return WaveFind::kFormat;
    // Moves behind the format chunk, so a data chunk is found only after it.
    in.ascend(&format);
    // A chunk the file does not wholly hold is not found: no allocation
    // larger than the file, no read past its end.
    if (!in.descend(data, &riff, fourcc("data"))) return WaveFind::kData;
    return data->size ? WaveFind::kFound : WaveFind::kEmpty;
}

}  // namespace plat
