/*
 * Gives media tests their shared steps around a run: reading the medium's geometry, building the
 * common controls, checking the medium's type and reporting a wrong one. RefreshMedia stores the
 * geometry in the storage device, where the range helpers, the insert prompt and the type check
 * read it, so it belongs before them. CheckMediaType keeps the expected and found titles in two
 * members, which ReportWrongMedia prints when a result of 0 carries the wrong-medium code. The
 * controls come into being when a parameter block is written; until then their readers answer with
 * defaults.
 */
#include "scsi_media_base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kCapacityRetryMs = 100;
constexpr uint32_t kMediumRefreshMs = 6000;
constexpr uint32_t kMediumVerifyMs = 5000;
constexpr uint32_t kDefaultLastBlock = 2000;
// Longest line of the wrong-medium report without its ending zero; snprintf cuts what is longer.
constexpr size_t kMediaLine = 79;
// An unattended run cannot have a medium taken out: it asks this often.
constexpr int kUnattendedRemovePrompts = 3;
// Blocks of 512 bytes on a 720K and a 1.44M diskette and an LS-120 disk.
constexpr uint32_t kBlocks720K = 1440, kBlocks144M = 2880, kBlocks120M = 246528;

enum : uint32_t {
    kVerifyMediaKey = 7131,
    kRemoveMediaKey = 7132,
    kMediaBoxKey = 7109,
    kWriteSpeedKey = 7165,
    kVerifyMediaTitle = 2235,
    kRemoveMediaTitle = 2236,
    kMediaTypeTitle = 2210,
    kWriteSpeedTitle = 2271,
    kRemoveMediaText = 2026,
    kNoMediaTitle = 2216,
    kCdRTitle = 2284,
    kDvdRTitle = 2285,
    kFoundText = 2221,
    kExpectedText = 2222,
    kInitializingText = 2007,
    kInsertMediaText = 2127,
    kRetryPassTitle = 2261,
    kRetryTotalTitle = 2262,
    kNewStartBlockTitle = 2270,
    kRetryPassKey = 7104,
    kRetryTotalKey = 7127,
    kNewStartBlockKey = 7164,
};

// One row of the media box: the item's key and title, the text logged when this type is expected,
// and the prompt that asks for it.
struct MediaItem {
    uint32_t key, title, expected_log, prompt;
};

// In the order the media box lists them (MediaType).
constexpr MediaItem kMediaItems[kMediaTypeCount] = {
    {7113, 2214, 7211, 2027}, {7158, 2259, 7230, 2085}, {7126, 2230, 7223, 2049}, {7162, 2268, 7237, 2117},
    {7163, 2269, 7239, 2118}, {7174, 2282, 7241, 2128}, {7176, 2286, 7248, 2140}, {7177, 2287, 7249, 2141},
    {7161, 2267, 7235, 2108}, {7110, 2211, 7208, 2030}, {7111, 2212, 7209, 2031}, {7112, 2213, 7210, 2029},
    {7115, 2217, 7213, 2032}, {7114, 2215, 7212, 2028}, {7116, 2218, 7214, 2033}, {7159, 2260, 7232, 2088},
};

// The order in which the check looks for the chosen item.
constexpr MediaType kCheckOrder[] = {
    MediaType::kTape,  MediaType::k720K,      MediaType::kZip,       MediaType::kJaz,         MediaType::k144M,
    MediaType::k120M,  MediaType::kDvd,       MediaType::kCd,        MediaType::kCdrw,        MediaType::kDvdRw,
    MediaType::kDvdPlusRw, MediaType::kDvdPlusR, MediaType::kCdROrCdrw, MediaType::kDvdROrDvdRw, MediaType::kDvdRam,
};

// The code is what GetWriteSpeed answers for a chosen item. The codes skip 2, so they cannot be
// worked out from the index by shifting and have to stay in the table.
struct SpeedItem {
    uint32_t key, title;
    uint8_t code;
};
constexpr SpeedItem kSpeedItems[kWriteSpeedCount] = {
    {7166, 2272, 1}, {7167, 2273, 4}, {7168, 2274, 8}, {7169, 2275, 16}, {7171, 2277, 32}, {7172, 2278, 64}, {7173, 2279, 128},
};

// The enum's value is the index, so kMediaItems and MediaType must keep the same order.
const MediaItem& item(MediaType t) { return kMediaItems[static_cast<int>(t)]; }

// A found medium: its title and its log text.
struct Found {
    uint32_t title, log;
};

