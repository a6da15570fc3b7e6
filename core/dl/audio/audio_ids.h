// The audio module's string ids, error families and error keys, and the
// constants its classes share.
#pragma once
#include <cstdint>

inline constexpr const char* kAudioModuleName = "MOD_AUDIO.DLL";
inline constexpr uint32_t kAudioParameterAreaUnits = 16;
inline constexpr uint32_t kAudioCategory = 128;      // Multimedia
inline constexpr uint32_t kAudioMultitaskMask = 128;  // the mixer, fixture and sense byte are machine-wide
inline constexpr int32_t kAudioDeveloperLevel = 64;
inline constexpr int32_t kAudioAllLevels = -1;
inline constexpr uint32_t kAudioTextSize = 256;

// Error families (key 1).
enum : uint16_t {
    kFamilyWaveIn = 32,
    kFamilyWaveOut = 33,
    kFamilyMidiOut = 34,
    kFamilyMixer = 36,
    kFamilyMpeg = 37,
};

// Error keys of the common steps (key 3).
enum : uint16_t {
    kKeyOpenFailed = 2,
    kKeyPlayFailed = 3,
    kKeyRecordFailed = 4,
    kKeyRecordingFormat = 10,
    kKeyUnableToPlay = 15,
    kKeyUnableToOpenWave = 16,
    kKeyDataChunk = 17,
    kKeyFormatChunk = 18,
    kKeyInvalidFormat = 19,
    kKeyEmptyData = 20,
    kKeyFormatRead = 21,
    kKeyNoMemory = 22,
    kKeyLowSignal = 23,
};

// Device titles and group titles.
enum : uint32_t {
    IDS_WAVE_PLAYER = 2000,
    IDS_WAVE_RECORDER = 2001,
    IDS_MIDI_SYNTH = 2002,
    IDS_MIXER = 2003,
    IDS_GROUP_WAVE = 2004,
    IDS_GROUP_MIDI = 2005,
    IDS_GROUP_CONTROL = 2006,
    IDS_TEST_FAILED = 2007,
    IDS_MPEG_PLAYER = 2039,
    IDS_GROUP_MPEG = 2040,
};

// Format texts: 2103 for key 1 up to 2114 for key 0x800.
inline constexpr uint32_t IDS_FORMAT_FIRST = 2103;

// Test names and keywords.
enum : uint32_t {
    IDS_MIXER_VOLUME_TEST = 2200,
    IDS_WAVE_PLAY_TEST = 2201,
    IDS_RECORD_TEST = 2202,
    IDS_WAVE_VOLUME_TEST = 2203,
    IDS_WAVE_CHANNEL_TEST = 2208,
    IDS_INT_LOOPBACK_TEST = 2210,
    IDS_MIC_SENSE_TEST = 2211,
    IDS_HEADPHONE_SENSE_TEST = 2212,
    IDS_MPEG_PLAY_TEST = 2213,
    IDS_VOLUME_BUTTON_TEST = 2215,
    IDS_VOLUME_LPBK_MIC_TEST = 2216,
    IDS_HARMONIC_TEST = 2217,
    IDS_FREQUENCY_TEST = 2218,
    IDS_GROUND_TEST = 2219,
    IDS_MIDI_PLAY_TEST = 2220,
    IDS_MIDI_VOLUME_TEST = 2221,
    IDS_MIC_NOISE_TEST = 2223,
    IDS_HP_MUTE_LINE_TEST = 2224,
    IDS_LINE_MUTE_SPKR_TEST = 2225,
    IDS_CROSSTALK_TEST = 2226,
    IDS_MASTER_RECORD_TEST = 2227,
    IDS_INT_SPEAKER_TEST = 2228,
    IDS_NOISE_TEST = 2229,

    IDS_KEY_MIXER_VOLUME = 7100,
    IDS_KEY_WAVE_PLAY = 7101,
    IDS_KEY_RECORD = 7102,
    IDS_KEY_WAVE_VOLUME = 7103,
    IDS_KEY_WAVE_CHANNEL = 7108,
    IDS_KEY_INT_LOOPBACK = 7110,
    IDS_KEY_MIC_SENSE = 7111,
    IDS_KEY_HEADPHONE_SENSE = 7112,
    IDS_KEY_MPEG_PLAY = 7113,
    IDS_KEY_VOLUME_LPBK_MIC = 7115,
    IDS_KEY_HARMONIC = 7116,
    IDS_KEY_FREQUENCY = 7117,
    IDS_KEY_MIDI_PLAY = 7120,
    IDS_KEY_MIDI_VOLUME = 7121,
    IDS_KEY_MIC_NOISE = 7123,
    IDS_KEY_VOLUME_BUTTON = 7124,
    IDS_KEY_GROUND = 7125,
    IDS_KEY_HP_MUTE_LINE = 7126,
    IDS_KEY_LINE_MUTE_SPKR = 7127,
    IDS_KEY_CROSSTALK = 7128,
    IDS_KEY_MASTER_RECORD = 7129,
    IDS_KEY_INT_SPEAKER = 7130,
    IDS_KEY_NOISE = 7131,
};

