// The front end's command line and audit options.
#include "fe_command_line.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string_view>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "run_host.h"
#include "settings_check.h"
#include "zvx_util.h"

namespace fe {
namespace {

constexpr size_t kMaxExpanded = 255;
constexpr uint32_t kHelpStrings[] = {20192, 20193, 20354};
constexpr uint32_t kContinueWarning = 20210;
constexpr const char* kRemoteList = "VN_RTEST.INI";
constexpr const char* kRemoteListArg = "vn_rtest.ini";
constexpr const char* kRemoteSection = "Remote Tests";
constexpr const char* kHelpCaption = "Vsldiag Command Line Help";
constexpr const char* kMoreHelp =
    "-rvn_rtest.ini\tRun the remote test list VN_RTEST.INI of the working folder\n"
    "-h, -?, --help\tShow this help\n"
    "-an-1\t\tloop until stopped (-anX: X from 1 to 9999)\n";
constexpr const char* kAuditHelp =
    "\n-as\t\tStart Testing on Load\n-ax\t\teXit Diags when done testing\n-aa\t\tselect All tests for testing\n"
    "-aq\t\ttest type Quick\n-al\t\ttest type Long (complete)\n-ac\t\ttest type Custom\n"
    "-ai\t\tInteractive Test mode\n-au\t\tUnattended Test mode\n-ap<path>\tPath to save log files\n"
    "\t\tnote: -ap must be before -e -g or -f\n-anX\t\tNumber loops set to X\n-af1\t\tstop on first error\n"
    "-af0\t\tdon't stop on first error\n\nfor <filename>, the # char will be replaced with build number\n";

constexpr const char* kLanguageRefusal = "no such language code (us, en, jp, fr, gr, it, dk, nl, fi, no, se, la, br)";

struct LanguageCode {
    const char* code;
    uint16_t id;
};
constexpr LanguageCode kLanguages[] = {
    {"us", 0x409}, {"en", 0x409}, {"gr", 0x407}, {"fr", 0x40C}, {"it", 0x410}, {"la", 0x40A}, {"se", 0x41D},
    {"dk", 0x406}, {"fi", 0x40B}, {"nl", 0x413}, {"no", 0x414}, {"br", 0x416}, {"jp", 0x411},
};

bool equals_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Either spelling of a switch: "-x" or "/x", ignoring case.
bool is_switch(std::string_view arg, char letter) {
    return arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') &&
           std::tolower(static_cast<unsigned char>(arg[1])) == std::tolower(static_cast<unsigned char>(letter));
}

bool has_prefix(std::string_view arg, char letter) { return arg.size() >= 2 && is_switch(arg.substr(0, 2), letter); }

std::string front_end_string(uint32_t id) {
    char text[1024] = {};
    const plat::Instance fe = plat::module_find("VSLDIAG.EXE");
    if (fe) GetModuleResourceString(fe, id, text, sizeof text);
    return text;
}

// A whole decimal number within [low, high]; false for anything else (an
// empty text, a sign alone, trailing characters, a number out of range).
bool read_bounded(const char* text, int32_t low, int32_t high, int32_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || !std::isdigit(static_cast<unsigned char>(end[-1])) || v < low ||
        v > high)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

struct PathParts {
    std::string drive, directory, name, extension;
};

PathParts split_path(const std::string& path) {
    PathParts parts;
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        pos = 2;
    }
    const size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos && slash >= pos) {
        parts.directory = path.substr(pos, slash + 1 - pos);
        pos = slash + 1;
    }
    const std::string file = path.substr(pos);
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        parts.name = file;
    } else {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot);
    }
    return parts;
}

// The program's own folder becomes the current directory, so every relative
// name later (modules, INI and remote files) is taken there.
void enter_program_folder(const char* program) {
    const std::string path = program ? program : "";
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return;
    const std::string folder = plat::map_path(slash == 0 ? std::string("\\") : path.substr(0, slash));
    if (::chdir(folder.c_str()) != 0) {
        plat::debug_output(("VSLDIAG: cannot enter the program's folder " + folder + "\n").c_str());
    }
}

std::string bounded(std::string_view text, size_t limit) { return std::string(text.substr(0, limit)); }

