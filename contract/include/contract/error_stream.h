// What a test module and the front end share about an error: the typed value
// (Typeless), the byte stream, the error-description table entry, the time
// stamp, and ErrorContent, the fields and values of one error with its
// serialised form. Both sides compile this header (the framework's
// ErrorObject and the front end's ZVXErrorClass are built on ErrorContent),
// so the bytes one writes are the bytes the other reads.
//
// Every read of foreign bytes is bounded by the size it was given; a cut or
// inconsistent stream is refused, never read past.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/clock.h"

namespace dlerr {

inline constexpr uint16_t kMaxValues = 50;
inline constexpr size_t kNameSize = 30;       // 29 characters and the NUL
inline constexpr size_t kTextSize = 80;       // 79 characters and the NUL
inline constexpr size_t kValidTextSpan = 30;  // IsValid looks for the text's NUL this far only
inline constexpr size_t kMaxBytes = 50;       // bytes of a kind-4 value
inline constexpr size_t kDescriptionSize = 256;
inline constexpr size_t kActionSize = 256;
inline constexpr uint16_t kWarningFamily = 100;  // key1 of a warning report
inline constexpr const char* kWarningName = "Warning";
inline constexpr uint32_t kDescriptionTableId = 100;  // RCDATA id of a module's table
inline constexpr size_t kHexDumpBytes = 20;

// Special error numbers and the code of an error without description.
inline constexpr int32_t kNoDescriptionNumber = 920001;
inline constexpr int32_t kTableNotFoundNumber = 920002;
inline constexpr int32_t kNoEntryNumber = 920003;
inline constexpr uint16_t kNoDescriptionKey1 = 50;
inline constexpr uint16_t kNoDescriptionKey3 = 1;

// Minutes since 1 January 1901, 00:00 local time; kNoTime when the clock
// gave no usable date. Both sides stamp and read errors this way.
inline constexpr int32_t kNoTime = -1;

}  // namespace dlerr

enum TypelessKind : uint16_t {
    kTypelessSigned = 0,
    kTypelessUnsigned = 1,
    kTypelessDouble = 2,
    kTypelessText = 3,
    kTypelessBytes = 4,
    kTypelessEmpty = 5,
};

#pragma pack(push, 1)
// One typed value of an error, sent byte for byte.
struct Typeless {
    uint16_t kind = kTypelessEmpty;
    uint8_t flag = 0;  // kind 1: 1 hexadecimal; kind 4: 1
    uint16_t nameId = 0;
    char name[dlerr::kNameSize] = {};
    uint16_t textId = 0;
    char text[dlerr::kTextSize] = {};  // caption, or the text of a kind-3 value
    uint8_t value[54] = {};

    // Kind below 5 and both texts terminated (the text within 30 bytes).
    bool IsValid() const {
        return kind < kTypelessEmpty && std::memchr(name, 0, sizeof name) != nullptr &&
               std::memchr(text, 0, dlerr::kValidTextSpan) != nullptr;
    }
    int32_t GetSigned() const { int32_t v; std::memcpy(&v, value, sizeof v); return v; }
    uint32_t GetUnsigned() const { uint32_t v; std::memcpy(&v, value, sizeof v); return v; }
    double GetDouble() const { double v; std::memcpy(&v, value, sizeof v); return v; }
    // Count of a kind-4 value, never more than the field holds.
    uint32_t GetByteCount() const { return std::min<uint32_t>(GetUnsigned(), dlerr::kMaxBytes); }
    const uint8_t* GetBytes() const { return value + 4; }
    void SetSigned(int32_t v) { std::memcpy(value, &v, sizeof v); }
    void SetUnsigned(uint32_t v) { std::memcpy(value, &v, sizeof v); }
    void SetDouble(double v) { std::memcpy(value, &v, sizeof v); }
};
#pragma pack(pop)
static_assert(sizeof(Typeless) == 171, "Typeless layout");
static_assert(offsetof(Typeless, nameId) == 3 && offsetof(Typeless, name) == 5 && offsetof(Typeless, textId) == 35 &&
                  offsetof(Typeless, text) == 37 && offsetof(Typeless, value) == 117,
              "Typeless layout");