// The error item of an MCI failure and the MCI error texts.
enum : uint32_t {
    IDS_MCI_ERROR_CODE = 2311,
    IDS_MCI_UNDOCUMENTED = 2400,
    IDS_LABEL_MCI_ERROR_CODE = 7302,
};

// Inventory labels and values.
enum : uint32_t {
    IDS_INV_PRODUCT_NAME = 2500,
    IDS_INV_DRIVER_VERSION = 2501,
    IDS_INV_COMPANY = 2502,
    IDS_INV_PRODUCT_ID = 2503,
    IDS_INV_FORMATS = 2505,
    IDS_INV_AUDIO_SOURCE = 2506,
    IDS_INV_STEREO = 2507,
    IDS_INV_MONO = 2508,
    IDS_INV_INPUT_FORMAT = 2509,
    IDS_INV_OUTPUT_FORMAT = 2510,
    IDS_INV_HEAD_AUX = 2511,
    IDS_INV_HEAD_WAVE_IN = 2512,
    IDS_INV_HEAD_WAVE_OUT = 2513,
    IDS_INV_HEAD_MIDI_IN = 2514,
    IDS_INV_HEAD_MIDI_OUT = 2515,
    IDS_INV_SEE_SUPPORT = 2516,
    IDS_INV_PITCH = 2517,
    IDS_INV_RATE = 2518,
    IDS_INV_VOLUME = 2519,
    IDS_INV_NOT_SUPPORTED = 2520,
    IDS_INV_SUPPORTED = 2521,
    IDS_INV_SEPARATE_LR = 2522,
    IDS_INV_MIDI_PORT = 2523,
    IDS_INV_SQUARE_SYNTH = 2524,
    IDS_INV_FM_SYNTH = 2525,
    IDS_INV_MIDI_MAPPER = 2526,
    IDS_INV_VOICES = 2527,
    IDS_INV_NOTES = 2528,
    IDS_INV_AUX_JACKS = 2529,
    IDS_INV_NOT_AVAILABLE = 2530,
    IDS_INV_HEAD_MPEG = 2531,
    IDS_INV_HEAD_MIXER = 2532,
    IDS_INV_DESTINATIONS = 2533,
};

// Device keywords.
enum : uint32_t {
    IDS_KEY_WAVE_PLAYER = 7000,
    IDS_KEY_WAVE_RECORDER = 7001,
    IDS_KEY_MIDI_SYNTH = 7002,
    IDS_KEY_MIXER = 7004,
    IDS_KEY_MPEG_PLAYER = 7005,
};

// Log texts of the driver check.
enum : uint32_t {
    IDS_LOG_NO_DRIVER = 7400,
    IDS_LOG_DRIVER_CALL = 7401,
    IDS_LOG_DRIVER_VERSION = 7402,
};

// The manufacturer list: ids 1-121 and 125-261 name texts 7501-7758.
inline constexpr uint32_t IDS_MANUFACTURER_FIRST = 7501;

