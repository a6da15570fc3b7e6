// The audio module's library: the private driver check of factory stations
// on the 9x family, discovery of mixers, waveform, MIDI and MPEG devices
// with their grouping nodes, inventory and configuration items, and the
// driver filter.
#include <fstream>

#include "audio_device.h"
#include "audio_fixture.h"
#include "platform/profile.h"

namespace {

using namespace audiotest;

// Reduces what identification found to plain values that the tests compare. Each test sets the
// machine up first, by settings, system profile and codec lines, and then calls identify().
// Changes made after that reach only code that looks them up again, as the driver filter does.
class AudioLibrary : public AudioFixture {
protected:
    // Holds copies, so a snapshot does not depend on the device objects. The parent is a record
    // index: tests compare it for equality or hand it to BuildTestDescriptionEx, and expect no
    // particular number.
    struct Dev {
        std::string title, description, keyword;
        uint16_t family;
        int32_t parent;
    };
    // The devices as their nodes show them.
    std::vector<Dev> found() const {
        std::vector<Dev> out;
        // Keeps the order of devices(), because the tests address devices by position.
        for (const AudioDevice* d : devices())
            out.push_back({title_of(d), description_of(d), d->GetKeyword(), d->GetErrorFamily(),
                           d->GetParentRecordIndex()});
        return out;
    }
    // The Multimedia page.
    static std::string inventory(bool detail) { return Base::inventory(7, detail ? 1 : 0); }
    // Call it before identify(). A failed ASSERT in here returns from this helper only; the
    // calling test runs on.
    void factory_prompts() { ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "Yes")); }
};

TEST_F(AudioLibrary, TheReferenceCodecGivesItsDevicesUnderTheirGroups) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    const std::vector<Dev> d = found();
    // ASSERT rather than EXPECT: the lines below index up to d[3], which would be out of range on
    // a shorter list.
    ASSERT_EQ(d.size(), 4u);  // the MIDI port gets no device, the MPEG player needs factory prompts
    EXPECT_EQ(d[0].title, "Mixer");
    EXPECT_EQ(d[0].keyword, "Mixer1");
    EXPECT_EQ(d[0].family, kFamilyMixer);
    EXPECT_EQ(d[1].title, "Waveform Player");
    EXPECT_EQ(d[1].description, "Vastel VS-97 Audio");
    EXPECT_EQ(d[1].keyword, "WavePlay1");
    EXPECT_EQ(d[1].family, kFamilyWaveOut);
    EXPECT_EQ(d[2].title, "Waveform Recorder");
    EXPECT_EQ(d[2].keyword, "WaveRec1");
    EXPECT_EQ(d[2].family, kFamilyWaveIn);
    EXPECT_EQ(d[3].title, "MIDI Synthesizer");
    EXPECT_EQ(d[3].description, "Vastel VS-97 SW Synth");
    EXPECT_EQ(d[3].keyword, "MidiPlay1");
    EXPECT_EQ(d[3].family, kFamilyMidiOut);
    // Wave outputs and inputs share one node; mixer and MIDI have their own.
    EXPECT_EQ(d[1].parent, d[2].parent);
    EXPECT_NE(d[0].parent, d[1].parent);
    EXPECT_NE(d[3].parent, d[1].parent);
    char name[64] = {};
    // The parent index is itself a record with a description, so the grouping node can be checked
    // by its text.
    BuildTestDescriptionEx(d[1].parent, name, sizeof name);
    EXPECT_NE(std::string(name).find("Waveform Device(s)"), std::string::npos) << name;
    EXPECT_EQ(cfg("Audio1", "Controller"), "Vastel VS-97 Audio");
    // Player and recorder belong to one codec and yield one controller entry, not one for each
    // device.
    EXPECT_EQ(cfg("Audio2", "Controller"), "");
}

TEST_F(AudioLibrary, InventoryDescribesEveryDriver) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    const std::string overview = inventory(false), detail = inventory(true);
    // The MIDI port is listed here although discovery makes no device for it: the inventory covers
    // drivers, not just testable devices.
    for (const char* text : {"Mixer device driver(s) capabilities (see for technical support)",
                             "Waveform Output device driver(s) capabilities", "Waveform Input device driver(s) capabilities",
                             "MIDI Output device driver(s) capabilities", "MIDI Input device driver(s) capabilities",
                             "Auxiliary Audio device driver(s) capabilities", "Vastel VS-97 MIDI Port", "Vastel"})
        EXPECT_NE(overview.find(text), std::string::npos) << text << "\n" << overview;
    for (const char* text : {"Destination Lines", "Separate left and right control", "Formats Supported",
                             "11.025 kHz, 8-bit,  Mono", "44.100 kHz, 16-bit, Stereo", "MIDI Hardware Port",
                             "FM Synthesizer", "Voices supported", "Auxiliary Input Jacks", "5.1"})
        EXPECT_NE(detail.find(text), std::string::npos) << text << "\n" << detail;
    // The counterpart of the loop above: without the detail flag the line data must stay out.
    EXPECT_EQ(overview.find("Destination Lines"), std::string::npos);
}

