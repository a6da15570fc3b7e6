/*
 * Implements the device object that a module puts between its library and its tests. Construction
 * stores the texts as message handles and opens the device's section in the remote file;
 * AddOutlineNode then registers the device with the engine, and AddTests builds the tests from a
 * table and has each create its record. The device owns the tests in its slots, and an id is the
 * index of a slot. Log lines pass through LogMessage, which puts the device id in front.
 */
#include <cstdio>
#include <cstring>

#include "dl_device.h"
#include "dl_test_base.h"
#include "dl_text.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace {

// Handle 0 and a missing text both become "", so the result can go straight to a %s.
const char* message_text(MessageHandle handle) {
    const char* text = handle ? GetMsgEx(handle) : nullptr;
    return text ? text : "";
}

}  // namespace

const char* DLNeedsHardwareWrites(const DiagnosticDevice&) {
    return plat::machine().writes_allowed() ? nullptr : plat::kHostWritesSetting;
}

DiagnosticDevice::DiagnosticDevice(const char* title, const char* description, const char* keyword,
                                   int32_t deviceId, DiagnosticLibrary* library, int32_t parentRecordIndex)
    : titleHandle_(AddMsgEx(title ? title : "")),
      descriptionHandle_(AddMsgEx(description ? description : "")),
      deviceId_(deviceId),
      library_(library),
      parentRecordIndex_(parentRecordIndex) {
    dlfw::copy_text(keyword_, sizeof keyword_, keyword);
    if (library_ && library_->IsLogEnabled()) {
        char line[kDLNameSize + 32];
        std::snprintf(line, sizeof line, "%s, creating device", message_text(descriptionHandle_));
        LogMessage(line, kDLStepLevel);
    }
    // A device without a keyword gets no section. The count is set back to 0 on each construction
    // because the engine numbers remote tests onward from the value it finds.
    if (keyword_[0]) {
        SaveRemoteItem(keyword_, "Description", description ? description : "", kDLRemoteFile);
        SaveRemoteItem(keyword_, "Title", title ? title : "", kDLRemoteFile);
        SaveRemoteItem(keyword_, "NumberOfTests", "0", kDLRemoteFile);
    }
}

DiagnosticDevice::~DiagnosticDevice() {
    // Test threads must have ended before the objects they run in are deleted.
    StopAllTests();
    for (DiagnosticTest*& test : tests_) {
        delete test;
        test = nullptr;
    }
}

bool DiagnosticDevice::Shutdown(DLRequest*, DLReply*) { return true; }

bool DiagnosticDevice::Identify() {
    if (!library_ || !library_->IsLogEnabled()) return true;
    char line[kDLNameSize + 32];
    std::snprintf(line, sizeof line, "%s, identifying tests", message_text(descriptionHandle_));
    return LogMessage(line, kDLStepLevel);
}

// Having no library or a disabled log counts as success, so callers can return this result as
// their own.
bool DiagnosticDevice::LogMessage(const char* text, int32_t levelMask) const {
    if (!library_ || !library_->IsLogEnabled()) return true;
    char line[kDLNameSize * 2];
    std::snprintf(line, sizeof line, "Device Id: %d, %s", deviceId_, text ? text : "");
    return library_->LogMessage(line, levelMask);
}

bool DiagnosticDevice::LogStringResource(uint32_t id, int32_t levelMask) const {
    if (!library_) return true;
    char text[dlfw::kLogStringSize];
    library_->LoadModuleString(id, text, sizeof text);
    return LogMessage(text, levelMask);
}

// Ids count up from the last one given and are not handed out again; -1 means that all kDLMaxTests
// are used.
int32_t DiagnosticDevice::GetNextTestId() {
    if (nextTestId_ >= kDLMaxTests) return -1;
    return nextTestId_++;
}

void DiagnosticDevice::SetTest(DiagnosticTest* test, int32_t id) {
    if (id < 0 || id >= kDLMaxTests) return;
    tests_[id] = test;
}

DiagnosticTest* DiagnosticDevice::GetTest(int32_t id) const {
    // As unsigned, a negative id becomes a huge number, so one comparison covers both ends of the
    // range.
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kDLMaxTests)) return nullptr;
    return tests_[id];
}

bool DiagnosticDevice::CreateTestRecord(int32_t id) {
    DiagnosticTest* test = GetTest(id);
    return test ? test->CreateTestRecord() : false;
}

bool DiagnosticDevice::AddTests(DLTestTable rows) {
    bool result = true;
    for (const DLTestRow& row : rows) {
        // A row ruled out by its condition is skipped before an id is taken, so it leaves no gap
        // in the numbering.
        if (row.when && !row.when(*this)) continue;
        const int32_t id = GetNextTestId();
        if (id < 0) break;
        DiagnosticTest* test = row.make ? row.make(row, id, *this) : nullptr;
        if (!test) {
            result = false;
            continue;
        }
        // Flags and rule are set before CreateTestRecord, so they are in place when the record is
        // made.
        test->SetRunFlags(row.quick, row.complete);
        test->SetWithheldRule(row.withheld);
        SetTest(test, id);
        // The call stands on the left of && so that a record is still created after an earlier row
        // has failed.
        result = CreateTestRecord(id) && result;
    }
    return result;
}

void DiagnosticDevice::StopAllTests() {
    for (DiagnosticTest* test : tests_) {
        if (test) test->TerminateAndWait();
    }
}

// FillDeviceRecord copies the handle, so a record filled earlier keeps the old description.
void DiagnosticDevice::SetDescription(const char* text) { descriptionHandle_ = AddMsgEx(text ? text : ""); }

void DiagnosticDevice::FillDeviceRecord(TestItemRecord* record) const {
    if (!record) return;
    // Fields not set below stay 0, RunRemotely among them.
    std::memset(record, 0, sizeof *record);
    record->Reserved = 1;
    record->UserLevelMask = ZVX_UL_ALL;
    record->ItemPrefix = titleHandle_;
    record->DataItem = descriptionHandle_;
    record->Parent = parentRecordIndex_;
    record->MultiThreadTest = 1;
    record->DLName = library_ ? plat::low_addr(library_->GetName()) : 0;
    record->DLModuleHandle = library_ ? library_->GetInstance() : 0;
    // The record holds the address of the member, not a copy of the text, so the device must
    // outlive the record's use of it.
    record->DeviceKeyword = plat::low_addr(keyword_);
    record->DeviceId = deviceId_;
    record->TestParameterHandle = library_ ? library_->GetTestParameterArea() : 0;
}

int32_t DiagnosticDevice::AddOutlineNode(uint32_t categoryMask) {
    TestItemRecord record;
    FillDeviceRecord(&record);
    // Set after the fill, which would clear it.
    record.CategoryMask = categoryMask;
    recordIndex_ = AddTestItemEx(sizeof record, record);
    return recordIndex_;
}
