// The device base class: one device a module found and tests. It owns up to
// 100 tests and is a node of the engine's test tree.
#pragma once
#include <cstdint>

#include "dl_library.h"
#include "dl_test_table.h"
#include "zvx_eng.h"

class DiagnosticTest;

inline constexpr int32_t kDLMaxTests = 100;
inline constexpr size_t kDLDeviceKeywordSize = 11;  // 10 characters and the NUL
inline constexpr const char* kDLRemoteFile = "VN_REM.INI";

class DiagnosticDevice : public LowArenaObject {
public:
    // Stores title and description as messages, copies the keyword (10
    // characters at most) and writes the device's section of "VN_REM.INI".
    DiagnosticDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                     DiagnosticLibrary* library, int32_t parentRecordIndex);
    // Ends the tests' threads, then destroys the tests in id order.
    virtual ~DiagnosticDevice();
    DiagnosticDevice(const DiagnosticDevice&) = delete;
    DiagnosticDevice& operator=(const DiagnosticDevice&) = delete;

    virtual bool Shutdown(DLRequest* request, DLReply* reply);
    // Overrides call the base part first, then create their tests.
    virtual bool Identify();

    bool LogMessage(const char* text, int32_t levelMask) const;
    bool LogStringResource(uint32_t id, int32_t levelMask) const;

    // 0 to 99, then -1.
    int32_t GetNextTestId();
    void SetTest(DiagnosticTest* test, int32_t id);
    DiagnosticTest* GetTest(int32_t id) const;
    bool CreateTestRecord(int32_t id);
    // Makes and registers the test of every row that applies to the device,
    // in table order, with the row's quick and complete flags; false when a
    // test could not be made or registered (the rest are still added).
    // Rows past the device's 100 tests are left out.
    bool AddTests(DLTestTable rows);
    // Asks every running test of the device to stop and waits for them.
    void StopAllTests();

    void SetRecordIndex(int32_t index) { recordIndex_ = index; }
    int32_t GetRecordIndex() const { return recordIndex_; }
    int32_t GetParentRecordIndex() const { return parentRecordIndex_; }
    int32_t GetDeviceId() const { return deviceId_; }
    DiagnosticLibrary* GetLibrary() const { return library_; }
    MessageHandle GetTitleHandle() const { return titleHandle_; }
    MessageHandle GetDescriptionHandle() const { return descriptionHandle_; }
    const char* GetKeyword() const { return keyword_; }
    void SetDescription(const char* text);
    void SetDescriptionHandle(MessageHandle handle) { descriptionHandle_ = handle; }
    void ClearDescriptionHandle() { descriptionHandle_ = 0; }

    // A device node of the test tree for AddTestItemEx: not launchable, its
    // name the title, under the parent record index. Modules adjust it
    // (category mask) before they register it.
    void FillDeviceRecord(TestItemRecord* record) const;
    // The device's node in the test tree: FillDeviceRecord with the category,
    // registered and kept as the device's record index, which it returns.
    int32_t AddOutlineNode(uint32_t categoryMask);

private:
    MessageHandle titleHandle_;
    MessageHandle descriptionHandle_;
    char keyword_[kDLDeviceKeywordSize];
    int32_t deviceId_;
    DiagnosticLibrary* library_;
    int32_t parentRecordIndex_;
    int32_t recordIndex_ = -1;
    int32_t nextTestId_ = 0;
    DiagnosticTest* tests_[kDLMaxTests] = {};
};
