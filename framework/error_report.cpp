// Error reports of the test base class: the module's error-description
// table, the front end's error records and the framework's error objects.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "dl_test_base.h"
#include "platform/resources.h"

namespace {

constexpr uint32_t kModuleStringSize = 512;
// Bits 2 and 3: a user level of 4 or 8 passes the test in PostWarning, 1 or 2 does not.
constexpr uint32_t kWarningLevels = 0x0C;  // user levels that see warnings as such
constexpr const char* kWarningText = "Just A Warning";

bool is_warning(uint16_t key1) { return key1 == dlerr::kWarningFamily; }

// The texts and names of a value from the module's strings; a "Warning"
// value of a front-end record keeps its fixed text instead.
void load_value_texts(const DiagnosticLibrary* library, Typeless* v, bool warningRule) {
    if (!v) return;
    // The compare is bounded by the field, so a name that fills it without a NUL is not read past
    // its end.
    if (warningRule && std::strncmp(v->name, dlerr::kWarningName, sizeof v->name) == 0) {
        dlerr::copy_text(v->text, sizeof v->text, kWarningText);
        return;
    }
    // An id of 0 leaves the field as it is, so a literal text or name given by the test survives.
    if (v->textId) library->LoadModuleString(v->textId, v->text, sizeof v->text);
    if (v->nameId) library->LoadModuleString(v->nameId, v->name, sizeof v->name);
}

// The entry's texts, or "" for an id of 0.
void load_string(const DiagnosticLibrary* library, uint16_t id, char* out, uint32_t size) {
    // Callers load the description and then the action into one buffer; without this reset an
    // action id of 0 would repeat the description.
    out[0] = '\0';
    if (id) library->LoadModuleString(id, out, size);
}

// Steps of PostError after the texts are in: add, tell, release. A record
// the list cannot take is destroyed. The record is added even when the lock
// could not be had, so the error stays in the run's list.
int32_t send_record(DiagnosticTest& test, VErrorEventList* list, VErrorClass* record) {
    const bool locked = test.AcquireExclusive();
    int32_t index = -1;
    try {
        index = list->Add(record);
    } catch (...) {
        index = -1;
    }
    // A negative index covers both a refusal and an exception from Add. From here on the record
    // must not be touched, as it may be gone.
    if (index < 0) delete record;
    int32_t answer = 0;
    if (locked) {
        // The message carries only the record's index in the list, so the record has to be added
        // first.
        if (index >= 0) answer = test.SendDataAndWait(WM_DL_ERROR, &index, sizeof index);
        test.ReleaseExclusive();
    }
    return answer;
}

// Takes over the record: on each return it has been handed to the list or deleted, so the caller
// must not use it afterwards. The result is the answer to the message, or 0 when nothing was sent.
int32_t post_error(DiagnosticTest& test, VErrorClass* record) {
    if (!record) return 0;
    test.CheckTerminate();
    VErrorEventList* list = test.GetErrorEventList();
    if (!list) {
        test.LogMessage(test.GetLibrary(), "no error list to report to", kDLStepLevel);
        delete record;
        return 0;
    }
    const DiagnosticLibrary* library = test.GetLibrary();
    ErrorDescriptionEntry entry{};
    const uint16_t found =
        test.FindErrorDescription(&entry, record->GetCodePart1(), record->GetCodePart2(), record->GetCodePart3());
    const bool warning = is_warning(record->GetCodePart1());
    // An error without an entry is sent at once with the substitute description; its item texts
    // are not loaded.
    if (found != 0 && !warning) {
        if (found == 2) record->SetNoResourceTableError();
        else record->SetNoResourceEntryError();
        return send_record(test, list, record);
    }
    if (found != 0) entry = ErrorDescriptionEntry{};  // a warning without entry carries zeroed fields

    char text[kModuleStringSize];
    // A warning's description stays empty even when the table has an entry for it, whereas
    // PostErrorObject loads the entry's text.
    if (warning) text[0] = '\0';
    else load_string(library, entry.descriptionId, text, sizeof text);
    record->SetDescription(text);
    for (uint16_t i = 0; i < record->GetItemCount(); ++i) load_value_texts(library, record->GetItem(i), true);
    load_string(library, entry.actionId, text, sizeof text);
    record->SetRecommendedAction(text);
    if (!warning) {
        // A warning takes its number from its first item instead of the table. This must follow
        // the loop above, which may have just loaded that text: "1234" gives 1234, while "Just A
        // Warning" has no leading digits and gives 0.
        record->SetErrorNumber(entry.errorNumber);
    } else if (const Typeless* first = record->GetItem(0)) {
        char digits[dlerr::kTextSize];
        dlerr::copy_text(digits, sizeof digits, first->text);
        const long number = std::strtol(digits, nullptr, 10);
        // Where long has 64 bits, a text of 3000000000 is held at 2147483647 instead of wrapping
        // in the cast.
        record->SetErrorNumber(static_cast<int32_t>(std::clamp<long>(number, INT32_MIN, INT32_MAX)));
    }
    return send_record(test, list, record);
}

// A failure of ReportResult*: a new record from the list, filled by `fill`.
template <class Fill>
int32_t report_failure(DiagnosticTest& test, uint16_t key1, uint16_t key2, uint16_t key3, Fill fill) {
    VErrorEventList* list = test.GetErrorEventList();
    if (!list) {
        test.LogMessage(test.GetLibrary(), "no error list to report to", kDLStepLevel);
        return 0;
    }
    VErrorClass* record = list->NewError(key1, key2, key3);
    if (!record) return 0;
    // The items must be in before PostError, which loads their texts and may destroy the record.
    fill(record);
    return test.PostError(record);
}

}  // namespace

