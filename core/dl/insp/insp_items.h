// Where the inspection steps put their lines: the engine's inspect items in a
// run, a plain list in the tests and fuzz targets. Labels and fixed values
// are string ids of the module's table; the sink turns them into texts.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

namespace insp {

// Category masks of the engine's categories.
enum : uint32_t {
    kSystem = 1,
    kAssetControl = 2,
    kStorage = 16,
    kWindows = 512,
    kArchitecture = 1024,
    kResources = 2048,
    kHealth = 4096,
    kMiscellaneous = 8192,
};

class ItemSink {
public:
    virtual ~ItemSink() = default;
    // The module string, "" when the table has none.
    virtual std::string text(uint32_t id) = 0;
    virtual void item(uint32_t mask, uint32_t detail, const std::string& label, const std::string& value,
                      uint32_t indent) = 0;
    // One blank line that stands for count (nothing below 1).
    virtual void blank(uint32_t mask, uint32_t detail, int count) = 0;
    // A configuration-verification item (ACT_CFG.INI).
    virtual void verification(const std::string& section, const std::string& key, const std::string& value) = 0;

    void heading(uint32_t mask, uint32_t detail, const std::string& label, uint32_t indent = 0) {
        item(mask, detail, label, "", indent);
    }
    void heading_id(uint32_t mask, uint32_t detail, uint32_t id, uint32_t indent = 0) {
        item(mask, detail, text(id), "", indent);
    }
    void item_ids(uint32_t mask, uint32_t detail, uint32_t label, uint32_t value, uint32_t indent = 0) {
        item(mask, detail, text(label), text(value), indent);
    }
    void item_id(uint32_t mask, uint32_t detail, uint32_t label, const std::string& value, uint32_t indent = 0) {
        item(mask, detail, text(label), value, indent);
    }
};

// A record's bytes as heading lines of 16, each byte "  %02X".
void add_hex_dump(ItemSink& sink, uint32_t mask, const uint8_t* bytes, unsigned length);

// printf into a string of whatever length the text takes.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Shared texts.
enum : uint32_t { kTextNo = 2017, kTextYes = 2018, kTextUnknown = 2119, kTextNone = 2128 };

}  // namespace insp
