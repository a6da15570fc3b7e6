/*
 * Drives an optional shared library that follows a test run, and keeps a text log of the run's
 * result beside it. Load() binds the library's functions into entries_, and the forwarding methods
 * test both module_ and their own slot, so a call without a library or without that function does
 * nothing or returns 0. RuninPass() and RuninFail() tell the library first; then, if the station
 * parameter WriteInf asks for it, they write a record through DataLog() and report an error when
 * that fails.
 */
#include "data_collection.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "error_page.h"
#include "error_record.h"
#include "outside_libs.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kLoadSwitchRoom = 10 + 1;  // 10 characters and the terminator
constexpr int kTestMemoryTries = 3;

// The cast takes its signature from the slot's type, so each field of Entries has to match the
// exported function exactly.
template <typename Fn>
void bind(plat::Instance module, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(plat::module_symbol(module, name));
}

}  // namespace

void DataCollection::Load() {
    // A second call with a library loaded stops here, so the equipment is not initialized twice.
    if (module_) return;
    char value[kLoadSwitchRoom] = {};
    // The library is opt-in: a failed read or a value other than "Yes" (in any letter case) leaves
    // module_ null, and the calls further down do nothing.
    if (GetSavedZVXItemEx("Data Collection", "LoadDLL", value, sizeof value) && strcasecmp(value, "Yes") == 0)
        module_ = LoadOutsideLibrary(kDataCollectionLibrary);
    if (module_) {
        Entries& e = entries_;
        bind(module_, "_DataCollectionTestEquipmentPresent", &e.TestEquipmentPresent);
        bind(module_, "_DataCollectionPowerCycle", &e.PowerCycle);
        bind(module_, "_DataCollectionRuninPass", &e.RuninPass);
        bind(module_, "_DataCollectionRuninFail", &e.RuninFail);
        bind(module_, "_DataCollectionSetMaxRunTime", &e.SetMaxRunTime);
        bind(module_, "_DataCollectionSetSerialNumber", &e.SetSerialNumber);
        bind(module_, "_DataCollectionGetTestStatus", &e.GetTestStatus);
        bind(module_, "_DataCollectionSetTestMemory", &e.SetTestMemory);
        bind(module_, "_DataCollectionGetTestMemory", &e.GetTestMemory);
        bind(module_, "_DataCollectionInitializeEquipment", &e.InitializeEquipment);
        bind(module_, "_DataCollectionDisplay", &e.Display);
        bind(module_, "_DataCollectionHeartBeat", &e.HeartBeat);
        bind(module_, "_DataCollectionSetPercentComplete", &e.SetPercentComplete);
        bind(module_, "_DataCollectionDownload", &e.Download);
        bind(module_, "_DataCollectionIsFirmwareUpdatable", &e.IsFirmwareUpdatable);
        bind(module_, "_DataCollectionGetSerialNumber", &e.GetSerialNumber);
        bind(module_, "_DataCollectionStartRunin", &e.StartRunin);
        bind(module_, "_DataCollectionSetTestTime", &e.SetTestTime);
        bind(module_, "_DataCollectionGetInfFileStatus", &e.GetInfFileStatus);
    }
    // Just the low 16 bits of the answer count, so 0x10000 means no equipment. Unload() then
    // empties the slots, which turns the two calls below into no-ops.
    if ((static_cast<uint32_t>(TestEquipmentPresent()) & 0xFFFFu) == 0) Unload();
    InitializeEquipment();
    const char* testing = GetFEResourceString(kDataCollectionDisplayString);
    Display(testing && *testing ? testing : "Testing");
}

void DataCollection::Unload() {
    if (module_) plat::module_free(module_);
    module_ = 0;
    // The pointers lead into the library just freed, so they have to go together with the handle.
    entries_ = Entries{};
}

int32_t DataCollection::TestEquipmentPresent() {
    return module_ && entries_.TestEquipmentPresent ? entries_.TestEquipmentPresent() : 0;
}

void DataCollection::PowerCycle(uint16_t delaySeconds, uint16_t offSeconds, uint16_t third) {
    if (module_ && entries_.PowerCycle) entries_.PowerCycle(delaySeconds, offSeconds, third);
}

