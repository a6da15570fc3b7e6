// The media checks of the media tests: the expected media type and the
// medium found, the insert and remove prompts, the write speed.
#include <cstdio>
#include <cstring>

#include "dl_text.h"
#include "storage_test.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr int32_t kEveryLevel = -1;
// CheckMediaType posts both its expected and its found line under this mask.
constexpr int32_t kDetailMask = 64;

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
    kExpectedLabel = 2222,
    kFoundLabel = 2221,
    kOpticalTitle = 2215,
    kOpticalExpected = 7212,
    kCdPrompt = 2027,
    kNoMediaTitle = 2216,
    kNoMediaFound = 7222,
};

// A media type: its item, title, log text when expected, insert prompt.
struct MediaType {
    // The title id is also the identity of the type: expected_media_ and found_media_ hold it and
    // lookups compare it, so titles must stay unique within the table.
    uint32_t key, title, expected_log, prompt;
};
// In the order the items are added.
constexpr MediaType kMediaTypes[] = {
    {7113, 2214, 7211, 2027}, {7158, 2259, 7230, 2085}, {7126, 2230, 7223, 2049}, {7162, 2268, 7237, 2117},
    {7163, 2269, 7239, 2118}, {7174, 2282, 7241, 2128}, {7176, 2286, 7248, 2140}, {7177, 2287, 7249, 2141},
    {7161, 2267, 7235, 2108}, {7110, 2211, 7208, 2030}, {7111, 2212, 7209, 2031}, {7112, 2213, 7210, 2029},
    {7115, 2217, 7213, 2032}, {7114, 2215, 7212, 2028}, {7116, 2218, 7214, 2033}, {7159, 2260, 7232, 2088},
};
// These values repeat the title column of kMediaTypes and must agree with it. kCdRMedia and
// kDvdRMedia have no row there, because they can be found in the drive but not chosen as the
// expected type. The two "R or RW" types are the reverse: they can be expected, but CheckMediaType
// does not report them as found.
enum : uint32_t {
    kCdMedia = 2214, kCdrwMedia = 2259, kDvdMedia = 2230, kDvdRwMedia = 2268, kDvdPlusRwMedia = 2269,
    kDvdPlusRMedia = 2282, kCdROrRwMedia = 2286, kDvdROrRwMedia = 2287, kDvdRamMedia = 2267, k720Media = 2211,
    k144Media = 2212, k120Media = 2213, kTapeMedia = 2217, kZipMedia = 2218, kJazMedia = 2260,
    kCdRMedia = 2284, kDvdRMedia = 2285,
};
// The order in which the expected type is looked for among the selected items.
constexpr uint32_t kExpectedOrder[] = {kTapeMedia,   k720Media,      kZipMedia,       kJazMedia,     k144Media,
                                       k120Media,    kDvdMedia,      kCdMedia,        kCdrwMedia,    kDvdRwMedia,
                                       kDvdPlusRwMedia, kDvdPlusRMedia, kCdROrRwMedia, kDvdROrRwMedia, kDvdRamMedia};

// The code is a separate bit for each speed and not the speed itself: "40" gives 64 and "48" gives
// 128.
struct WriteSpeed {
    const char* text;
    uint32_t key, title;
    uint8_t code;
};
constexpr WriteSpeed kWriteSpeeds[] = {{"1", 7166, 2272, 1},    {"4", 7167, 2273, 4},    {"8", 7168, 2274, 8},
                                       {"16", 7169, 2275, 16},  {"32", 7171, 2277, 32},  {"40", 7172, 2278, 64},
                                       {"48", 7173, 2279, 128}};

std::string module_text(const DiagnosticLibrary* lib, uint32_t id) {
    char text[512] = {};
    lib->LoadModuleString(id, text, sizeof text);
    return text;
}

std::string with_title(const DiagnosticTest& t, uint32_t id) {
    char title[256] = {}, text[512] = {};
    dlfw::copy_text(title, sizeof title, GetMsgEx(t.GetDevice()->GetTitleHandle()));
    dlfw::format_text(text, sizeof text, module_text(t.GetLibrary(), id).c_str(), {title});
    return text;
}

