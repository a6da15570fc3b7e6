// The base of the tests that work on a medium: its geometry before a run,
// the block ranges inside its data area, the parameter controls the media
// tests share (retries, the medium's type, its removal, the write speed)
// and the checks and prompts around them, and the report of a wrong medium.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "block_iterators.h"
#include "scsi_test_base.h"

namespace scsimod {

// The media types a test can ask for, in the order the media box lists them.
enum class MediaType : uint8_t {
    kCd,
    kCdrw,
    kDvd,
    kDvdRw,
    kDvdPlusRw,
    kDvdPlusR,
    kCdROrCdrw,
    kDvdROrDvdRw,
    kDvdRam,
    k720K,
    k144M,
    k120M,
    kTape,
    kOptical,
    kZip,
    kJaz,
};
constexpr int kMediaTypeCount = 16;
constexpr int kWriteSpeedCount = 7;

// Profiles GetMediaProfile answers besides a unit's own.
constexpr uint16_t kProfileNoMedia = 0xEEEE;
constexpr uint16_t kProfileWritableCd = 0xBBBB;

// The first and last data blocks the block ranges offer at identification:
// the last is 2000 when no medium is known yet.
int32_t RangeStart(const StorageDevice* device);
int32_t RangeEnd(const StorageDevice* device);

}  // namespace scsimod

class MediaBaseTest : public StorageTest {
public:
    using StorageTest::StorageTest;
    ~MediaBaseTest() override;

    // Reads the medium's geometry, retrying until the time-out for a unit
    // that has not yet a block size.
    void RefreshMedia(uint32_t timeout_ms);
    // Non-zero when the medium has a block size after at most one prompt.
    int InsertMediaPrompt();
    // A range inside the data area; -1 means the area's end, a maximum of -1
    // its last block.
    void ClampRange(int64_t start, int64_t end, int64_t maximum, uint32_t* s, uint32_t* e, uint32_t* m) const;
    // A range inside the data area and its direction; -1 means "the end".
    void ClampDirectedRange(int64_t start, int64_t end, uint32_t* s, uint32_t* e, bool* increasing) const;

    // One entry of a test's parameter area: a group of the base's controls
    // (retry, verify-medium, media-type, remove-medium, write-speed) or a
    // control of the test's own, with the values it is added with.
    struct Param {
        enum class Kind : uint8_t { kRetry, kVerifyMedia, kMediaTypes, kRemoveMedia, kWriteSpeeds, kSpin, kCheck };
        Kind kind;
        int32_t mask;
        ZVXSpinButton* spin = nullptr;
        ZVXCheckBox* check = nullptr;
        int32_t title = 0, minimum = 0, maximum = 0, quick = 0, longTest = 0, base = 10;

        static Param Retry(int32_t mask) { return {Kind::kRetry, mask}; }
        static Param VerifyMedia(int32_t mask) { return {Kind::kVerifyMedia, mask}; }
        static Param MediaTypes(int32_t mask) { return {Kind::kMediaTypes, mask}; }
        static Param RemoveMedia(int32_t mask) { return {Kind::kRemoveMedia, mask}; }
        static Param WriteSpeeds(int32_t mask) { return {Kind::kWriteSpeeds, mask}; }
        static Param Spin(ZVXSpinButton* c, int32_t title, int32_t minimum, int32_t maximum, int32_t quick,
                          int32_t longTest, int32_t base, int32_t mask) {
            return {Kind::kSpin, mask, c, nullptr, title, minimum, maximum, quick, longTest, base};
        }
        static Param Check(ZVXCheckBox* c, int32_t title, uint8_t quick, uint8_t longTest, int32_t mask) {
            return {Kind::kCheck, mask, nullptr, c, title, 0, 0, quick, longTest};
        }
        static Param Spin(const std::unique_ptr<ZVXSpinButton>& c, int32_t title, int32_t minimum, int32_t maximum,
                          int32_t quick, int32_t longTest, int32_t base, int32_t mask) {
            return Spin(c.get(), title, minimum, maximum, quick, longTest, base, mask);
        }
        static Param Check(const std::unique_ptr<ZVXCheckBox>& c, int32_t title, uint8_t quick, uint8_t longTest,
                           int32_t mask) {
            return Check(c.get(), title, quick, longTest, mask);
        }
        // The retry, verify-medium and media-type groups, the entries given,
        // then the remove-medium group: the layout of most media tests.
        static std::vector<Param> Framed(int32_t retryMask, int32_t mediaMask, std::vector<Param> own);
    };
    // The test's block of the entries, in their order; false when one could
    // not be written (every entry is still tried).
    bool WriteParameterBlock(ZVXTestParametersRecord& record, const std::vector<Param>& entries);

