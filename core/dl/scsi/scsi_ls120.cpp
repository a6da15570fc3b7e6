/*
 * Puts the yes-or-no question that both LS-120 tests ask before writing; they turn a false into
 * status -1.
 */
#include "scsi_ls120.h"

#include <cstdio>

#include "zvx_util.h"

using namespace scsimod;

namespace {
constexpr uint32_t kChangeMediumQuestion = 8253;
}  // namespace

bool scsimod::AskToChangeMedium(MediaBaseTest& test) {
    if (!test.GetStorageDevice()->IsPromptingAllowed()) return true;
    char text[512] = {};
    // The module string is itself the format and has to take exactly one argument, the drive's
    // title.
    std::snprintf(text, sizeof text, test.ModuleString(kChangeMediumQuestion).c_str(),
                  GetMsgEx(test.GetStorageDevice()->GetTitleHandle()));
    return static_cast<uint32_t>(test.PromptYesNo(text, true)) == static_cast<uint32_t>(kAnswerYes);
}