// CheckMediaType compares the title with those in kMediaItems: 0x0A gives 2259, the title of
// kCdrw. kCdRTitle and kDvdRTitle belong to no item, so they can match only through the two
// combined choices. A profile not listed, kProfileNoMedia among them, counts as no medium.
Found by_profile(uint16_t profile) {
    switch (profile) {
    case 0x08: return {2214, 7220};
    case 0x09: return {kCdRTitle, 7243};
    case 0x0A:
    case kProfileWritableCd: return {2259, 7231};
    case 0x10: return {2230, 7224};
    case 0x11: return {kDvdRTitle, 7244};
    case 0x12: return {2267, 7236};
    case 0x13:
    case 0x14: return {2268, 7238};
    case 0x1A: return {2269, 7240};
    case 0x1B: return {2282, 7242};
    default: return {kNoMediaTitle, 7222};
    }
}

// Fits a signed block number into 32 unsigned bits: -5 becomes 0, and a value above UINT32_MAX
// becomes UINT32_MAX.
uint32_t ClampTo32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)); }

}  // namespace

int32_t scsimod::RangeStart(const StorageDevice* d) {
    // The result is signed, so a block above 2147483647 is cut to that value instead of turning
    // negative.
    return static_cast<int32_t>(std::min<uint32_t>(d->GetFirstDataBlock(), INT32_MAX));
}

int32_t scsimod::RangeEnd(const StorageDevice* d) {
    const uint32_t a = d->GetLastDataBlock() ? d->GetLastDataBlock() : kDefaultLastBlock;
    return static_cast<int32_t>(std::min<uint32_t>(a, INT32_MAX));
}

// Only the retry controls are raw pointers; the other controls and the iterator are held by
// unique_ptr and free themselves.
MediaBaseTest::~MediaBaseTest() {
    delete retry_pass_;
    delete retry_total_;
    delete new_start_block_;
}

// Polls ReadCapacity until it gives a block length or the time runs out. Every path sets the
// geometry, to zero when nothing was read, so that the numbers of an earlier medium do not
// survive.
void MediaBaseTest::RefreshMedia(uint32_t timeout_ms) {
    StorageDevice* d = GetStorageDevice();
    if (d->ChecksMedia()) {
        PostStatusLineId(kInitializingText, kEveryLevel, true);
        CheckTerminate();
        const uint64_t start = plat::tick_count64();
        MEDIA_PARAMETERS media{};
        for (;;) {
            media = MEDIA_PARAMETERS{};
            SENSE_AREA sense{};
            d->ReadCapacity(&media, &sense);
            // The time is looked at only after a read, so even a time-out of 0 gives the unit one
            // attempt.
            if (media.block_length || plat::tick_count64() > start + timeout_ms) break;
            // A short pause, so that a unit that is still spinning up is not
            // flooded and a test clock moves.
            plat::sleep_ms(kCapacityRetryMs);
        }
        // A block size of 0 is the mark of an unknown medium that InsertMediaPrompt and
        // CheckMediaType test for.
        if (media.block_length) d->SetMediaGeometry(MediaBlockCount(media.last_block), media.block_length);
        else d->SetMediaGeometry(0, 0);
    } else {
        d->SetMediaGeometry(0, 0);
    }
    char line[64];
    std::snprintf(line, sizeof line, "TotalNumberOfBlocks: %u", d->GetTotalBlocks());
    PostStatusTty(line, kDetailMask);
    std::snprintf(line, sizeof line, "FirstDataBlock: %u", d->GetFirstDataBlock());
    PostStatusTty(line, kDetailMask);
    std::snprintf(line, sizeof line, "LastDataBlock: %u", d->GetLastDataBlock());
    PostStatusTty(line, kDetailMask);
    std::snprintf(line, sizeof line, "BlockSize: %u", d->GetMediaBlockSize());
    PostStatusTty(line, kDetailMask);
}

int MediaBaseTest::InsertMediaPrompt() {
    // Without an operator nothing is asked, and the answer is simply whether a block size is
    // already known.
    if (IsInteractive() && GetStorageDevice()->GetMediaBlockSize() == 0) {
        if (static_cast<uint32_t>(PromptYesNo(TitledText(kInsertMediaText).c_str(), true)) != static_cast<uint32_t>(kAnswerYes))
            return 0;
        RefreshMedia(6000);
    }
    return GetStorageDevice()->GetMediaBlockSize() != 0;
}

