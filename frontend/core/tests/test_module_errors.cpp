// Errors a test module raises reach the front end's error event list: the
// sample module's error test reports a table error, an error object and a
// warning, answered as the Status page answers them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "contract/message_area.h"
#include "contract/module_records.h"
#include "error_event_list.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/windows.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using EntryPoint = int32_t (*)(DLRequest*, DLReply*);

constexpr const char* kModule = "MOD_SMPA.DLL";
constexpr int32_t kErrorDevice = 0;
constexpr int32_t kErrorTest = 4;
constexpr uint32_t kUserLevel = 0x0C;  // levels that see warnings as such

uint32_t nine_digit_code(const VErrorClass* e) {
    return e->GetCodePart1() * 1000000u + e->GetCodePart2() * 1000u + e->GetCodePart3();
}

std::vector<uint8_t> serialized(const VErrorClass* e) {
    std::vector<uint8_t> bytes(ErrorContent::kMaxSerialSize);
    bytes.resize(e->Serialize(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

class ModuleErrors : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", dir().c_str()));
        plat::set_clock(std::make_shared<plat::ManualClock>());
        InitializeZvxUtilityDLL(2, 0);
        plat::set_clock(nullptr);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        AddZVXcomponentEx(kModule, kUserLevel);
        SetUserLevelEx(kModule, kUserLevel);
        window_ = plat::create_window([this](const plat::WindowMessage& m) { return Receive(m); });

        module_ = plat::module_load(kModule);
        ASSERT_NE(module_, 0u) << plat::module_error();
        entry_ = reinterpret_cast<EntryPoint>(plat::module_symbol(module_, "_DLEntryPoint"));
        ASSERT_NE(entry_, nullptr);
        name_ = plat::low_strdup(kModule);
        DLRequest request = Request(DL_CREATE);
        request.moduleName = plat::low_addr(name_);
        request.versionMajor = 2;
        request.versionMinor = 1;
        DLReply reply{};
        ASSERT_EQ(entry_(&request, &reply), 1);
        request = Request(DL_IDENTIFY);
        ASSERT_EQ(entry_(&request, &reply), 1);
    }

    void TearDown() override {
        if (entry_) {
            DLRequest request = Request(DL_DESTROY);
            DLReply reply{};
            entry_(&request, &reply);
        }
        plat::module_free(module_);
        plat::low_free(name_);
        for (uint32_t i = 0; i < list_.Count(); ++i) delete list_.At(i);
        plat::destroy_window(window_);
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
    }

    DLRequest Request(int32_t type) {
        DLRequest r;
        std::memset(&r, 0, sizeof r);
        r.type = type;
        r.window = window_;
        r.errorList = list_.RequestHandle();
        return r;
    }

    // Launches the error test and handles its messages until its thread
    // ends. The test's waits pass on a manual clock at once.
    void RunErrorTest(uint32_t errorList) {
        DLRequest request = Request(DL_LAUNCH_TEST);
        request.errorList = errorList;
        request.deviceId = kErrorDevice;
        request.testId = kErrorTest;
        request.recordNumber = 0;
        DLReply reply{};
        ASSERT_EQ(entry_(&request, &reply), 1);
        ASSERT_NE(reply.threadData, 0u);
        plat::set_clock(std::make_shared<plat::ManualClock>());
        TestThreadData block{};
        std::memcpy(&block, plat::mem_lock(reply.threadData), sizeof block);
        plat::mem_unlock(reply.threadData);
        while (plat::wait_for(block.threadHandle, 0) != plat::kWaitObject0) {
            // Real time: the manual clock moves only with the test's sleeps.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            plat::pump_messages();
        }
        plat::pump_messages();
        plat::set_clock(nullptr);
    }

    // The Status page's side: locks granted, errors taken over, every slot
    // released.
    int32_t Receive(const plat::WindowMessage& m) {
        if (m.message < WM_DL_STATUS_TTY || m.message == WM_DL_PROGRESS || m.message == WM_DL_TEST_PASSED ||
            m.message == WM_DL_TEST_ABORTED || m.message == WM_DL_TEST_LAUNCHED)
            return 0;
        auto* area = static_cast<uint8_t*>(plat::mem_lock(m.wparam));
        if (!area || m.lparam < 1 || m.lparam >= static_cast<int32_t>(kMessageAreaSlots)) {
            if (area) plat::mem_unlock(m.wparam);
            return 0;
        }
        uint8_t* slot = area + m.lparam * kMessageAreaSlotSize;
        MessageAreaSlot header;
        std::memcpy(&header, slot, offsetof(MessageAreaSlot, payload));
        const size_t run = header.span * kMessageAreaSlotSize - offsetof(MessageAreaSlot, payload);
        int32_t answer = 0;
        bool answered = true;
        if (m.message == WM_DL_ACQUIRE_EXCLUSIVE) {
            answer = kAnswerYes;
        } else if (m.message == WM_DL_ERROR) {
            VErrorClass* error = nullptr;
            if (header.answer == kDataMarkerFourBytes) {
                int32_t index = -1;
                std::memcpy(&index, slot + offsetof(MessageAreaSlot, payload), sizeof index);
                error = list_.At(static_cast<uint32_t>(index));
                fromList_.push_back(error);
            } else {
                error = list_.NewErrorFromData(slot + offsetof(MessageAreaSlot, payload), static_cast<uint32_t>(run));
                objects_.emplace_back(error);
            }
            answer = error && error->FindItem(dlerr::kWarningName) ? kAnswerWarning : kAnswerAbort;
            answers_.push_back(answer);
        } else {
            answered = false;
        }
        if (answered) std::memcpy(slot + offsetof(MessageAreaSlot, answer), &answer, sizeof answer);
        for (uint8_t i = 0; i < header.span; ++i) {
            uint8_t* s = slot + i * kMessageAreaSlotSize;
            s[offsetof(MessageAreaSlot, span)] = 1;
            __atomic_store_n(s, uint8_t{0}, __ATOMIC_RELEASE);
        }
        plat::mem_unlock(m.wparam);
        return 0;
    }

    ZVXErrorEventList list_;
    plat::Window window_ = 0;
    plat::Instance module_ = 0;
    EntryPoint entry_ = nullptr;
    char* name_ = nullptr;
    std::vector<VErrorClass*> fromList_;
    std::vector<std::unique_ptr<VErrorClass>> objects_;
    std::vector<int32_t> answers_;
};

}  // namespace

