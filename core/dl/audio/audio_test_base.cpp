/*
 * Gives the audio tests their shared steps: building the parameter record, reading settings,
 * driving the relay fixture, opening devices, recording, measuring and reporting. Controls are
 * added between BeginParameters and EndParameters and read back during the run. RunMeasurement
 * sets up the mixer and lets RunAttempts repeat an attempt, which can open its devices through
 * OpenAttempt and go on to PlayAndRecord. ReadRecording leaves the samples in wave_, where
 * ToneLevel finds them. A failing step hands back an error key for the final report.
 */
#include "audio_test_base.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <ctime>

#include "audio_dsound.h"
#include "audio_ids.h"
#include "dl_error_list.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "zvx_util.h"

namespace {

constexpr uint8_t kFixtureIndexProbe = 0x51;  // 'Q'
constexpr uint8_t kFixtureIndexEcho1 = 0x5A;  // 'Z'
constexpr uint8_t kFixtureIndexEcho2 = 0x53;  // 'S'
constexpr uint8_t kWriteA = 0x50, kWriteB = 0x52;  // 'P', 'R'
constexpr uint8_t kReadA = 0x51, kReadB = 0x53;    // 'Q', 'S'

struct MciText {
    uint32_t code, text;
};
// The texts do not run in step with the codes: 273 has 2423, 274 has 2433 and 275 has 2424. The
// number must therefore be looked up, not computed.
constexpr MciText kMciTexts[] = {
    {2, 2401},   {3, 2402},   {4, 2403},   {5, 2404},   {6, 2405},   {7, 2406},   {10, 2407},  {11, 2408},
    {12, 2409},  {14, 2410},  {15, 2411},  {16, 2412},  {17, 2413},  {18, 2414},  {19, 2415},  {262, 2416},
    {263, 2417}, {264, 2418}, {265, 2419}, {266, 2420}, {268, 2421}, {272, 2422}, {273, 2423}, {274, 2433},
    {275, 2424}, {276, 2425}, {282, 2426}, {288, 2427}, {296, 2428}, {306, 2429}, {320, 2430}, {322, 2431},
    {328, 2432},
};

uint8_t HighByte(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

}  // namespace

// One step of a linear congruential generator, modulo 2^32, cut to 15 bits (0 to 32767). Seed 1
// gives 2745024, and shifting that by 16 gives 41, the first rand() of the Microsoft C runtime
// after srand(1).
uint32_t FirstRandom(uint32_t seed) { return (seed * 214013u + 2531011u) >> 16 & 0x7FFF; }

// The local time is converted as if it were UTC, so the result counts the seconds of the station's
// wall clock and differs from real Unix time by the zone offset. The struct counts years from 1900
// and months from 0.
uint32_t ClockSeconds() {
    const plat::LocalTime t = plat::local_time();
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<uint32_t>(timegm(&tm));
}

// The mixer is a raw pointer owned by the test and deleted in the destructor, so each test has its
// own.
AudioTest::AudioTest(uint32_t nameId, uint32_t keywordId, int32_t testId, AudioDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), device_(device), mixer_(new AudioMixer) {}

AudioTest::~AudioTest() {
    FreeWaveData(&wave_);
    delete mixer_;
}

uint32_t AudioTest::GetMciErrorTextId(uint32_t mciError) {
    // Just the low word is the error code: 0x00010107 becomes 263 and finds text 2417.
    const uint32_t code = mciError & 0xFFFF;
    for (const MciText& t : kMciTexts)
        if (t.code == code) return t.text;
    return IDS_MCI_UNDOCUMENTED;
}

int32_t AudioTest::ReportAudioResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint32_t mciError) {
    // Aborted and passed results leave here; the error record below is built for 0 alone.
    if (result != 0) return ReportResult(result, key1, key2, key3);
    PostStatusLineId(IDS_TEST_FAILED, kAudioAllLevels, true);
    VErrorEventList* list = GetErrorEventList();
    if (!list) return 0;
    VErrorClass* record = list->NewError(key1, key2, key3);
    if (!record) return 0;
    const auto code = static_cast<uint16_t>(mciError & 0xFFFF);
    // Failures without an MCI error, such as an operator's No, leave the code and its text out of
    // the record.
    if (code != 0) {
        record->AddUnsignedItem16ById(IDS_LABEL_MCI_ERROR_CODE, IDS_MCI_ERROR_CODE, code, 0);
        record->AddTextItemById(static_cast<uint16_t>(GetMciErrorTextId(code)));
    }
    return PostError(record);
}