void MediaBaseTest::ClampRange(int64_t start, int64_t end, int64_t maximum, uint32_t* s, uint32_t* e,
                               uint32_t* m) const {
    // With a data area of 16 to 999, a start of 5 becomes 16 and an end of 2000 becomes 999. The
    // start is limited only from below and the end only from above; keeping them in order is left
    // to the caller.
    const StorageDevice* d = GetStorageDevice();
    const int64_t first = d->GetFirstDataBlock(), last = d->GetLastDataBlock();
    *m = ClampTo32(maximum == -1 ? last : maximum);
    *s = ClampTo32(start == -1 || start < first ? first : start);
    *e = ClampTo32(end == -1 || end > last ? last : end);
}

void MediaBaseTest::ClampDirectedRange(int64_t start, int64_t end, uint32_t* s, uint32_t* e, bool* increasing) const {
    const StorageDevice* d = GetStorageDevice();
    const int64_t first = d->GetFirstDataBlock(), last = d->GetLastDataBlock();
    // In an area of 0 to 999, start 500 and end 100 walk down from 500 to 100. Start -1 with end
    // 300 walks down from 999 to 300, and start 300 with end -1 walks up to 999. With both at -1
    // the whole area is walked upwards.
    const bool up = end == -1 || (start != -1 && end >= start);
    int64_t from, to;
    if (start == -1) from = up ? first : last;
    else from = up ? std::max(start, first) : std::min(start, last);
    if (end == -1) to = up ? last : first;
    else to = up ? std::min(end, last) : std::max(end, first);
    *s = ClampTo32(from);
    *e = ClampTo32(to);
    *increasing = up;
}

bool MediaBaseTest::AddRetryControls(int32_t mask) {
    DiagnosticLibrary* lib = GetLibrary();
    // Each control is created only once, so writing the parameter block again reuses the same
    // objects and pointers to them stay valid.
    if (!retry_pass_) retry_pass_ = new ZVXCheckBox(lib, kRetryPassKey);
    if (!retry_total_) retry_total_ = new ZVXSpinButton(lib, kRetryTotalKey);
    if (!new_start_block_) new_start_block_ = new ZVXCheckBox(lib, kNewStartBlockKey);
    bool ok = retry_pass_->Add(kRetryPassTitle, 0, 0, mask);
    // Add stands left of ok so that a failed control does not keep the next one from being added.
    ok = retry_total_->Add(kRetryTotalTitle, 0, 0, 25, 10, 10, 10, mask) && ok;
    return new_start_block_->Add(kNewStartBlockTitle, 0, 0, mask) && ok;
}

std::vector<MediaBaseTest::Param> MediaBaseTest::Param::Framed(int32_t retryMask, int32_t mediaMask,
                                                               std::vector<Param> own) {
    std::vector<Param> entries{Retry(retryMask), VerifyMedia(mediaMask), MediaTypes(mediaMask)};
    entries.insert(entries.end(), own.begin(), own.end());
    entries.push_back(RemoveMedia(mediaMask));
    return entries;
}

bool MediaBaseTest::WriteParameterBlock(ZVXTestParametersRecord& record, const std::vector<Param>& entries) {
    bool ok = record.Begin(GetTestId());
    for (const Param& p : entries) {
        bool added = false;
        switch (p.kind) {
            case Param::Kind::kRetry: added = AddRetryControls(p.mask); break;
            case Param::Kind::kVerifyMedia: added = AddVerifyMediaControl(p.mask); break;
            case Param::Kind::kMediaTypes: added = AddMediaTypeControls(p.mask); break;
            case Param::Kind::kRemoveMedia: added = AddRemoveMediaControl(p.mask); break;
            case Param::Kind::kWriteSpeeds: added = AddWriteSpeedControls(p.mask); break;
            case Param::Kind::kSpin:
                // An entry with a null control counts as failed, but the entries after it are
                // still written.
                added = p.spin && p.spin->Add(p.title, 0, p.minimum, p.maximum, p.quick, p.longTest, p.base, p.mask);
                break;
            case Param::Kind::kCheck:
                // Param keeps both defaults as int32_t for the spin buttons; Param::Check took
                // them as bytes, so these casts lose nothing.
                added = p.check && p.check->Add(p.title, static_cast<uint8_t>(p.quick),
                                                static_cast<uint8_t>(p.longTest), p.mask);
                break;
        }
        ok = added && ok;
    }
    // End stands first so that the block is closed even when an entry failed.
    return record.End() && ok;
}

