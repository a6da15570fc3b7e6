// "errors.log" as the Error page reloads it: a file that loads is saved and
// loads again to the same entries; a damaged one keeps its whole entries and
// a copy of itself.
#include <string>

#include "error_page.h"
#include "front_end_session.h"
#include "fuzz_support.h"

namespace {

std::string entries_of(const ZVXErrorTabItem& page) {
    std::string out = std::to_string(page.EntriesUsed()) + " " + std::to_string(page.ErrorCount()) + "\n";
    for (int32_t i = 0; i < page.EntriesUsed(); ++i) {
        const ZVXErrorEntry* e = page.Entry(i);
        out += e->testDescription + "|" + e->errorDescription + "|" + std::to_string(e->count) + "|" +
               std::to_string(e->code) + "|" + std::to_string(e->errorNumber) + "|" + std::to_string(e->details.size());
        for (const std::string& d : e->details) out += "|" + d;
        out += "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = fuzz::setup();
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::write_file(dir + "/errors.log", text);
    std::error_code ec;
    std::filesystem::remove(dir + "/errors.bad", ec);
    const FrontEndSession session;
    ZVXErrorTabItem page(session);
    const bool whole = page.LoadFromFile();
    if (!whole) FUZZ_CHECK(fuzz::read_file(dir + "/errors.bad") == text, "the damaged file was not kept as it was");
    // Loaded (or repaired and saved), it reloads to the same entries.
    const std::string first = entries_of(page);
    FUZZ_CHECK(page.SaveToFile(kErrorsLogFile), "cannot save");
    ZVXErrorTabItem again(session);
    FUZZ_CHECK(again.LoadFromFile(), "the saved file reads as damaged");
    FUZZ_CHECK(entries_of(again) == first, "the saved file reloads differently:\n" + first + "---\n" + entries_of(again));
    for (int32_t i = 0; i < again.EntriesUsed(); ++i) again.BuildDetailsText(i);
    return 0;
}