// Gives null for a title without a row, such as 2284 or 2216, so callers must test the result.
const MediaType* type_of(uint32_t title) {
    for (const MediaType& m : kMediaTypes)
        if (m.title == title) return &m;
    return nullptr;
}

}  // namespace

bool MediaBaseTest::AddVerifyMediaControl(int32_t mask) {
    if (!verify_media_) verify_media_ = std::make_unique<ZVXCheckBox>(GetLibrary(), kVerifyMediaKey);
    return verify_media_->Add(kVerifyMediaTitle, 0, 0, mask);
}

bool MediaBaseTest::AddRemoveMediaControl(int32_t mask) {
    if (!remove_media_) remove_media_ = std::make_unique<ZVXCheckBox>(GetLibrary(), kRemoveMediaKey);
    return remove_media_->Add(kRemoveMediaTitle, 0, 0, mask);
}

// The list is cleared and refilled in table order, so media_items_[i] belongs to kMediaTypes[i].
// MediaTypeItem and CheckMediaType index both with the same i and would pair an item with the
// wrong type if one were skipped or moved.
bool MediaBaseTest::AddMediaTypeControls(int32_t mask) {
    DiagnosticLibrary* lib = GetLibrary();
    if (!media_box_) media_box_ = std::make_unique<ZVXComboBox>(lib, kMediaBoxKey);
    bool ok = media_box_->Begin(kMediaTypeTitle, mask);
    media_items_.clear();
    for (const MediaType& m : kMediaTypes) {
        media_items_.push_back(std::make_unique<ZVXItemText>(lib, m.key));
        const uint8_t on = m.title == kCdMedia ? 1 : 0;
        // Add stands to the left of the && so that the remaining items are still added after one
        // has failed; the failure stays in ok.
        ok = media_items_.back()->Add(static_cast<int32_t>(m.title), on, on, mask) && ok;
    }
    return media_box_->End() && ok;
}

bool MediaBaseTest::AddWriteSpeedControls(int32_t mask) {
    DiagnosticLibrary* lib = GetLibrary();
    if (!write_speed_box_) write_speed_box_ = std::make_unique<ZVXComboBox>(lib, kWriteSpeedKey);
    bool ok = write_speed_box_->Begin(kWriteSpeedTitle, mask);
    write_speed_items_.clear();
    // The same pairing by index as for the media types: GetWriteSpeed reads the code of
    // kWriteSpeeds[i] for item i.
    for (const WriteSpeed& w : kWriteSpeeds) {
        write_speed_items_.push_back(std::make_unique<ZVXItemText>(lib, w.key));
        ok = write_speed_items_.back()->Add(static_cast<int32_t>(w.title), 0, 0, mask) && ok;
    }
    return write_speed_box_->End() && ok;
}

// The loop runs over the items and not the table, so the result is null until AddMediaTypeControls
// has run, as it is for an unknown key.
const ZVXItemText* MediaBaseTest::MediaTypeItem(uint32_t key) const {
    for (size_t i = 0; i < media_items_.size(); ++i)
        if (kMediaTypes[i].key == key) return media_items_[i].get();
    return nullptr;
}

const ZVXItemText* MediaBaseTest::WriteSpeedItem(const char* speed) const {
    for (size_t i = 0; i < write_speed_items_.size(); ++i)
        if (std::strcmp(kWriteSpeeds[i].text, speed) == 0) return write_speed_items_[i].get();
    return nullptr;
}

bool MediaBaseTest::IsVerifyMediaChecked() const { return verify_media_ && verify_media_->IsChecked(); }
bool MediaBaseTest::IsRemoveMediaChecked() const { return remove_media_ && remove_media_->IsChecked(); }

// Gives the code of the first selected item, or 0 when nothing is selected or the controls were
// not added.
uint8_t MediaBaseTest::GetWriteSpeed() const {
    for (size_t i = 0; i < write_speed_items_.size(); ++i)
        if (write_speed_items_[i]->IsSelected() > 0) return kWriteSpeeds[i].code;
    return 0;
}

