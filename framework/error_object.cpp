/*
 * Fills an error object's content with its keys, a time stamp and the fixed texts used when no
 * description can be given. The constructor goes through SetKeys, so a new object is stamped at
 * once. The two lookup-failure setters print the keys already stored in the content, so the keys
 * must be set before either is called.
 */
#include <cstdio>

#include "dl_error_object.h"

namespace {

constexpr const char* kNoDescriptionText = "No Description Error:";
constexpr const char* kTableNotFoundText = "Description Resource Table not Found for error %d,%d,%d";
constexpr const char* kNoEntryText = "No Entry in Description Resource Table for error %d,%d,%d";

}  // namespace

ErrorObject::ErrorObject(uint16_t key1, uint16_t key2, uint16_t key3) { SetKeys(key1, key2, key3); }

bool ErrorObject::ErrorObjectFromBuffer(const void* buffer, uint32_t size) {
    return content_.Deserialize(buffer, size);
}

void ErrorObject::SetKeys(uint16_t key1, uint16_t key2, uint16_t key3) {
    content_.SetKeysOnly(key1, key2, key3);
    content_.SetTime(dlerr::time_now());
}

void ErrorObject::SetNoDescription(const uint8_t* data, uint32_t length) {
    content_.SetHexDump(kNoDescriptionText, data, length);
    content_.SetKeysOnly(dlerr::kNoDescriptionKey1, 0, dlerr::kNoDescriptionKey3);
    content_.SetNumber(dlerr::kNoDescriptionNumber);
    content_.SetActionText("");
}

void ErrorObject::SetTableNotFound() {
    char text[dlerr::kDescriptionSize];
    // The 16-bit keys are promoted to int, which matches %d, and snprintf cuts the text to the
    // buffer with its NUL.
    std::snprintf(text, sizeof text, kTableNotFoundText, content_.Key1(), content_.Key2(), content_.Key3());
    content_.SetDescriptionText(text);
    content_.SetNumber(dlerr::kTableNotFoundNumber);
    content_.SetActionText("");
}

void ErrorObject::SetNoEntry() {
    char text[dlerr::kDescriptionSize];
    std::snprintf(text, sizeof text, kNoEntryText, content_.Key1(), content_.Key2(), content_.Key3());
    content_.SetDescriptionText(text);
    content_.SetNumber(dlerr::kNoEntryNumber);
    content_.SetActionText("");
}