#pragma pack(push, 1)
// One record of a module's error-description table (RCDATA 100).
struct ErrorDescriptionEntry {
    uint16_t key1;
    uint16_t key2;
    uint16_t key3;
    int32_t errorNumber;
    uint16_t descriptionId;
    uint16_t actionId;  // 0: none
};
#pragma pack(pop)
static_assert(sizeof(ErrorDescriptionEntry) == 14, "ErrorDescriptionEntry layout");

namespace dlerr {

// Copies at most size - 1 bytes without splitting a UTF-8 character and
// terminates; null copies as empty.
// Kept out of line: inlined into calls with short literals, GCC 12 reports
// reads past them on paths that cannot run.
[[gnu::noinline]] inline size_t copy_text(char* out, size_t size, const char* text) {
    if (!out || size == 0) return 0;
    const size_t len = text ? strnlen(text, size) : 0;
    size_t n = len;
    if (len == size) {  // too long: cut before the character that would not fit
        n = size - 1;
        for (int back = 0; n > 0 && back < 3 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++back) --n;
    }
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

enum class TableLookup : uint16_t { Found = 0, NoEntry = 1, NoTable = 2 };

// Searches a table's bytes for the first entry with the three keys. A table
// whose size is no whole number of entries, or that is empty, is corrupt and
// counts as missing.
inline TableLookup find_description(const uint8_t* table, size_t size, uint16_t key1, uint16_t key2, uint16_t key3,
                                    ErrorDescriptionEntry* out) {
    if (!table || size == 0 || size % sizeof(ErrorDescriptionEntry) != 0) return TableLookup::NoTable;
    for (size_t at = 0; at < size; at += sizeof(ErrorDescriptionEntry)) {
        ErrorDescriptionEntry e;
        std::memcpy(&e, table + at, sizeof e);
        if (e.key1 == key1 && e.key2 == key2 && e.key3 == key3) {
            if (out) *out = e;
            return TableLookup::Found;
        }
    }
    return TableLookup::NoEntry;
}

// --- time stamps ------------------------------------------------------------

inline int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The stamp of a local time at its hour and minute (seconds dropped).
inline int32_t time_from_local(const plat::LocalTime& t) {
    if (t.year < 1901 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59)
        return kNoTime;
    const int64_t days = days_from_civil(t.year, t.month, t.day) - days_from_civil(1901, 1, 1);
    const int64_t minutes = days * 1440 + t.hour * 60 + t.minute;
    return minutes <= INT32_MAX ? static_cast<int32_t>(minutes) : kNoTime;
}

inline int32_t time_now() { return time_from_local(plat::local_time()); }

// Date, hour and minute of a stamp; false for kNoTime or any negative value.
inline bool time_to_local(int32_t stamp, plat::LocalTime* out) {
    if (stamp < 0 || !out) return false;
    int64_t z = stamp / 1440 + days_from_civil(1901, 1, 1) + 719468;
    const int64_t era = z / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    plat::LocalTime t;
    t.year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.weekday = static_cast<int>((stamp / 1440 + 2) % 7);  // 1 January 1901 was a Tuesday
    t.hour = stamp % 1440 / 60;
    t.minute = stamp % 60;
    *out = t;
    return true;
}

}  // namespace dlerr

// --- the byte stream --------------------------------------------------------------

// A byte buffer, its size and a position. Every write copies at the position
// and every read from it, advancing it; an item that would pass the size is
// neither written nor read, the position stays and the stream is marked
// failed. A stream over const bytes refuses writes.
class MessageStream {
public:
    MessageStream() = default;  // no buffer, size 0
    MessageStream(void* buffer, size_t size) { SetBuffer(buffer, size); }
    MessageStream(const void* buffer, size_t size) { SetReadBuffer(buffer, size); }