bool AudioTest::DetectRelayFixture(bool configured) {
    bool present = false;
    // The probe drives ATA registers: a refused first write (a real
    // machine whose settings keep port writes away) ends it untouched.
    if (configured && Zvx_OutportByte(kFixtureIndex, kFixtureIndexProbe)) {
        // The chain stops at the first refused write or wrong echo. The fixture has to answer in
        // the high byte with the complement of what was written, 0x55 for 0xAA, through both the
        // data and the control port, and then return two index values unchanged.
        present = Zvx_OutportWord(kFixtureData, 0xAA) && HighByte(Zvx_InportWord(kFixtureData)) == 0x55 &&
                  Zvx_OutportWord(kFixtureData, 0x55) && HighByte(Zvx_InportWord(kFixtureData)) == 0xAA &&
                  Zvx_OutportByte(kFixtureControl, 0xAA) && HighByte(Zvx_InportWord(kFixtureData)) == 0x55 &&
                  Zvx_OutportByte(kFixtureControl, 0x55) && HighByte(Zvx_InportWord(kFixtureData)) == 0xAA &&
                  Zvx_OutportByte(kFixtureIndex, kFixtureIndexEcho1) &&
                  Zvx_InportByte(kFixtureIndex) == kFixtureIndexEcho1 &&
                  Zvx_OutportByte(kFixtureIndex, kFixtureIndexEcho2) &&
                  Zvx_InportByte(kFixtureIndex) == kFixtureIndexEcho2;
    }
    PostStatusTty(present ? "plux1998 selected." : "plux1998 not available.", kAudioDeveloperLevel);
    return present;
}

// Without the fixture the value goes straight to the port. With it, the index byte chooses the
// relay register and must be written before the data: for kRelayPortA that is 0x50, then the
// value. Other ports are ignored.
void AudioTest::WriteRelay(bool fixture, uint16_t port, uint8_t value) {
    if (!fixture) {
        Zvx_OutportByte(port, value);
        return;
    }
    if (port != kRelayPortA && port != kRelayPortB) return;
    Zvx_OutportByte(kFixtureIndex, port == kRelayPortA ? kWriteA : kWriteB);
    Zvx_OutportByte(kFixtureRelayData, value);
}

uint8_t AudioTest::ReadRelay(bool fixture, uint16_t port) {
    if (!fixture) return Zvx_InportByte(port);
    // A port the fixture does not map reads as 255, with no port access made.
    if (port != kRelayPortA && port != kRelayPortB) return 255;
    Zvx_OutportByte(kFixtureIndex, port == kRelayPortA ? kReadA : kReadB);
    return Zvx_InportByte(kFixtureRelayData);
}

void AudioTest::FreeWaveData(uint8_t** buffer) { FreeWaveSamples(buffer); }

bool AudioTest::ReadWaveData(uint16_t* errorKey, uint8_t** buffer, uint32_t* length, const char* file) {
    return ReadWaveSamples(errorKey, buffer, length, file);
}

void AudioTest::PostToneLevel(double level) {
    PostStatusTty(("One Channel DB: " + Decimals(level)).c_str(), kAudioDeveloperLevel);
}

bool AudioTest::CheckNoisePower(const uint8_t* bytes, size_t count, int32_t limit) {
    const NoiseMeasure m = MeasureNoisePower(bytes, count);
    PostStatusTty(("One Channel RMS Power: " + Decimals(m.power)).c_str(), kAudioDeveloperLevel);
    PostStatusTty(("One Channel DB: " + Decimals(m.level)).c_str(), kAudioDeveloperLevel);
    PostStatusTty(("DC Offset: " + Decimals(m.dc)).c_str(), kAudioDeveloperLevel);
    return m.level >= limit;
}

uint16_t AudioTest::Family() const { return device_ ? device_->GetErrorFamily() : 0; }

// Must run before any control is added, and EndParameters after the last one: the controls belong
// to the record opened here.
bool AudioTest::BeginParameters() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    return parameters_->Begin(GetTestId());
}

