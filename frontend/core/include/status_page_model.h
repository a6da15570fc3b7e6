// The Status page's model: the front end's side of the messages 9051-9091
// that running tests, the dispatcher and the error list send to the window
// of the test messages. It records each test's outcome and the run's result
// in the dispatcher, answers prompts through the run host, grants and frees
// the exclusive lock and the test window, takes errors, power-cycle and
// shut-down requests, and keeps the 25 test slots the host shows.
#pragma once
#include <cstdint>
#include <string>

#include "platform/windows.h"

struct FrontEndSession;
class RunHost;
class VErrorClass;
class ZVXTestDispatcher;

// Messages of the front end's own.
enum FrontEndTestMessage : uint32_t {
    WM_DL_OVERALL_PERCENT = 9062,
    WM_DL_OVERALL_STATUS = 9063,
    WM_DL_HEARTBEAT_OK = 9064,
    WM_DL_HEARTBEAT_CRITICAL = 9065,
    WM_DL_HEARTBEAT_DEATHBED = 9066,
    WM_DL_TEST_TERMINATED = 9077,
};

inline constexpr int32_t kStatusSlots = 25;

class ZVXStatusModel {
public:
    explicit ZVXStatusModel(ZVXTestDispatcher& dispatcher) : dispatcher_(dispatcher) {}

    // One message; every handler answers 1.
    int32_t HandleMessage(const plat::WindowMessage& m);

    // --- the page's operations the dispatcher calls ---------------------------
    void BeginRun(int32_t count);
    void ResetAfterPass();
    void ClearTestSlot(int32_t record);
    void AddStatusLine(const std::string& text);
    void SetStatusLine(const std::string& text);
    void SetTestSlotStatus(int32_t record, const std::string& text);
    void EnableCancelButton();
    void DisableCancelButton();
    // Slot 0-24 of the record, -1 when it has none.
    int32_t FindTestSlot(int32_t record) const;
    void ResetTestSlot(int32_t slot, const std::string& description);
    // The error's text, to the text area, the Error page and the dispatcher;
    // record -1 for an error of the error list.
    void ShowReportedError(VErrorClass* error, int32_t record);
    // The reported-error text, also logged under the caption.
    std::string FormatErrorText(VErrorClass* error, int32_t record, const char* logCaption = "Test failed") const;
    // The power-cycle resume point at the asking test's record, the profile
    // status and the log closed.
    void SavePowerCycleState(uint8_t flag, int32_t record);

    int32_t SlotRecord(int32_t slot) const { return slot >= 0 && slot < kStatusSlots ? slotRecord_[slot] : -1; }
    bool IsCancelEnabled() const { return cancelEnabled_; }

private:
    RunHost& Host() const;
    void LogTestMessage(const char* caption, int32_t id, int32_t data, const std::string& text,
                        const char* source) const;
    // Area messages: wParam the area, lParam the slot.
    int32_t HandleAreaMessage(const plat::WindowMessage& m);
    // Record-numbered messages.
    void TestPassed(int32_t record);
    void TestAborted(int32_t record);
    // The record's outcome is aborted; its slot tells whether it was stopped.
    void EndAborted(int32_t record);
    // A failure after an answer nobody gave: the test ends aborted instead.
    void NoOperator(VErrorClass* error, int32_t record);
    void TestTerminated(int32_t record);
    void TestLaunched(int32_t record);
    void Progress(int32_t record, int32_t percent);
    void OverallPercent(int32_t percent);
    void OverallStatus(int32_t lparam);
    void HeartbeatColour(int32_t record, uint32_t colour);
    void ListError(uint32_t index);
    void FreeSlot(int32_t slot, uint32_t colour, const char* status, int32_t percent);
    const char* ModuleOf(int32_t record) const;

    ZVXTestDispatcher& dispatcher_;
    int32_t slotRecord_[kStatusSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool cancelEnabled_ = false;
};

// The window of the test messages, on the calling (user-interface) thread:
// every message goes to the Status page model of the session's dispatcher.
// The handle goes into LaunchTests and the error list's SetWindow; destroy it
// with plat::destroy_window before the session.
plat::Window CreateTestMessageWindow(const FrontEndSession& session);

// One entry of VSLERR.INI (the Windows directory): section "Errors", the key
// from the tick count and the local time.
void WriteVslErrIni(const std::string& text);