    void SetBuffer(void* buffer, size_t size) {
        out_ = static_cast<uint8_t*>(buffer);
        in_ = out_;
        size_ = buffer ? size : 0;
        Rewind();
    }
    void SetReadBuffer(const void* buffer, size_t size) {
        out_ = nullptr;
        in_ = static_cast<const uint8_t*>(buffer);
        size_ = buffer ? size : 0;
        Rewind();
    }
    size_t GetPosition() const { return position_; }
    size_t GetSize() const { return size_; }
    size_t Remaining() const { return size_ - position_; }
    bool Failed() const { return failed_; }
    void Rewind() {
        position_ = 0;
        failed_ = false;
    }

    bool WriteBytes(const void* data, size_t n) {
        if (!out_ || n > Remaining()) return Fail();
        if (n) std::memcpy(out_ + position_, data, n);
        position_ += n;
        return true;
    }
    bool ReadBytes(void* data, size_t n) {
        if (!in_ || n > Remaining()) return Fail();
        if (n) std::memcpy(data, in_ + position_, n);
        position_ += n;
        return true;
    }

    bool WriteInt(int32_t v) { return WriteBytes(&v, 4); }
    bool WriteLong(int32_t v) { return WriteBytes(&v, 4); }
    bool WriteUnsignedInt(uint32_t v) { return WriteBytes(&v, 4); }
    bool WriteUnsignedLong(uint32_t v) { return WriteBytes(&v, 4); }
    bool WriteShort(int16_t v) { return WriteBytes(&v, 2); }
    bool WriteUnsignedShort(uint16_t v) { return WriteBytes(&v, 2); }
    bool WriteChar(int8_t v) { return WriteBytes(&v, 1); }
    bool WriteUnsignedChar(uint8_t v) { return WriteBytes(&v, 1); }
    bool WriteString(const char* text) {
        const char* t = text ? text : "";
        return WriteBytes(t, std::strlen(t) + 1);
    }
    bool WriteTypeless(const Typeless& v) { return WriteBytes(&v, sizeof v); }

    bool ReadInt(int32_t* v) { return ReadBytes(v, 4); }
    bool ReadLong(int32_t* v) { return ReadBytes(v, 4); }
    bool ReadUnsignedInt(uint32_t* v) { return ReadBytes(v, 4); }
    bool ReadUnsignedLong(uint32_t* v) { return ReadBytes(v, 4); }
    bool ReadShort(int16_t* v) { return ReadBytes(v, 2); }
    bool ReadUnsignedShort(uint16_t* v) { return ReadBytes(v, 2); }
    bool ReadChar(int8_t* v) { return ReadBytes(v, 1); }
    bool ReadUnsignedChar(uint8_t* v) { return ReadBytes(v, 1); }
    // Reads up to and including the NUL, keeping at most size - 1 bytes of
    // the text (cut on a character boundary). A text without NUL before the
    // end of the stream is refused.
    bool ReadString(char* out, size_t size) {
        if (!in_) return Fail();
        const void* end = std::memchr(in_ + position_, 0, Remaining());
        if (!end) return Fail();
        const size_t length = static_cast<const uint8_t*>(end) - (in_ + position_);
        dlerr::copy_text(out, size, reinterpret_cast<const char*>(in_ + position_));
        position_ += length + 1;
        return true;
    }
    // A value read raw; its texts are terminated within their fields, so a
    // reader never runs past them.
    bool ReadTypeless(Typeless* v) {
        if (!ReadBytes(v, sizeof *v)) return false;
        v->name[sizeof v->name - 1] = '\0';
        v->text[sizeof v->text - 1] = '\0';
        return true;
    }

private:
    bool Fail() {
        failed_ = true;
        return false;
    }

    uint8_t* out_ = nullptr;
    const uint8_t* in_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
    bool failed_ = false;
};

// --- one error --------------------------------------------------------------------

// The fields and owned values of one error and its serialised form:
// five uint16 (two reserved words, the keys), int32 number, description and
// action each NUL-terminated, int32 time, uint16 count, count values.
class ErrorContent {
public:
    static constexpr size_t kFixedSerialSize = 10 + 4 + 4 + 2;
    // Full texts and 50 values.
    static constexpr size_t kMaxSerialSize = kFixedSerialSize + dlerr::kDescriptionSize + dlerr::kActionSize +
                                             dlerr::kMaxValues * sizeof(Typeless);