// Status lines and operator questions of the tests.
enum : uint32_t {
    IDS_TESTING_BOTH = 2008,
    IDS_TESTING_RIGHT = 2009,
    IDS_TESTING_LEFT = 2010,
    IDS_ASK_MIDI_HEARD = 2012,
    IDS_ASK_VOLUME_BOTH = 2013,
    IDS_ASK_VOLUME_RIGHT = 2014,
    IDS_ASK_VOLUME_LEFT = 2015,
    IDS_WAVE_PLAYBACK = 2016,
    IDS_ASK_WAVE_HEARD = 2017,
    IDS_RECORDING = 2018,
    IDS_ASK_RECORDING_HEARD = 2022,
    IDS_CONNECT_MIC_AND_RECORD = 2023,
    IDS_VERIFYING_POWER = 2024,
    IDS_PREPARE_PLAYBACK = 2029,
    IDS_VERIFY_SPEAKERS = 2030,
    IDS_RECORDING_TIME_OUT = 2033,
    IDS_CONNECT_MIC = 2037,
    IDS_CONNECT_HEADPHONE = 2038,
    IDS_ASK_MPEG_PLAYED = 2041,
    IDS_TESTING_MPEG = 2042,
    IDS_PREPARE_CHANNEL_TEST = 2043,
    IDS_DISCONNECT_MIC = 2048,
    IDS_DISCONNECT_HEADPHONE = 2049,
    IDS_SENSE_PRESENCE = 2052,
    IDS_SENSE_ABSENCE = 2053,
    IDS_PRESS_VOLUME_UP = 2056,
    IDS_PRESS_VOLUME_DOWN = 2057,
    IDS_VOLUME_UP_BUTTON = 2058,
    IDS_VOLUME_DOWN_BUTTON = 2059,
    IDS_VERIFY_PLUX = 2061,
    IDS_VERIFY_SPEAKERS_RESPOND = 2064,
    IDS_ASK_TONE_HEARD = 2065,
};

// Parameter titles and names.
enum : uint32_t {
    IDS_T_TEST_REPEATS = 2100,
    IDS_T_MAX_VOLUME = 2101,
    IDS_T_RECORD_FORMAT = 2102,
    IDS_T_RETRIES = 2115,
    IDS_T_LEFT = 2116,
    IDS_T_RIGHT = 2117,
    IDS_T_MULTI = 2118,
    IDS_T_VOLUME = 2119,
    IDS_T_USER_PROMPT = 2123,
    IDS_T_PLAYBACK_VOLUME = 2124,
    IDS_T_REC_TIME = 2129,
    IDS_T_NOISE_LEVEL = 2153,
    IDS_T_DIRECT_SOUND = 2156,

    IDS_P_MAX_VOLUME = 7201,
    IDS_P_RECORD_FORMAT = 7202,
    IDS_P_FORMAT_FIRST = 7203,  // "11_M_8" for key 1 up to 7214 for key 800h
    IDS_P_RETRIES = 7215,
    IDS_P_LEFT = 7216,
    IDS_P_RIGHT = 7217,
    IDS_P_MULTI = 7218,
    IDS_P_VOLUME = 7219,
    IDS_P_USER_PROMPT = 7223,
    IDS_P_PLAYBACK_VOLUME = 7224,
    IDS_P_REC_TIME = 7229,
    IDS_P_NOISE_LEVEL = 7253,
    IDS_P_DIRECT_SOUND = 7256,
};

// Test keys (key 2) and the tests' own error keys (key 3).
enum : uint16_t {
    kTestMpegPlay = 3,
    kTestWavePlay = 4,
    kTestRecordWaveform = 5,
    kTestWaveVolume = 6,
    kTestMidiPlay = 7,
    kTestMidiVolume = 8,
    kTestMixerVolume = 9,
    kTestWaveChannel = 11,
    kTestMicSense = 16,
    kTestHeadphoneSense = 17,
    kTestVolumeButton = 20,
    kTestIntSpeaker = 29,
    kTestTotalNoise = 30,

    kKeyLeftVolume = 5,
    kKeyRightVolume = 6,
    kKeyBothVolume = 7,
    kKeyWaveNotHeard = 8,
    kKeyMidiNotHeard = 9,
    kKeyRecordingNotHeard = 11,
    kKeyLeftNotDetected = 27,
    kKeyRightNotDetected = 28,
    kKeyBothNotDetected = 29,
    kKeyGetVolume = 32,
    kKeyMicSenseUnsupported = 33,
    kKeyMicPresence = 34,
    kKeyHeadphoneSenseUnsupported = 35,
    kKeyHeadphonePresence = 36,
    kKeyMpegNotPlayed = 37,
    kKeyMicAbsence = 46,
    kKeyHeadphoneAbsence = 47,
    kKeyVolumeUp = 49,
    kKeyVolumeDown = 50,
    kKeySetVolume = 51,
    kKeyNoChannel = 55,
    kKeyHighNoise = 69,
    kKeyIntSpeaker = 70,
};

// PollPromptResponse while the prompt waits.
inline constexpr int32_t kAnswerPending = -1;
// The value every test leaves on the lines it does not restore, and the
// one a failed read stands for.
inline constexpr uint32_t kVolumeRest = 0x77777777u;
inline constexpr uint32_t kUserLevelsTechnical = 0xFFFFFFFCu;  // not end user, not advanced user
