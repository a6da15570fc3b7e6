// The module side of the test-parameter area (contract/param_area.h):
// allocation, lock, the writers used while a module identifies its tests,
// and the readers its tests call while they run (under the named mutex).
// Defined in framework/param_area.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "contract/param_area.h"
#include "platform/memory.h"
#include "platform/sync.h"

// --- the module's area --------------------------------------------------------

// The area state of a module's library object (DiagnosticLibrary derives
// from it, so these are its operations). The writers run on the front end's
// thread during identification with the area locked; the readers run on test
// threads, each under the named mutex and a lock of its own.
class TestParameterArea {
public:
    TestParameterArea() = default;
    ~TestParameterArea() { FreeTestParameterArea(); }
    TestParameterArea(const TestParameterArea&) = delete;
    TestParameterArea& operator=(const TestParameterArea&) = delete;

    // Moveable, zero-initialised block of units x 2048 bytes, flags logged
    // as "TestParameterArea"; write offset 0, nothing open. False when the
    // block could not be had or one is already allocated.
    bool AllocateTestParameterArea(uint32_t units);
    // Logs "DL_DL, GlobalFree" and frees the block; nothing when none.
    void FreeTestParameterArea();
    // The mutex "DL_DL:AccessingTestParameters", owned by the library; the
    // readers take it. Without one they read unguarded.
    void SetParameterMutex(plat::Handle mutex) { paramMutex_ = mutex; }

    plat::MemHandle GetTestParameterArea() const { return paramHandle_; }
    uint32_t GetParameterWriteOffset() const { return paramWriteOffset_; }
    size_t GetLockedParameterSize() const { return paramLockedSize_; }

    bool LockTestParameterArea();    // logs "DL_DL, GlobalLock"; true when a base was obtained
    void UnlockTestParameterArea();  // logs "DL_DL, GlobalUnlock"; clears base and size

    // Writers: true only when every step succeeded; a writer that fails
    // writes nothing and changes no count.
    bool BeginTestParameters(int32_t blockId);
    bool EndTestParameters();
    bool BeginGroupBox(int32_t titleId, const char* name, int32_t displayMask);
    bool EndGroupBox();
    bool BeginListBox(int32_t titleId, const char* name, int32_t displayMask);
    bool EndListBox();
    bool BeginComboBox(int32_t titleId, const char* name, int32_t displayMask);
    bool EndComboBox();
    bool AddRadioButtonRecord(int32_t titleId, uint8_t quick, uint8_t longTest, const char* name, int32_t displayMask);
    bool AddCheckBoxRecord(int32_t titleId, uint8_t quick, uint8_t longTest, const char* name, int32_t displayMask);
    bool AddItemTextRecord(int32_t titleId, uint8_t quick, uint8_t longTest, const char* name, int32_t displayMask);
    // n = length, or the text's length when length is 0; negative refused.
    bool AddEditTextRecord(int32_t titleId, const char* text, const char* name, int32_t displayMask, int32_t length);
    bool AddStaticTextRecord(int32_t titleId, int32_t textId, const char* name, int32_t displayMask);
    bool AddSpinButtonRecord(int32_t titleId, int32_t orientation, int32_t minimum, int32_t maximum, int32_t quick,
                             int32_t longTest, int32_t base, const char* name, int32_t displayMask);

    // Locked base + offset; null when not locked or outside the area.
    uint8_t* GetParameterRecord(int32_t offset) const;

    // Readers for running tests. Each answers 0 (null for the text) when the
    // offset does not hold a record of its kind; the three selection readers
    // take any selection record (radio button, check box, item text).
    int8_t ReadRadioButtonValue(int32_t offset) const;
    uint8_t ReadCheckBoxValue(int32_t offset) const;
    int8_t ReadItemTextValue(int32_t offset) const;
    // The record's text pointer, when it points at a terminated text inside
    // the area.
    const char* ReadEditTextValue(int32_t offset) const;
    int32_t ReadSpinButtonValue(int32_t offset) const;

    // Writer steps.
    bool HasParameterSpace(uint64_t n) const;
    uint8_t* GetParameterWritePointer() const;

private:
    struct OpenRecord {
        bool open = false;
        uint32_t offset = 0;  // the record's (or block's) offset in the area
    };

    bool FillParameterRecordHeader(uint8_t* record, ParameterRecordKind kind, uint32_t length, const char* name,
                                   int32_t displayMask);
    bool AdvanceParameterOffset(uint32_t n);
    void CountParameterRecord();
    bool BeginContainer(OpenRecord& slot, ParameterRecordKind kind, int32_t titleId, const char* name,
                        int32_t displayMask);
    bool EndContainer(OpenRecord& slot);
    bool AddSelection(ParameterRecordKind kind, int32_t titleId, uint8_t quick, uint8_t longTest, const char* name,
                      int32_t displayMask);
    uint8_t ReadSelection(int32_t offset) const;
    // Copies a field out of the area under the mutex and a lock of its own.
    template <class T>
    bool ReadCurrent(int32_t offset, ParameterRecordKind first, ParameterRecordKind last, T* out) const;

    plat::MemHandle paramHandle_ = 0;
    plat::Handle paramMutex_ = 0;
    uint8_t* paramBase_ = nullptr;
    size_t paramLockedSize_ = 0;
    uint32_t paramWriteOffset_ = 0;
    OpenRecord paramBlock_;
    OpenRecord paramGroupBox_;
    OpenRecord paramListBox_;
    OpenRecord paramComboBox_;
};
