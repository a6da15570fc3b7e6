/*
 * Fills in one error record: its three keys and time, the values attached to it, and then the
 * description, action and number looked up by those keys in a module's resource table. Keys and
 * values go in first, because LoadFromResource searches by the keys and fetches texts for the
 * values already added. When the lookup fails, the record gets an internal error text that quotes
 * its keys, and the keys are noted in a list that Undescribed hands out. All records share that
 * list, so a mutex guards it.
 */
#include "error_record.h"

#include <mutex>

#include <cstdio>
#include <cstring>

#include "platform/modules.h"
#include "platform/resources.h"
#include "zvx_util.h"

namespace {

constexpr const char* kFrontEndModule = "VSLDIAG.EXE";
constexpr uint32_t kModuleStringSize = 512;
constexpr const char* kDumpFallback = "Internal Diag Error:";
constexpr const char* kNoTableFallback = "Internal Diag Error Resource Table not Found for error %d,%d,%d";
constexpr const char* kNoEntryFallback = "Internal Diag Error No Entry in Resource Table for error %d,%d,%d";

// The front-end string, or the English text when the program has none.
void front_end_string(uint32_t id, const char* fallback, char* out, size_t size) {
    // Emptied first, since the test below takes an empty buffer to mean that no string was found,
    // also when the module is not there. The size must be at least 1.
    out[0] = '\0';
    const plat::Instance fe = plat::module_find(kFrontEndModule);
    if (fe) GetModuleResourceString(fe, id, out, static_cast<uint32_t>(size));
    if (out[0] == '\0') dlerr::copy_text(out, size, fallback);
}

// True when every conversion of the format is %d (or %%) and there are
// exactly `count` of them, so a translated text cannot mislead snprintf.
bool takes_ints(const char* format, int count) {
    int found = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
        } else if (p[1] == 'd') {
            ++found;
            ++p;
        } else {
            return false;
        }
    }
    return found == count;
}

}  // namespace

ZVXErrorClass::ZVXErrorClass(uint16_t key1, uint16_t key2, uint16_t key3) { SetCodeParts(key1, key2, key3); }

bool ZVXErrorClass::ZVXErrorClassFromData(const void* buffer, uint32_t size) {
    return content_.Deserialize(buffer, size);
}

// Sets the time together with the keys; the internal errors below make no such call.
void ZVXErrorClass::SetCodeParts(uint16_t key1, uint16_t key2, uint16_t key3) {
    content_.SetKeysOnly(key1, key2, key3);
    content_.SetTime(dlerr::time_now());
}

// The bytes become the description, after the prefix. Unlike SetInternalError this puts fixed keys
// in place of the record's own, so keys set earlier are gone afterwards.
void ZVXErrorClass::SetInternalDumpError(const uint8_t* data, uint32_t length) {
    char prefix[dlerr::kDescriptionSize];
    front_end_string(IDS_INTERNAL_DUMP_ERROR, kDumpFallback, prefix, sizeof prefix);
    content_.SetHexDump(prefix, data, length);
    content_.SetKeysOnly(dlerr::kNoDescriptionKey1, 0, dlerr::kNoDescriptionKey3);
    content_.SetNumber(dlerr::kNoDescriptionNumber);
    content_.SetActionText("");
}

// Leaves the keys alone and prints them into the text: with keys 3, 7 and 12 the English fallback
// ends in "for error 3,7,12".
void ZVXErrorClass::SetInternalError(uint32_t stringId, const char* fallback, int32_t number) {
    char format[kModuleStringSize];
    front_end_string(stringId, fallback, format, sizeof format);
    // The format comes from a resource, and snprintf reads one argument for each conversion. A
    // text without exactly three %d gives way to the fallback, which must therefore hold three
    // itself.
    if (!takes_ints(format, 3)) dlerr::copy_text(format, sizeof format, fallback);
    char text[kModuleStringSize];
    std::snprintf(text, sizeof text, format, content_.Key1(), content_.Key2(), content_.Key3());
    content_.SetDescriptionText(text);
    content_.SetNumber(number);
    content_.SetActionText("");
}

namespace {
// Held for both the adding and the copying of undescribed.
std::mutex undescribedLock;
std::vector<std::string> undescribed;

// Adds the keys as one string, such as "3,7,12". Three 16-bit keys need at most 17 characters and
// the terminator. Repeats are kept, so a code can appear more than once.
void note_undescribed(const ErrorContent& content) {
    char code[32];
    std::snprintf(code, sizeof code, "%u,%u,%u", content.Key1(), content.Key2(), content.Key3());
    std::lock_guard<std::mutex> hold(undescribedLock);
    undescribed.emplace_back(code);
}
}  // namespace

// Returns a copy made under the lock, so the caller can walk it while further codes are added.
std::vector<std::string> ZVXErrorClass::Undescribed() {
    std::lock_guard<std::mutex> hold(undescribedLock);
    return undescribed;
}

void ZVXErrorClass::SetNoResourceEntryError() {
    note_undescribed(content_);
    SetInternalError(IDS_NO_RESOURCE_ENTRY_ERROR, kNoEntryFallback, dlerr::kNoEntryNumber);
}

void ZVXErrorClass::SetNoResourceTableError() {
    note_undescribed(content_);
    SetInternalError(IDS_NO_RESOURCE_TABLE_ERROR, kNoTableFallback, dlerr::kTableNotFoundNumber);
}

// --- values ---------------------------------------------------------------------

