// The medium checks of the media tests: the media type a test expects and
// the one the drive holds, the prompts to insert and remove a medium, the
// write speed, and the reports of a wrong medium and of MCI errors.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dl_text.h"
#include "scsi_storage_messages.h"
#include "scsi_test_base.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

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
    kMciCodeKey = 7207,
    kMciCodeLabel = 2630,
    kTestFailedText = 2037,
};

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

struct SpeedItem {
    uint32_t key, title;
    uint8_t code;
};
constexpr SpeedItem kSpeedItems[kWriteSpeedCount] = {
    {7166, 2272, 1}, {7167, 2273, 4}, {7168, 2274, 8}, {7169, 2275, 16}, {7171, 2277, 32}, {7172, 2278, 64}, {7173, 2279, 128},
};

const MediaItem& item(MediaType t) { return kMediaItems[static_cast<int>(t)]; }

// A found medium: its title and its log text.
struct Found {
    uint32_t title, log;
};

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

bool not_present(const SENSE_AREA& s) {
    const uint32_t code = uint32_t(s.asc) << 8 | s.ascq;
    return code == 0x3A00 || code == 0xAA00;
}

}  // namespace

std::string MediaBaseTest::ModuleString(uint32_t id) const {
    char text[512] = {};
    GetLibrary()->LoadModuleString(id, text, sizeof text);
    return text;
}

std::string MediaBaseTest::TitledText(uint32_t id) const {
    char title[256] = {}, text[512] = {};
    dlfw::copy_text(title, sizeof title, GetMsgEx(GetDevice()->GetTitleHandle()));
    dlfw::format_text(text, sizeof text, ModuleString(id).c_str(), {title});
    return text;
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
        ok = speed_items_[i]->Add(static_cast<int32_t>(kSpeedItems[i].title), 0, 0, mask) && ok;
    }
    return speed_box_->End() && ok;
}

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
    for (MediaType t : kCheckOrder) {
        const ZVXItemText* i = media_items_[static_cast<int>(t)].get();
        if (i && i->IsSelected() > 0) return t;
    }
    return MediaType::kOptical;
}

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
    sense = SENSE_AREA{};
    if (d->WaitUntilReady(3000, 1000, &sense) != ZVX_SCSI_DONE) {
        const uint32_t code = uint32_t(sense.asc) << 8 | sense.ascq;
        if (code == 0x0000 || code == 0x3A00 || code == 0x3A01 || code == 0xAA00) return kProfileNoMedia;
    }
    std::vector<unsigned char> buffer(4096, 0xDD);
    if (d->GetConfiguration(buffer.data(), 4096, 1, 0, &sense) == ZVX_SCSI_DONE) {
        const uint16_t current = static_cast<uint16_t>(buffer[6] << 8 | buffer[7]);
        return current ? current : 0x08;
    }
    if (d->ModeSense(buffer.data(), 4096, 5, false, 0, &sense) == ZVX_SCSI_DONE) return kProfileWritableCd;
    return 0x08;
}

int MediaBaseTest::CheckMediaType() {
    StorageDevice* d = GetStorageDevice();
    const MediaType want = ExpectedMediaType();
    expected_media_ = item(want).title;
    const uint32_t s = d->GetMediaBlockSize(), t = d->GetTotalBlocks();
    const int16_t type = d->GetDeviceTypeCode();
    Found found;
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
        if (check == 3 || CheckTerminate()) return 0;
        PromptOk(TitledText(GetInsertMediaPromptId()).c_str());
        Sleep(2000);
        RefreshMedia(timeout_ms);
    }
}

bool MediaBaseTest::IsMediaAbsent() {
    StorageDevice* d = GetStorageDevice();
    SENSE_AREA sense{};
    d->WaitUntilReady(4000, 500, &sense);
    MEDIA_PARAMETERS media{};
    d->ReadCapacity(&media, &sense);
    return not_present(sense) || media.last_block == 0;
}

void MediaBaseTest::RemoveMediaIfAsked() {
    if (!IsRemoveMediaChecked()) return;
    const std::string text = TitledText(kRemoveMediaText);
    for (int asked = 0; !CheckTerminate(); ++asked) {
        if (!IsInteractive() && asked == kUnattendedRemovePrompts) return;
        PromptOk(text.c_str());
        if (IsMediaAbsent()) return;
    }
}

int MediaBaseTest::PrepareMedia(uint32_t verify_timeout_ms, uint16_t* code) {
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
    if (!record) return 0;
    const std::pair<uint32_t, uint32_t> lines[] = {{kExpectedText, expected_media_}, {kFoundText, found_media_}};
    for (const auto& [label, media] : lines) {
        char line[kMediaLine + 1];
        std::snprintf(line, sizeof line, "%s: %s", ModuleString(label).c_str(), ModuleString(media).c_str());
        record->AddTextItem(line);
    }
    return PostError(record);
}

int32_t MediaBaseTest::ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3) {
    if (result == 0 && key3 == kCodeWrongMedia) return ReportWrongMedia(key1, key2, key3);
    return StorageTest::ReportResult(result, key1, key2, key3);
}

int32_t MediaBaseTest::ReportBlockResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                         const SENSE_AREA& sense, int64_t block, uint32_t actual, uint32_t expected) {
    if (result == 0 && key3 == kCodeWrongMedia) return ReportWrongMedia(key1, key2, key3);
    return StorageTest::ReportBlockResult(result, key1, key2, key3, sense, block, actual, expected);
}

int32_t MediaBaseTest::ReportMciResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                       uint16_t mci_code) {
    if (result == 0 && key3 == kCodeWrongMedia) return ReportWrongMedia(key1, key2, key3);
    return StorageTest::ReportMciResult(result, key1, key2, key3, mci_code);
}

int32_t StorageTest::ReportMciResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint16_t mci_code) {
    if (result != 0) return DiagnosticTest::ReportResult(result, key1, key2, key3);
    PostStatusLineId(kTestFailedText, kEveryLevel, true);
    VErrorEventList* list = GetErrorEventList();
    VErrorClass* record = list ? list->NewError(key1, key2, key3) : nullptr;
    if (!record) return 0;
    if (mci_code) {
        record->AddUnsignedItem16ById(kMciCodeKey, kMciCodeLabel, mci_code, 0);
        record->AddTextItemById(static_cast<uint16_t>(MciErrorTextId(static_cast<int16_t>(mci_code))));
    }
    return PostError(record);
}
