// The test base class: one test of one device, launched by request 3 into a
// thread of its own. The front end watches and stops it through its thread
// data block; the test reports through window messages and its message area.
#pragma once
#include <cstdint>

#include "dl_device.h"
#include "dl_message_area.h"
#include "dl_thread.h"
#include "dl_error_list.h"
#include "dl_error_object.h"
#include "zvx_eng.h"

inline constexpr size_t kDLTestKeywordSize = 31;  // 30 characters and the NUL
inline constexpr uint32_t kTerminateCheckMs = 2000;
inline constexpr uint32_t kStopLookMs = 50;  // a stop request is seen this soon between the reads
inline constexpr uint32_t kSleepSliceMs = 100;  // a stop request ends a sleep this soon
inline constexpr uint32_t kStatusLineMs = 2000;
inline constexpr uint32_t kProgressLateMs = 1000;
inline constexpr uint32_t kLongSleepMs = 15000;  // a sleep this long stops promising heartbeats
inline constexpr uint32_t kMessageAreaPollMs = 100;

// Size, handle and locked pointer of a shared block of a test.
struct SharedBlock {
    uint32_t size = 0;
    plat::MemHandle handle = 0;
    void* pointer = nullptr;
};

class DiagnosticTest : public LowArenaObject, public TThread {
public:
    DiagnosticTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
    // Ends a running thread before the object goes, then frees the blocks.
    ~DiagnosticTest() override;

    // Builds the record and registers it; the base only logs.
    virtual bool CreateTestRecord();
    virtual bool ValidateTestParameters(DLRequest* request, DLReply* reply);
    // The test body, on the test's thread. Overrides call the base part first
    // and end with FreeMessageArea.
    virtual bool Execute(plat::Window window, int32_t recordNumber);
    // The estimate answered to request 5.
    virtual int32_t GetTestTime() { return 1; }

    // On the front end's thread during request 3. False when the test still
    // runs from an earlier launch or its blocks or thread cannot be had.
    bool Launch(DLRequest* request, DLReply* reply);
    // Sets the thread object's termination flag; true when it is set.
    bool Terminate() { TThread::Terminate(); return ShouldTerminate(); }

    // A twin that runs a launched test's body on another thread, without
    // being launched itself: it takes the launch's window, record number,
    // test type and mode and error list, so that it reports as the launched
    // test does.
    void AdoptLaunch(const DiagnosticTest& launched);

    // The framework's fields of the test's record, QuickTest and LongTest
    // from its row.
    void FillTestItemRecord(TestItemRecord* record, size_t size) const;
    // The record of FillTestItemRecord with the fields, registered and kept
    // as the test's record index; false when the engine refused it.
    bool RegisterRecord(const DLTestRecordFields& fields);
    // Set from the test's row when its device adds it.
    void SetRunFlags(bool quick, bool complete) { quick_ = quick, complete_ = complete; }
    void SetWithheldRule(DLTestWithheld rule) { withheld_ = rule; }
    // The setting the test needs and does not have (its row's rule), null
    // when it may run.
    const char* WithheldBy() const { return withheld_ ? withheld_(*device_) : nullptr; }
    bool InQuickRun() const { return quick_; }
    bool InCompleteRun() const { return complete_; }
    void SetRecordIndex(int32_t index) { recordIndex_ = index; }
    int32_t GetRecordIndex() const { return recordIndex_; }

    bool LogMessage(const DiagnosticLibrary* library, const char* text, int32_t levelMask) const;
    bool LogMessageHandle(const DiagnosticLibrary* library, MessageHandle handle, int32_t levelMask) const;

    int32_t GetTestId() const { return testId_; }
    uint32_t GetNameId() const { return nameId_; }
    const char* GetName() const { return name_; }
    const char* GetKeyword() const { return keyword_; }
    DiagnosticDevice* GetDevice() const { return device_; }
    DiagnosticLibrary* GetLibrary() const { return device_->GetLibrary(); }
    int32_t GetTestType() const { return testType_; }
    int32_t GetTestMode() const { return testMode_; }
    uint32_t GetErrorList() const { return errorList_; }
    int32_t GetRecordNumber() const { return recordNumber_; }
    plat::Window GetWindow() const { return window_; }
    plat::MemHandle GetThreadDataHandle() const { return threadData_.handle; }
    plat::MemHandle GetMessageAreaHandle() const { return messageArea_.handle; }
    bool IsQuickTest() const { return testType_ == kDLTestQuick; }
    bool IsLongTest() const { return testType_ == kDLTestLong; }
    bool IsCustomTest() const { return testType_ == kDLTestCustom; }
    bool IsInteractive() const { return testMode_ == kDLModeInteractive; }
    bool IsUnattended() const { return testMode_ == kDLModeUnattended; }