bool ZVXErrorClass::AddUnsignedItem(const char* name, uint16_t textId, uint32_t value, uint32_t hexFlag) {
    return content_.AddUnsigned(name, textId, value, hexFlag);
}
bool ZVXErrorClass::AddUnsignedItem16(const char* name, uint16_t textId, uint16_t value, uint32_t hexFlag) {
    // The narrow unsigned forms widen without a sign: 0xFFFF goes in as 65535, whereas
    // AddValueItem16 passes -1 on as -1.
    return AddUnsignedItem(name, textId, value, hexFlag);
}
bool ZVXErrorClass::AddUnsignedItem8(const char* name, uint16_t textId, uint8_t value, uint32_t hexFlag) {
    return AddUnsignedItem(name, textId, value, hexFlag);
}
bool ZVXErrorClass::AddDoubleItem(const char* name, uint16_t textId, double value) {
    return content_.AddDouble(name, textId, value);
}
bool ZVXErrorClass::AddFloatItem(const char* name, uint16_t textId, float value) {
    return AddDoubleItem(name, textId, static_cast<double>(value));
}
bool ZVXErrorClass::AddValueItem(const char* name, uint16_t textId, int32_t value) {
    return content_.AddSigned(name, textId, value);
}
bool ZVXErrorClass::AddValueItem16(const char* name, uint16_t textId, int16_t value) {
    return AddValueItem(name, textId, value);
}
bool ZVXErrorClass::AddValueItem8(const char* name, uint16_t textId, int8_t value) {
    return AddValueItem(name, textId, value);
}
bool ZVXErrorClass::AddArrayItem(const char* name, uint16_t textId, const uint8_t* bytes, uint32_t length) {
    return content_.AddBytes(name, textId, bytes, length);
}
bool ZVXErrorClass::AddUnsignedItemById(uint16_t nameId, uint16_t textId, uint32_t value, uint32_t hexFlag) {
    // The value is added with an empty name first, as the call is an argument, and its result is
    // passed on with the name id. The other forms with a nameId work alike; LoadFromResource later
    // turns the id into the name.
    return content_.SetLastNameId(AddUnsignedItem("", textId, value, hexFlag), nameId);
}
bool ZVXErrorClass::AddUnsignedItem16ById(uint16_t nameId, uint16_t textId, uint16_t value, uint32_t hexFlag) {
    return content_.SetLastNameId(AddUnsignedItem16("", textId, value, hexFlag), nameId);
}
bool ZVXErrorClass::AddUnsignedItem8ById(uint16_t nameId, uint16_t textId, uint8_t value, uint32_t hexFlag) {
    return content_.SetLastNameId(AddUnsignedItem8("", textId, value, hexFlag), nameId);
}
bool ZVXErrorClass::AddDoubleItemById(uint16_t nameId, uint16_t textId, double value) {
    return content_.SetLastNameId(AddDoubleItem("", textId, value), nameId);
}
bool ZVXErrorClass::AddFloatItemById(uint16_t nameId, uint16_t textId, float value) {
    return content_.SetLastNameId(AddFloatItem("", textId, value), nameId);
}
bool ZVXErrorClass::AddValueItemById(uint16_t nameId, uint16_t textId, int32_t value) {
    return content_.SetLastNameId(AddValueItem("", textId, value), nameId);
}
bool ZVXErrorClass::AddValueItem16ById(uint16_t nameId, uint16_t textId, int16_t value) {
    return content_.SetLastNameId(AddValueItem16("", textId, value), nameId);
}
bool ZVXErrorClass::AddValueItem8ById(uint16_t nameId, uint16_t textId, int8_t value) {
    return content_.SetLastNameId(AddValueItem8("", textId, value), nameId);
}
bool ZVXErrorClass::AddArrayItemById(uint16_t nameId, uint16_t textId, const uint8_t* bytes, uint32_t length) {
    return content_.SetLastNameId(AddArrayItem("", textId, bytes, length), nameId);
}
bool ZVXErrorClass::AddTextItemById(uint16_t textId) { return content_.AddTextById(textId); }
bool ZVXErrorClass::AddTextItem(const char* text) { return content_.AddText(text); }

// --- the module's description table -------------------------------------------------

int16_t ZVXErrorClass::LoadFromResource(const char* moduleFileName, uint32_t resourceId) {
    const plat::Instance module = moduleFileName ? plat::module_find(moduleFileName) : 0;
    ErrorDescriptionEntry entry{};
    // Also the result for a missing module, since no lookup runs then.
    dlerr::TableLookup found = dlerr::TableLookup::NoTable;
    if (module) {
        const auto table = plat::find_rcdata(module, resourceId, plat::kLangNeutral);
        found = dlerr::find_description(table.data(), table.size(), content_.Key1(), content_.Key2(),
                                        content_.Key3(), &entry);
    }
    if (found == dlerr::TableLookup::NoTable) {
        SetNoResourceTableError();
        return 2;
    }
    if (found == dlerr::TableLookup::NoEntry) {
        SetNoResourceEntryError();
        return 1;
    }

    char text[kModuleStringSize];
    GetModuleResourceString(module, entry.descriptionId, text, sizeof text);
    content_.SetDescriptionText(text);
    for (uint16_t i = 0; i < content_.ValueCount(); ++i) {
        Typeless* v = content_.Value(i);
        // An id of 0 loads nothing, so a text or name given directly when the value was added
        // stays.
        if (v->textId) GetModuleResourceString(module, v->textId, v->text, sizeof v->text);
        if (v->nameId) GetModuleResourceString(module, v->nameId, v->name, sizeof v->name);
    }
    // The buffer still holds the description; without this an entry with no action id would show
    // it as the action.
    text[0] = '\0';
    if (entry.actionId) GetModuleResourceString(module, entry.actionId, text, sizeof text);
    content_.SetActionText(text);
    content_.SetNumber(entry.errorNumber);
    return 0;
}