// The optical title has its own row with prompt 2028 but is also the default of CheckMediaType, so
// it is sent to the CD prompt 2027 here, as is a title without a row. An expected DVD, 2230, gives
// 2049.
uint32_t MediaBaseTest::GetInsertMediaPromptId() const {
    const MediaType* m = type_of(expected_media_);
    return m && expected_media_ != kOpticalTitle ? m->prompt : kCdPrompt;
}

// Gives the current profile of the loaded medium, or one of two made-up values that CheckMediaType
// understands: 0xEEEE for no medium and 0xBBBB for a drive that answers only the mode page query.
// The load result is ignored, since the wait that follows decides.
uint16_t MediaBaseTest::GetMediaProfile() {
    StorageDevice* d = GetStorageDevice();
    SENSE_AREA sense{};
    d->LoadMedia(&sense);
    // Cleared so that a code left by the load is not taken for the outcome of the wait.
    sense = SENSE_AREA{};
    if (d->WaitUntilReady(3000, 1000, &sense) != ZVX_SCSI_DONE) {
        // Joins the two sense bytes into one number: asc 3A with ascq 01 gives 0x3A01. A failed
        // wait with any code outside this list does not end the method; the drive is still asked
        // for its profile.
        const uint16_t code = static_cast<uint16_t>(sense.asc << 8 | sense.ascq);
        if (code == 0x0000 || code == 0x3A00 || code == 0x3A01 || code == 0xAA00) return 0xEEEE;
    }
    std::vector<unsigned char> buffer(4096, 0xDD);
    if (d->GetConfiguration(buffer.data(), 4096, 1, 0, &sense) == ZVX_SCSI_DONE) {
        // The current profile is big-endian in bytes 6 and 7 of the reply, so 00 10 gives 16,
        // which is reported as a DVD. A profile of 0 is turned into 8 and so counts as a CD.
        const uint16_t profile = static_cast<uint16_t>(buffer[6] << 8 | buffer[7]);
        return profile ? profile : 8;
    }
    if (d->ModeSense(buffer.data(), 4096, 5, false, 0, &sense) == ZVX_SCSI_DONE) return 0xBBBB;
    return 8;
}

// Works out the expected type from the selected items and the found type from the drive, stores
// both for the prompt and the error record, and gives 1 when they agree.
int MediaBaseTest::CheckMediaType() {
    StorageDevice* d = GetStorageDevice();
    // Stands when no item of kExpectedOrder is selected. The optical item is not in that list,
    // because choosing it leads to this same default.
    expected_media_ = kOpticalTitle;
    uint32_t expected_log = kOpticalExpected;
    bool done = false;
    for (uint32_t title : kExpectedOrder) {
        for (size_t i = 0; !done && i < media_items_.size(); ++i)
            if (kMediaTypes[i].title == title && media_items_[i]->IsSelected() > 0) {
                expected_media_ = title;
                expected_log = kMediaTypes[i].expected_log;
                done = true;
            }
        if (done) break;
    }
    const uint32_t s = d->GetMediaBlockSize(), t = d->GetTotalBlocks();
    const uint16_t type = d->GetDeviceTypeCode();
    // These values also survive the switch below when the profile is 0xEEEE or has no case.
    uint32_t found = kNoMediaTitle, found_log = kNoMediaFound;
    // The order of the tests matters. Types 12 and 13 come before the size ranges, or a small
    // cartridge would be taken for a diskette. The ranges split on t alone: 1439 is still 720K,
    // 1440 to 2879 is 1.44M, and 2880 to 246527 is the 120 type.
    if (type == 1 && d->IsTapeReady()) found = kTapeMedia, found_log = 7216;
    else if (s == 512 && type == 12 && t) found = kZipMedia, found_log = 7215;
    else if (s == 512 && type == 13 && t) found = kJazMedia, found_log = 7233;
    else if (s == 512 && t && t <= 1439) found = k720Media, found_log = 7217;
    else if (s == 512 && t > 1439 && t <= 2879) found = k144Media, found_log = 7218;
    else if (s == 512 && t > 2879 && t <= 246527) found = k120Media, found_log = 7219;
    else if (s == 512 && type == 7) found = kOpticalTitle, found_log = 7221;
    else if (s == 0 && t == 0 && type == 5) found = kNoMediaTitle, found_log = kNoMediaFound;
    else {
        // Reached when type and size settle nothing, so the drive is loaded and queried only then.
        switch (GetMediaProfile()) {
        case 8: found = kCdMedia, found_log = 7220; break;
        case 9: found = kCdRMedia, found_log = 7243; break;
        case 10:
        case 0xBBBB: found = kCdrwMedia, found_log = 7231; break;
        case 16: found = kDvdMedia, found_log = 7224; break;
        case 17: found = kDvdRMedia, found_log = 7244; break;
        case 18: found = kDvdRamMedia, found_log = 7236; break;
        case 19:
        case 20: found = kDvdRwMedia, found_log = 7238; break;
        case 26: found = kDvdPlusRwMedia, found_log = 7240; break;
        case 27: found = kDvdPlusRMedia, found_log = 7242; break;
        default: break;
        }
    }
    found_media_ = found;
    PostStatusTtyId(expected_log, kDetailMask);
    PostStatusTtyId(found_log, kDetailMask);
    if (found == expected_media_) return 1;
    // A combined choice accepts either of its two kinds: "CD-R or RW" passes with 2284 or 2259.
    // The DVD pair does not take in the plus formats.
    if (expected_media_ == kCdROrRwMedia && (found == kCdRMedia || found == kCdrwMedia)) return 1;
    if (expected_media_ == kDvdROrRwMedia && (found == kDvdRMedia || found == kDvdRwMedia)) return 1;
    return 0;
}

