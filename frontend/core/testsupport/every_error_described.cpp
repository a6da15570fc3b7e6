// Linked into the module test programs: a case in which a module raised an
// error its error-description table has no row for fails, so every fault
// the tests bring out is shown with its text.
#include <gtest/gtest.h>

#include "error_record.h"

namespace {

class EveryErrorDescribed : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { before_ = ZVXErrorClass::Undescribed().size(); }
    void OnTestEnd(const testing::TestInfo&) override {
        const std::vector<std::string> codes = ZVXErrorClass::Undescribed();
        if (codes.size() == before_) return;
        std::string list;
        for (size_t i = before_; i < codes.size(); ++i) list += " " + codes[i];
        ADD_FAILURE() << "errors without a row in their module's error-description table:" << list;
    }
    size_t before_ = 0;
};

const bool kEveryErrorDescribed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new EveryErrorDescribed);
    return true;
}();

}  // namespace
