// The optical drives' audio on simulated machines: CD audio played by
// tracks through the drive, the codec recording what the drive plays over
// the CD audio cable, and the audio cable, loopback fixture and play tests
// with their failures.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio_mixer.h"
#include "mci_wave_device.h"
#include "platform/cd_audio.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/mci.h"
#include "platform/system.h"
#include "scsi_audio.h"
#include "scsi_audio_cable.h"
#include "scsi_audio_play.h"
#include "scsi_audio_power.h"
#include "scsi_fixture.h"
#include "scsi_library.h"
#include "scsi_mci_cdrom.h"
#include "scsi_optical_device.h"
#include "scsi_pdcd_device.h"
#include "scsi_plux872.h"
#include "scsi_plux_cable.h"
#include "scsi_recorder_device.h"
#include "scsi_test_base.h"
#include "sim/scsi_cdrom.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

// The manufacturing disc in the first drive, an audio disc of three tracks
// in the second; the codec and the loopback fixture on the parallel port.
const char kAudioMachine[] = R"(name audio
memory 2M
scsi-adapter 0
scsi-unit 0:0:4:0 cdrom "VASTEL" "VS-CD48" "1.10" "CD48000004" disc=test-cd
scsi-unit 0:0:5:0 cdrom "VASTEL" "VS-CD52" "1.00" "CD52000005" disc=audio tracks=3 blocks=30000
sound-codec "Vastel VS-97 Audio"
)";

class OpticalAudio : public scsitest::ScsiFixture {
protected:
    // The machine of the text, identified.
    void Build(const std::string& text) {
        Install(text);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(identify());
    }
    // The machine alone, without the library or the errors of the last one.
    void Install(const std::string& text) {
        drop_library();
        errors_.DestroyRecords();
        use_machine_lines(text);
    }
    // The audio machine with lines added, a unit's line replaced (a line
    // that starts with its address) or the second drive left out.
    static std::string Text(const std::string& extra = "", bool second_drive = true) {
        std::string text = kAudioMachine, added = extra;
        for (const char* unit : {"scsi-unit 0:0:4:0", "scsi-unit 0:0:5:0"}) {
            const size_t at = text.find(unit);
            if (added.rfind(unit, 0) == 0) {
                const size_t end = added.find('\n') + 1;
                text.replace(at, text.find('\n', at) + 1 - at, added.substr(0, end));
                added.erase(0, end);
            } else if (!second_drive && std::string(unit) == "scsi-unit 0:0:5:0") {
                text.erase(at, text.find('\n', at) + 1 - at);
            }
        }
        return text + added;
    }
    void Identify(const std::string& extra = "", bool second_drive = true) { Build(Text(extra, second_drive)); }
    CDROMDevice* Cd(uint8_t target) {
        for (CDROMDevice* d : devices_of<CDROMDevice>())
            if (d->GetTarget() == target) return d;
        ADD_FAILURE() << "no CD-ROM at target " << int(target);
        return nullptr;
    }
    sim::CdRomTarget& Drive(uint8_t target) {
        return *dynamic_cast<sim::CdRomTarget*>(sim_->scsi().unit({0, 0, target, 0}));
    }
    // The commands of an operation code a target received.
    std::vector<std::vector<uint8_t>> Sent(uint8_t op, uint8_t target) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& x : sim_->scsi().sent())
            if (x.cdb[0] == op && x.address.target == target) out.push_back(x.cdb);
        return out;
    }
};