// Checks up to three times with a prompt between checks, so the operator is asked at most twice.
// The third failure returns before another prompt, as no check would follow it.
int MediaBaseTest::VerifyMediaType(uint32_t timeout_ms) {
    for (int check = 1;; ++check) {
        if (CheckMediaType()) return 1;
        if (check == 3) return 0;
        PromptOk(with_title(*this, GetInsertMediaPromptId()).c_str());
        Sleep(2000);
        // Must come before the next check, which reads block size and block count from the device
        // again.
        RefreshMedia(timeout_ms);
    }
}

bool MediaBaseTest::IsMediaAbsent() {
    StorageDevice* d = GetStorageDevice();
    SENSE_AREA sense{};
    d->WaitUntilReady(4000, 500, &sense);
    // Zeroed so that a capacity read that fills nothing in leaves block_length at 0, which counts
    // as absent.
    MEDIA_PARAMETERS media{};
    d->ReadCapacity(&media, &sense);
    const uint16_t code = static_cast<uint16_t>(sense.asc << 8 | sense.ascq);
    return code == 0x3A00 || code == 0xAA00 || media.block_length == 0;
}

void MediaBaseTest::RemoveMediaIfAsked() {
    if (!IsRemoveMediaChecked()) return;
    // The prompt comes before the first test, so the operator sees it at least once. It is
    // repeated until the medium is gone or the test is told to stop.
    do {
        PromptOk(with_title(*this, kRemoveMediaText).c_str());
    } while (!IsMediaAbsent() && !CheckTerminate());
}

int32_t MediaBaseTest::ReportBlockResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                         const SENSE_AREA& sense, int64_t block, uint32_t actual, uint32_t expected) {
    // Only a zero result with the wrong-media code is handled here; everything else goes to the
    // base class unchanged.
    if (result != 0 || key3 != kCodeWrongMedia)
        return StorageTest::ReportBlockResult(result, key1, key2, key3, sense, block, actual, expected);
    VErrorEventList* list = GetErrorEventList();
    VErrorClass* record = list ? list->NewError(key1, key2, key3) : nullptr;
    if (!record) return 0;
    const DiagnosticLibrary* lib = GetLibrary();
    // Adds one line for the expected and one for the found type, using the values left by the last
    // CheckMediaType. The stored titles are themselves string ids, so they are loaded like the
    // labels.
    for (const auto& [label, media] : {std::pair{kExpectedLabel, expected_media_}, std::pair{kFoundLabel, found_media_}}) {
        char line[80];
        std::snprintf(line, sizeof line, "%s: %s", module_text(lib, label).c_str(), module_text(lib, media).c_str());
        record->AddTextItem(line);
    }
    return PostError(record);
}
