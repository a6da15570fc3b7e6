// The framework's own error object: an error code, its description and
// recommended action, an error number, a time stamp and up to 50 typed
// values, with the serialised form a test can send through its message area.
#pragma once
#include <cstdint>

#include "dl_error_format.h"

class ErrorObject {
public:
    ErrorObject() : ErrorObject(0, 0, 0) {}
    ErrorObject(uint16_t key1, uint16_t key2, uint16_t key3);
    ~ErrorObject() = default;

    // Replaces the object with the serialised form (at most 50 values);
    // false, with no values, when the bytes stop before the form does.
    bool ErrorObjectFromBuffer(const void* buffer, uint32_t size);
    // Writes the serialised form from the buffer's start; its length, or 0
    // when the buffer cannot hold it (nothing usable is written then).
    uint16_t Serialize(void* buffer, uint32_t size) const { return content_.Serialize(buffer, size); }
    // Bytes Serialize needs.
    uint32_t GetSerializedSize() const { return static_cast<uint32_t>(content_.SerialSize()); }

    void SetKeys(uint16_t key1, uint16_t key2, uint16_t key3);
    uint16_t GetKey1() const { return content_.Key1(); }
    uint16_t GetKey2() const { return content_.Key2(); }
    uint16_t GetKey3() const { return content_.Key3(); }
    int32_t GetErrorNumber() const { return content_.Number(); }
    void SetErrorNumber(int32_t number) { content_.SetNumber(number); }
    const char* GetDescription() const { return content_.Description(); }
    void SetDescription(const char* text) { content_.SetDescriptionText(text); }
    const char* GetRecommendedAction() const { return content_.Action(); }
    void SetRecommendedAction(const char* text) { content_.SetActionText(text); }
    int32_t GetTime() const { return content_.Time(); }
    uint16_t GetValueCount() const { return content_.ValueCount(); }
    Typeless* GetValue(uint32_t index) const { return content_.Value(index); }
    Typeless* FindValue(const char* name) const { return content_.FindValueNamed(name); }
    void DeleteValues() { content_.DeleteValues(); }

    // 920001: "No Description Error:" and the first 20 bytes; keys 50, 0, 1.
    void SetNoDescription(const uint8_t* data, uint32_t length);
    // 920002 and 920003, the description naming the keys.
    void SetTableNotFound();
    void SetNoEntry();

    // Each false, adding nothing, when 50 values exist.
    bool AddValue(const char* name, uint16_t textId, int32_t value) { return content_.AddSigned(name, textId, value); }
    bool AddValue16(const char* name, uint16_t textId, int16_t value) { return AddValue(name, textId, value); }
    bool AddValue8(const char* name, uint16_t textId, int8_t value) { return AddValue(name, textId, value); }
    bool AddUnsigned(const char* name, uint16_t textId, uint32_t value, uint32_t hexFlag) {
        return content_.AddUnsigned(name, textId, value, hexFlag);
    }
    bool AddUnsigned16(const char* name, uint16_t textId, uint16_t value, uint32_t hexFlag) {
        return AddUnsigned(name, textId, value, hexFlag);
    }
    bool AddUnsigned8(const char* name, uint16_t textId, uint8_t value, uint32_t hexFlag) {
        return AddUnsigned(name, textId, value, hexFlag);
    }
    bool AddDouble(const char* name, uint16_t textId, double value) { return content_.AddDouble(name, textId, value); }
    bool AddFloat(const char* name, uint16_t textId, float value) { return AddDouble(name, textId, value); }
    bool AddTextById(uint16_t textId) { return content_.AddTextById(textId); }
    bool AddText(const char* text) { return content_.AddText(text); }
    bool AddBytes(const char* name, uint16_t textId, const uint8_t* bytes, uint32_t length) {
        return content_.AddBytes(name, textId, bytes, length);
    }
    bool AddValueById(uint16_t nameId, uint16_t textId, int32_t value) {
        return content_.SetLastNameId(AddValue("", textId, value), nameId);
    }
    bool AddValue16ById(uint16_t nameId, uint16_t textId, int16_t value) {
        return content_.SetLastNameId(AddValue16("", textId, value), nameId);
    }
    bool AddValue8ById(uint16_t nameId, uint16_t textId, int8_t value) {
        return content_.SetLastNameId(AddValue8("", textId, value), nameId);
    }
    bool AddUnsignedById(uint16_t nameId, uint16_t textId, uint32_t value, uint32_t hexFlag) {
        return content_.SetLastNameId(AddUnsigned("", textId, value, hexFlag), nameId);
    }
    bool AddUnsigned16ById(uint16_t nameId, uint16_t textId, uint16_t value, uint32_t hexFlag) {
        return content_.SetLastNameId(AddUnsigned16("", textId, value, hexFlag), nameId);
    }
    bool AddUnsigned8ById(uint16_t nameId, uint16_t textId, uint8_t value, uint32_t hexFlag) {
        return content_.SetLastNameId(AddUnsigned8("", textId, value, hexFlag), nameId);
    }
    bool AddDoubleById(uint16_t nameId, uint16_t textId, double value) {
        return content_.SetLastNameId(AddDouble("", textId, value), nameId);
    }
    bool AddFloatById(uint16_t nameId, uint16_t textId, float value) {
        return content_.SetLastNameId(AddFloat("", textId, value), nameId);
    }
    bool AddBytesById(uint16_t nameId, uint16_t textId, const uint8_t* bytes, uint32_t length) {
        return content_.SetLastNameId(AddBytes("", textId, bytes, length), nameId);
    }

private:
    ErrorContent content_;
};