TEST_F(OpticalAudio, CdAudioPlaysTrackRangesOnTheDriveItIsOpenedOn) {
    Identify();
    const std::vector<plat::CdAudioDrive> drives = plat::cd_audio_drives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1].address, (plat::ScsiAddress{0, 0, 5, 0}));
    MCICDRomDevice cd;
    ASSERT_EQ(cd.Open(drives[1].name), 0u);
    uint32_t tracks = 0;
    EXPECT_EQ(cd.GetNumberOfTracks(&tracks), 0u);
    EXPECT_EQ(tracks, 3u);
    // Track 2 alone: from its start to the start of track 3, as MSF.
    ASSERT_EQ(cd.PlayTrack(2), 0u);
    const std::vector<uint8_t> play = Sent(0x47, 5).back();
    EXPECT_EQ(std::vector<uint8_t>(play.begin() + 3, play.begin() + 9),
              (std::vector<uint8_t>{2, 15, 25, 4, 28, 50}))  // blocks 10000 and 20000, 150 ahead
        << "start and end";
    EXPECT_EQ(Drive(5).play_start(), 10000u);
    EXPECT_EQ(Drive(5).play_count(), 10000u);
    // The play moves on with the clock; a pause holds it, resume goes on.
    const uint32_t id = cd.GetDeviceId();
    clock_->advance(2000);
    plat::CdAudioStatus status;
    ASSERT_EQ(plat::cd_audio_status(id, &status), 0u);
    EXPECT_EQ(status.mode, plat::CdAudioMode::kPlaying);
    EXPECT_EQ(status.track, 2u);
    EXPECT_EQ(status.position, 10150u);
    ASSERT_EQ(plat::cd_audio_pause(id), 0u);
    clock_->advance(2000);
    ASSERT_EQ(plat::cd_audio_status(id, &status), 0u);
    EXPECT_EQ(status.mode, plat::CdAudioMode::kPaused);
    EXPECT_EQ(status.position, 10150u);
    ASSERT_EQ(plat::cd_audio_resume(id), 0u);
    clock_->advance(1000);
    ASSERT_EQ(plat::cd_audio_status(id, &status), 0u);
    EXPECT_EQ(status.position, 10225u);
    EXPECT_EQ(cd.Stop(), 0u);
    ASSERT_EQ(plat::cd_audio_status(id, &status), 0u);
    EXPECT_EQ(status.mode, plat::CdAudioMode::kStopped);
    // All tracks: from track 1 to the start of the last one.
    ASSERT_EQ(cd.PlayAllTracks(), 0u);
    EXPECT_EQ(Drive(5).play_start(), 0u);
    EXPECT_EQ(Drive(5).play_count(), 20000u);
    EXPECT_EQ(cd.PlayTrack(4), plat::kMciErrOutOfRange);
    EXPECT_EQ(cd.PlayTrack(256 + 2), 0u) << "track numbers modulo 256";
    EXPECT_EQ(Drive(5).play_start(), 10000u);
    // The door opens at once: START STOP UNIT, immediate, eject.
    EXPECT_EQ(cd.OpenDoor(), 0u);
    EXPECT_EQ(Sent(0x1B, 5).back(), (std::vector<uint8_t>{0x1B, 0x01, 0, 0, 0x02, 0}));
    EXPECT_EQ(cd.Close(), 0u);
    EXPECT_EQ(cd.Close(), plat::kMciErrInvalidDeviceId);

    // The default is the first drive; a data disc plays nothing; a drive
    // held without sharing opens again only shared by both.
    uint32_t first = 0, again = 0;
    ASSERT_EQ(plat::cd_audio_open("", false, &first), 0u);
    EXPECT_EQ(plat::cd_audio_open("cdrom0", true, &again), plat::kMciErrDeviceOpen);
    EXPECT_EQ(cd.Open(), plat::kMciErrDeviceOpen);
    plat::cd_audio_close(first);
    EXPECT_EQ(cd.Open("CdRom7"), plat::kMciErrInvalidDeviceName);
    // No disc carries a volume label here: no manufacturing disc is found.
    std::string root;
    EXPECT_FALSE(MCICDRomDevice::FindMfgDiscDrive(&root));
    EXPECT_EQ(cd.OpenMfgDisc(), MCICDRomDevice::kNoMfgDisc);
    // A drive that refuses the command, and one with an empty tray.
    Identify("scsi-fault 0:0:5:0 sense=0x47:5/20/00\n");
    ASSERT_EQ(cd.Open("CdRom1"), 0u);
    EXPECT_EQ(cd.PlayAllTracks(), plat::kMciErrUnsupportedFunction);
    cd.Close();
    {
        std::lock_guard<std::recursive_mutex> hold(sim_->lock());
        Drive(5).take_disc();
    }
    ASSERT_EQ(cd.Open("CdRom1"), 0u);
    EXPECT_EQ(cd.GetNumberOfTracks(&tracks), plat::kMciErrDeviceNotReady);
    EXPECT_EQ(tracks, 0u);
    cd.Close();
}

