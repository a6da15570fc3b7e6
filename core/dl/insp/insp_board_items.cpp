/*
 * Adds the date and time, asset tag, board revision, chassis serial number and temperature to an
 * item sink. Each function stands alone: it reads its value, then passes the sink a text number
 * with the value or a second text number. They differ when a reading fails: the chassis serial
 * number is still listed, as none, while the asset tag, board revision and temperature add
 * nothing.
 */
#include "insp_board_items.h"

#include <array>

#include "platform/clock.h"
#include "zvx_util.h"

namespace insp {
namespace {

// Both sizes include the terminator, which the callers force into the last byte after reading.
constexpr size_t kAssetTagSize = 81;
constexpr size_t kChassisSerialSize = 85;
constexpr uint32_t kTextBufferSize = 64;

// The letters skip those that read as digits (I, O, Q, S...).
constexpr std::array<const char*, 32> kRevisionLetters = {
    "A",  "A",  "B",  "C",  "D",  "E",  "F",  "G",  "H",  "J",  "K",  "L",  "M",  "N",  "P",  "R",
    "T",  "W",  "Y",  "AA", "AB", "AC", "AD", "AE", "AF", "AG", "AH", "AJ", "AK", "AL", "AM", "AN"};

}  // namespace

std::string revision_letters(uint8_t revision) {
    // The table has 32 entries, so 31 gives "AN" and 32 is the first to give "XX".
    return revision < kRevisionLetters.size() ? kRevisionLetters[revision] : "XX";
}

void add_date_time(ItemSink& sink) {
    const plat::LocalTime now = plat::local_time();
    char text[kTextBufferSize] = {};
    FormatShortDate(text, now.month, now.day, now.year);
    sink.item_id(kSystem, 0, 2105, text);
    char time[kTextBufferSize] = {};
    FormatTime(time, now.hour, now.minute, now.second);
    sink.item_id(kSystem, 0, 2106, time);
    sink.blank(kSystem, 0, 1);
}

void add_asset_tag(ItemSink& sink) {
    char tag[kAssetTagSize] = {};
    if (!Zvx_GetSystemIdNumber(tag)) return;
    tag[kAssetTagSize - 1] = '\0';
    // An empty tag counts as no tag, so neither the item nor its blank line appears.
    if (tag[0] == '\0') return;
    sink.item_id(kSystem | kAssetControl, kSystem, 2107, tag);
    sink.blank(kSystem | kAssetControl, kSystem, 1);
}

void add_board_revision(ItemSink& sink) {
    uint8_t revision = 0, assembly = 0;
    if (!Zvx_GetSystemBoardRevision(&revision, &assembly)) return;
    sink.heading_id(kAssetControl, 0, 2120);
    sink.item_id(kAssetControl, 0, 2122, format("%d", assembly));
    sink.item_id(kAssetControl, 0, 2121, revision_letters(revision));
    sink.blank(kAssetControl, 0, 1);
}

void add_chassis_serial(ItemSink& sink) {
    char serial[kChassisSerialSize] = {};
    const uint32_t mask = kSystem | kAssetControl;
    if (Zvx_GetChassisSerialNumber(serial, sizeof serial)) {
        serial[kChassisSerialSize - 1] = '\0';
        sink.item_id(mask, kSystem, 2123, serial);
    } else {
        sink.item_ids(mask, kSystem, 2123, kTextNone);
    }
    sink.blank(mask, kSystem, 1);
}

void add_temperature(ItemSink& sink) {
    int16_t status = 0;
    if (!Zvx_GetTemperatureStatus(&status)) return;
    // A status outside 0 to 2, negative ones included, is listed as unknown.
    const uint32_t text = status == 0 ? 2125 : status == 1 ? 2126 : status == 2 ? 2127 : kTextUnknown;
    sink.item_ids(kHealth, 0, 2124, text);
}

}  // namespace insp