    ErrorContent() = default;
    ~ErrorContent() { DeleteValues(); }
    ErrorContent(const ErrorContent&) = delete;
    ErrorContent& operator=(const ErrorContent&) = delete;

    void SetKeysOnly(uint16_t k1, uint16_t k2, uint16_t k3) {
        key1_ = k1;
        key2_ = k2;
        key3_ = k3;
    }
    void SetTime(int32_t t) { time_ = t; }
    uint16_t Key1() const { return key1_; }
    uint16_t Key2() const { return key2_; }
    uint16_t Key3() const { return key3_; }
    int32_t Number() const { return errorNumber_; }
    void SetNumber(int32_t n) { errorNumber_ = n; }
    const char* Description() const { return description_; }
    void SetDescriptionText(const char* t) { dlerr::copy_text(description_, sizeof description_, t); }
    const char* Action() const { return action_; }
    void SetActionText(const char* t) { dlerr::copy_text(action_, sizeof action_, t); }
    int32_t Time() const { return time_; }
    uint16_t Reserved(int i) const { return reserved_[i & 1]; }
    void SetReserved(int i, uint16_t v) { reserved_[i & 1] = v; }

    uint16_t ValueCount() const { return valueCount_; }
    Typeless* Value(uint32_t index) const { return index < valueCount_ && index < dlerr::kMaxValues ? values_[index] : nullptr; }
    // The last value of that name (case-sensitive), or null.
    Typeless* FindValueNamed(const char* name) const {
        if (!name) return nullptr;
        for (uint32_t i = valueCount_; i-- > 0;) {
            if (values_[i] && std::strncmp(values_[i]->name, name, dlerr::kNameSize) == 0) return values_[i];
        }
        return nullptr;
    }
    void DeleteValues() {
        for (uint32_t i = 0; i < valueCount_; ++i) {
            delete values_[i];
            values_[i] = nullptr;
        }
        valueCount_ = 0;
    }

    // A new empty value appended, or null at 50 values (or out of memory).
    Typeless* AppendValue() {
        if (valueCount_ >= dlerr::kMaxValues) return nullptr;
        Typeless* v = new (std::nothrow) Typeless();
        if (!v) return nullptr;
        values_[valueCount_++] = v;
        return v;
    }
    Typeless* AppendNamed(uint16_t kind, const char* name, uint16_t textId) {
        Typeless* v = AppendValue();
        if (!v) return nullptr;
        v->kind = kind;
        v->textId = textId;
        dlerr::copy_text(v->name, sizeof v->name, name);
        return v;
    }
    bool AddSigned(const char* name, uint16_t textId, int32_t value) {
        Typeless* v = AppendNamed(kTypelessSigned, name, textId);
        if (v) v->SetSigned(value);
        return v != nullptr;
    }
    bool AddUnsigned(const char* name, uint16_t textId, uint32_t value, uint32_t hexFlag) {
        Typeless* v = AppendNamed(kTypelessUnsigned, name, textId);
        if (!v) return false;
        v->flag = (hexFlag & 0xFF) ? 1 : 0;
        v->SetUnsigned(value);
        return true;
    }
    bool AddDouble(const char* name, uint16_t textId, double value) {
        Typeless* v = AppendNamed(kTypelessDouble, name, textId);
        if (v) v->SetDouble(value);
        return v != nullptr;
    }
    bool AddBytes(const char* name, uint16_t textId, const uint8_t* bytes, uint32_t length) {
        Typeless* v = AppendNamed(kTypelessBytes, name, textId);
        if (!v) return false;
        v->flag = 1;
        const uint32_t n = bytes ? std::min<uint32_t>(length, dlerr::kMaxBytes) : 0;
        v->SetUnsigned(n);
        if (n) std::memcpy(v->value + 4, bytes, n);
        return true;
    }
    bool AddTextById(uint16_t textId) { return AppendNamed(kTypelessText, nullptr, textId) != nullptr; }
    bool AddText(const char* text) {
        Typeless* v = AppendNamed(kTypelessText, nullptr, 0);
        if (v) dlerr::copy_text(v->text, sizeof v->text, text);
        return v != nullptr;
    }
    // After a ById adder succeeded: the new value carries the name id.
    bool SetLastNameId(bool added, uint16_t nameId) {
        if (added && valueCount_) values_[valueCount_ - 1]->nameId = nameId;
        return added;
    }

