/*
 * Reads keyboard, mouse and joystick settings through the plat layer and adds them as headings,
 * label and value rows and blank lines to the inspect list of a DiagnosticLibrary, under the input
 * category. Numbers are turned into text here, while labels and fixed answers go in as string ids.
 * Nothing is kept between calls, so the order of calls sets the order of the rows. The keyboard
 * section is split in two: the heading and type come from one function, the settings and closing
 * blank line from another, which has to be called second.
 */
#include "input_inventory.h"

#include <cstdio>
#include <string>

#include "input_ids.h"
#include "platform/input.h"
#include "zvx_eng.h"

namespace {

// The pattern must take exactly one long, so callers cast or pass a value that converts. Text
// beyond 31 characters is cut off by snprintf.
std::string format(const char* pattern, long value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The maker's own multimedia manufacturer id.
constexpr uint16_t kVastelManufacturerId = 0x1D5A;

// Searches the table from the start, so its entries need no order; an id that isn't listed gets
// the unknown maker's string.
uint32_t JoystickMakerNameId(uint16_t manufacturer) {
    struct Maker {
        uint16_t id;
        uint32_t nameId;
    };
    static constexpr Maker kMakers[] = {{1, 2230},  {2, 2232},  {3, 2237},  {21, 2238}, {24, 2233},
                                        {30, 2235}, {34, 2234}, {46, 2239}, {91, 2236}, {kVastelManufacturerId, 2231}};
    for (const Maker& m : kMakers)
        if (m.id == manufacturer) return m.nameId;
    return IDS_MAKER_UNKNOWN;
}

}  // namespace

// Turns a repeat setting into milliseconds between repeats. The product is cut to a whole number
// before the division: 15 gives 13.5, then 13, then 76 ms.
uint32_t KeyboardRepeatMs(uint32_t setting) {
    if (setting == 31) return 33;
    // Setting 1 would divide by the integer part of 0.9; it shows as the
    // slowest rate, as setting 0 does.
    if (setting <= 1) return 400;
    if (setting > 31) return 33;
    return 1000u / static_cast<uint32_t>(setting * 0.9);
}

void AddKeyboardHeading(DiagnosticLibrary& library, const char* type) {
    library.AddInspectHeadingId(kInputCategory, false, IDS_KEYBOARD, 0);
    library.AddInspectItemIdText(kInputCategory, false, IDS_TYPE, type, 1);
}

void AddKeyboardInventory(DiagnosticLibrary& library) {
    // For 0 to 6 the answer is a code, not a count, so 2 shows as 12 keys; a higher value is shown
    // as it stands.
    const int keys = plat::get_keyboard_type(2);
    std::string count;
    switch (keys) {
    case 0: count = "0"; break;
    case 2:
    case 4: count = "12"; break;
    case 6: count = "24"; break;
    case 1:
    case 3:
    case 5: count = "10"; break;
    default: count = format("%ld", static_cast<long>(keys)); break;
    }
    library.AddInspectItemIdText(kInputCategory, false, IDS_FUNCTION_KEYS, count.c_str(), 1);
    uint32_t setting = 0;
    // A setting that can't be read leaves its row out.
    if (plat::get_keyboard_speed(&setting))
        library.AddInspectItemIdText(kInputCategory, false, IDS_SPEED, format("%ld ms", static_cast<long>(KeyboardRepeatMs(setting))).c_str(), 1);
    // The mask keeps the delay within 0 to 3, giving 250 to 1000 ms; 2 gives 750 ms.
    if (plat::get_keyboard_delay(&setting))
        library.AddInspectItemIdText(kInputCategory, false, IDS_DELAY, format("%ld ms", static_cast<long>((setting & 3) * 250 + 250)).c_str(), 1);
    library.AddInspectBlankLines(kInputCategory, false, 1);
}

void AddMouseInventory(DiagnosticLibrary& library, const char* name) {
    library.AddInspectHeadingId(kInputCategory, false, IDS_MOUSE, 0);
    library.AddInspectItemIdText(kInputCategory, false, IDS_TYPE, name, 1);
    int mouse[3] = {0, 0, 0};
    // A third value of 0 is shown as 1.
    if (plat::get_mouse_parameters(mouse))
        library.AddInspectItemIdText(kInputCategory, false, IDS_SPEED, format("%ld", mouse[2] ? mouse[2] : 1).c_str(), 1);
    library.AddInspectItemIdText(kInputCategory, false, IDS_DOUBLE_CLICK, format("%ld ms", static_cast<long>(plat::get_double_click_time())).c_str(), 1);
    library.AddInspectItemIds(kInputCategory, false, IDS_BUTTONS_SWAPPED,
                      plat::get_system_metrics_input(plat::kSmSwapButton) ? IDS_YES : IDS_NO, 1);
    library.AddInspectBlankLines(kInputCategory, false, 1);
}

void AddJoystickInventory(DiagnosticLibrary& library) {
    // This is the number of joysticks the driver supports, not the number attached.
    const uint32_t count = plat::joy_get_num_devs();
    if (count != 0) {
        library.AddInspectHeadingId(kInputCategory, false, IDS_JOYSTICKS, 0);
        library.AddInspectItemIdText(kInputCategory, false, IDS_MODELS_SUPPORTED, format("%ld", static_cast<long>(count)).c_str(), 1);
        for (uint32_t id = 0; id < count; ++id) {
            plat::JoyInfo position;
            plat::JoyCaps caps;
            // An id that fails either query is skipped whole, before any row is added, so fewer
            // blocks than the count may follow.
            if (plat::joy_get_pos(id, &position) != plat::kJoyErrNoError) continue;
            if (plat::joy_get_dev_caps(id, &caps) != plat::kJoyErrNoError) continue;
            // The unit only selects the pattern; its text is never printed.
            auto number = [](uint32_t v, const char* unit) { return format(unit ? "%ld ms" : "%ld", static_cast<long>(v)); };
            library.AddInspectItemIdText(kInputCategory, false, IDS_PRODUCT_NAME, caps.szPname, 1);
            library.AddInspectItemIds(kInputCategory, false, IDS_COMPANY_NAME, JoystickMakerNameId(caps.wMid), 1);
            library.AddInspectItemIdText(kInputCategory, false, IDS_BUTTONS, number(caps.wNumButtons, nullptr).c_str(), 1);
            library.AddInspectItemIdText(kInputCategory, true, IDS_MIN_X, number(caps.wXmin, nullptr).c_str(), 1);
            library.AddInspectItemIdText(kInputCategory, true, IDS_MAX_X, number(caps.wXmax, nullptr).c_str(), 1);
            library.AddInspectItemIdText(kInputCategory, true, IDS_MIN_Y, number(caps.wYmin, nullptr).c_str(), 1);
            library.AddInspectItemIdText(kInputCategory, true, IDS_MAX_Y, number(caps.wYmax, nullptr).c_str(), 1);
            library.AddInspectItemIdText(kInputCategory, true, IDS_MIN_POLL, number(caps.wPeriodMin, "ms").c_str(), 1);
            library.AddInspectItemIdText(kInputCategory, true, IDS_MAX_POLL, number(caps.wPeriodMax, "ms").c_str(), 1);
            library.AddInspectBlankLines(kInputCategory, false, 1);
        }
    }
    // Added even when no joystick is supported, so the section then consists of this blank line
    // alone.
    library.AddInspectBlankLines(kInputCategory, false, 1);
}
