/*
 * Builds the library's device objects for a drive array: one for a controller that stays silent,
 * or one for a logical drive. Both creators go through MakeDevice, which composes the title, picks
 * the model text and puts a new DriveArray into the library under a fresh id. The drive path then
 * fetches raw replies through function slots of the shared ArrayState, decodes them by byte
 * offset, and writes most facts twice: as nodes under the device's own record and as lines of the
 * inspect text. Each creator ends with Identify, which adds the device's tests, so everything else
 * about the device has to be set before that call.
 */
#include "array_device.h"

#include <cstdio>
#include <cstring>

#include "array_ids.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace darray;
using namespace krab;

namespace {

constexpr size_t kTextSize = 80;
// Sizes of the reply buffers below. The slot functions receive a bare pointer and no length, so a
// buffer must never be smaller than what its function writes.
constexpr uint32_t kLogicalDriveSize = 94, kConfigurationSize = 220, kCommand66Size = 656, kStatusSize = 988,
                   kPhysicalDriveSize = 116;
// Drive map bits 0 to 6 stand for bus 0, and the bits from 7 on for bus 1.
constexpr uint32_t kDriveMapBits = 32, kBusZeroTargets = 7;
// The serial field starts at byte 52 of the physical drive reply; 40 characters end it at byte 92,
// where the firmware field begins.
constexpr size_t kSerialTextMax = 40;
const char kDescription[] = "Vastel Drive Array";

// Replies are little-endian with unaligned fields, so values are put together byte by byte instead
// of through a pointer cast.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The buffer starts zeroed, so a load that writes nothing yields an empty string.
std::string Text(const DiagnosticLibrary& lib, uint32_t id) {
    char b[256] = {};
    lib.LoadModuleString(id, b, sizeof b);
    return b;
}

// A text field of a controller reply, at most n characters.
std::string Field(const uint8_t* p, size_t n) {
    // The field need not be terminated: the count stops at the first NUL or at n, so a full field
    // is never read past its end. Trailing blanks stay in the result.
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

int32_t RegisterNode(DiagnosticLibrary& lib, int32_t parent, uint32_t nameId, MessageHandle description) {
    return lib.AddGroupNode(kStorageCategory, lib.AddModuleMessage(nameId, nullptr), parent, description);
}
// For text known only at run time; it is first turned into a message handle, because the node
// takes handles for both its name and its description.
int32_t RegisterNode(DiagnosticLibrary& lib, int32_t parent, uint32_t nameId, const std::string& description) {
    return RegisterNode(lib, parent, nameId, AddMsgEx(description.c_str()));
}

// Model text of a controller, by its board's product and its interface.
uint32_t ModelName(uint32_t boardId, uint32_t kind, uint32_t bus, bool* fibreArray) {
    // The product is the upper half of the board id: 0x40301234 gives 0x4030. Known products are
    // matched before the interface kind, so the kind decides only for the rest, including the
    // board id 0 of a silent controller.
    const uint16_t product = uint16_t(boardId >> 16);
    *fibreArray = false;
    if (product == 0x4030) return kind == kKindEisaMailbox ? IDS_MODEL_2E : IDS_MODEL_2P;
    if (product == 0x4031) return IDS_MODEL_2SL;
    // Boards the rules name no model for show the family's name.
    if (product == 0x4020 || product == 0xA0FC || (product == 0xA0EC && kind == kKindEisaMailbox))
        return IDS_MODEL_GENERIC;
    if (kind == kKindFcHost) return bus == kBusEisa ? IDS_FC_HOST_E : IDS_FC_HOST_P;
    if (kind == kKindFcArray) {
        *fibreArray = true;
        return IDS_FC_ARRAY;
    }
    return IDS_MODEL_GENERIC;
}

// The code is byte 22 of the logical drive reply; a value above 3 gets the unknown text.
uint32_t FaultToleranceText(uint8_t code) {
    switch (code) {
    case 0: return IDS_FT_NONE;
    case 1: return IDS_FT_GUARDING;
    case 2: return IDS_FT_MIRRORING;
    case 3: return IDS_FT_DISTRIBUTED;
    default: return IDS_UNKNOWN;
    }
}

}  // namespace

namespace darray {

std::string CapacityText(const DiagnosticLibrary& library, uint32_t blockCount, uint16_t blockSize) {
    // Decimal megabytes: 8 / 15625 is 512 / 1,000,000. Widening to 64 bits first keeps the product
    // from overflowing at 536,870,912 blocks or more. The block size counts in whole multiples of
    // 512, so a size below 512, zero included, gives 0. Example: 17,773,524 blocks of 512 bytes
    // give 9100.
    const uint64_t mb = uint64_t(blockCount) * 8 / 15625 * (blockSize / 512);
    char b[kTextSize] = {};
    // From 1100 MB on the text is in gigabytes with one digit cut off, not rounded: 9100 passes 9
    // and 1, and 1199 passes 1 and 1. The loaded format strings must take exactly these int
    // arguments.
    if (mb >= 1100)
        std::snprintf(b, sizeof b, Text(library, IDS_GB_FORMAT).c_str(), int(mb / 1000), int(mb % 1000 / 100));
    else
        std::snprintf(b, sizeof b, Text(library, IDS_MB_FORMAT).c_str(), int(mb));
    return b;
}

// Bit 6 is bus 0 target 6, bit 7 is bus 1 target 0. Both outputs are written even when the result
// is false, and the caller's debug line relies on that.
bool PhysicalDriveOfBit(uint32_t bit, uint8_t* bus, uint8_t* target) {
    if (bit < kBusZeroTargets) {
        *bus = 0;
        *target = uint8_t(bit);
        return true;
    }
    *bus = 1;
    *target = uint8_t(bit - kBusZeroTargets);
    return *target <= kNumberWords;
}

}  // namespace darray

DriveArray::DriveArray(const char* title, const char* description, const char* keyword, int32_t deviceId,
                       DiagnosticLibrary* library, int32_t parentRecordIndex, ArrayState& state, DLTestTable tests)
    : StorageDevice(title, description, keyword, deviceId, library, parentRecordIndex), arrayState_(state),
      tests_(tests) {
    // The outline node is added during construction, before the creators ask for the record index
    // and hang their detail nodes under it.
    AddOutlineNode(kStorageCategory);
}

// The base class's result is not used; the outcome is that of adding the test table, which is
// empty for a silent controller.
bool DriveArray::Identify() {
    StorageDevice::Identify();
    return AddTests(tests_);
}

namespace {

// What both kinds of device start with: the controller's model and slot
// text, and the device itself, registered under the group.
struct NewDevice {
    // Stays null when no id could be had; the creators test this field alone to see whether
    // MakeDevice succeeded.
    DriveArray* device = nullptr;
    int32_t id = -1;
    uint32_t model = 0;
    // Set by ModelName; it selects the fixed slot text and decides whether a slot line is written.
    bool fibreArray = false;
    std::string title, slot;
};

// A host that did not start is no host to the interface: the caller says so.
// The title carries the controller's number and the logical drive's (none
// for a controller that did not come up), so that two drives read apart by
// where they are, not only by a count that moves with the controllers.
NewDevice MakeDevice(DiagnosticLibrary& lib, ArrayState& state, DLTestTable tests, int32_t group,
                     const ArrayPlace& place, const char* keyword, const char* description, int32_t slot, uint16_t h,
                     uint32_t boardId, bool host = false) {
    NewDevice made;
    char slotText[kTextSize], title[kTextSize];
    std::snprintf(slotText, sizeof slotText, "%d", int(slot));
    const std::string name = Text(lib, IDS_TITLE);
    // The title is cut to 79 characters if the formatted text is longer. The drive format takes
    // one int more than the controller format, so the two strings cannot be swapped.
    if (place.logicalDrive > 0)
        std::snprintf(title, sizeof title, Text(lib, IDS_DRIVE_TITLE).c_str(), name.c_str(), int(place.number),
                      int(place.controller), int(place.logicalDrive));
    else
        std::snprintf(title, sizeof title, Text(lib, IDS_CONTROLLER_TITLE).c_str(), name.c_str(), int(place.number),
                      int(place.controller));
    made.title = title;

    // Either slot may be empty; kind or bus then counts as 0. A host's kind is taken from the
    // caller's flag without asking slot 41.
    auto kindOf = state.Slot<int32_t (*)(int32_t)>(41);
    auto busOf = state.Slot<int32_t (*)(int32_t)>(42);
    const uint32_t kind = host ? kKindFcHost : kindOf ? uint32_t(kindOf(h)) : 0;
    const uint32_t bus = busOf ? uint32_t(busOf(h)) : 0;
    made.model = ModelName(boardId, kind, bus, &made.fibreArray);
    made.slot = made.fibreArray ? Text(lib, IDS_FIBRE_SLOT) : std::string(slotText);

    made.id = lib.GetNextDeviceId();
    // No id left: title, model and slot text are filled in, but the device stays null.
    if (made.id < 0) return made;
    made.device = new DriveArray(title, description, keyword, made.id, &lib, group, state, tests);
    if (!made.device) return made;
    // The library now holds the device under its id, and CreateLogicalDriveDevice looks it up
    // there again before going on.
    lib.SetDevice(made.device, made.id);
    made.device->SetErrorFamily(kErrorFamily);
    made.device->SetControllerHandle(h);
    return made;
}

}  // namespace

bool CreateSilentControllerDevice(DiagnosticLibrary& lib, ArrayState& state, int32_t group, const ArrayPlace& place,
                                  const char* keyword, int32_t slot, uint16_t h, bool host, uint32_t reason) {
    // No table: a controller that does not answer has nothing to read. The
    // reason is its description too, so that the remote file says it.
    const std::string reasonText = Text(lib, reason);
    // The board id is passed as 0, so the model text follows from the interface kind and bus
    // alone.
    NewDevice made = MakeDevice(lib, state, {}, group, place, keyword, reasonText.c_str(), slot, h, 0, host);
    if (!made.device) return false;
    const int32_t parent = made.device->GetRecordIndex();
    const std::string modelText = Text(lib, made.model);

    RegisterNode(lib, parent, made.model, made.slot);
    lib.AddInspectHeadingText(kStorageCategory, false, modelText.c_str(), 1);
    // One line is gathered for the log, the status display and the debug output, in the form
    // "title: model, label 3: reason"; the slot part drops out when it is not known or the
    // controller is a fibre array.
    std::string line = made.title + ": " + modelText;
    // A slot the interface does not know (255) names nothing.
    if (!made.fibreArray && slot != kNoSlot) {
        const std::string label = Text(lib, IDS_SLOT_LABEL);
        RegisterNode(lib, parent, IDS_SLOT_LABEL, made.slot);
        lib.AddInspectItemTexts(kStorageCategory, false, label.c_str(), made.slot.c_str(), 2);
        line += ", " + label + " " + made.slot;
    }
    RegisterNode(lib, parent, IDS_NOT_ALLOWED, lib.AddModuleMessage(reason, nullptr));
    lib.AddInspectItemTexts(kStorageCategory, false, Text(lib, IDS_NOT_ALLOWED).c_str(), reasonText.c_str(), 2);

    line += ": " + reasonText;
    lib.LogMessage(line.c_str(), kDLAllLevels);
    lib.SendStatusMessage(line.c_str(), kDLAllLevels);
    OutputDebugStringW95("MOD_ARRAY: %s (%s), not tested\n", line.c_str(), keyword);
    return made.device->Identify();
}

// The controller argument is the controller's raw reply and must hold at least 30 bytes: the
// firmware texts are read from bytes 5 to 12 and the board id from bytes 26 to 29.
bool CreateLogicalDriveDevice(DiagnosticLibrary& lib, ArrayState& state, DLTestTable tests, int32_t group,
                              int32_t position, const ArrayPlace& place, const char* keyword, int32_t slot, uint16_t h,
                              const uint8_t* controller, uint8_t drive) {
    NewDevice made = MakeDevice(lib, state, tests, group, place, keyword, kDescription, slot, h, Le32(controller + 26));
    if (!made.device) return false;
    DriveArray* device = made.device;
    const char* title = made.title.c_str();

    // Zeroed because an empty slot leaves its buffer untouched. The decoding below then still
    // works on defined bytes: a capacity of 0 and a drive map without drives.
    uint8_t logical[kLogicalDriveSize] = {}, config[kConfigurationSize] = {}, c66[kCommand66Size] = {},
            status[kStatusSize] = {};
    if (auto f = state.Slot<int32_t (*)(int32_t, int32_t, void*)>(7)) f(h, drive, logical);
    if (auto f = state.Slot<int32_t (*)(int32_t, int32_t, void*)>(13)) f(h, drive, config);
    if (auto f = state.Slot<int32_t (*)(int32_t, void*)>(47)) f(h, c66);
    if (auto f = state.Slot<int32_t (*)(int32_t, int32_t, void*)>(9)) f(h, drive, status);
    // Layout used from the logical drive reply: block size in bytes 0 and 1, block count in bytes
    // 2 to 5, fault tolerance code in byte 22.
    const uint16_t blockSize = Le16(logical);
    const uint32_t blockCount = Le32(logical + 2);
    device->SetDrive(blockSize, blockCount, logical[22], drive);
    if (lib.GetDevice(made.id) != device) return false;

    // Asked for only after the checks above, so a drive that returned early never requests a
    // number. Number 1 also writes the controller's own inspect lines; later drives skip them so
    // that they appear once, while the outline nodes are repeated under every drive's own parent.
    const int32_t driveOfController = state.NextDriveOf(position);
    const bool first = driveOfController == 1;
    const int32_t parent = device->GetRecordIndex();
    const std::string modelText = Text(lib, made.model);

    RegisterNode(lib, parent, made.model, made.slot);
    if (first) lib.AddInspectHeadingText(kStorageCategory, false, modelText.c_str(), 1);
    char firmware[kTextSize];
    std::snprintf(firmware, sizeof firmware, "%s/%s", Field(controller + 5, 4).c_str(), Field(controller + 9, 4).c_str());
    RegisterNode(lib, parent, IDS_FIRMWARE, firmware);
    if (first) lib.AddInspectItemTexts(kStorageCategory, false, Text(lib, IDS_FIRMWARE).c_str(), firmware, 2);
    if (!made.fibreArray) {
        RegisterNode(lib, parent, IDS_SLOT_LABEL, made.slot);
        if (first) lib.AddInspectItemTexts(kStorageCategory, false, Text(lib, IDS_SLOT_LABEL).c_str(), made.slot.c_str(), 2);
    } else {
        char wwn[kTextSize];
        // The eight bytes follow directly on the 32-character serial field that starts at byte 4.
        // Two digits per byte keep leading zeros, giving 16 digits in all.
        const uint8_t* w = c66 + 36;
        std::snprintf(wwn, sizeof wwn, "%02X%02X%02X%02X%02X%02X%02X%02X", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        const std::string serial = Field(c66 + 4, 32);
        RegisterNode(lib, parent, IDS_WWN, wwn);
        RegisterNode(lib, parent, IDS_SERIAL, serial);
        if (first) {
            lib.AddInspectItemTexts(kStorageCategory, false, Text(lib, IDS_WWN).c_str(), wwn, 2);
            lib.AddInspectItemTexts(kStorageCategory, false, Text(lib, IDS_SERIAL).c_str(), serial.c_str(), 2);
        }
    }

    const std::string capacity = CapacityText(lib, blockCount, blockSize);
    RegisterNode(lib, parent, IDS_CAPACITY, capacity);
    char heading[kTextSize];
    // This number is the controller's running count from NextDriveOf, not place.logicalDrive,
    // which the title carries.
    std::snprintf(heading, sizeof heading, "%s %d", Text(lib, IDS_LOGICAL_DRIVE).c_str(), int(driveOfController));
    lib.AddInspectHeadingText(kStorageCategory, false, heading, 2);
    lib.AddInspectItemTexts(kStorageCategory, false, Text(lib, IDS_CAPACITY).c_str(), capacity.c_str(), 3);

    const uint32_t ft = FaultToleranceText(logical[22]);
    RegisterNode(lib, parent, IDS_FT_LABEL, lib.AddModuleMessage(ft, nullptr));
    lib.AddInspectItemTextId(kStorageCategory, true, Text(lib, IDS_FT_LABEL).c_str(), ft, 3);

    const uint8_t driveState = status[0];
    if (driveState != 0) {
        // The state texts must follow IDS_FT_DISTRIBUTED directly in the string ids, in the order
        // of the codes: state 1 is the next id. State 0 adds no node.
        const uint32_t stateText = driveState <= kDriveStates ? IDS_FT_DISTRIBUTED + driveState : IDS_UNKNOWN;
        RegisterNode(lib, parent, IDS_NOT_ALLOWED, lib.AddModuleMessage(stateText, nullptr));
    }

    const uint16_t members = Le16(config + 10);
    // The member's size is a block count at byte 78, scaled with the logical drive's block size.
    const std::string member = CapacityText(lib, Le32(config + 78), blockSize);
    char word[kTextSize];
    // The number words follow IDS_COMPOSITION in the ids, so 3 members load IDS_COMPOSITION + 3.
    // Zero, or a count beyond the last word, is written in digits.
    if (members >= 1 && members <= kNumberWords) std::snprintf(word, sizeof word, "%s", Text(lib, IDS_COMPOSITION + members).c_str());
    else std::snprintf(word, sizeof word, "%u", unsigned(members));
    char composition[2 * kTextSize];
    std::snprintf(composition, sizeof composition, Text(lib, IDS_COMPOSITION).c_str(), word, member.c_str());
    RegisterNode(lib, parent, IDS_CONSISTS_OF, composition);
    lib.AddInspectItemTexts(kStorageCategory, false, Text(lib, IDS_CONSISTS_OF).c_str(), composition, 3);

    // Each set bit is one physical drive: a map of 0x81 has bits 0 and 7, which are target 0 on
    // bus 0 and target 0 on bus 1.
    const uint32_t map = Le32(config + 46);
    auto identify = state.Slot<int32_t (*)(int32_t, int32_t, int32_t, void*)>(10);
    int32_t physical = 0;
    for (uint32_t m = 0; m < kDriveMapBits; ++m) {
        if (!(map >> m & 1)) continue;
        uint8_t busNo = 0, target = 0;
        if (!PhysicalDriveOfBit(m, &busNo, &target)) {
            OutputDebugStringW95("MOD_ARRAY: %s: drive map bit %u (bus 1 target %u) is past the last target, left out\n",
                                 title, unsigned(m), unsigned(target));
            continue;
        }
        // Cleared on each pass, so that a drive whose reply is not filled in cannot show the
        // previous drive's data.
        uint8_t pd[kPhysicalDriveSize] = {};
        if (identify) identify(h, busNo, target, pd);
        char label[kTextSize], busText[8], idText[8];
        // The number rises only for drives that are listed, so a bit left out above makes no gap
        // in the count.
        std::snprintf(label, sizeof label, "%s %d", Text(lib, IDS_PHYSICAL_DRIVE).c_str(), int(++physical));
        // The bus and id shown are the reply's first two bytes, not the pair worked out from the
        // map bit.
        std::snprintf(busText, sizeof busText, "%d", int(pd[0]));
        std::snprintf(idText, sizeof idText, "%d", int(pd[1]));
        std::string serial = Field(pd + 52, kSerialTextMax);
        // Drops leading blanks, so "  AB12" becomes "AB12". A field of blanks only finds no other
        // character and is erased whole.
        serial.erase(0, serial.find_first_not_of(' ') == std::string::npos ? serial.size() : serial.find_first_not_of(' '));
        lib.AddInspectHeadingText(kStorageCategory, true, label, 4);
        lib.AddInspectItemTexts(kStorageCategory, true, Text(lib, IDS_SCSI_BUS).c_str(), busText, 5);
        lib.AddInspectItemTexts(kStorageCategory, true, Text(lib, IDS_SCSI_ID).c_str(), idText, 5);
        lib.AddInspectItemTexts(kStorageCategory, true, Text(lib, IDS_DRIVE_MODEL).c_str(), Field(pd + 12, 40).c_str(), 5);
        lib.AddInspectItemTexts(kStorageCategory, true, Text(lib, IDS_DRIVE_SERIAL).c_str(), serial.c_str(), 5);
        lib.AddInspectItemTexts(kStorageCategory, true, Text(lib, IDS_DRIVE_FIRMWARE).c_str(), Field(pd + 92, 8).c_str(), 5);
    }

    // Set before Identify, so the state is already in the device when its tests are added.
    device->SetDriveState(driveState);
    return device->Identify();
}