TEST_F(OpticalAudio, TheManufacturingDiscIsTheFirstWhoseLabelIsAPartOfAKnownOne) {
    const struct {
        const char* label;  // of the second drive's disc; the first has none
        bool found;
    } cases[] = {
        {"label=MFGCD2_1", true},      // the last eight characters of KESMFGCD2_1
        {"label=kestravion", true},    // compared in upper case
        {"label=KESMFGDV2_1", true},
        {"label=KESMFGCD2_2", false},  // not a part of any
        {"label=KESMFGCD2_10", false},
        {"", false},                   // no label
    };
    for (const auto& c : cases) {
        Install(Text(std::string("scsi-unit 0:0:5:0 cdrom \"VASTEL\" \"VS-CD52\" \"1.00\" \"X\" disc=test-cd ") + c.label + "\n"));
        std::string root = "unchanged";
        EXPECT_EQ(MCICDRomDevice::FindMfgDiscDrive(&root), c.found) << c.label;
        EXPECT_EQ(root, c.found ? "CdRom1" : "unchanged") << c.label;
        MCICDRomDevice cd;
        if (!c.found) {
            EXPECT_EQ(cd.OpenMfgDisc(), MCICDRomDevice::kNoMfgDisc) << c.label;
            EXPECT_EQ(cd.GetDeviceId(), 0u);
            continue;
        }
        // Opened on the drive that holds it: its tracks play there.
        ASSERT_EQ(cd.OpenMfgDisc(), 0u) << c.label;
        ASSERT_EQ(cd.PlayTrack(2), 0u);
        EXPECT_TRUE(Sent(0x47, 4).empty());
        EXPECT_EQ(Sent(0x47, 5).size(), 1u);
        EXPECT_EQ(cd.Close(), 0u);
    }
    // Both labelled: the first drive's; an audio disc has no volume label.
    Install(Text(
        "scsi-unit 0:0:4:0 cdrom \"VASTEL\" \"VS-CD48\" \"1.10\" \"X\" disc=test-cd label=KESMFGCD2_0\n"
        "scsi-unit 0:0:5:0 cdrom \"VASTEL\" \"VS-CD52\" \"1.00\" \"X\" disc=test-cd label=KESMFGCD2_1\n"));
    std::string root;
    EXPECT_TRUE(MCICDRomDevice::FindMfgDiscDrive(&root));
    EXPECT_EQ(root, "CdRom0");
    Install(Text("scsi-unit 0:0:4:0 cdrom \"VASTEL\" \"VS-CD48\" \"1.10\" \"X\" disc=audio tracks=3 label=KESTRAVION\n"));
    EXPECT_FALSE(MCICDRomDevice::FindMfgDiscDrive(&root));
}

// A RIFF chunk and a wave file around chunks; a size to lie with.
std::string oa_chunk(const char* id, const std::string& body, uint32_t size = UINT32_MAX) {
    if (size == UINT32_MAX) size = static_cast<uint32_t>(body.size());
    std::string out(id, 4);
    for (int i = 0; i < 4; ++i) out += static_cast<char>(size >> (8 * i));
    return out + body + (body.size() & 1 ? std::string(1, '\0') : "");
}
std::string oa_riff(const std::string& body, const char* form = "WAVE") {
    return oa_chunk("RIFF", std::string(form, 4) + body);
}

TEST_F(OpticalAudio, TheWaveFileReaderNamesTheFailingStep) {
    // 22,050 samples a second, mono, 8-bit.
    const std::string fmt = oa_chunk("fmt ", std::string("\x01\x00\x01\x00\x22\x56\x00\x00\x22\x56\x00\x00\x01\x00\x08\x00", 16));
    const struct {
        const char* what;
        std::string bytes;
        uint16_t code;
    } cases[] = {
        {"a good file", oa_riff(fmt + oa_chunk("data", "abcde")), 0},
        {"not a RIFF file", "hello, world", 23},
        {"a RIFF of another form", oa_riff(fmt + oa_chunk("data", "abcd"), "AVI "), 23},
        {"no format chunk", oa_riff(oa_chunk("data", "abcd")), 24},
        {"no data chunk", oa_riff(fmt), 25},
        {"data past the end of the file", oa_riff(fmt + oa_chunk("data", "abcd", 0xFFFFFFF0u)), 25},
        {"an empty data chunk", oa_riff(fmt + oa_chunk("data", "")), 26},
    };
    for (const auto& c : cases) {
        std::ofstream(file("case.wav"), std::ios::binary) << c.bytes;
        std::vector<uint8_t> data = {1, 2};
        EXPECT_EQ(scsimod::ReadWaveData(file("case.wav"), &data), c.code) << c.what;
        if (!c.code) {
            EXPECT_EQ(std::string(data.begin(), data.end()), "abcde");
        }
    }
    std::vector<uint8_t> data;
    EXPECT_EQ(scsimod::ReadWaveData(file("missing.wav"), &data), 22);
}

