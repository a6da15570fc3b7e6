// The front end's command line: the switches and the audit options ("-a...")
// that set up an unattended run. Parsed once, before the libraries start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Audit options. kAuditNotGiven tells the Test page to keep its own setting.
constexpr int32_t kAuditNotGiven = 4095;

// -an's range: the Test page's, whose -1 runs passes until the run is stopped.
constexpr int32_t kMaxLoops = 9999;
constexpr int32_t kLoopsUntilStopped = -1;

struct AuditSettings {
    bool startOnLoad = false;    // -as
    bool exitWhenDone = false;   // -ax
    bool selectAll = false;      // -aa
    int32_t stopOnFirstError = kAuditNotGiven;  // -af0, -af1
    int32_t loops = 1;                          // -anX: 1 to kMaxLoops, or kLoopsUntilStopped
    int32_t testType = kAuditNotGiven;          // -aq 0, -al 1, -ac 2
    int32_t testMode = kAuditNotGiven;          // -ai 1, -au 0
};

// The part of the front end's settings that the command line fills.
struct CommandLineOptions {
    static constexpr size_t kMaxPath = 254;  // -ap, -g and -e values

    bool personalEdition = false;  // -i
    bool silent = false;           // -s
    bool remoteMode = false;       // -r with the remote test list
    bool reportOnly = false;       // -f
    std::string reportDirectory = "C:\\";
    std::string reportFileName = "VSLDIAG.OUT";
    std::string auditPath;         // -ap, always ends in a backslash when set
    std::string logSaveFile;       // -g
    std::string errorSaveFile;     // -e
    uint16_t languageId = 0;       // -l; 0 leaves the language to the registry
    bool helpRequested = false;    // -? or -h
    bool extendedHelp = false;     // -huh
    bool mayContinue = true;       // cleared when -p is not answered Yes
    AuditSettings audit;
    // Arguments no switch takes, in order; start-up refuses them.
    std::vector<std::string> unknownArguments;
    // Switches with a value they cannot take ("-an0: ..."), in order;
    // start-up refuses them too, with the usage.
    std::vector<std::string> badValues;
    // Why the command line stops start-up ("" when it does not, or only
    // for unknown arguments).
    std::string refusal;
};

namespace fe {

constexpr const char* kBuildNumber = "2944";
constexpr int32_t kTitleStandard = 20292;
constexpr int32_t kTitlePersonal = 20293;

// Fills `options` from the arguments (argument 0 is the program's path, whose
// folder becomes the current directory when it is a Windows path). False when
// start-up must stop without a further message.
bool ParseCommandLine(CommandLineOptions& options, int32_t count, const char* const* arguments,
                      int32_t* titleStringId);
// Whether any argument asks for help (-h, -?, /h, /?, --help; -huh sets
// *extended), which start-up answers before anything else.
bool HelpRequested(int32_t count, const char* const* arguments, bool* extended);
// One audit option: the argument without its "-a".
void ParseAuditOption(CommandLineOptions& options, const char* text);
// Replaces the first '#' by the build number; the result holds at most 255
// characters.
std::string ExpandBuildNumber(const std::string& text);
// The language id of a -l code, 0 for an unknown code.
uint16_t LanguageIdForCode(const std::string& code);
// The usage, one option a line: every switch, the remote list, the audit
// options. -huh asks for the same text.
std::string CommandLineHelpText();
void ShowCommandLineHelp(const CommandLineOptions& options);

}  // namespace fe