bool MediaBaseTest::IsPassOnRetryPass() const { return retry_pass_ && retry_pass_->IsChecked(); }

uint8_t MediaBaseTest::GetRetryTotal() const {
    // The clamp comes before the cast: 256 becomes 255, where the cast alone would give 0.
    return retry_total_ ? static_cast<uint8_t>(std::clamp(retry_total_->GetValue(), 0, 255)) : 0;
}

// Copies the settings at this moment; without the retry controls it allows 0 retries and does not
// pass on a retry.
RetryRecord MediaBaseTest::NewRetryRecord() const {
    RetryRecord r{};
    r.allowed = GetRetryTotal();
    r.pass_on_retry = IsPassOnRetryPass() ? 1 : 0;
    return r;
}

// --- controls -----------------------------------------------------------------

bool MediaBaseTest::AddVerifyMediaControl(int32_t mask) {
    if (!verify_media_) verify_media_ = std::make_unique<ZVXCheckBox>(GetLibrary(), kVerifyMediaKey);
    return verify_media_->Add(kVerifyMediaTitle, 0, 0, mask);
}

bool MediaBaseTest::AddRemoveMediaControl(int32_t mask) {
    if (!remove_media_) remove_media_ = std::make_unique<ZVXCheckBox>(GetLibrary(), kRemoveMediaKey);
    return remove_media_->Add(kRemoveMediaTitle, 0, 0, mask);
}

bool MediaBaseTest::AddMediaTypeControls(int32_t mask) {
    DiagnosticLibrary* lib = GetLibrary();
    if (!media_box_) media_box_ = std::make_unique<ZVXComboBox>(lib, kMediaBoxKey);
    bool ok = media_box_->Begin(kMediaTypeTitle, mask);
    for (int i = 0; i < kMediaTypeCount; ++i) {
        if (!media_items_[i]) media_items_[i] = std::make_unique<ZVXItemText>(lib, kMediaItems[i].key);
        // The CD item alone is added with 1, the others with 0, which makes it the preselected
        // medium.
        const uint8_t chosen = static_cast<MediaType>(i) == MediaType::kCd ? 1 : 0;
        ok = media_items_[i]->Add(static_cast<int32_t>(kMediaItems[i].title), chosen, chosen, mask) && ok;
    }
    return media_box_->End() && ok;
}

bool MediaBaseTest::AddWriteSpeedControls(int32_t mask) {
    DiagnosticLibrary* lib = GetLibrary();
    if (!speed_box_) speed_box_ = std::make_unique<ZVXComboBox>(lib, kWriteSpeedKey);
    bool ok = speed_box_->Begin(kWriteSpeedTitle, mask);
    for (int i = 0; i < kWriteSpeedCount; ++i) {
        if (!speed_items_[i]) speed_items_[i] = std::make_unique<ZVXItemText>(lib, kSpeedItems[i].key);
        // No speed is preselected, unlike the medium in the media box.
        ok = speed_items_[i]->Add(static_cast<int32_t>(kSpeedItems[i].title), 0, 0, mask) && ok;
    }
    return speed_box_->End() && ok;
}

// Null until AddMediaTypeControls has run. The index is not checked, so the type must be a real
// MediaType value.
const ZVXItemText* MediaBaseTest::MediaTypeItem(MediaType type) const {
    return media_items_[static_cast<int>(type)].get();
}

const ZVXItemText* MediaBaseTest::WriteSpeedItem(int index) const {
    return index >= 0 && index < kWriteSpeedCount ? speed_items_[index].get() : nullptr;
}

uint8_t MediaBaseTest::GetWriteSpeed() const {
    for (int i = 0; i < kWriteSpeedCount; ++i)
        if (speed_items_[i] && speed_items_[i]->IsSelected() > 0) return kSpeedItems[i].code;
    return 0;
}

MediaType MediaBaseTest::ExpectedMediaType() const {
    // kOptical is not in kCheckOrder, so choosing it and choosing nothing both end at the last
    // return. If several items are selected, the order of this list decides, not that of the box.
    for (MediaType t : kCheckOrder) {
        const ZVXItemText* i = media_items_[static_cast<int>(t)].get();
        if (i && i->IsSelected() > 0) return t;
    }
    return MediaType::kOptical;
}

// An expected type of kOptical matches nothing in the loop and so also gets the CD prompt, 2027.
uint32_t MediaBaseTest::GetInsertMediaPromptId() const {
    const MediaType t = ExpectedMediaType();
    // With no item chosen the prompt is the CD one.
    for (MediaType c : kCheckOrder)
        if (c == t) return item(t).prompt;
    return item(MediaType::kCd).prompt;
}