VErrorEventList* DiagnosticTest::GetErrorEventList() const { return ResolveErrorEventList(errorList_); }

uint16_t DiagnosticTest::FindErrorDescription(ErrorDescriptionEntry* entry, uint16_t key1, uint16_t key2,
                                              uint16_t key3) {
    const DiagnosticLibrary* library = GetLibrary();
    const plat::Instance instance = library->GetInstance();
    // The module's language, then English, then whatever the module has.
    std::span<const uint8_t> table = plat::find_rcdata(instance, dlerr::kDescriptionTableId, library->GetLanguage());
    // The fallback is for a whole table, not for one entry: keys missing from a table found in the
    // module's language are not looked up in the English one.
    if (table.empty()) table = plat::find_rcdata(instance, dlerr::kDescriptionTableId, plat::kLangEnglish);
    if (table.empty()) table = plat::find_rcdata(instance, dlerr::kDescriptionTableId, plat::kLangNeutral);
    const dlerr::TableLookup found = dlerr::find_description(table.data(), table.size(), key1, key2, key3, entry);
    // Bytes were found but the lookup saw no table in them, which sets a damaged resource apart
    // from a missing one.
    if (found == dlerr::TableLookup::NoTable && !table.empty())
        LogMessage(library, "error description table is corrupt", kDLStepLevel);
    return static_cast<uint16_t>(found);
}

int32_t DiagnosticTest::PostError(VErrorClass* record) { return post_error(*this, record); }

int32_t DiagnosticTest::PostWarning(VErrorClass* record) {
    if (!record) return 0;
    if (GetLibrary()->GetUserLevel() & kWarningLevels) record->AddValueItem(dlerr::kWarningName, 0, 1);
    return PostError(record);
}

// Sends the object's serialised bytes instead of a list index, so no error list is needed. The
// object stays the caller's, but its texts and number are overwritten here. Without the lock
// nothing is sent and the result is 0.
int32_t DiagnosticTest::PostErrorObject(ErrorObject* object) {
    if (!object) return 0;
    CheckTerminate();
    const DiagnosticLibrary* library = GetLibrary();
    ErrorDescriptionEntry entry{};
    const uint16_t found = FindErrorDescription(&entry, object->GetKey1(), object->GetKey2(), object->GetKey3());
    if (found != 0 && !is_warning(object->GetKey1())) {
        if (found == 2) object->SetTableNotFound();
        else object->SetNoEntry();
    } else {
        // Clears whatever the failed lookup left, so a warning without an entry gets empty texts
        // and the number 0.
        if (found != 0) entry = ErrorDescriptionEntry{};
        char text[kModuleStringSize];
        load_string(library, entry.descriptionId, text, sizeof text);
        object->SetDescription(text);
        for (uint16_t i = 0; i < object->GetValueCount(); ++i) load_value_texts(library, object->GetValue(i), false);
        load_string(library, entry.actionId, text, sizeof text);
        object->SetRecommendedAction(text);
        object->SetErrorNumber(entry.errorNumber);
    }

    // Sized to the object: at most ErrorContent::kMaxSerialSize bytes.
    std::vector<uint8_t> buffer(object->GetSerializedSize());
    // Serialising comes after the texts are set, so they are part of what is sent, and before the
    // lock, which is then held only for the exchange.
    const uint16_t length = object->Serialize(buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (length == 0) return 0;
    if (!AcquireExclusive()) return 0;
    const int32_t answer = SendDataAndWait(WM_DL_ERROR, buffer.data(), length);
    ReleaseExclusive();
    return answer;
}

// A result of 0 is a failure and posts an error under the keys, -1 reports an abort, and any other
// value a pass. The last two return 1 and ignore the keys; a failure returns the answer from
// PostError.
int32_t DiagnosticTest::ReportResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3) {
    if (result == 0) return report_failure(*this, key1, key2, key3, [](VErrorClass*) {});
    if (result == -1) PostTestAborted();
    else PostTestPassed();
    return 1;
}

int32_t DiagnosticTest::ReportResultWithValues(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                               uint32_t actual, uint32_t expected, uint32_t hexFlag) {
    if (result != 0) return ReportResult(result, key1, key2, key3);
    // The lambda runs before report_failure returns, so the parameters it captures by reference
    // are still alive. The expected value is added ahead of the actual one, the reverse of the
    // parameter order.
    return report_failure(*this, key1, key2, key3, [&](VErrorClass* record) {
        record->AddUnsignedItemById(kDLExpectedValueNameId, DL_STR_EXPECTED_VALUE, expected, hexFlag);
        record->AddUnsignedItemById(kDLActualValueNameId, DL_STR_ACTUAL_VALUE, actual, hexFlag);
    });
}

int32_t DiagnosticTest::ReportResultWithText(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3,
                                             uint16_t textId) {
    // The text belongs to a failure only; a pass or an abort goes to ReportResult without it.
    if (result != 0) return ReportResult(result, key1, key2, key3);
    return report_failure(*this, key1, key2, key3, [&](VErrorClass* record) { record->AddTextItemById(textId); });
}