bool AudioTest::EndParameters(bool ok, uint32_t userLevels, bool interactive) {
    // End comes first in the expression so that the record is closed even when adding a control
    // has failed.
    ok = parameters_->End() && ok;
    // The record is registered whatever ok says; the caller learns of a failure from the return
    // value alone.
    RegisterRecord({.categoryMask = kAudioCategory, .userLevels = userLevels, .interactive = interactive,
                    .multiTaskMask = kAudioMultitaskMask, .parameterOffset = parameters_->GetOffset()});
    return ok;
}

std::string AudioTest::Text(uint32_t id) const {
    char text[kAudioTextSize] = {};
    GetLibrary()->LoadModuleString(id, text, sizeof text);
    return text;
}

// Add stands before *ok in its expression, so a control is still added after an earlier one
// failed, and one failure keeps *ok false. The caller owns the returned control while KeepControl
// gets a bare pointer, so the control should be stored in the test.
std::unique_ptr<ZVXSpinButton> AudioTest::AddSpin(uint32_t nameId, uint32_t titleId, int32_t minimum, int32_t maximum,
                                                  int32_t quick, int32_t longTest, bool* ok, int32_t mask) {
    auto spin = std::make_unique<ZVXSpinButton>(GetLibrary(), nameId);
    const auto title = static_cast<int32_t>(AddMsgEx(Text(titleId).c_str()));
    *ok = spin->Add(title, 0, minimum, maximum, quick, longTest, 10, mask) && *ok;
    KeepControl(spin.get());
    return spin;
}

std::unique_ptr<ZVXCheckBox> AudioTest::AddCheck(uint32_t nameId, uint32_t titleId, uint8_t quick, uint8_t longTest,
                                                 bool* ok) {
    auto box = std::make_unique<ZVXCheckBox>(GetLibrary(), nameId);
    const auto title = static_cast<int32_t>(AddMsgEx(Text(titleId).c_str()));
    *ok = box->Add(title, quick, longTest, -1) && *ok;
    KeepControl(box.get());
    return box;
}

int32_t AudioTest::Value(const std::unique_ptr<ZVXSpinButton>& spin, int32_t fallback) {
    return spin ? spin->GetValue() : fallback;
}

bool AudioTest::Checked(const std::unique_ptr<ZVXCheckBox>& box) { return box && box->IsChecked(); }

uint32_t AudioTest::SaveVolume(uint32_t kind) {
    uint32_t value = kVolumeRest;
    // A failed read may have changed value, so it is set back to kVolumeRest; restoring then uses
    // that level.
    if (mixer_->GetVolume(kind, &value) != 0) value = kVolumeRest;
    return value;
}

// A saved folder "C:\diag" and the name "vsldiag.mpg" give "C:\diag\vsldiag.mpg". Without a saved
// folder the bare name is returned.
std::string AudioTest::StationFile(const char* name) {
    char folder[300] = {};
    if (!GetSavedZVXItemEx("Diagnostics", "CurrentWorkingDirectory", folder, sizeof folder) || !folder[0]) return name;
    std::string path = folder;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    return path + name;
}

// Recording and playback or measuring each ask for this path, so they meet at the same file
// without passing it along.
std::string AudioTest::RecordingFile() {
    char path[kAudioTextSize] = {};
    GetFullTempPath("tempfile.wav", path, sizeof path);
    return path;
}

std::unique_ptr<WaveDevicePlay> AudioTest::MakePlayer(bool directSound) {
    if (directSound) return std::make_unique<DSoundPlay>();
    return std::make_unique<MCIWaveDevicePlay>();
}

std::unique_ptr<WaveDeviceRec> AudioTest::MakeRecorder(bool directSound) {
    if (directSound) return std::make_unique<DSoundRec>();
    return std::make_unique<MCIWaveDeviceRec>();
}

void AudioTest::PostDetail(const char* format, ...) {
    char text[kAudioTextSize];
    va_list args;
    va_start(args, format);
    // Text longer than the buffer is cut and still terminated. The arguments must match the
    // format, as with printf.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PostStatusTty(text, kAudioDeveloperLevel);
}

