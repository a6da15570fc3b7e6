/*
 * Registers the adapter tests under the one FireWire category and gives them a shared ending for
 * registers that are withheld.
 */
#include "firew_test_base.h"

#include "firew_ids.h"

bool FirewireTest::Register(uint32_t userLevels, bool remote, int32_t parameterOffset) {
    return RegisterRecord({.categoryMask = kFirewCategory, .userLevels = userLevels, .remote = remote,
                           .parameterOffset = parameterOffset});
}

void FirewireTest::ReportWithheld(const std::string& why) {
    // Zeroed, so text stays a valid string should the load write nothing.
    char text[kDLNameSize] = {};
    GetLibrary()->LoadModuleString(IDS_FW_REGISTERS_WITHHELD, text, sizeof text);
    const std::string line = text + why;
    PostStatusLine(line.c_str(), kDLAllLevels, true);
    PostLogText(line.c_str(), kDLAllLevels);
    ReportResult(-1, 0, 0, 0);
}
