// ZVXErrorClass, the front end's error record: one failing test or front-end
// fault. Test modules fill the records the error list makes for them through
// VErrorClass; its content and serialised form are the framework's error
// object's (dl_error_format.h).
#pragma once
#include <string>
#include <vector>
#include <cstdint>

#include "contract/error_stream.h"
#include "contract/error_list.h"

using FrontEndTypeless = Typeless;

// Front-end string ids of the record's internal errors.
enum ZVXErrorString : uint32_t {
    IDS_INTERNAL_DUMP_ERROR = 20164,
    IDS_NO_RESOURCE_TABLE_ERROR = 20165,
    IDS_NO_RESOURCE_ENTRY_ERROR = 20166,
};

class ZVXErrorClass : public VErrorClass {
public:
    ZVXErrorClass() : ZVXErrorClass(0, 0, 0) {}
    ZVXErrorClass(uint16_t key1, uint16_t key2, uint16_t key3);
    ~ZVXErrorClass() override = default;

    // Replaces the record with the serialised form; false (and no values)
    // when the bytes are not a whole serialised error.
    bool ZVXErrorClassFromData(const void* buffer, uint32_t size);

    void SetCodeParts(uint16_t key1, uint16_t key2, uint16_t key3) override;
    uint16_t GetCodePart1() const override { return content_.Key1(); }
    uint16_t GetCodePart2() const override { return content_.Key2(); }
    uint16_t GetCodePart3() const override { return content_.Key3(); }
    void SetInternalDumpError(const uint8_t* data, uint32_t length) override;
    void SetNoResourceEntryError() override;
    void SetNoResourceTableError() override;
    // The codes ("1,2,1") of the records of this process that found no
    // description in their module's table, in order: every error a module
    // raises must have its text (the module tests check it).
    static std::vector<std::string> Undescribed();
    void SetDescription(const char* text) override { content_.SetDescriptionText(text); }
    const char* GetDescription() const override { return content_.Description(); }
    int32_t GetErrorNumber() const override { return content_.Number(); }
    void SetErrorNumber(int32_t number) override { content_.SetNumber(number); }
    void SetRecommendedAction(const char* text) override { content_.SetActionText(text); }
    const char* GetRecommendedAction() const override { return content_.Action(); }
    uint16_t Serialize(void* buffer, uint32_t size) const override { return content_.Serialize(buffer, size); }
    int32_t GetTime() const override { return content_.Time(); }
    void DeleteItems() override { content_.DeleteValues(); }
    uint16_t GetItemCount() const override { return content_.ValueCount(); }

    bool AddUnsignedItem(const char* name, uint16_t textId, uint32_t value, uint32_t hexFlag) override;
    bool AddUnsignedItem16(const char* name, uint16_t textId, uint16_t value, uint32_t hexFlag) override;
    bool AddUnsignedItem8(const char* name, uint16_t textId, uint8_t value, uint32_t hexFlag) override;
    bool AddDoubleItem(const char* name, uint16_t textId, double value) override;
    bool AddFloatItem(const char* name, uint16_t textId, float value) override;
    bool AddValueItem(const char* name, uint16_t textId, int32_t value) override;
    bool AddValueItem16(const char* name, uint16_t textId, int16_t value) override;
    bool AddValueItem8(const char* name, uint16_t textId, int8_t value) override;
    bool AddArrayItem(const char* name, uint16_t textId, const uint8_t* bytes, uint32_t length) override;
    bool AddUnsignedItemById(uint16_t nameId, uint16_t textId, uint32_t value, uint32_t hexFlag) override;
    bool AddUnsignedItem16ById(uint16_t nameId, uint16_t textId, uint16_t value, uint32_t hexFlag) override;
    bool AddUnsignedItem8ById(uint16_t nameId, uint16_t textId, uint8_t value, uint32_t hexFlag) override;
    bool AddDoubleItemById(uint16_t nameId, uint16_t textId, double value) override;
    bool AddFloatItemById(uint16_t nameId, uint16_t textId, float value) override;
    bool AddValueItemById(uint16_t nameId, uint16_t textId, int32_t value) override;
    bool AddValueItem16ById(uint16_t nameId, uint16_t textId, int16_t value) override;
    bool AddValueItem8ById(uint16_t nameId, uint16_t textId, int8_t value) override;
    bool AddArrayItemById(uint16_t nameId, uint16_t textId, const uint8_t* bytes, uint32_t length) override;
    bool AddTextItemById(uint16_t textId) override;
    bool AddTextItem(const char* text) override;
    Typeless* GetItem(uint32_t index) const override { return content_.Value(index); }
    Typeless* FindItem(const char* name) const override { return content_.FindValueNamed(name); }
    int16_t LoadFromResource(const char* moduleFileName, uint32_t resourceId) override;

    uint16_t GetReserved(int index) const { return content_.Reserved(index); }

private:
    // The internal error's description: front-end string id filled with the
    // code parts.
    void SetInternalError(uint32_t stringId, const char* fallback, int32_t number);

    ErrorContent content_;
};