TEST_F(OpticalAudio, TheCodecRecordsTheToneADrivePlaysAndSilenceOtherwise) {
    // Track 2 a tone in the bins, track 3 one far from them.
    Identify("scsi-unit 0:0:4:0 cdrom \"VASTEL\" \"VS-CD52\" \"1.00\" \"X\" disc=audio tracks=3 blocks=30000 tones=920,920,3000\n",
             false);
    AudioMixer mixer;
    ASSERT_TRUE(mixer.IsValid());
    mixer.SelectRecordSourceByName(kLineCdIn, 1);
    mixer.SetRecordSource(kLineCdIn, 0xFFFFFFFF);
    MCICDRomDevice cd;
    ASSERT_EQ(cd.Open(), 0u);
    auto level = [&](const char* what) {
        MCIWaveDevice wave;
        EXPECT_EQ(wave.OpenFile(""), 0u) << what;
        wave.SetFormat(16);
        EXPECT_EQ(wave.Record(4000, file("tone.wav").c_str()), 0u) << what;
        wave.Close();
        std::vector<uint8_t> data;
        EXPECT_EQ(scsimod::ReadWaveData(file("tone.wav"), &data), 0) << what;
        EXPECT_EQ(data.size(), 88200u) << what;
        return scsimod::MeasureTonePower(data.data(), data.size());
    };
    const struct {
        const char* what;
        uint32_t track;  // 0: stopped
        bool paused;
        bool passes;     // against the default minimum of 65 dB
    } cases[] = {
        {"920 Hz", 2, false, true},
        {"3 kHz", 3, false, false},
        {"stopped", 0, false, false},
        {"paused", 2, true, false},
    };
    for (const auto& c : cases) {
        cd.Stop();
        if (c.track) {
            ASSERT_EQ(cd.PlayTrack(c.track), 0u);
        }
        if (c.paused) {
            ASSERT_EQ(plat::cd_audio_pause(cd.GetDeviceId()), 0u);
        }
        const float l = level(c.what);
        EXPECT_EQ(scsimod::ChannelPasses(l, 65), c.passes) << c.what << ": " << l;
    }
    cd.Close();
}