// What keeps the remote test list from naming any test: its section or its
// count missing, or a count that is not a number from 1 up. "" when it may.
// Its entries are looked at when the run builds its list.
std::string remote_list_problem() {
    const std::string file = plat::map_path(kRemoteList);
    if (::access(file.c_str(), R_OK) != 0) return "cannot be read";
    if (std::string why = RefusedSettingsFile(file); !why.empty()) return why;
    char names[4096] = {};
    plat::profile_get_section_names(names, sizeof names, file.c_str());
    bool found = false;
    for (const char* n = names; *n; n += std::strlen(n) + 1) found = found || equals_nocase(n, kRemoteSection);
    if (!found)
        return std::string("no [") + kRemoteSection + "] section (NumberOfTests=N, then 1=DEVICE, TEST to N=...)";
    char count[64] = {};
    plat::profile_get_string(kRemoteSection, "NumberOfTests", "", count, sizeof count, file.c_str());
    if (!*count) return std::string("[") + kRemoteSection + "] has no NumberOfTests";
    int32_t n = 0;
    if (!read_bounded(count, 1, INT32_MAX, &n))
        return std::string("[") + kRemoteSection + "] NumberOfTests=" + count + ": not a number of tests from 1 up";
    return "";
}

}  // namespace

std::string ExpandBuildNumber(const std::string& text) {
    std::string out = text;
    const size_t hash = out.find('#');
    if (hash != std::string::npos) out.replace(hash, 1, kBuildNumber);
    if (out.size() > kMaxExpanded) out.resize(kMaxExpanded);
    return out;
}

uint16_t LanguageIdForCode(const std::string& code) {
    for (const LanguageCode& l : kLanguages) {
        if (equals_nocase(code, l.code)) return l.id;
    }
    return 0;
}

// False for a letter that names no audit option. A value an option cannot
// take is kept in badValues, so that start-up refuses it with the reason
// (once: in place of the boxes that would tell it a second time).
bool parse_audit_option(CommandLineOptions& options, const char* text) {
    if (!text || !*text) return true;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    const char* value = text + 1;
    AuditSettings& audit = options.audit;
    const auto bad = [&](const char* why) { options.badValues.push_back(std::string("-a") + text + ": " + why); };
    switch (letter) {
        case 'A': audit.selectAll = true; break;
        case 'C': audit.testType = 2; break;
        case 'F':
            if (!*value) {
                bad("needs 0 or 1");
            } else if (int32_t v = 0; read_bounded(value, 0, 1, &v)) {
                audit.stopOnFirstError = v;
            } else {
                bad("takes 0 (go on after an error) or 1 (stop on the first error)");
            }
            break;
        case 'I': audit.testMode = 1; break;
        case 'L': audit.testType = 1; break;
        case 'N':
            if (!*value) {
                bad("needs a number of loops");
            } else if (int32_t v = 0; read_bounded(value, kLoopsUntilStopped, kMaxLoops, &v) && v != 0) {
                audit.loops = v;
            } else {
                bad("the number of loops is 1 to 9999, or -1 to run until stopped");
            }
            break;
        case 'P':
            if (*value) {
                options.auditPath = bounded(value, CommandLineOptions::kMaxPath);
                // Never made here: a mistyped path would become a folder
                // wherever it points, the file system's root included.
                if (const std::string why = MissingFolder(options.auditPath); !why.empty()) bad(why.c_str());
                const char last = options.auditPath.back();
                if (last != '\\') options.auditPath += '\\';
            }
            break;
        case 'Q': audit.testType = 0; break;
        case 'S': audit.startOnLoad = true; break;
        case 'U': audit.testMode = 0; break;
        case 'X': audit.exitWhenDone = true; break;
        default: return false;
    }
    return true;
}

void ParseAuditOption(CommandLineOptions& options, const char* text) { parse_audit_option(options, text); }

bool HelpRequested(int32_t count, const char* const* arguments, bool* extended) {
    bool asked = false;
    for (int32_t i = 1; arguments && i < count; ++i) {
        if (!arguments[i]) continue;
        const std::string_view arg = arguments[i];
        if (arg == "--help") asked = true;
        if (has_prefix(arg, '?') || has_prefix(arg, 'h')) {
            asked = true;
            if (extended && equals_nocase(arg.substr(2), "uh")) *extended = true;
        }
    }
    return asked;
}