    bool AddRetryControls(int32_t mask);
    bool IsPassOnRetryPass() const;
    uint8_t GetRetryTotal() const;
    bool HasRetryControls() const { return retry_total_ != nullptr; }

    // The medium checks before and after a run.
    bool AddVerifyMediaControl(int32_t mask);
    bool AddMediaTypeControls(int32_t mask);
    bool AddRemoveMediaControl(int32_t mask);
    bool AddWriteSpeedControls(int32_t mask);
    bool IsVerifyMediaChecked() const { return verify_media_ && verify_media_->IsChecked(); }
    bool IsRemoveMediaChecked() const { return remove_media_ && remove_media_->IsChecked(); }
    bool HasVerifyMediaControl() const { return verify_media_ != nullptr; }
    bool HasRemoveMediaControl() const { return remove_media_ != nullptr; }
    bool HasMediaTypeControls() const { return media_box_ != nullptr; }
    bool HasWriteSpeedControls() const { return speed_box_ != nullptr; }
    const ZVXCheckBox* VerifyMediaControl() const { return verify_media_.get(); }
    const ZVXCheckBox* RemoveMediaControl() const { return remove_media_.get(); }
    const ZVXItemText* MediaTypeItem(scsimod::MediaType type) const;
    const ZVXItemText* WriteSpeedItem(int index) const;
    // The code of the first chosen write speed; 0 when none is chosen.
    uint8_t GetWriteSpeed() const;

    // Non-zero when the medium is of the chosen type, after up to two
    // prompts to insert it.
    int VerifyMediaType(uint32_t timeout_ms);
    // 1 when the medium found is the one expected; sets both media ids.
    int CheckMediaType();
    // The current profile of an optical unit's medium.
    uint16_t GetMediaProfile();
    uint32_t GetInsertMediaPromptId() const;
    bool IsMediaAbsent();
    // Asks for the medium to be taken out until it is, when the test says so.
    void RemoveMediaIfAsked();
    // The medium step before a run: the type check when asked for, else the
    // insert prompt; 0 with the code (15 or 57) set when it fails.
    int PrepareMedia(uint32_t verify_timeout_ms, uint16_t* code);
    // The medium refreshed, then its type checked when asked for; false with
    // the code (15) set when it is not the one chosen.
    bool CheckMediumIfAsked(uint16_t* code);
    uint32_t GetExpectedMedia() const { return expected_media_; }
    uint32_t GetFoundMedia() const { return found_media_; }

    // A wrong medium (code 15) is reported with the media expected and found;
    // everything else as the storage test reports it.
    int32_t ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3);
    int32_t ReportBlockResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, const SENSE_AREA& sense,
                              int64_t block, uint32_t actual, uint32_t expected);
    int32_t ReportMciResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint16_t mci_code);

    void SetIterator(blockiter::Iterator* it) { iterator_.reset(it); }
    void ReleaseIterator() { iterator_.reset(); }

protected:
    scsimod::RetryRecord NewRetryRecord() const;
    // The loop of every kernel: progress, one transfer a round, the next
    // position while the transfer passed and the iterator has more.
    template <class Transfer>
    int Walk(uint32_t status_id, SENSE_AREA* sense, uint16_t* code, int64_t* block, Transfer transfer);

    // The expected media of the media box: the first chosen item in the
    // order the check takes them; none chosen is optical media.
    scsimod::MediaType ExpectedMediaType() const;
    int32_t ReportWrongMedia(uint16_t key1, uint16_t key2, uint16_t key3);

    std::unique_ptr<blockiter::Iterator> iterator_;
    uint32_t expected_media_ = 0;
    uint32_t found_media_ = 0;
    std::unique_ptr<ZVXCheckBox> verify_media_;
    std::unique_ptr<ZVXCheckBox> remove_media_;
    std::unique_ptr<ZVXComboBox> media_box_;
    std::unique_ptr<ZVXItemText> media_items_[scsimod::kMediaTypeCount];
    std::unique_ptr<ZVXComboBox> speed_box_;
    std::unique_ptr<ZVXItemText> speed_items_[scsimod::kWriteSpeedCount];
    ZVXCheckBox* retry_pass_ = nullptr;
    ZVXSpinButton* retry_total_ = nullptr;
    ZVXCheckBox* new_start_block_ = nullptr;
};
