// The IEEE 1394 module's test base: a test of one adapter and its record.
#pragma once
#include <cstdint>

#include "dl_test_base.h"
#include "firew_adapter.h"

class FirewireTest : public DiagnosticTest {
public:
    FirewireTest(uint32_t nameId, uint32_t keywordId, int32_t testId, FirewireAdapter* adapter)
        : DiagnosticTest(nameId, keywordId, testId, adapter), adapter_(adapter) {}

protected:
    bool Register(uint32_t userLevels, bool remote, int32_t parameterOffset);
    FirewireAdapter* adapter_;
};