// --- the medium in the drive --------------------------------------------------------

uint16_t MediaBaseTest::GetMediaProfile() {
    StorageDevice* d = GetStorageDevice();
    SENSE_AREA sense{};
    d->LoadMedia(&sense);
    // The sense of the load is dropped, so that the codes tested below come from the wait alone.
    sense = SENSE_AREA{};
    if (d->WaitUntilReady(3000, 1000, &sense) != ZVX_SCSI_DONE) {
        // Joins the additional sense code and its qualifier into one number: 0x3A and 0x01 give
        // 0x3A01. The four values below end the search with no medium; after another code the unit
        // is still asked for its configuration.
        const uint32_t code = uint32_t(sense.asc) << 8 | sense.ascq;
        if (code == 0x0000 || code == 0x3A00 || code == 0x3A01 || code == 0xAA00) return kProfileNoMedia;
    }
    // If a reply leaves bytes 6 and 7 unwritten, the filler reads as 0xDDDD, which by_profile
    // takes for no medium.
    std::vector<unsigned char> buffer(4096, 0xDD);
    if (d->GetConfiguration(buffer.data(), 4096, 1, 0, &sense) == ZVX_SCSI_DONE) {
        // The current profile stands in bytes 6 and 7, high byte first: 0x00 and 0x1A give 0x001A.
        // A profile of 0 is answered as 0x08, which counts as a CD.
        const uint16_t current = static_cast<uint16_t>(buffer[6] << 8 | buffer[7]);
        return current ? current : 0x08;
    }
    // A unit that fails GetConfiguration but answers this request is taken for a writable CD,
    // which by_profile treats like 0x0A; if this fails too, the answer is a plain CD.
    if (d->ModeSense(buffer.data(), 4096, 5, false, 0, &sense) == ZVX_SCSI_DONE) return kProfileWritableCd;
    return 0x08;
}

int MediaBaseTest::CheckMediaType() {
    StorageDevice* d = GetStorageDevice();
    const MediaType want = ExpectedMediaType();
    // The title is stored before the check, so that a failed one can be reported with what was
    // wanted.
    expected_media_ = item(want).title;
    const uint32_t s = d->GetMediaBlockSize(), t = d->GetTotalBlocks();
    const int16_t type = d->GetDeviceTypeCode();
    Found found;
    // The first match wins, and the order matters: a Zip disk of 196608 blocks would count as an
    // LS-120 disk if the size tests came before the device types. By size, 2880 blocks of 512
    // bytes are above 1440 and not above 2880, giving 2212, the title of k144M. Only the last
    // branch asks the unit for its profile.
    if (type == kDeviceTape && d->IsTapeReady()) found = {2217, 7216};
    else if (s == 512 && type == kDeviceZip && t) found = {2218, 7215};
    else if (s == 512 && type == kDeviceJaz && t) found = {2260, 7233};
    else if (s == 512 && t && t <= kBlocks720K) found = {2211, 7217};
    else if (s == 512 && t > kBlocks720K && t <= kBlocks144M) found = {2212, 7218};
    else if (s == 512 && t > kBlocks144M && t <= kBlocks120M) found = {2213, 7219};
    else if (s == 512 && type == kDevicePdOptical) found = {2215, 7221};
    else if (s == 0 && t == 0 && type == kDeviceOptical) found = {kNoMediaTitle, 7222};
    else found = by_profile(GetMediaProfile());
    found_media_ = found.title;
    PostStatusTty(ModuleString(item(want).expected_log).c_str(), kDetailMask);
    PostStatusTty(ModuleString(found.log).c_str(), kDetailMask);
    if (found_media_ == expected_media_) return 1;
    // A combined choice has a title of its own, 2286 here, that no branch above yields, so it is
    // matched against each of its two parts.
    if (want == MediaType::kCdROrCdrw && (found_media_ == kCdRTitle || found_media_ == item(MediaType::kCdrw).title))
        return 1;
    if (want == MediaType::kDvdROrDvdRw &&
        (found_media_ == kDvdRTitle || found_media_ == item(MediaType::kDvdRw).title))
        return 1;
    return 0;
}