bool ParseCommandLine(CommandLineOptions& options, int32_t count, const char* const* arguments,
                      int32_t* titleStringId) {
    bool result = true;
    options.personalEdition = false;
    options.reportOnly = false;
    options.silent = false;
    options.auditPath.clear();
    options.logSaveFile.clear();
    options.errorSaveFile.clear();
    options.unknownArguments.clear();
    options.badValues.clear();
    options.refusal.clear();
    std::string remoteRefusal;
    const auto refuse = [&](const std::string& why) {
        result = false;
        if (options.refusal.empty()) options.refusal = why;
    };

    if (count > 0 && arguments) enter_program_folder(arguments[0]);
    int32_t title = kTitleStandard;

    for (int32_t i = 1; arguments && i < count; ++i) {
        if (!arguments[i]) continue;
        const std::string_view arg = arguments[i];
        const std::string value(arg.size() > 2 ? arg.substr(2) : std::string_view());
        bool taken = false;

        if (arg == "--help") {
            options.helpRequested = true;
            continue;
        }
        if (is_switch(arg, 'i')) {
            taken = true;
            title = kTitlePersonal;
            options.personalEdition = true;
        }
        if (is_switch(arg, 's')) taken = options.silent = true;
        // The remote switch by its own prefix (in exact case): a file name
        // such as "-gC:\x-ray.log" is no remote request.
        if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/') && arg[1] == 'r') {
            // The last such argument decides, as a later one makes a refused
            // remote run good again.
            taken = true;
            if (value.find(kRemoteListArg) == std::string::npos) {
                remoteRefusal = std::string(arg) + ": the remote switch is -rvn_rtest.ini (in lower case), with "
                                "VN_RTEST.INI in the working folder";
            } else if (!plat::file_exists(plat::map_path(kRemoteList))) {
                remoteRefusal = std::string(arg) + ": the remote test list VN_RTEST.INI is not in the working folder " +
                                plat::working_directory();
            } else if (const std::string problem = remote_list_problem(); !problem.empty()) {
                remoteRefusal = plat::map_path(kRemoteList) + ": " + problem;
            } else {
                remoteRefusal.clear();
                options.remoteMode = true;
            }
        }
        if (has_prefix(arg, 'f')) {
            taken = options.reportOnly = true;
            if (!value.empty()) {
                const PathParts parts = split_path(ExpandBuildNumber(value));
                if (parts.drive.empty() && parts.directory.empty() && parts.name.empty() &&
                    parts.extension.empty()) {
                    refuse(std::string(arg) + ": names no report file");
                } else {
                    options.reportDirectory =
                        options.auditPath.empty() ? parts.drive + parts.directory : options.auditPath;
                    options.reportFileName = parts.name + parts.extension;
                }
            }
        }
        if (has_prefix(arg, 'g')) {
            taken = true;
            if (!value.empty()) options.logSaveFile = ExpandBuildNumber(bounded(value, CommandLineOptions::kMaxPath));
        }
        if (has_prefix(arg, 'e')) {
            taken = true;
            if (!value.empty())
                options.errorSaveFile = ExpandBuildNumber(bounded(value, CommandLineOptions::kMaxPath));
        }
        if (has_prefix(arg, 'l')) {
            taken = true;
            const uint16_t id = LanguageIdForCode(value);
            if (id != 0) options.languageId = id;
            else if (!value.empty()) options.badValues.push_back(std::string(arg) + ": " + kLanguageRefusal);
        }
        if (has_prefix(arg, '?') || has_prefix(arg, 'h')) {
            taken = options.helpRequested = true;
            if (equals_nocase(value, "uh")) options.extendedHelp = true;
        }
        if (is_switch(arg, 'p')) {
            taken = true;
            const std::string warning = front_end_string(kContinueWarning);
            if (plat::message_box(0, warning.c_str(), "", plat::kMbYesNo | plat::kMbIconQuestion) != plat::kIdYes)
                options.mayContinue = false;
        }
        if (has_prefix(arg, 'a')) {
            taken = true;
            if (!parse_audit_option(options, value.c_str())) {
                result = false;
                options.unknownArguments.emplace_back(arg);
            }
        }
        if (!taken) {
            result = false;
            options.unknownArguments.emplace_back(arg);
        }
    }
    if (!options.badValues.empty()) result = false;
    if (!remoteRefusal.empty()) refuse(remoteRefusal);
    if (titleStringId) *titleStringId = title;
    return result;
}

std::string CommandLineHelpText() {
    std::string text;
    for (uint32_t id : kHelpStrings) text += front_end_string(id);
    return text + kMoreHelp + kAuditHelp;
}

void ShowCommandLineHelp(const CommandLineOptions&) {
    const std::string text = CommandLineHelpText();
    if (RunHost* host = CurrentRunHost()) host->ShowText(kHelpCaption, text);
    else plat::message_box(0, text.c_str(), kHelpCaption, plat::kMbOk);
}

}  // namespace fe
