/*
 * Registers an audio test's record with a fixed level mask, and loads the samples of a wave file
 * into memory, giving the different ways a file can be unusable their own failure codes.
 */
#include "scsi_audio.h"

#include <new>

#include "platform/mmio.h"

using namespace scsimod;

namespace {

constexpr uint32_t kUserLevels = 0xFFFFFFFCu;

}  // namespace

bool scsimod::RegisterAudioRecord(MediaBaseTest& t, const ZVXTestParametersRecord& parameters, bool interactive,
                                  uint32_t multitask) {
    return t.RegisterStorageRecord(&parameters,
                                   {.userLevels = kUserLevels, .interactive = interactive, .multiTaskMask = multitask});
}

uint16_t scsimod::ReadWaveData(const std::string& file, std::vector<uint8_t>* data) {
    plat::MmFile in;
    plat::MmChunk chunk;
    switch (plat::find_wave_data(in, file, &chunk)) {
    case plat::WaveFind::kFound: break;
    case plat::WaveFind::kOpen: return kCodeOpenFile;
    case plat::WaveFind::kForm: return kCodeFileFormat;
    case plat::WaveFind::kFormat: return kCodeFormatChunk;
    case plat::WaveFind::kData: return kCodeDataChunk;
    case plat::WaveFind::kEmpty: return kCodeEmptyData;
    }
    // The returns above leave the caller's vector as it was. From here on its old contents are
    // gone, even when the allocation or the read fails.
    data->clear();
    try {
        data->resize(chunk.size);
    } catch (const std::bad_alloc&) {
        return kCodeNoMemory;
    }
    // A short read shares its code with a data chunk that was not found.
    if (in.read(data->data(), data->size()) != static_cast<long>(data->size())) return kCodeDataChunk;
    return 0;
}