    // description = prefix, then "0x%02x " for each of the first 20 bytes.
    void SetHexDump(const char* prefix, const uint8_t* data, uint32_t length) {
        char text[dlerr::kDescriptionSize];
        size_t used = dlerr::copy_text(text, sizeof text, prefix);
        const uint32_t n = data ? std::min<uint32_t>(length, dlerr::kHexDumpBytes) : 0;
        for (uint32_t i = 0; i < n && used + 6 <= sizeof text; ++i)
            used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "0x%02x ", data[i]));
        SetDescriptionText(text);
    }

    // Bytes of the serialised form.
    size_t SerialSize() const {
        return kFixedSerialSize + std::strlen(description_) + 1 + std::strlen(action_) + 1 +
               SerialValueCount() * sizeof(Typeless);
    }
    // Writes the serialised form from the buffer's start; its length, or 0
    // (nothing usable written) when the buffer is too small.
    uint16_t Serialize(void* buffer, size_t size) const {
        if (!buffer || SerialSize() > size) return 0;
        MessageStream s(buffer, size);
        const uint16_t count = SerialValueCount();
        s.WriteUnsignedShort(reserved_[0]);
        s.WriteUnsignedShort(reserved_[1]);
        s.WriteUnsignedShort(key1_);
        s.WriteUnsignedShort(key2_);
        s.WriteUnsignedShort(key3_);
        s.WriteInt(errorNumber_);
        s.WriteString(description_);
        s.WriteString(action_);
        s.WriteInt(time_);
        s.WriteUnsignedShort(count);
        for (uint16_t i = 0; i < count; ++i) s.WriteTypeless(*values_[i]);
        return s.Failed() ? 0 : static_cast<uint16_t>(s.GetPosition());
    }
    // Replaces the content with the serialised form; at most 50 values are
    // read. False, with the content left empty of values, when the bytes
    // stop before the form does.
    bool Deserialize(const void* buffer, size_t size) {
        DeleteValues();
        MessageStream s(buffer, size);
        uint16_t fixed[5];
        for (uint16_t& w : fixed) s.ReadUnsignedShort(&w);
        int32_t number = 0, time = 0;
        char description[dlerr::kDescriptionSize] = {};
        char action[dlerr::kActionSize] = {};
        uint16_t count = 0;
        s.ReadInt(&number);
        s.ReadString(description, sizeof description);
        s.ReadString(action, sizeof action);
        s.ReadInt(&time);
        s.ReadUnsignedShort(&count);
        if (s.Failed()) return false;
        const uint16_t taken = std::min<uint16_t>(count, dlerr::kMaxValues);
        for (uint16_t i = 0; i < taken; ++i) {
            Typeless* v = AppendValue();
            if (!v || !s.ReadTypeless(v)) {
                DeleteValues();
                return false;
            }
        }
        reserved_[0] = fixed[0];
        reserved_[1] = fixed[1];
        SetKeysOnly(fixed[2], fixed[3], fixed[4]);
        errorNumber_ = number;
        SetDescriptionText(description);
        SetActionText(action);
        time_ = time;
        return true;
    }

private:
    // 0 when any of the values is missing.
    uint16_t SerialValueCount() const {
        for (uint16_t i = 0; i < valueCount_; ++i)
            if (!values_[i]) return 0;
        return valueCount_;
    }

    uint16_t reserved_[2] = {0, 0};
    uint16_t key1_ = 0;
    uint16_t key2_ = 0;
    uint16_t key3_ = 0;
    int32_t errorNumber_ = 0;
    char description_[dlerr::kDescriptionSize] = {};
    char action_[dlerr::kActionSize] = {};
    Typeless* values_[dlerr::kMaxValues] = {};
    uint16_t valueCount_ = 0;
    int32_t time_ = dlerr::kNoTime;
};
static_assert(ErrorContent::kMaxSerialSize == 9082, "largest serialised error");