int32_t DataCollection::InitializeEquipment() {
    return module_ && entries_.InitializeEquipment ? entries_.InitializeEquipment() : 0;
}

int32_t DataCollection::Display(const char* text) {
    return module_ && entries_.Display ? entries_.Display(text ? text : "") : 0;
}

void DataCollection::HeartBeat() {
    if (module_ && entries_.HeartBeat) entries_.HeartBeat();
}

void DataCollection::SetPercentComplete(uint8_t percent) {
    if (module_ && entries_.SetPercentComplete) entries_.SetPercentComplete(percent);
}

int32_t DataCollection::StartRunin() { return module_ && entries_.StartRunin ? entries_.StartRunin() : 0; }

void DataCollection::SetTestTime(uint16_t minutes) {
    if (module_ && entries_.SetTestTime) entries_.SetTestTime(minutes);
}

bool DataCollection::WriteInfWanted() {
    uint8_t answer = 1;
    TransDLLTestProfileLoader* loader = ActiveProfileLoader();
    const int32_t found = loader ? loader->GetStationParameterBool("WriteInf", &answer) : 0;
    return found != 0 && answer != 0;
}

void DataCollection::ReportDataLogFailure() {
    ZVXErrorClass record(14, 4, 1);
    ReportError(errorPage_, &record);
}

DiskDataLog& DataCollection::DataLog() {
    if (!dataLog_ && !ownLog_) ownLog_ = std::make_unique<DiskDataLog>();
    DiskDataLog& log = dataLog_ ? *dataLog_ : *ownLog_;
    // Set on each call, because WriteRecord() reads the page's last warning and errorPage_ may
    // have changed since the log was made.
    log.SetErrorPage(errorPage_);
    return log;
}

// Returns false only when a wanted log could not be written. Kind 2 has bit 0 clear, so it reaches
// the library and skips the log; kind 3 goes to both.
bool DataCollection::RuninPass(uint32_t elapsedMinutes, uint8_t kind) {
    if (module_ && entries_.RuninPass) entries_.RuninPass(elapsedMinutes, kind);
    if ((kind & 1) == 0 || !WriteInfWanted()) return true;
    DataLog().WriteRecord(DiskDataLog::kPass, static_cast<uint16_t>(elapsedMinutes), 0);
    if (DataLog().IsWritten()) return true;
    ReportDataLogFailure();
    return false;
}

void DataCollection::RuninFail(uint32_t elapsedMinutes, const DataCollectionFailure* failure, const char* text) {
    // A null failure becomes a default record, so the library and the log both get a valid one.
    const DataCollectionFailure record = failure ? *failure : DataCollectionFailure{};
    if (module_) {
        if (entries_.RuninFail) entries_.RuninFail(elapsedMinutes, &record);
        char code[16] = {};
        // Padded with blanks to six places: 123 is sent as "   123". The notification goes out
        // only while a library is loaded, even if that library lacks RuninFail.
        std::snprintf(code, sizeof code, "%6d", record.errorNumber);
        if (notifyFactoryStatus_) notifyFactoryStatus_("FAILED", code, text ? text : "");
    }
    if (!WriteInfWanted()) return;
    DataLog().WriteRecord(DiskDataLog::kFail, static_cast<uint16_t>(elapsedMinutes), 0, &record);
    if (!DataLog().IsWritten()) ReportDataLogFailure();
}

bool DataCollection::IsDataLogWritten() {
    uint8_t answer = 1;
    // Without a loader the answer stays 1 and the log decides. An answer of 0 means no log is
    // wanted, which counts as written.
    if (TransDLLTestProfileLoader* loader = ActiveProfileLoader()) loader->GetStationParameterBool("WriteInf", &answer);
    return answer == 0 || DataLog().IsWritten();
}

bool DataCollection::GetTestMemory(uint8_t* destination) {
    if (!destination) return false;
    uint8_t buffer[kTestMemoryBufferSize] = {};
    // Stops at the first nonzero answer. The library fills a local buffer, so destination stays
    // untouched when all three tries fail.
    for (int i = 0; i < kTestMemoryTries; ++i) {
        if (module_ && entries_.GetTestMemory && entries_.GetTestMemory(buffer) != 0) {
            std::memcpy(destination, buffer, kTestMemorySize);
            return true;
        }
    }
    return false;
}
