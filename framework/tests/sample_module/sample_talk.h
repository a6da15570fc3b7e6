// A sample test that talks to the front end: progress, a status line, a
// waiting prompt, a prompt left open while progress goes on, the test window,
// a warning and an error by their error-list indices (0 and 1). Its last log
// text lists the answers it got. Launched by the framework's tests directly:
// it stays out of the engine's tree, which other tests count.
#pragma once
#include "sample_test_base.h"

class TalkTest : public SampleTest {
public:
    using SampleTest::SampleTest;
    bool CreateTestRecord() override { return DiagnosticTest::CreateTestRecord(); }
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