const ZVXTestParameters* AudioTest::FindControl(const char* name) const {
    for (const ZVXTestParameters* c : controls_)
        if (std::strcmp(c->GetName(), name) == 0) return c;
    return nullptr;
}

std::string AudioTest::Decimals(double value) {
    char text[64];
    FloatToString(value, 2, text, sizeof text);
    return text;
}

// Items have to be added between the combo box's Begin and End. Unlike AddSpin, this keeps
// ownership in items_ and combos_, so the test needs no member for them and asks ItemSelected by
// name.
void AudioTest::AddCombo(uint32_t nameId, uint32_t titleId, std::initializer_list<ComboItem> items, bool* ok) {
    auto combo = std::make_unique<ZVXComboBox>(GetLibrary(), nameId);
    *ok = combo->Begin(static_cast<int32_t>(AddMsgEx(Text(titleId).c_str())), -1) && *ok;
    for (const ComboItem& i : items) {
        auto item = std::make_unique<ZVXItemText>(GetLibrary(), i.name);
        const uint8_t on = i.selected ? 1 : 0;
        *ok = item->Add(static_cast<int32_t>(AddMsgEx(Text(i.title).c_str())), on, on, -1) && *ok;
        KeepControl(item.get());
        items_.push_back(std::move(item));
    }
    *ok = combo->End() && *ok;
    KeepControl(combo.get());
    combos_.push_back(std::move(combo));
}

std::unique_ptr<ZVXEditText> AudioTest::AddEdit(uint32_t nameId, uint32_t titleId, const char* text, bool* ok) {
    auto edit = std::make_unique<ZVXEditText>(GetLibrary(), nameId);
    *ok = edit->Add(static_cast<int32_t>(AddMsgEx(Text(titleId).c_str())), text, -1, 256) && *ok;
    KeepControl(edit.get());
    return edit;
}

bool AudioTest::ItemSelected(const char* name) const {
    for (const auto& item : items_)
        if (std::strcmp(item->GetName(), name) == 0) return item->IsSelected() > 0;
    return false;
}

bool AudioTest::ReadRecording(uint16_t* key, const std::string& file) {
    return ReadWaveData(key, &wave_, &waveLength_, file.c_str());
}

double AudioTest::ToneLevel(double frequency, size_t stride, size_t first, size_t limit, double* power) const {
    if (!wave_) {
        if (power) *power = 0;
        return kToneFloorDb;
    }
    // A limit of 0 means the whole recording. Otherwise it is a byte offset capped at the data:
    // 1500 over 1000 bytes measures 1000, and 1500 with stride 2 covers 750 samples of a channel.
    const size_t end = limit ? std::min<size_t>(limit, waveLength_) : waveLength_;
    return MeasureTonePower(wave_, end, kLoopbackRate, frequency, stride, first, power);
}

// --- the attempts -------------------------------------------------------------------------

AttemptDevices::AttemptDevices(std::unique_ptr<WaveDevicePlay> player, std::unique_ptr<WaveDeviceRec> recorder)
    : player_(std::move(player)), recorder_(std::move(recorder)) {}

AttemptDevices::AttemptDevices(bool directSound)
    : AttemptDevices(AudioTest::MakePlayer(directSound), AudioTest::MakeRecorder(directSound)) {}

// Moves a device opened again to the end, so it is listed once: player, recorder, player becomes
// recorder, player.
void AttemptDevices::Opened(Device device) {
    std::erase(opened_, device);
    opened_.push_back(device);
}

uint32_t AttemptDevices::OpenPlayer(plat::Window window, const std::string& file) {
    // Noted before the attempt to open, so CloseAll also closes a device whose Open failed.
    Opened(Device::kPlayer);
    return player_->Open(window, file.c_str());
}

uint32_t AttemptDevices::OpenRecorder(uint32_t format) {
    Opened(Device::kRecorder);
    return recorder_->Open(format);
}

void AttemptDevices::CloseAll() {
    // Closes in the reverse order of opening. The list is emptied afterwards, so a second call
    // closes nothing.
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
        if (*it == Device::kPlayer) player_->Close();
        else recorder_->Close();
    }
    opened_.clear();
}

