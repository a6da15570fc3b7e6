// The front end's command line: arguments (NUL-separated in the input) fill
// the options within their limits, whatever they say.
#include <string>
#include <vector>

#include "fe_command_line.h"
#include "fuzz_support.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    std::vector<std::string> args = fuzz::split(data, size, std::string_view("\0", 1), 64);
    args.insert(args.begin(), "vsldiag");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    CommandLineOptions options;
    int32_t title = 0;
    fe::ParseCommandLine(options, static_cast<int32_t>(argv.size()), argv.data(), &title);
    FUZZ_CHECK(options.auditPath.size() <= 255);
    FUZZ_CHECK(options.auditPath.empty() || options.auditPath.back() == '\\');
    for (const std::string& a : args) {
        if (a.size() > 2 && (a[0] == '-' || a[0] == '/') && (a[1] == 'a' || a[1] == 'A'))
            fe::ParseAuditOption(options, a.c_str() + 2);
        fe::LanguageIdForCode(a);
        FUZZ_CHECK(fe::ExpandBuildNumber(a).size() <= 255);
    }
    // A Windows path as argument 0 may have moved the working directory.
    std::filesystem::current_path(dir);
    return 0;
}