TEST_F(AudioLibrary, ManufacturerIdsAsTheListKnowsThem) {
    use_reference_with("");
    ASSERT_TRUE(identify());
    char text[64];
    library_->CompanyName(0, text, sizeof text);
    EXPECT_STREQ(text, "Not Available");
    library_->CompanyName(1, text, sizeof text);
    EXPECT_STREQ(text, "Vastel");
    // Ids without a name fall back to the number, so 122 reads "ID = 122"; id 0 has its own text
    // and does not take this path.
    for (uint16_t id : {122, 123, 124, 262, 4000}) {
        library_->CompanyName(id, text, sizeof text);
        EXPECT_EQ(std::string(text), "ID = " + std::to_string(id));
    }
}

TEST_F(AudioLibrary, TwoWaveOutputsShareTheKeywordAndInputsAloneGetTheirNode) {
    use_reference_with("sound-codec \"Vastel VS-97 Audio\" wave-outs=2 wave-ins=0\n");
    ASSERT_TRUE(identify());
    std::vector<Dev> d = found();
    ASSERT_EQ(d.size(), 3u);
    // The keyword does not tell the two outputs apart, so code that looks a device up by keyword
    // alone cannot choose between them.
    EXPECT_EQ(d[1].keyword, "WavePlay1");
    EXPECT_EQ(d[2].keyword, "WavePlay1");
    EXPECT_EQ(d[1].parent, d[2].parent);
}

TEST_F(AudioLibrary, FactoryPromptsFilterDriversByName) {
    factory_prompts();
    use_reference_with("sound-codec \"Vastel ESS Audio\"\n");
    ASSERT_TRUE(identify());
    EXPECT_TRUE(library_->IsDriverSelected("Vastel ESS Audio"));
    EXPECT_FALSE(library_->IsDriverSelected("Vastel ESS"));  // the list's text has a trailing blank
    // Only the name is judged: this driver is not the one set up on the machine.
    EXPECT_TRUE(library_->IsDriverSelected("Intel(r) Audio"));
    EXPECT_FALSE(library_->IsDriverSelected("Vastel VS-97 Audio"));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call. No new identify() is needed for the filter to see it, and "VS-97" matches as part
    // of the longer name.
    std::ofstream(file("audio.ini")) << "[Test]\nDriver=VS-97\n";
    EXPECT_TRUE(library_->IsDriverSelected("Vastel VS-97 Audio"));
    EXPECT_FALSE(library_->IsDriverSelected("Other"));
    // Opening the stream again truncates the file, so the earlier entry is gone. A Driver key
    // without a value selects nothing.
    std::ofstream(file("audio.ini")) << "[Test]\nDriver=\n";
    EXPECT_FALSE(library_->IsDriverSelected("Vastel VS-97 Audio"));
}

TEST_F(AudioLibrary, FactoryPromptsAddTheMpegPlayer) {
    factory_prompts();
    use_reference_with("");
    // Must be written before identify(): with factory prompts on, the filter refuses the reference
    // codec's name unless the file selects it. "Vastel" occurs in both the codec's and the MPEG
    // player's name.
    std::ofstream(file("audio.ini")) << "[Test]\nDriver=Vastel\n";
    ASSERT_TRUE(identify());
    const std::vector<Dev> d = found();
    ASSERT_EQ(d.size(), 5u);
    // The player comes after the four devices of the plain reference run, whose positions stay as
    // they were.
    EXPECT_EQ(d[4].title, "MPEG Player");
    EXPECT_EQ(d[4].description, "Vastel VS-MPEG Player");
    EXPECT_EQ(d[4].keyword, "MPEGPlay1");
    EXPECT_EQ(d[4].family, kFamilyMpeg);
    EXPECT_NE(inventory(false).find("MPEG device driver(s) capabilities"), std::string::npos);
}

TEST_F(AudioLibrary, TheNineXFactoryStationChecksThePrivateDriver) {
    factory_prompts();
    // Set before identify(), since the driver is opened during identification and only on this
    // family.
    plat::set_os_profile(plat::OsProfile::Win98);
    use_reference_with("");
    ASSERT_TRUE(identify());
    EXPECT_NE(library_->State().Driver(), plat::kInvalidHandle);
    // The handle must return to the invalid value here, not merely when the library is destroyed.
    library_->Uninitialize();
    EXPECT_EQ(library_->State().Driver(), plat::kInvalidHandle);
    // Lets the second identify() below start from a new library, so that its result reflects the
    // changed setting.
    drop_library();

    // Without factory prompts the driver is never opened.
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "No"));
    ASSERT_TRUE(identify());
    EXPECT_EQ(library_->State().Driver(), plat::kInvalidHandle);
}

TEST_F(AudioLibrary, AMachineWithoutSoundHasNoDevices) {
    // The host machine of a test folder may have cards; a bare sim has none.
    ASSERT_NO_FATAL_FAILURE(use_machine_lines("name Bare\n"));
    // Finding no sound hardware still counts as a successful identification; the empty list is the
    // result.
    ASSERT_TRUE(identify());
    EXPECT_TRUE(found().empty());
    EXPECT_EQ(cfg("Audio1", "Controller"), "");
}

}  // namespace