TEST_F(OpticalAudio, TheAudioTestsComeWithTheMixerInTheirPlaces) {
    std::ofstream(file("drive.ini")) << "[DVD ROM]\nEntry1=VS-DVD\n[DVDplusR Drive]\nEntry1=VS-DPR\n";
    Identify(R"(scsi-unit 0:0:6:0 cdrom "VASTEL" "VS-DVD16" "2.00" "DV16000006" disc=dvd blocks=9000
scsi-unit 0:0:2:0 recorder "VASTEL" "VS-DPR16" "1.00" "RS0015" disc=dvd+r
scsi-unit 0:0:12:0 cdrom "VASTEL" "VS-PDCD650" "1.00" disc=data blocks=3000
scsi-unit 0:0:12:1 optical "VASTEL" "VS-PDCD650" "1.00" blocks=4000 medium=no
)");
    const std::vector<std::string> cd = test_names(Cd(4));
    const std::vector<std::string> expected = {
        "Test Unit Ready", "Sequential Read Test", "Random Read Test", "Auto Insert Test", "Manual Insert Test",
        "Audio Cable Test", "Plux872 Audio Cable Test", "Audio Play Test", "LED Test", "1/3 Access Time Test",
        "Drive Benchmarking Tool", "Check No Media Is Present Test", "Remove Media Prompt"};
    EXPECT_EQ(cd, expected);
    for (int32_t id = 0; id < kDLMaxDevices; ++id) {
        DiagnosticDevice* d = library_->GetDevice(id);
        if (auto* dvd = dynamic_cast<DVDDevice*>(d)) {
            const std::vector<std::string> names = test_names(dvd);
            const auto at = std::find(names.begin(), names.end(), "DVD Read Test");
            ASSERT_NE(at, names.end());
            EXPECT_EQ(*(at + 1), "Audio Cable Test");
        }
        if (auto* pd = dynamic_cast<PDCDDevice*>(d)) {
            const std::vector<std::string> names = test_names(pd);
            const auto at = std::find(names.begin(), names.end(), "Write Protect Test");
            ASSERT_NE(at, names.end());
            EXPECT_EQ(std::vector<std::string>(at + 1, at + 4),
                      (std::vector<std::string>{"Audio Cable Test", "Plux872 Audio Cable Test", "Audio Play Test"}));
        }
        if (auto* plus = dynamic_cast<DVDPLUSRDevice*>(d)) {
            const std::vector<std::string> names = test_names(plus);
            EXPECT_NE(std::find(names.begin(), names.end(), "Audio Play Test"), names.end());
            EXPECT_EQ(std::find(names.begin(), names.end(), "Plux872 Audio Cable Test"), names.end());
        }
    }
    // The records: storage category, multitask masks, the play test
    // interactive; the cable test's own controls first.
    AudioCableTest* cable = test_of<AudioCableTest>(Cd(4));
    ASSERT_NE(cable, nullptr);
    EXPECT_EQ(cable->MinPowerControl()->GetValue(), 65);
    const struct {
        const char* keyword;
        uint32_t multitask;
        uint8_t interactive;
    } records[] = {{"Audio Cable Test", 144, 0}, {"Plux872 Audio Cable Test", 128, 0}, {"Audio Play Test", 128, 1}};
    for (const auto& r : records) {
        TestInfoRecord info{};
        ASSERT_GE(GetDeviceTestEx(&info, Cd(4)->GetKeyword(), r.keyword, ~0u), 0) << r.keyword;
        EXPECT_EQ(+info.CategoryMask, 16u) << r.keyword;
        EXPECT_EQ(+info.MultiTaskMask, r.multitask) << r.keyword;
        EXPECT_EQ(info.InteractiveTest, r.interactive) << r.keyword;
    }
}

TEST_F(OpticalAudio, TheCableTestMeasuresEachChannelOfTheManufacturingDisc) {
    const struct {
        const char* what;
        std::string extra;
        int32_t min_power;
        bool passes;
        int32_t error;
    } cases[] = {
        {"the manufacturing disc", "", 65, true, 0},
        {"the right channel's tone off the bins", "scsi-unit 0:0:4:0 cdrom \"VASTEL\" \"VS-CD48\" \"1.10\" \"X\" disc=test-cd tones=0,920,3000\n", 65, false, 661218},
        {"no signal on the cable", "sound-fault dead=cd\n", 65, false, 661239},
        {"a minimum above the tone", "", 150, false, 661239},
        {"no audio tracks", "scsi-unit 0:0:4:0 cdrom \"VASTEL\" \"VS-CD48\" \"1.10\" \"X\" disc=data\n", 65, false, 661217},
        // The medium is not checked: the test plays the empty tray anyway.
        {"an empty tray", "scsi-unit 0:0:4:0 cdrom \"VASTEL\" \"VS-CD48\" \"1.10\" \"X\" disc=none\n", 65, false, 661217},
    };
    for (const auto& c : cases) {
        // One optical drive: no other recording connections are tried.
        Identify(c.extra, false);
        AudioCableTest* cable = test_of<AudioCableTest>(Cd(4));
        ASSERT_NE(cable, nullptr) << c.what;
        set_spin(cable->MinPowerControl(), c.min_power);
        fwtest::FrontEndDouble front;
        EXPECT_EQ(launch(*cable, front).passed, c.passes) << c.what;
        EXPECT_EQ(error_numbers(), c.passes ? std::vector<int32_t>{} : std::vector<int32_t>{c.error}) << c.what;
        // Three attempts and one prompt after the first when it fails.
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), c.passes ? 0u : 1u) << c.what;
        EXPECT_EQ(Sent(0x45, 4).size(), c.passes ? 3u : 3u * (c.error == 661218 ? 2 : 1)) << c.what;
        if (c.passes) {
            EXPECT_GT(cable->GetLeftPower(), 65) << "left and right powers are kept";
            EXPECT_GT(cable->GetRightPower(), 65);
        }
    }
}

