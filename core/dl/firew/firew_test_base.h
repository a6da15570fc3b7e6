// The IEEE 1394 module's test base: a test of one adapter, its record, and
// the end of a test whose registers the machine withholds.
#pragma once
#include <cstdint>
#include <string>

#include "dl_test_base.h"
#include "firew_adapter.h"

class FirewireTest : public DiagnosticTest {
public:
    FirewireTest(uint32_t nameId, uint32_t keywordId, int32_t testId, FirewireAdapter* adapter)
        : DiagnosticTest(nameId, keywordId, testId, adapter), adapter_(adapter) {}

protected:
    bool Register(uint32_t userLevels, bool remote, int32_t parameterOffset);
    // Registers the system or the settings withhold say nothing of the
    // adapter: the reason goes to the status line and the log, and the test
    // ends aborted.
    void ReportWithheld(const std::string& why);
    FirewireAdapter* adapter_;
};