// Opens the wanted devices in the chosen order and returns the one that failed, or kNone. An empty
// clip skips the player. After a failure the devices opened so far are already closed, while *code
// keeps the error.
AttemptDevices::Device AttemptDevices::Open(plat::Window window, const AttemptOpening& opening, uint32_t* code) {
    const bool player = !opening.clip.empty();
    const Device order[2] = {opening.playerFirst ? Device::kPlayer : Device::kRecorder,
                             opening.playerFirst ? Device::kRecorder : Device::kPlayer};
    *code = 0;
    for (Device d : order) {
        if (d == Device::kPlayer && !player) continue;
        if (d == Device::kRecorder && !opening.recorder) continue;
        *code = d == Device::kPlayer ? OpenPlayer(window, opening.clip) : OpenRecorder(opening.format);
        if (*code != 0) {
            CloseAll();
            return d;
        }
    }
    return Device::kNone;
}

bool AudioTest::OpenAttempt(AttemptDevices& devices, plat::Window window, const AttemptOpening& opening,
                            uint32_t* code, uint16_t* key) {
    const AttemptDevices::Device failed = devices.Open(window, opening, code);
    if (failed == AttemptDevices::Device::kNone) return true;
    const char* detail = failed == AttemptDevices::Device::kPlayer ? opening.playerFails : opening.recorderFails;
    if (detail) PostDetail("%s", detail);
    *key = kKeyOpenFailed;
    return false;
}

// Returns 0 for a pass or the key of the failing step. Playback is started before Record so that
// the recording can catch the clip.
uint16_t AudioTest::PlayAndRecord(AttemptDevices& devices, const Capture& capture, uint32_t* code) {
    if (capture.play) {
        *code = devices.Player().Play();
        if (*code != 0) return kKeyUnableToPlay;
    }
    PostStatusLineId(IDS_RECORDING, kAudioAllLevels, true);
    const std::string file = RecordingFile();
    *code = devices.Recorder().Record(capture.ms, file.c_str());
    // Called even when Record failed, and before the code is tested: the callback gets the pointer
    // and can change the outcome.
    if (capture.recorded) capture.recorded(code);
    if (*code != 0) return kKeyRecordFailed;
    PostStatusLineId(capture.verifying ? capture.verifying : IDS_VERIFYING_POWER, kAudioAllLevels, true);
    uint16_t key = 0;
    if (!ReadRecording(&key, file)) return key;
    return capture.measure ? capture.measure() : 0;
}

// Runs at most retries + 1 attempts, going on while the result is 0. With retries at 1, a failed
// first attempt calls between once and then tries again.
int32_t AudioTest::RunAttempts(int32_t retries, const std::function<int32_t()>& attempt,
                               const std::function<bool()>& between) {
    int32_t result = 0;
    for (int32_t n = 0; n <= retries && result == 0; ++n) {
        ReportProgress(n, 0, retries + 1);
        result = attempt();
        // When between returns false, n jumps to retries and the loop ends with the result still
        // 0, a failure.
        if (result == 0 && n < retries && between && !between()) n = retries;
        if (CheckTerminate()) result = -1;
    }
    return result;
}

// --- the measurements ---------------------------------------------------------------------

std::function<bool()> MeasurementTest::PromptBetween(uint32_t textId) {
    return [this, textId] {
        PromptOkId(textId);
        return true;
    };
}

// The lambda holds a reference to the caller's pointer, not a copy, so that pointer must outlive
// the returned function. The text is read at each prompt and is empty when there is no control.
std::function<bool()> MeasurementTest::PromptBetween(const std::unique_ptr<ZVXEditText>& text) {
    return [this, &text] {
        PromptOk(text ? text->GetText() : "");
        return true;
    };
}

bool MeasurementTest::RunMeasurement(plat::Window window, int32_t recordNumber, const Measurement& m) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = m.retries ? Value(*m.retries, 1) : 1;
    SetUpMixer();
    uint16_t key = 0;
    uint32_t code = 0;
    // The attempts share key and code by reference, so the report below shows what the last one
    // left. RestoreMixer follows on a pass, a failure and an abort alike.
    const int32_t result = RunAttempts(retries, [&] { return RunAttempt(window, &code, &key); }, m.between);
    RestoreMixer();
    if (m.deviceResult) ReportAudioResult(result, family, m.test, key, code);
    else ReportResult(result, family, m.test, key);
    FreeMessageArea();
    return true;
}