TEST_F(OpticalAudio, TheMinimumPowerIsTheBoundaryOnTheTonesTheCodecRecords) {
    // The levels of the codec's recordings of the disc's tones: a channel
    // played alone is half the multi channel's amplitude in the mono mix.
    Identify("", false);
    AudioCableTest* cable = test_of<AudioCableTest>(Cd(4));
    ASSERT_NE(cable, nullptr);
    fwtest::FrontEndDouble measured;
    ASSERT_TRUE(launch(*cable, measured).passed);
    const int32_t left = cable->GetLeftPower(), right = cable->GetRightPower();
    EXPECT_GT(left, 80);
    EXPECT_LT(left, 120);
    EXPECT_NEAR(right, left, 1);
    // Each channel's level with two decimals, the stored ones truncated.
    std::vector<std::string> lines, whole;
    for (const fwtest::Received& r : measured.of(WM_DL_STATUS_TTY))
        if (const size_t at = r.text.find("Power ("); at != std::string::npos) {
            whole.push_back(r.text.substr(at));
            lines.push_back(whole.back().substr(0, whole.back().find('.') + 1));
        }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Power (L): " + std::to_string(left) + ".");
    EXPECT_EQ(lines[1], "Power (R): " + std::to_string(right) + ".");
    EXPECT_EQ(lines[2].substr(0, 11), "Power (M): ");
    EXPECT_GE(std::stoi(lines[2].substr(11)), left + 5) << "the multi channel, both sides at once";
    for (const std::string& t : whole) EXPECT_EQ(t.size() - t.find('.'), 3u) << t;
    // The truncated level still passes (the tone is a little above it);
    // one more fails the weaker of the two channels on every attempt.
    const int32_t weaker = std::min(left, right);
    const struct {
        int32_t min_power;
        bool passes;
        std::vector<int32_t> errors;
    } cases[] = {
        {weaker, true, {}},
        {weaker + 1, false, {left <= right ? 661239 : 661218}},
    };
    for (const auto& c : cases) {
        set_spin(cable->MinPowerControl(), c.min_power);
        errors_.DestroyRecords();
        EXPECT_EQ(launch(*cable).passed, c.passes) << c.min_power;
        EXPECT_EQ(error_numbers(), c.errors) << c.min_power;
    }
    // Asked to check for a DVD, the disc fails the check: nothing plays,
    // the mixer is still left at the fixed levels.
    set_spin(cable->MinPowerControl(), 65);
    set_selected(cable->VerifyMediaControl(), 1);
    set_selected(cable->MediaTypeItem(scsimod::MediaType::kCd), 0);
    set_selected(cable->MediaTypeItem(scsimod::MediaType::kDvd), 1);
    const size_t plays = Sent(0x45, 4).size();
    errors_.DestroyRecords();
    EXPECT_FALSE(launch(*cable).passed);
    EXPECT_EQ(error_numbers(), std::vector<int32_t>{661209});
    EXPECT_EQ(Sent(0x45, 4).size(), plays);
    AudioMixer mixer;
    uint32_t volume = 0;
    EXPECT_EQ(mixer.GetVolume(kLineCdOut, &volume), 0u);
    EXPECT_EQ(volume, 0x77777777u);

    // Stopped at the prompt after the first failed attempt: the second
    // attempt ends the run aborted, with no error, the mixer restored.
    Identify("sound-fault dead=cd\n", false);
    cable = test_of<AudioCableTest>(Cd(4));
    ASSERT_NE(cable, nullptr);
    fwtest::FrontEndDouble stopped;
    stopped.operate(WM_DL_PROMPT_OK, [&](const fwtest::Received&) {
        stopped.after_answer([&] { cable->Terminate(); });
        return std::optional<int32_t>(kAnswerOk);
    });
    EXPECT_FALSE(launch(*cable, stopped).passed);
    EXPECT_FALSE(stopped.of(WM_DL_TEST_ABORTED).empty());
    EXPECT_TRUE(error_numbers().empty());
    EXPECT_EQ(Sent(0x45, 4).size(), 2u);
    EXPECT_EQ(AudioMixer().GetVolume(kLineCdOut, &volume), 0u);
    EXPECT_EQ(volume, 0x77777777u);
}

