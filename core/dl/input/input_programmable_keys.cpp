#include "input_programmable_keys.h"

#include "input_device.h"
#include "input_ids.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "zvx_util.h"

namespace {

enum : uint32_t {
    IDS_TESTING_PROGRAMMABLE = 2018, IDS_PRESS_PROGRAMMABLE = 2019, IDS_PROGRAMMABLE_SECTION = 7104, IDS_KEY1 = 7105,
    IDS_PRESSED = 7109, IDS_NOT_PRESSED = 7110,
};

}  // namespace

bool ProgrammableKeysTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(retries_, IDS_NAME_RETRIES, IDS_TITLE_RETRIES, 0, 5, 1, -1) && result;
    result = parameters_->End() && result;
    return Register({.userLevels = 0xFFFFFFFCu, .interactive = true,
                    .parameterOffset = parameters_->GetOffset()}) && result;
}

int32_t ProgrammableKeysTest::RunAttempt(uint16_t* key3) {
    const std::string section = Text(IDS_PROGRAMMABLE_SECTION), pressed = Text(IDS_PRESSED),
                      notPressed = Text(IDS_NOT_PRESSED);
    std::string keys[4];
    for (uint32_t k = 0; k < 4; ++k) {
        keys[k] = Text(IDS_KEY1 + k);
        plat::profile_write_string(section.c_str(), keys[k].c_str(), notPressed.c_str(), nullptr);
    }
    PromptOkId(IDS_PRESS_PROGRAMMABLE);
    AcquireTestWindow();
    const uint32_t deadline = plat::tick_count() + 60000;
    int32_t answer = 0;
    for (;;) {
        answer = 1;
        for (uint32_t k = 0; k < 4; ++k) {
            char value[20] = {};
            plat::profile_get_string(section.c_str(), keys[k].c_str(), notPressed.c_str(), value, sizeof value, nullptr);
            if (pressed != value) {
                *key3 = uint16_t(kErrProgrammableKey1 + k);
                answer = 0;
                break;
            }
        }
        if (CheckTerminate()) answer = -1;
        Sleep(300);
        if (answer != 0 || int32_t(plat::tick_count() - deadline) >= 0) break;
    }
    ReleaseTestWindow();
    return answer;
}

bool ProgrammableKeysTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    uint16_t key3 = 0;
    const int32_t retries = retries_ ? retries_->GetValue() : 1;
    PostStatusLineId(IDS_TESTING_PROGRAMMABLE, -1, true);
    int32_t result = 0;
    for (int32_t i = 0; i <= retries && result == 0; ++i) {
        ReportProgress(i, 0, retries + 1);
        result = RunAttempt(&key3);
    }
    ReportTestResult(result, key1, kProgrammableKeysKey2, key3);
    FreeMessageArea();
    return result > 0;
}
