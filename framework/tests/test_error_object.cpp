// The error object, its typed values and serialised form, the byte stream,
// the description table search and the time stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dl_error_object.h"

namespace {

// Asks the object for its size, allocates exactly that much and checks that Serialize reports the
// same number of bytes written.
std::vector<uint8_t> serialized(const ErrorObject& e) {
    std::vector<uint8_t> bytes(e.GetSerializedSize());
    EXPECT_EQ(e.Serialize(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    return bytes;
}

// An object with a value of every kind.
void fill_all_kinds(ErrorObject& e) {
    // The 0xFF shows up any place where a byte would be treated as signed or as text.
    const uint8_t bytes[] = {1, 2, 0xFF};
    e.SetDescription("a description");
    e.SetRecommendedAction("an action");
    e.SetErrorNumber(41018);
    e.AddValue("signed", 7, -5);
    e.AddUnsigned("unsigned", 8, 0xBEEF, 1);
    e.AddDouble("double", 9, 2.5);
    e.AddText("some text");
    e.AddBytes("bytes", 10, bytes, sizeof bytes);
    // This is the sixth value, at index 5; the tests that use this helper rely on the number and
    // order of the values.
    e.AddUnsignedById(6000, 1003, 5, 1);
}

}  // namespace

TEST(ErrorObject, SerialisedFormLayout) {
    ErrorObject e(4, 99, 99);
    e.SetDescription("abc");
    EXPECT_EQ(e.GetSerializedSize(), 25u);  // 10 + 4 + 4 + 1 + 4 + 2
    const std::vector<uint8_t> bytes = serialized(e);
    ASSERT_EQ(bytes.size(), 25u);
    // The first ten bytes are five 16-bit words, and the three keys are the last three of them.
    uint16_t words[5];
    std::memcpy(words, bytes.data(), sizeof words);
    EXPECT_EQ(words[2], 4);
    EXPECT_EQ(words[3], 99);
    EXPECT_EQ(words[4], 99);
    // The description starts at 14, after the ten bytes of words and four more. "abc" with its NUL
    // takes 14 to 17 and the empty action is the single NUL at 18, which puts the time at 19 and
    // the value count at 23.
    EXPECT_EQ(std::memcmp(bytes.data() + 14, "abc\0\0", 5), 0);  // description, then the empty action
    int32_t time;
    std::memcpy(&time, bytes.data() + 19, 4);
    EXPECT_EQ(time, e.GetTime());
    // The count is put together low byte first; it is 0 because no value was added.
    EXPECT_EQ(bytes[23] | bytes[24] << 8, 0);

    // A buffer one byte short gets nothing.
    std::vector<uint8_t> small(24, 0xEE);
    EXPECT_EQ(e.Serialize(small.data(), 24), 0);
}

TEST(ErrorObject, RoundTripKeepsEveryByte) {
    ErrorObject e(4, 4, 5);
    fill_all_kinds(e);
    const std::vector<uint8_t> first = serialized(e);
    // The 20 is the fixed part, 10 + 4 + 4 + 2. "a description" takes 14 bytes with its NUL and
    // "an action" 10, and each of the six values is stored as a whole Typeless.
    EXPECT_EQ(first.size(), 20u + 14 + 10 + 6 * sizeof(Typeless));

    ErrorObject back;
    ASSERT_TRUE(back.ErrorObjectFromBuffer(first.data(), static_cast<uint32_t>(first.size())));
    // Comparing the serialised bytes also covers the fields that are not checked one by one below,
    // such as the time.
    EXPECT_EQ(serialized(back), first);
    EXPECT_EQ(back.GetKey3(), 5);
    EXPECT_STREQ(back.GetRecommendedAction(), "an action");
    ASSERT_EQ(back.GetValueCount(), 6);
    EXPECT_EQ(back.GetValue(0)->GetSigned(), -5);
    EXPECT_EQ(back.GetValue(4)->GetByteCount(), 3u);
    EXPECT_EQ(+back.GetValue(5)->nameId, 6000);
    // Six values have the indexes 0 to 5, and the first index past them gives null.
    EXPECT_EQ(back.GetValue(6), nullptr);
}

TEST(ErrorObject, CutOrOverfullStreamsAreBounded) {
    ErrorObject e(4, 4, 5);
    fill_all_kinds(e);
    const std::vector<uint8_t> whole = serialized(e);
    // Every cut short of the whole form is refused and leaves no values.
    for (size_t n = 0; n < whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        ErrorObject back;
        // The object starts with a value of its own, so that the count of 0 proves that a refused
        // buffer also clears what was there before.
        back.AddValue("old", 0, 1);
        EXPECT_FALSE(back.ErrorObjectFromBuffer(cut.data(), static_cast<uint32_t>(n))) << n;
        EXPECT_EQ(back.GetValueCount(), 0) << n;
    }

    // A count above 50 reads 50 values; raw texts without their NUL end
    // inside their fields.
    ErrorObject none(1, 2, 3);
    std::vector<uint8_t> big = serialized(none);
    const uint16_t count = 60;
    // With no values the count is the last two bytes of the form, so it can be overwritten in
    // place and the values appended behind it.
    std::memcpy(&big[big.size() - 2], &count, 2);
    Typeless raw;
    raw.kind = kTypelessText;
    std::memset(raw.name, 'n', sizeof raw.name);
    std::memset(raw.text, 't', sizeof raw.text);
    // All 60 values are really present, so the result of 50 comes from the limit and not from data
    // that ran out.
    for (int i = 0; i < 60; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(&raw);
        big.insert(big.end(), p, p + sizeof raw);
    }
    ErrorObject back;
    ASSERT_TRUE(back.ErrorObjectFromBuffer(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_EQ(back.GetValueCount(), 50);
    // Each field keeps its last byte for the NUL: a name of 30 bytes holds 29 characters and a
    // text of 80 holds 79.
    EXPECT_EQ(std::strlen(back.GetValue(49)->name), 29u);
    EXPECT_EQ(std::strlen(back.GetValue(49)->text), 79u);

    // A description without NUL before the end of the data is refused.
    const uint8_t unterminated[] = {0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 'a', 'b'};
    // The 14 bytes before the text are complete, so the refusal can come only from the missing
    // NUL.
    EXPECT_FALSE(back.ErrorObjectFromBuffer(unterminated, sizeof unterminated));
}

TEST(ErrorObject, AddersAndTheirLimits) {
    ErrorObject e;
    EXPECT_EQ(e.GetKey1(), 0);
    EXPECT_TRUE(e.AddValue16("w", 0, -2));
    EXPECT_TRUE(e.AddValue8("b", 0, -1));
    EXPECT_TRUE(e.AddUnsigned16("u16", 0, 0xFFFF, 0x100));  // only the flag's low byte counts
    EXPECT_TRUE(e.AddUnsigned8("u8", 0, 0xFF, 1));
    EXPECT_TRUE(e.AddFloat("f", 0, 0.5f));
    EXPECT_TRUE(e.AddTextById(1004));
    // 80 bytes are offered and 50 are kept, yet the adder answers true: too much data is cut, not
    // refused.
    std::vector<uint8_t> many(80, 0xAB);
    EXPECT_TRUE(e.AddBytesById(6001, 1004, many.data(), static_cast<uint32_t>(many.size())));

    // Narrow signed values must come back with their sign, so -2 may not turn into 65534.
    EXPECT_EQ(e.GetValue(0)->GetSigned(), -2);
    EXPECT_EQ(e.GetValue(1)->GetSigned(), -1);
    EXPECT_EQ(e.GetValue(2)->GetUnsigned(), 0xFFFFu);
    EXPECT_EQ(+e.GetValue(2)->flag, 0);
    EXPECT_EQ(+e.GetValue(3)->flag, 1);
    // A float is stored as a double; 0.5 is exact in both, so the comparison has no rounding in
    // it.
    EXPECT_EQ(+e.GetValue(4)->kind, kTypelessDouble);
    EXPECT_DOUBLE_EQ(e.GetValue(4)->GetDouble(), 0.5);
    EXPECT_EQ(+e.GetValue(5)->kind, kTypelessText);
    EXPECT_EQ(+e.GetValue(5)->textId, 1004);
    const Typeless* bytes = e.GetValue(6);
    EXPECT_EQ(+bytes->kind, kTypelessBytes);
    EXPECT_EQ(+bytes->flag, 1);
    EXPECT_EQ(bytes->GetByteCount(), 50u);
    EXPECT_EQ(+bytes->nameId, 6001);
    // A value added by id leaves its name empty and carries the number in nameId instead.
    EXPECT_STREQ(bytes->name, "");

    while (e.GetValueCount() < 50) ASSERT_TRUE(e.AddValue("w", 0, 0));
    // At 50 values both kinds of adder answer false and the count stays as it is.
    EXPECT_FALSE(e.AddValue("51st", 0, 1));
    EXPECT_FALSE(e.AddValueById(1, 2, 3));
    EXPECT_EQ(e.GetValueCount(), 50);
    // "w" was added first at index 0 and then at 7 to 49, so the search has to prefer the latest
    // of equal names.
    EXPECT_EQ(e.FindValue("w"), e.GetValue(49));  // the last of that name
    EXPECT_EQ(e.FindValue("51st"), nullptr);
    e.DeleteValues();
    EXPECT_EQ(e.GetValueCount(), 0);
}

TEST(ErrorObject, LongTextsAreCut) {
    ErrorObject e;
    const std::string long_text(400, 'x');
    e.SetDescription(long_text.c_str());
    e.SetRecommendedAction(long_text.c_str());
    e.AddValue(long_text.c_str(), 0, 1);
    e.AddText(long_text.c_str());
    EXPECT_EQ(std::strlen(e.GetDescription()), 255u);
    EXPECT_EQ(std::strlen(e.GetRecommendedAction()), 255u);
    EXPECT_EQ(std::strlen(e.GetValue(0)->name), 29u);
    EXPECT_EQ(std::strlen(e.GetValue(1)->text), 79u);

    // A cut never splits a character: 28 bytes and a two-byte one.
    std::string accented(28, 'a');
    // The name is now 30 bytes long and the field holds 29. A cut at 29 would keep half of the
    // last character, so all of it is dropped and 28 bytes remain.
    accented += "\xC3\xA9";
    e.AddValue(accented.c_str(), 0, 1);
    EXPECT_EQ(std::string(e.GetValue(2)->name), std::string(28, 'a'));

    // The largest object fits its bound exactly.
    for (int i = 0; e.AddText(long_text.c_str()); ++i) {
    }
    // Description and action are both at their longest here, and the loop above has added texts
    // until the limit of 50 values refused one.
    EXPECT_EQ(e.GetSerializedSize(), ErrorContent::kMaxSerialSize);
}

TEST(ErrorObject, SpecialErrors) {
    ErrorObject e(4, 99, 99);
    // An action is set first to show that the special error removes it instead of leaving advice
    // that belongs to another error.
    e.SetRecommendedAction("stale");
    e.SetNoEntry();
    EXPECT_STREQ(e.GetDescription(), "No Entry in Description Resource Table for error 4,99,99");
    EXPECT_EQ(e.GetErrorNumber(), 920003);
    EXPECT_STREQ(e.GetRecommendedAction(), "");
    e.SetTableNotFound();
    EXPECT_STREQ(e.GetDescription(), "Description Resource Table not Found for error 4,99,99");
    EXPECT_EQ(e.GetErrorNumber(), 920002);

    std::vector<uint8_t> data(25);
    // The cast lets the values wrap: they run from 0xF0 to 0xFF and go on from 0x00 to 0x08.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xF0 + i);
    e.SetNoDescription(data.data(), static_cast<uint32_t>(data.size()));
    std::string expected = "No Description Error:";
    char group[8];
    // Only the first 20 of the 25 bytes go into the text, each as two lower-case hex digits with a
    // space after it, the last one included.
    for (size_t i = 0; i < 20; ++i) {
        std::snprintf(group, sizeof group, "0x%02x ", data[i]);
        expected += group;
    }
    EXPECT_EQ(e.GetDescription(), expected);
    // This error replaces the object's keys 4, 99, 99 with its own 50, 0, 1.
    EXPECT_EQ(e.GetKey1(), 50);
    EXPECT_EQ(e.GetKey2(), 0);
    EXPECT_EQ(e.GetKey3(), 1);
    EXPECT_EQ(e.GetErrorNumber(), 920001);
}

TEST(Typeless, NewValueAndValidity) {
    Typeless v;
    EXPECT_EQ(+v.kind, kTypelessEmpty);
    EXPECT_FALSE(v.IsValid());
    v.kind = kTypelessText;
    EXPECT_TRUE(v.IsValid());
    std::memset(v.text, 'x', 30);  // the NUL must come within 30 bytes
    EXPECT_FALSE(v.IsValid());
    // Index 29 is the last place where the NUL still counts, although the field itself is longer.
    v.text[29] = '\0';
    EXPECT_TRUE(v.IsValid());
    std::memset(v.name, 'n', sizeof v.name);
    // The name is checked as well: without a NUL it makes a value with a good text invalid.
    EXPECT_FALSE(v.IsValid());
}

TEST(MessageStream, ItemsThatDoNotFitAreRefusedWhole) {
    uint8_t buffer[6] = {};
    MessageStream s(buffer, sizeof buffer);
    EXPECT_TRUE(s.WriteInt(0x01020304));
    // The refused item leaves no trace: the position stays at 4 and byte 4 stays 0, so no part of
    // it was written.
    EXPECT_FALSE(s.WriteInt(5));  // two bytes left
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.GetPosition(), 4u);
    EXPECT_EQ(buffer[4], 0);
    // An earlier failure does not block the stream; two bytes fit exactly into the two that are
    // left.
    EXPECT_TRUE(s.WriteUnsignedShort(0xA0B0));
    // Even an empty string needs one byte for its NUL, and the buffer is full.
    EXPECT_FALSE(s.WriteString(""));

    MessageStream none;
    EXPECT_FALSE(none.WriteChar(1));

    const uint8_t text[] = {'h', 'i', 0, 'x'};
    // The cast to a const pointer selects the constructor for a stream that can only be read.
    MessageStream in(static_cast<const void*>(text), sizeof text);
    EXPECT_FALSE(in.WriteChar(1));  // read-only
    char out[2];
    EXPECT_TRUE(in.ReadString(out, sizeof out));
    EXPECT_STREQ(out, "h");           // kept as far as the field holds
    EXPECT_EQ(in.GetPosition(), 3u);  // but read through its NUL
    EXPECT_FALSE(in.ReadString(out, sizeof out));  // "x" has no NUL
    in.Rewind();
    int32_t word;
    // After the rewind the four bytes are read as one integer, which uses up the stream, so not
    // even a single byte can follow.
    EXPECT_TRUE(in.ReadInt(&word));
    EXPECT_FALSE(in.ReadChar(reinterpret_cast<int8_t*>(out)));
}

TEST(DescriptionTable, SearchAndCorruptTables) {
    // Two entries share the keys 4, 4, 5, so the search has to settle which of them wins.
    const ErrorDescriptionEntry entries[] = {
        {4, 4, 5, 41018, 2704, 2800}, {4, 4, 6, 41019, 2705, 0}, {4, 4, 5, 49999, 1, 1}};
    const auto* bytes = reinterpret_cast<const uint8_t*>(entries);
    ErrorDescriptionEntry found{};
    EXPECT_EQ(dlerr::find_description(bytes, sizeof entries, 4, 4, 5, &found), dlerr::TableLookup::Found);
    EXPECT_EQ(+found.errorNumber, 41018);  // the first match
    EXPECT_EQ(+found.actionId, 2800);
    // The first key alone matches entries here; all three must match for an entry to be found.
    EXPECT_EQ(dlerr::find_description(bytes, sizeof entries, 4, 99, 99, &found), dlerr::TableLookup::NoEntry);
    // A table must be a whole number of entries and not empty: size 0 answers NoTable, not
    // NoEntry, and one byte too few or too many spoils the whole table.
    for (size_t size : {size_t{0}, size_t{13}, sizeof entries - 1, sizeof entries + 1})
        EXPECT_EQ(dlerr::find_description(bytes, size, 4, 4, 5, &found), dlerr::TableLookup::NoTable) << size;
    // The size is plausible here, so only the null pointer can be the reason for the answer.
    EXPECT_EQ(dlerr::find_description(nullptr, 14, 4, 4, 5, &found), dlerr::TableLookup::NoTable);
}

TEST(ErrorTime, MinutesSince1901) {
    // The first minute of 1901 is the zero of the count.
    plat::LocalTime t{1901, 1, 1, 2, 0, 0, 0, 0};
    EXPECT_EQ(dlerr::time_from_local(t), 0);
    t = {2001, 7, 3, 2, 9, 5, 7, 0};
    const int32_t stamp = dlerr::time_from_local(t);
    // The count starts on a full hour, so the remainder by 60 is the minute of the hour.
    EXPECT_EQ(stamp % 60, 5);
    plat::LocalTime back;
    ASSERT_TRUE(dlerr::time_to_local(stamp, &back));
    EXPECT_EQ(back.year, 2001);
    EXPECT_EQ(back.month, 7);
    EXPECT_EQ(back.day, 3);
    // The stamp is a single number of minutes, so the weekday has to be worked out again from the
    // date.
    EXPECT_EQ(back.weekday, 2);
    EXPECT_EQ(back.hour, 9);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.second, 0);  // minute resolution
    // Far beyond any run, still a stamp; a date the clock cannot give is none.
    t = {2900, 12, 31, 0, 23, 59, 0, 0};
    // A thousand years are about 526 million minutes, well within the 2147 million of a signed
    // 32-bit number.
    ASSERT_TRUE(dlerr::time_to_local(dlerr::time_from_local(t), &back));
    EXPECT_EQ(back.year, 2900);
    // The bad dates are the last day before the count begins, a thirteenth month and a record with
    // nothing set.
    for (plat::LocalTime bad : {plat::LocalTime{1900, 12, 31}, plat::LocalTime{2001, 13, 1}, plat::LocalTime{}})
        EXPECT_EQ(dlerr::time_from_local(bad), dlerr::kNoTime);
    // The marker for no time is refused on the way back too, so it cannot turn into a date.
    EXPECT_FALSE(dlerr::time_to_local(dlerr::kNoTime, &back));
}