TEST_F(ModuleErrors, RaisedErrorsReachTheListWithTheirTexts) {
    RunErrorTest(list_.RequestHandle());
    ASSERT_EQ(list_.Count(), 5u);
    ASSERT_EQ(fromList_.size(), 5u);
    ASSERT_EQ(objects_.size(), 1u);
    EXPECT_EQ(answers_, (std::vector<int32_t>{kAnswerAbort, kAnswerAbort, kAnswerAbort, kAnswerWarning,
                                              kAnswerWarning, kAnswerWarning}));

    // A table error with expected and actual values.
    const VErrorClass* failed = list_.At(0);
    EXPECT_EQ(fromList_[0], failed);
    EXPECT_EQ(nine_digit_code(failed), 4004005u);
    EXPECT_EQ(failed->GetErrorNumber(), 41018);
    EXPECT_STREQ(failed->GetDescription(), "Pattern read back differs from the pattern written");
    EXPECT_STREQ(failed->GetRecommendedAction(), "Check the sample port's cable");
    ASSERT_EQ(failed->GetItemCount(), 2);
    const Typeless* expected = failed->GetItem(0);
    EXPECT_EQ(+expected->kind, kTypelessUnsigned);
    EXPECT_EQ(+expected->nameId, 6000);
    EXPECT_STREQ(expected->text, "Expected Value");
    EXPECT_EQ(expected->GetUnsigned(), 0xAAu);
    EXPECT_EQ(+expected->flag, 1);
    EXPECT_STREQ(failed->GetItem(1)->text, "Actual Value");
    EXPECT_EQ(failed->GetItem(1)->GetUnsigned(), 0x55u);
    EXPECT_NE(failed->GetTime(), dlerr::kNoTime);

    // A code the module's table does not know: the front end's text.
    const VErrorClass* unknown = list_.At(1);
    EXPECT_EQ(nine_digit_code(unknown), 4099099u);
    EXPECT_EQ(unknown->GetErrorNumber(), 920003);
    EXPECT_STREQ(unknown->GetDescription(), "Internal Diag Error No Entry in Resource Table for error 4,99,99");
    EXPECT_STREQ(unknown->GetRecommendedAction(), "");

    // The error object, sent serialised.
    const VErrorClass* object = objects_[0].get();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(nine_digit_code(object), 4004006u);
    EXPECT_EQ(object->GetErrorNumber(), 41019);
    EXPECT_STREQ(object->GetDescription(), "Read-back bytes are wrong");
    EXPECT_STREQ(object->GetRecommendedAction(), "");
    ASSERT_EQ(object->GetItemCount(), 2);
    const Typeless* bytes = object->GetItem(0);
    EXPECT_EQ(+bytes->kind, kTypelessBytes);
    EXPECT_STREQ(bytes->name, "Read back");
    ASSERT_EQ(bytes->GetByteCount(), 3u);
    EXPECT_EQ(std::memcmp(bytes->GetBytes(), "\x55\x00\xFF", 3), 0);
    EXPECT_STREQ(object->GetItem(1)->name, "Line");
    EXPECT_STREQ(object->GetItem(1)->text, "Line number");
    EXPECT_EQ(object->GetItem(1)->GetSigned(), 3);

    // A warning without table entry: its number from its first value.
    const VErrorClass* warning = list_.At(2);
    EXPECT_EQ(nine_digit_code(warning), 100001001u);
    EXPECT_EQ(warning->GetErrorNumber(), 1234);
    EXPECT_STREQ(warning->GetDescription(), "");
    EXPECT_STREQ(warning->GetRecommendedAction(), "");
    ASSERT_NE(warning->FindItem(dlerr::kWarningName), nullptr);
    EXPECT_STREQ(warning->FindItem(dlerr::kWarningName)->text, "Just A Warning");

    // A warning the table knows: the entry's action, yet no description and
    // the number of its first value rather than the entry's.
    const VErrorClass* known = list_.At(3);
    EXPECT_EQ(nine_digit_code(known), 100002002u);
    EXPECT_EQ(known->GetErrorNumber(), 4321);
    EXPECT_STREQ(known->GetDescription(), "");
    EXPECT_STREQ(known->GetRecommendedAction(), "Check the sample port's cable");

    // An error with its own "Warning" value keeps the table's texts and
    // number; that value's text is fixed although it names a text id.
    const VErrorClass* marked = list_.At(4);
    EXPECT_EQ(marked->GetErrorNumber(), 41019);
    EXPECT_STREQ(marked->GetDescription(), "Read-back bytes are wrong");
    ASSERT_EQ(marked->GetItemCount(), 1);
    EXPECT_STREQ(marked->GetItem(0)->text, "Just A Warning");

    // Every record survives its serialised form byte for byte.
    for (const VErrorClass* e : {failed, unknown, object, warning, known, marked}) {
        const std::vector<uint8_t> first = serialized(e);
        std::unique_ptr<VErrorClass> back(list_.NewErrorFromData(first.data(), static_cast<uint32_t>(first.size())));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(serialized(back.get()), first);
    }
}

TEST_F(ModuleErrors, ARequestWithoutListReportsNothing) {
    // The same test launched with a made-up list value: nothing crashes,
    // nothing reaches the list, and the test still ends.
    RunErrorTest(0x4321);
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_EQ(answers_.size(), 1u);  // only the error object, which needs no list
}