TEST_F(OpticalAudio, WithTwoDrivesAFailedAttemptTriesEveryRecordingConnection) {
    // From the last connection down, before the prompt.
    Identify("sound-fault dead=cd\n");
    AudioCableTest* cable = test_of<AudioCableTest>(Cd(4));
    fwtest::FrontEndDouble front;
    EXPECT_FALSE(launch(*cable, front).passed);
    EXPECT_EQ(Sent(0x45, 4).size(), 3u * 6);
    EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 1u);
    // The mixer is left at the fixed levels.
    AudioMixer mixer;
    uint32_t volume = 0;
    EXPECT_EQ(mixer.GetVolume(kLineCdOut, &volume), 0u);
    EXPECT_EQ(volume, 0x77777777u);
}

TEST_F(OpticalAudio, AMixerWithoutItsLinesGivesNoAudioTestsOrACleanFailure) {
    // A codec without a mixer: no audio tests, the others keep their order.
    Build(Text("", false) + "sound-codec \"Vastel VS-97 Audio\" mixer=no\n");
    EXPECT_EQ(test_names(Cd(4)),
              (std::vector<std::string>{"Test Unit Ready", "Sequential Read Test", "Random Read Test",
                                        "Auto Insert Test", "Manual Insert Test", "LED Test", "1/3 Access Time Test",
                                        "Drive Benchmarking Tool", "Check No Media Is Present Test",
                                        "Remove Media Prompt"}));
    // The test made anyway: nothing is routed to the CD input, the
    // recording is silent.
    use_mixer_check([] { return true; });
    Build(Text("", false) + "sound-codec \"Vastel VS-97 Audio\" mixer=no\n");
    AudioMixer mixer;
    EXPECT_FALSE(mixer.IsValid());
    EXPECT_EQ(mixer.GetInputSourceIndex(kLineCdIn), kMixerNoSource);
    EXPECT_EQ(mixer.SelectInputSource(kLineCdIn, 1), kMixerNotASource);
    EXPECT_FALSE(launch(*test_of<AudioCableTest>(Cd(4))).passed);
    EXPECT_EQ(error_numbers(), std::vector<int32_t>{661239});
}

TEST_F(OpticalAudio, TheLoopbackFixtureHearsTheDriveOnTheParallelPort) {
    const struct {
        const char* what;
        std::string extra;
        bool passes;
        int32_t error;
        size_t prompts;  // attach at the start when the port is busy, one between the two passes
    } cases[] = {
        {"attached", "sound-plux872\n", true, 0, 0},
        {"not attached", "", false, 661119, 2},
        {"no signal on the cable", "sound-plux872\nsound-fault dead=cd\n", false, 661119, 1},
        {"no audio at the block", "sound-plux872\nscsi-fault 0:0:4:0 sense=0x45:5/64/00\n", false, 661117, 1},
    };
    for (const auto& c : cases) {
        Identify(c.extra, false);
        Plux872AudioCableTest* plux = test_of<Plux872AudioCableTest>(Cd(4));
        fwtest::FrontEndDouble front;
        EXPECT_EQ(launch(*plux, front).passed, c.passes) << c.what;
        EXPECT_EQ(error_numbers(), c.passes ? std::vector<int32_t>{} : std::vector<int32_t>{c.error}) << c.what;
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), c.prompts) << c.what;
        const auto plays = Sent(0x45, 4);
        ASSERT_FALSE(plays.empty()) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(plays[0].begin() + 2, plays[0].begin() + 9),
                  (std::vector<uint8_t>{0x00, 0x04, 0xFD, 0x61, 0, 0x02, 0x15}))
            << "block 327009 for 533 blocks";
    }
    // Retries 0: one pass and no prompt between passes. A failed medium
    // check skips the pass but not the prompt for the fixture.
    Identify("", false);
    Plux872AudioCableTest* plux = test_of<Plux872AudioCableTest>(Cd(4));
    ASSERT_NE(plux, nullptr);
    set_spin(plux->RetriesControl(), 0);
    fwtest::FrontEndDouble once;
    EXPECT_FALSE(launch(*plux, once).passed);
    EXPECT_EQ(error_numbers(), std::vector<int32_t>{661119});
    EXPECT_EQ(Sent(0x45, 4).size(), 1u);
    EXPECT_EQ(once.of(WM_DL_PROMPT_OK).size(), 1u);
    set_selected(plux->VerifyMediaControl(), 1);
    set_selected(plux->MediaTypeItem(scsimod::MediaType::kCd), 0);
    set_selected(plux->MediaTypeItem(scsimod::MediaType::kDvd), 1);
    errors_.DestroyRecords();
    fwtest::FrontEndDouble wrong;
    EXPECT_FALSE(launch(*plux, wrong).passed);
    EXPECT_EQ(error_numbers(), std::vector<int32_t>{661109});
    EXPECT_EQ(Sent(0x45, 4).size(), 1u) << "no play";
    EXPECT_EQ(wrong.of(WM_DL_PROMPT_OK).size(), 3u) << "the check's two insert prompts and the fixture's";
    // Held in reset the fixture reads C8h: busy, no signal.
    Identify("sound-plux872\n", false);
    Zvx_OutportByte(0x378, 0);
    Zvx_OutportByte(0x37A, 1);
    Zvx_OutportByte(0x37A, 0);
    EXPECT_EQ(Zvx_InportByte(0x379), 0xC8);
    EXPECT_EQ(ReadParallelBusyStatus(0x378), 1);
}

