/*
 * Takes the front end through its exchanges in a fixed order and gathers the answers for a final
 * log line. The window and error replies are just logged; the two prompts alone decide between
 * pass and abort.
 */
#include "sample_talk.h"

#include <cstdio>

#include "sample_ids.h"

namespace {

constexpr uint32_t kWorkStepMs = 10;
constexpr int32_t kLastWorkPercent = 90;

}  // namespace

bool TalkTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostProgress(10, kDLAllLevels);
    PostStatusLineId(IDS_TALK_STATUS, kDLAllLevels, true);
    const int32_t connected = PromptYesNoId(IDS_TALK_QUESTION, true);

    // The operator answers while the work goes on.
    int32_t goOn = 0;
    int32_t percent = 20;
    // If this prompt isn't opened, goOn stays 0 and the test ends aborted.
    if (PromptYesNo("Keep going?", false) > 0) {
        // -1 stands for no answer yet; meanwhile the percent climbs from 21 to 90, then starts
        // again at 20.
        while ((goOn = PollPromptResponse()) == -1) {
            // Keep the percent moving so every step posts, however long the
            // operator takes.
            percent = percent < kLastWorkPercent ? percent + 1 : 20;
            PostProgress(percent, kDLAllLevels);
            Sleep(kWorkStepMs);
        }
    }

    const int32_t window_answer = AcquireTestWindow();
    if (window_answer == kAnswerYes) {
        PostLogText("drawing in the test window", kDLAllLevels);
        ReleaseTestWindow();
    }

    int32_t reports[2] = {};
    for (int32_t index : {0, 1}) {
        // Without the exclusive hold this index is skipped and its report stays 0 in the log line.
        if (!AcquireExclusive()) continue;
        reports[index] = SendDataAndWait(WM_DL_ERROR, &index, sizeof index);
        ReleaseExclusive();
    }

    // Room for the longest line: 8 characters of text, five numbers of up to 11, four spaces and
    // the terminator make 68.
    char line[96];
    std::snprintf(line, sizeof line, "answers %d %d %d %d %d", connected, goOn, window_answer, reports[0],
                  reports[1]);
    PostLogText(line, kDLAllLevels);
    if (connected == kAnswerYes && goOn == kAnswerYes)
        PostTestPassed();
    else
        PostTestAborted();
    FreeMessageArea();
    return true;
}