int MediaBaseTest::VerifyMediaType(uint32_t timeout_ms) {
    for (int check = 1;; ++check) {
        if (CheckMediaType()) return 1;
        // The third failed check gives up before another prompt, so the operator is asked at most
        // twice.
        if (check == 3 || CheckTerminate()) return 0;
        PromptOk(TitledText(GetInsertMediaPromptId()).c_str());
        Sleep(2000);
        // CheckMediaType works from the stored geometry, so a newly inserted medium has to be read
        // before the next round.
        RefreshMedia(timeout_ms);
    }
}

bool MediaBaseTest::IsMediaAbsent() {
    StorageDevice* d = GetStorageDevice();
    SENSE_AREA sense{};
    d->WaitUntilReady(4000, 500, &sense);
    // Starting from zero makes a capacity read that fills in nothing count as an absent medium.
    MEDIA_PARAMETERS media{};
    d->ReadCapacity(&media, &sense);
    return NoMedium(sense) || media.last_block == 0;
}

void MediaBaseTest::RemoveMediaIfAsked() {
    if (!IsRemoveMediaChecked()) return;
    const std::string text = TitledText(kRemoveMediaText);
    for (int asked = 0; !CheckTerminate(); ++asked) {
        // asked holds the prompts already shown, so an unattended run returns at the start of its
        // fourth round. An interactive run goes on until the medium is gone or the test is ended.
        if (!IsInteractive() && asked == kUnattendedRemovePrompts) return;
        PromptOk(text.c_str());
        if (IsMediaAbsent()) return;
    }
}

bool MediaBaseTest::CheckMediumIfAsked(uint16_t* code) {
    // The refresh has to come first because the type check reads the geometry. With the check box
    // off the medium is accepted as it is and the code stays untouched.
    RefreshMedia(kMediumRefreshMs);
    if (!IsVerifyMediaChecked() || VerifyMediaType(kMediumVerifyMs)) return true;
    *code = kCodeWrongMedia;
    return false;
}

int MediaBaseTest::PrepareMedia(uint32_t verify_timeout_ms, uint16_t* code) {
    // Unlike CheckMediumIfAsked, this does not refresh first: the first type check uses the
    // geometry the device already holds. With the type check on, the insert prompt of the other
    // path is not used.
    if (IsVerifyMediaChecked()) {
        if (VerifyMediaType(verify_timeout_ms)) return 1;
        *code = kCodeWrongMedia;
        return 0;
    }
    if (InsertMediaPrompt()) return 1;
    *code = kCodeNoMedia;
    return 0;
}

// --- reports -----------------------------------------------------------------

int32_t MediaBaseTest::ReportWrongMedia(uint16_t key1, uint16_t key2, uint16_t key3) {
    PostStatusLineId(kTestFailedText, kEveryLevel, true);
    VErrorEventList* list = GetErrorEventList();
    VErrorClass* record = list ? list->NewError(key1, key2, key3) : nullptr;
    // Without an error list or a new record nothing is posted and the answer is 0.
    if (!record) return 0;
    // Both titles come from the last CheckMediaType call; before one has run, the ids are still 0.
    const std::pair<uint32_t, uint32_t> lines[] = {{kExpectedText, expected_media_}, {kFoundText, found_media_}};
    for (const auto& [label, media] : lines) {
        char line[kMediaLine + 1];
        std::snprintf(line, sizeof line, "%s: %s", ModuleString(label).c_str(), ModuleString(media).c_str());
        record->AddTextItem(line);
    }
    return PostError(record);
}

int32_t MediaBaseTest::ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3) {
    // Only a result of 0 is redirected, so a pass, or an ended run with -1, goes to the storage
    // test's report even when the code still says wrong medium.
    if (result == 0 && key3 == kCodeWrongMedia) return ReportWrongMedia(key1, key2, key3);
    return StorageTest::ReportResult(result, key1, key2, key3);
}

int32_t MediaBaseTest::ReportBlockResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                         const SENSE_AREA& sense, int64_t block, uint32_t actual, uint32_t expected) {
    // For a wrong medium the sense data and the block values are left out; the record carries just
    // the expected and found lines.
    if (result == 0 && key3 == kCodeWrongMedia) return ReportWrongMedia(key1, key2, key3);
    return StorageTest::ReportBlockResult(result, key1, key2, key3, sense, block, actual, expected);
}

int32_t MediaBaseTest::ReportMciResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                       uint16_t mci_code) {
    // The MCI code is likewise dropped for a wrong medium.
    if (result == 0 && key3 == kCodeWrongMedia) return ReportWrongMedia(key1, key2, key3);
    return StorageTest::ReportMciResult(result, key1, key2, key3, mci_code);
}