    // --- on the test's thread -------------------------------------------------
    // The front end's stop request, read from the block at most every two
    // seconds (raising the heartbeat each time) and looked at alone every
    // 50 ms in between, so a stop is seen at once; 1 at once after it was
    // seen once, or when the thread object was asked to terminate.
    uint8_t CheckTerminate();
    bool EnableHeartbeat();
    bool DisableHeartbeat();
    // Sleeps on the platform clock; a sleep of 15 s or more stops promising
    // heartbeats meanwhile. A stop request ends it early. Answers the stop
    // request.
    uint8_t Sleep(uint32_t milliseconds);
    // A pause between two looks at what the front end has done. On a manual
    // clock the test's time stays where it is (a short real pause instead):
    // how long another thread takes is no part of what a test measures.
    uint8_t PollPause(uint32_t milliseconds);
    // Posts percent-complete messages without flooding the front end; a range
    // of 0 or less posts nothing.
    void ReportProgress(int64_t current, int64_t start, int64_t end);
    // Last step of every body: waits until the front end has handled every
    // area message, then frees the area. A second call does nothing.
    void FreeMessageArea();

    // Posts the message to the window when the mask meets the library's user
    // level: 1 posted, 0 failed or no window, 2 masked out.
    int32_t PostToFrontEnd(uint32_t message, uint32_t wparam, int32_t lparam, int32_t levelMask);
    int32_t NotifyLaunched();
    int32_t PostProgress(int32_t percent, int32_t levelMask);
    // Posts aborted instead once the test has been asked to stop.
    int32_t PostTestPassed();
    int32_t PostTestAborted();
    // The forced status line "Testing " and the device's title (159
    // characters at most); PostStatusLine's result.
    int32_t PostTestingStatus();

    // --- the message area (message_area.cpp) ---------------------------------
    // Area messages are made only while the area exists and a window is set.
    // A wait ends without an answer (0) when the thread object is asked to
    // terminate or the window has gone: nobody would answer any more.

    // Writes the text (cut to 512 characters) into a free slot and posts the
    // message: the slot 1-63; 0 no window or the post failed; 2 masked out
    // or no area. Waits, yielding, while every slot is pending.
    int32_t PostAreaMessage(uint32_t message, const char* text, int32_t levelMask);
    // Writes the data into a free span and posts it: the first slot; 0 no
    // window or the post failed; 2 no area; -1 refused (more than
    // kMessageMaxData bytes, or no data).
    int32_t PutDataInMessageArea(uint32_t message, const void* data, uint32_t length);
    // Polls the slot every second until the front end released it: its
    // answer; 0 for a slot outside 1-63 or when the wait ends unanswered.
    int32_t WaitForSlotAnswer(int32_t slot);
    // The answer, or 0 when nothing was posted.
    int32_t SendDataAndWait(uint32_t message, const void* data, uint32_t length);
    int32_t AskFrontEnd(uint32_t message, const char* text);
    // AskFrontEnd under the exclusive lock; 0 when the lock was not had.
    int32_t Prompt(uint32_t message, const char* text);
    int32_t PromptOk(const char* text);
    int32_t PromptOkId(uint32_t id);
    // Without wait: the slot of the prompt, answered later by PollPromptResponse.
    int32_t PromptYesNo(const char* text, bool wait);
    int32_t PromptYesNoId(uint32_t id, bool wait);
    int32_t PromptCancelRetryAbort(const char* text);
    int32_t PromptCancelRetryAbortId(uint32_t id);
    int32_t PromptNumber(const char* text, bool wait);
    int32_t PromptNumberId(uint32_t id, bool wait);
    // Takes the exclusive lock and posts the prompt; the slot, or 0 when
    // nothing was posted (the lock is then given back).
    int32_t PromptNoWait(uint32_t message, const char* text);
    // -1 while the prompt waits; then its answer, and the exclusive lock is
    // released. 0 when there is no prompt to poll.
    int32_t PollPromptResponse();
    // Asks until granted; false when nothing could be posted, or when the
    // test was asked to stop while the lock was refused.
    bool AcquireExclusive();
    int32_t RequestExclusive();
    int32_t ReleaseExclusive();
    // 11 once granted; 0 as AcquireExclusive fails.
    int32_t AcquireTestWindow();
    int32_t RequestTestWindow();
    int32_t ReleaseTestWindow();
    int32_t AcquireTestWindowWrap() { return AcquireTestWindow(); }
    int32_t ReleaseTestWindowWrap() { return ReleaseTestWindow(); }
    int32_t ReleaseTestWindowWrap2() { return ReleaseTestWindow(); }
    // "device title, test name: text" when the library shows status detail,
    // else nothing (1).
    int32_t PostStatusTty(const char* text, int32_t levelMask);
    int32_t PostStatusTtyId(uint32_t id, int32_t levelMask);
    // At most one every two seconds unless forced; 1 when skipped.
    int32_t PostStatusLine(const char* text, int32_t levelMask, bool force);
    int32_t PostStatusLineId(uint32_t id, int32_t levelMask, bool force);
    int32_t PostLogText(const char* text, int32_t levelMask);
    int32_t PostLogTextId(uint32_t id, int32_t levelMask);
    // The front end's modal input box under the exclusive lock; the entered
    // text (at most maxChars characters) lands in answer, which holds
    // maxChars + 1 bytes. The answer passed through; 0 when nothing was posted.
    int32_t ShowUserInputBox(const char* prompt, char* answer, int16_t maxChars, int32_t width, int32_t height);
    int32_t RequestShutdown(uint8_t powerCycleState, int32_t delayMs, int32_t shutdownMode);
    int32_t NotifyPowerCycle(uint8_t state);
    // First fit over the area (see FindFreeMessageSlots); -1 without an area.
    int32_t FindFreeSlots(uint32_t count);

