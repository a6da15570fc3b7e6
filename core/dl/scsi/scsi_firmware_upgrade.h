// Firmware image download to the Fibre Channel tape controller and to tape
// drives (WRITE BUFFER in chunks): the base of the two upgrade tests. The
// image is named by full path in the test's "FwareFile" parameter. A
// download goes only to a unit the write gate lets change, a real one only
// with the firmware setting on; the image's size and the unit's model are
// checked before the first chunk.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scsi_test_base.h"

namespace scsimod {

enum : uint16_t {
    kCodeCannotOpenFile = 22,
    kCodeZeroLengthFile = 32,
    kCodeFirmwareError = 33,
};
constexpr uint32_t kKORVChunk = 16384;
constexpr uint32_t kTapeChunk = 32768;
constexpr uint32_t kKORVChunkHeader = 12;
// Larger images are refused before anything is sent.
constexpr uint64_t kMaxFirmwareImage = 16u << 20;
// The setting a real unit's download needs besides the write gate.
constexpr const char* kFirmwareSetting = "VSLDIAG_FIRMWARE";
// The pause after each chunk.
constexpr uint32_t kChunkPauseMs = 100;
// The operator's prompts around an upgrade.
enum : uint32_t {
    kConfirmText = 8140,
    kPowerText = 8141,
    kDoneText = 8142,
};

struct FirmwareChunk {
    uint32_t length;
    uint32_t offset;
    uint8_t mode;
};
// The controller's chunks: 5 first, 6 in the middle, 7 last when there is
// more than one. The tape's: 4, and 5 for the last when there is more than one.
std::vector<FirmwareChunk> PlanKORVChunks(uint64_t size);
std::vector<FirmwareChunk> PlanTapeChunks(uint64_t size);
// The 12-byte header and the chunk, as the controller takes it.
std::vector<uint8_t> KORVChunkBuffer(uint8_t mode, const uint8_t* chunk, uint32_t length);

}  // namespace scsimod

class FirmwareUpgradeTest : public StorageTest {
public:
    FirmwareUpgradeTest(uint32_t nameId, uint32_t keywordId, int32_t testId, StorageDevice* device);
    ~FirmwareUpgradeTest() override;
    bool CreateTestRecord() override;
    const ZVXEditText* FileControl() const { return file_; }

protected:
    // Reads the chosen image: 1, or 0 with code 22 (no name, not found, not
    // read) or 32 (empty); too large gives 33.
    int ReadImage(std::vector<uint8_t>* image, uint16_t* code);
    // Whether the unit may take a firmware image at all.
    bool DownloadAllowed() const;
    // Sends the chunks; a refused one stops the download with code 33 and
    // says that the unit may need recovery.
    int SendChunks(const std::vector<scsimod::FirmwareChunk>& chunks, const std::vector<uint8_t>& image,
                   SENSE_AREA* sense, uint16_t* code, int progress_step);
    virtual int SendChunk(const scsimod::FirmwareChunk& chunk, const uint8_t* data, SENSE_AREA* sense) = 0;
    virtual std::string UnitModel() = 0;
    // The upgrade: file, checks, chunks. 1, 0 with the code, -1 refused.
    int Download(SENSE_AREA* sense, uint16_t* code);

    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXEditText* file_ = nullptr;
    std::string model_;  // the unit's model when it was identified
};