TEST_F(OpticalAudio, ThePlayTestPlaysTheDriveUnderTestAndAsksTheOperator) {
    const struct {
        const char* what;
        std::string extra;
        int32_t answer;
        bool passes;
        int32_t error;
        size_t plays;
    } cases[] = {
        {"heard", "", kAnswerYes, true, 0, 1},
        {"not heard", "", kAnswerNo, false, 661316, 1},
        {"no audio disc", "scsi-unit 0:0:5:0 cdrom \"VASTEL\" \"VS-CD52\" \"1.00\" \"X\" disc=data\n", kAnswerYes, false, 661315, 0},
        {"a drive that refuses play", "scsi-fault 0:0:5:0 sense=0x47:5/20/00\n", kAnswerYes, false, 661315, 1},
    };
    for (const auto& c : cases) {
        Identify(c.extra);
        AudioPlayTest* play = test_of<AudioPlayTest>(Cd(5));
        ASSERT_NE(play, nullptr);
        set_spin(play->RetriesControl(), 0);
        fwtest::FrontEndDouble front;
        front.script(WM_DL_PROMPT_YES_NO, c.answer);
        EXPECT_EQ(launch(*play, front).passed, c.passes) << c.what;
        EXPECT_EQ(error_numbers(), c.passes ? std::vector<int32_t>{} : std::vector<int32_t>{c.error}) << c.what;
        // The drive under test played, never the first drive.
        EXPECT_TRUE(Sent(0x47, 4).empty()) << c.what;
        EXPECT_EQ(Sent(0x47, 5).size(), c.plays) << c.what;
        EXPECT_EQ(Drive(5).play_count(), 0u) << c.what << ": stopped at the end";
        // Retries 0: one pass, the listen prompt only.
        EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 1u) << c.what;
    }
    // Retries 1: the second pass follows the prompt for an audio disc.
    Identify();
    AudioPlayTest* play = test_of<AudioPlayTest>(Cd(5));
    fwtest::FrontEndDouble front;
    EXPECT_FALSE(launch(*play, front).passed);
    EXPECT_EQ(Sent(0x47, 5).size(), 2u);
    EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 3u) << "listen, audio disc, listen";
    // Stopped while listening: the pass ends, stopped, and the run is
    // aborted without the prompt for an audio disc.
    fwtest::FrontEndDouble stopped;
    stopped.operate(WM_DL_PROMPT_OK, [&](const fwtest::Received&) {
        stopped.after_answer([&] { play->Terminate(); });
        return std::optional<int32_t>(kAnswerOk);
    });
    EXPECT_FALSE(launch(*play, stopped).passed);
    EXPECT_FALSE(stopped.of(WM_DL_TEST_ABORTED).empty());
    EXPECT_EQ(stopped.of(WM_DL_PROMPT_OK).size(), 1u);
    EXPECT_EQ(Sent(0x47, 5).size(), 3u);
    EXPECT_EQ(Drive(5).play_count(), 0u);
    EXPECT_EQ(errors_.Count(), 1u) << "no new error";
    // An empty tray: the insert prompt once, then no medium (57).
    {
        std::lock_guard<std::recursive_mutex> hold(sim_->lock());
        Drive(5).take_disc();
    }
    EXPECT_FALSE(launch(*play).passed);
    ASSERT_EQ(errors_.Count(), 2u);
    EXPECT_EQ(errors_.At(1)->GetErrorNumber(), 661357);
    EXPECT_STREQ(errors_.At(1)->GetDescription(), "No Media Is Present");
}

}  // namespace
