#include "firew_test_base.h"

#include "firew_ids.h"

bool FirewireTest::Register(uint32_t userLevels, bool remote, int32_t parameterOffset) {
    return RegisterRecord({.categoryMask = kFirewCategory, .userLevels = userLevels, .remote = remote,
                           .parameterOffset = parameterOffset});
}
