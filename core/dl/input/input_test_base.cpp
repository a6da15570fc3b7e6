/*
 * Gives the input tests their common tools: reporting, bitmap drawing, module strings, parameter
 * controls, lock keys and the focused message loop. The control helpers turn string ids into
 * titles through Text and TitleHandle. A test typically creates its window and timer itself and
 * hands both to RunFocused, which runs until the test's closing flag is set and then cleans up.
 */
#include "input_test_base.h"

#include "input_ids.h"
#include "input_window.h"
#include "platform/input.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kBdaSegment = 0x40, kBdaKeyboardFlags = 0x17;
constexpr uint8_t kBdaNumLock = 0x20;

}  // namespace

InputTest::InputTest(uint32_t nameId, uint32_t keywordId, int32_t testId, InputDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {}

InputTest::~InputTest() = default;

bool InputTest::CreateTestRecord() { return DiagnosticTest::CreateTestRecord(); }

bool InputTest::Execute(plat::Window window, int32_t recordNumber) { return DiagnosticTest::Execute(window, recordNumber); }

int32_t InputTest::ReportTestResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3) {
    return ReportResult(result, key1, key2, key3);
}

// Results other than 0 take the usual path. A failure is built by hand, so that the error bit is
// in the record before it is posted.
int32_t InputTest::ReportJoystickResult(int32_t result, uint16_t key1, uint16_t key2, uint16_t key3, uint32_t errorBit) {
    if (result != 0) return ReportResult(result, key1, key2, key3);
    VErrorEventList* list = GetErrorEventList();
    if (!list) return 0;
    VErrorClass* record = list->NewError(key1, key2, key3);
    if (!record) return 0;
    if (errorBit < 8) record->AddUnsignedItemById(IDS_JOYSTICK_ERROR_BIT, IDS_JOYSTICK_ERROR_BIT_TEXT, errorBit, 0);
    return PostError(record);
}

void InputTest::DrawBitmap(plat::Hdc dc, plat::Hgdi bitmap, int32_t x, int32_t y, bool invert) {
    const plat::Hdc memory = plat::create_compatible_dc(dc);
    if (!memory) return;
    const plat::Hgdi old = plat::select_object(memory, bitmap);
    // With the target's mapping mode, both contexts measure in the same logical units; the
    // bitmap's pixel size is converted to them below, as bit_blt expects.
    plat::set_map_mode(memory, plat::get_map_mode(dc));
    int32_t width = 0, height = 0;
    plat::get_object_bitmap(bitmap, &width, &height);
    plat::Point size{width, height};
    plat::dp_to_lp(dc, &size, 1);
    plat::Point origin{0, 0};
    plat::dp_to_lp(memory, &origin, 1);
    // The inverting copy is an XOR, so drawing the same bitmap twice at one place restores what
    // was there.
    plat::bit_blt(dc, x, y, size.x, size.y, memory, origin.x, origin.y, invert ? plat::kSrcInvert : plat::kSrcCopy);
    // The bitmap belongs to the caller and must not stay selected in a context that is being
    // deleted.
    if (old) plat::select_object(memory, old);
    plat::delete_dc(memory);
}

std::string InputTest::Text(uint32_t id) const {
    // Zeroed, so that a load that writes nothing yields an empty string.
    char text[kInputTextSize * 4] = {};
    GetLibrary()->LoadModuleString(id, text, sizeof text);
    return text;
}

int32_t InputTest::TitleHandle(uint32_t id) const { return static_cast<int32_t>(AddMsgEx(Text(id).c_str())); }

bool InputTest::AddSpin(std::unique_ptr<ZVXSpinButton>& spin, uint32_t nameId, uint32_t titleId, int32_t minimum,
                        int32_t maximum, int32_t value, int32_t mask) {
    // The control is stored before Add runs, so the pointer is set even when this returns false.
    spin = std::make_unique<ZVXSpinButton>(GetLibrary(), nameId);
    return spin->Add(TitleHandle(titleId), 0, minimum, maximum, value, value, 10, mask);
}

bool InputTest::AddCheck(std::unique_ptr<ZVXCheckBox>& box, uint32_t nameId, uint32_t titleId, int32_t mask) {
    box = std::make_unique<ZVXCheckBox>(GetLibrary(), nameId);
    return box->Add(TitleHandle(titleId), 0, 0, mask);
}

bool InputTest::AddItem(std::unique_ptr<ZVXItemText>& item, uint32_t nameId, uint32_t titleId, bool selected,
                        int32_t mask) {
    item = std::make_unique<ZVXItemText>(GetLibrary(), nameId);
    const uint8_t on = selected ? 1 : 0;
    return item->Add(TitleHandle(titleId), on, on, mask);
}

bool InputTest::Register(DLTestRecordFields fields) {
    // Replaces whatever category the caller filled in.
    fields.categoryMask = kInputCategory;
    return RegisterRecord(fields);
}

void InputTest::PressEscape() {
    // Escape's scan code 1 normally comes without the extended flag, which tells these events from
    // the real key.
    plat::keybd_event(kVkEscape, 1, plat::kKeyEventExtendedKey);
    plat::keybd_event(kVkEscape, 1, plat::kKeyEventExtendedKey | plat::kKeyEventKeyUp);
}

void InputTest::NumLockOffInBda() {
    // Clears one bit of the BIOS keyboard flags at 0040:0017 and keeps the others: 0xA0 becomes
    // 0x80.
    Zvx_PokeByte(kBdaSegment, kBdaKeyboardFlags, uint8_t(Zvx_PeekByte(kBdaSegment, kBdaKeyboardFlags) & ~kBdaNumLock));
}

void InputTest::LocksOff() const {
    // With another kind of device, or none, the cast gives null and nothing happens.
    if (auto* keyboard = dynamic_cast<KeyboardDevice*>(device_)) {
        keyboard->SetNumLock(false);
        keyboard->SetCapsLock(false);
        keyboard->SetScrollLock(false);
    }
}

// closing is a reference because the window procedure changes it during the loop; a copy would
// never be seen to change. The timer is killed before the window it posts to is destroyed, and the
// front end comes back last. A timer of 0 means there is none.
void InputTest::RunFocused(plat::Window window, const bool& closing, uint32_t timer, plat::Window frontEnd) {
    const plat::Window focus = plat::set_keyboard_focus(window);
    Pump([&] { return closing || !plat::is_window(window); });
    plat::set_keyboard_focus(focus);
    if (timer) plat::kill_timer(timer);
    if (plat::is_window(window)) plat::destroy_window(window);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
}