    // --- error reports (error_report.cpp) --------------------------------------
    // The front end's error list of the launch, or null when the request
    // carried none that resolves.
    VErrorEventList* GetErrorEventList() const;
    // 0 found (the entry copied out), 1 no such entry, 2 no table or a
    // corrupt one.
    uint16_t FindErrorDescription(ErrorDescriptionEntry* entry, uint16_t key1, uint16_t key2, uint16_t key3);
    // Completes the record from the module's table, adds it to the error
    // list and tells the front end under the exclusive lock: the front end's
    // answer (14 error, 15 warning), or 0. Takes the record (made by the
    // list's NewError): it ends in the list, or is destroyed when it could
    // not be added.
    int32_t PostError(VErrorClass* record);
    // Marks the record as a warning for user levels that show them, then
    // PostError.
    int32_t PostWarning(VErrorClass* record);
    // The same for an error object, sent serialised.
    int32_t PostErrorObject(ErrorObject* object);
    // result 0 reports the error (key1, key2, key3); -1 the test aborted;
    // any other passed (1).
    int32_t ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3);
    int32_t ReportResultWithValues(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint32_t actual,
                                   uint32_t expected, uint32_t hexFlag);
    int32_t ReportResultWithText(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint16_t textId);

    bool LockSharedBlock(SharedBlock& block, const char* context);
    bool UnlockSharedBlock(SharedBlock& block, const char* context);

protected:
    uint32_t Run() override;

private:
    // Frees the thread data block of an earlier launch.
    void ReleaseThreadData();
    bool ReadThreadData(uint8_t* terminateRequest, bool raiseHeartbeat);
    // The stop request alone: no heartbeat, no log lines.
    bool StopRequestSet() const;
    bool ChangeHeartbeat(uint8_t disabled, const char* context);
    // The one place messages enter the area: a slot (1-63) or a PlaceResult.
    int32_t PlaceMessage(uint32_t message, const void* bytes, uint32_t length, bool isText, int32_t levelMask,
                         const char* context);
    // AskFrontEnd that tells "nothing posted" apart from an answer.
    bool AskPosted(uint32_t message, const char* text, int32_t* answer);
    bool WaitAbandoned() const;
    bool SlotPending(int32_t slot);
    int32_t PostTextId(uint32_t id, int32_t (DiagnosticTest::*post)(const char*, int32_t), int32_t levelMask);

    uint32_t errorList_ = 0;
    uint32_t nameId_;
    uint32_t keywordId_;
    char name_[kDLNameSize];
    DiagnosticDevice* device_;
    char deviceKeyword_[kDLDeviceKeywordSize];
    int32_t deviceId_;
    char keyword_[kDLTestKeywordSize];
    int32_t testId_;
    int32_t recordIndex_ = -1;
    int32_t recordNumber_ = -1;
    plat::Window window_ = 0;
    int32_t testType_ = kDLTestCustom;
    int32_t testMode_ = kDLModeInteractive;
    SharedBlock messageArea_;
    SharedBlock threadData_;
    uint32_t progressTick_;
    uint32_t terminateCheckTick_;
    uint32_t stopLookTick_;
    uint32_t statusLineTick_;
    int32_t lastPercent_ = 0;
    int32_t promptSlot_ = 0;
    bool terminateSeen_ = false;
    bool quick_ = false;
    bool complete_ = false;
    DLTestWithheld withheld_ = nullptr;
};
