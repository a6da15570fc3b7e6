/*
 * Runs operator-driven NVRAM tests: a self-painted dialog collects text entries, a check turns
 * them into numbers and bytes, and the derived tool acts on the result. Execute ties these
 * together and returns to the dialog, entries kept, until the checks pass or the operator cancels.
 * The dialog edits entries_ in place, so the text shown, checked and corrected is the same. The
 * three Validate functions accept only ranges inside the 256-byte image; NvramMatches and
 * NvramLines rely on this, as they index it without checks of their own.
 */
#include "scsi_nvram_tool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/sync.h"
#include "scsi_array_device.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr size_t kShortField = 19, kLongField = 511;  // the buffers' 20 and 512 bytes

enum : uint32_t {
    kWmDestroy = 0x0002, kWmClose = 0x0010, kWmPaint = 0x000F, kWmKeyDown = 0x0100, kWmCommand = 0x0111,
    kWmTimer = 0x0113, kWmLButtonDown = 0x0201,
};
enum : uint32_t { kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkEscape = 0x1B, kVkNumpad0 = 0x60 };
constexpr uint32_t kOk = 1, kCancel = 2;
constexpr int32_t kRowHeight = 24, kFieldX = 230, kFieldWidth = 260, kDialogWidth = 500;

// An empty string passes, here and in all_hex, so a caller that needs a value must test for
// emptiness itself.
bool all_digits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}
bool all_hex(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}
// The leading decimal digits as a number (atoi), held below overflow.
int32_t decimal(const std::string& s) {
    int64_t v = 0;
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    // The cap is applied after each digit, so v * 10 fits in 64 bits however long the text is.
    // 99999999999 ends as 1073741824, which range_ok then refuses.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), 1 << 30);
    return static_cast<int32_t>(v);
}
// Expects a character that all_hex has accepted; G would come out as 16.
int hex_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10; }
// Pairs of hex digits; a final single digit gives one more byte.
std::vector<uint8_t> hex_bytes(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(hex_digit(s[i]) << 4 | hex_digit(s[i + 1])));
    // ABC gives AB 0C: the last digit becomes a low nibble, not a high one.
    if (s.size() % 2) out.push_back(static_cast<uint8_t>(hex_digit(s.back())));
    return out;
}
// Right-aligned to n bytes: zeros in front of a short value, the first n
// bytes of a long one.
std::vector<uint8_t> aligned(const std::string& s, int32_t n) {
    std::vector<uint8_t> b = hex_bytes(s);
    // With n = 4, A6 becomes 00 00 00 A6; with n = 1, A6FF keeps only A6. NvramMatches relies on
    // getting exactly n bytes.
    if (static_cast<int32_t>(b.size()) >= n) return std::vector<uint8_t>(b.begin(), b.begin() + n);
    std::vector<uint8_t> out(static_cast<size_t>(n) - b.size(), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Steps 3-5 of the read checks on numbers already read.
bool range_ok(int32_t offset, int32_t count, std::vector<std::string>* m) {
    if (offset >= 256) {
        m->push_back("Offset value is greater than 255.  Please enter a value less or equal to 255");
        return false;
    }
    if (count < 1 || count > 256) {
        m->push_back("Number of bytes to read value must be greater than 1 and less or equal to 256..\n"
                     "Please enter a numberical value from 1 to 256.");
        return false;
    }
    // Both values are bounded by now, so the sum cannot overflow. Offset 250 with count 6 ends
    // exactly at 256 and passes; count 7 is refused.
    if (offset + count > 256) {
        m->push_back("The Offset and bytes to read size combination is invalid.\n"
                     "Test cannot read pass the 256 bytes boundary.");
        return false;
    }
    return true;
}

bool address_ok(const std::string& a, uint8_t* address, std::vector<std::string>* m) {
    // The length test leaves at most two digits, so the value fits one byte. A single digit A is
    // read as 0A and an empty field as address 0.
    if (a.size() >= 3) {
        m->push_back("NVRAM start address value is greater than 0xFF.  Please enter a value less or equal to 0xFF");
        return false;
    }
    if (!all_hex(a)) {
        m->push_back("NVRAM start address is not a valid hex value.  Please verify that the data enter is correct and "
                     "try again.");
        return false;
    }
    *address = a.empty() ? 0 : hex_bytes(a.size() == 1 ? "0" + a : a)[0];
    return true;
}

bool offset_digits_ok(const NvramEntries& e, std::vector<std::string>* m) {
    // An empty offset passes and is later read as 0. An empty count passes its digit test too, but
    // range_ok then refuses the 0.
    if (all_digits(e.offset)) return true;
    m->push_back("Offset value is invalid.  Please make sure to use only decimal digits");
    return false;
}

bool count_digits_ok(const NvramEntries& e, std::vector<std::string>* m) {
    if (all_digits(e.count)) return true;
    m->push_back("Number of bytes to read value is invalid.\nPlease make sure to use only decimal digits.");
    return false;
}

}  // namespace

// Maps a dialog control to the string it edits. RunDialog uses the pointer directly, so a control
// listed in a Layout needs a case here.
std::string* NvramEntries::field(uint32_t control) {
    switch (control) {
    case kNvramAddressField: return &address;
    case kNvramOffsetField: return &offset;
    case kNvramCountField: return &count;
    case kNvramDataField: return &data;
    case kNvramEqualField: return &equal;
    case kNvramNotEqualField: return &not_equal;
    case kNvramGreaterField: return &greater;
    case kNvramLessField: return &less;
    default: return nullptr;
    }
}

bool scsimod::ValidateNvramRead(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* m) {
    // Stops at the first failure, so the operator gets one message per round. The digit tests must
    // come before decimal, which would silently read 12x as 12.
    if (!offset_digits_ok(e, m) || !count_digits_ok(e, m)) return false;
    r->offset = decimal(e.offset);
    r->count = decimal(e.count);
    return range_ok(r->offset, r->count, m) && address_ok(e.address, &r->address, m);
}

bool scsimod::ValidateNvramWrite(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* m) {
    r->offset = decimal(e.offset);
    r->count = decimal(e.count);
    if (!range_ok(r->offset, r->count, m)) return false;
    // Integer division lets an odd final digit through: five digits with count 2 pass as 5 / 2 =
    // 2, hex_bytes then makes three bytes and the resize below drops the third.
    if (static_cast<int32_t>(e.data.size() / 2) != r->count) {
        m->push_back("The number of bytes to write does not match the total number of DATA bytes entered.");
        return false;
    }
    if (!all_hex(e.data)) {
        m->push_back("Data string value is not a valid hex value.  Please verify that the data entered is correct and "
                     "try again.");
        return false;
    }
    r->data = hex_bytes(e.data);
    r->data.resize(static_cast<size_t>(r->count));  // a final single digit is not written
    return address_ok(e.address, &r->address, m);
}

// Unlike the read and write checks, this one goes on after a bad offset or compare value, so
// several messages can be collected. From the count check on it stops at the first failure.
bool scsimod::ValidateNvramVerify(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* m) {
    bool failed = !offset_digits_ok(e, m);
    const std::pair<const std::string*, NvramCondition> conditions[] = {{&e.equal, NvramCondition::kEqual},
                                                                        {&e.not_equal, NvramCondition::kNotEqual},
                                                                        {&e.greater, NvramCondition::kGreater},
                                                                        {&e.less, NvramCondition::kLess}};
    int selected = 0;
    const std::string* value = nullptr;
    // Counts the filled condition fields and remembers the last one. As more than one is refused
    // afterwards, condition and value are the single selection whenever the function succeeds.
    for (const auto& [text, condition] : conditions) {
        if (text->empty()) continue;
        ++selected;
        r->condition = condition;
        value = text;
        // The equal field is always checked, the others while nothing failed.
        if (condition != NvramCondition::kEqual && failed) continue;
        if (text->size() % 2) {
            m->push_back("Compare value has an odd number of characters.  Please enter a string \n"
                         "which has an even number of characters and try again.");
            failed = true;
        } else if (!all_hex(*text)) {
            m->push_back("Compare value is not a valid hex value.  Please verify that the data entered is correct and "
                         "try again.");
            failed = true;
        }
    }
    // This test also guards value: with no field filled it is still null, and the return below
    // comes before it is dereferenced.
    if (selected == 0) {
        m->push_back("No condition was selected to verify data.");
        failed = true;
    } else if (selected > 1) {
        m->push_back("More than 1 condition was selected to verify data.\nPlease select only one and try again.");
        failed = true;
    }
    if (failed || !count_digits_ok(e, m)) return false;
    r->offset = decimal(e.offset);
    r->count = decimal(e.count);
    if (!range_ok(r->offset, r->count, m)) return false;
    if (e.data.size() % 2) {
        m->push_back("MASK value has an odd number of characters.  Please enter a string \n"
                     "which has an even number of characters and try again.");
        return false;
    }
    if (e.data.empty()) {
        m->push_back("MASK is empty.  Please enter a valid Mask value");
        return false;
    }
    if (!all_hex(e.data)) {
        m->push_back("MASK value is not a valid hex value.  Please verify that the data entered is correct and try "
                     "again.");
        return false;
    }
    if (!address_ok(e.address, &r->address, m)) return false;
    r->mask = aligned(e.data, r->count);
    r->compare = aligned(*value, r->count);
    return true;
}

// Each byte must meet the condition by itself; the range is not compared as one large number.
// Bytes 02 00 are not greater than 01 05, because 00 > 05 fails. A byte masked to zero still takes
// part, so a zero mask byte can never satisfy kGreater.
bool scsimod::NvramMatches(const unsigned char* image, const NvramRequest& r) {
    for (int32_t n = 0; n < r.count; ++n) {
        // Unsigned: a signed compare could never find a byte above 7Fh greater.
        const uint8_t v = r.mask[n] & image[r.offset + n];
        const uint8_t c = r.compare[n];
        bool ok = false;
        switch (r.condition) {
        case NvramCondition::kEqual: ok = v == c; break;
        case NvramCondition::kNotEqual: ok = v != c; break;
        case NvramCondition::kGreater: ok = v > c; break;
        case NvramCondition::kLess: ok = v < c; break;
        // Leaves ok false, so a request without a condition fails at its first byte.
        case NvramCondition::kNone: break;
        }
        if (!ok) return false;
    }
    return true;
}

std::string scsimod::NvramLines(const unsigned char* image, int32_t offset, int32_t count) {
    std::string out;
    char cell[16];
    // n counts from the start of the range, while the label shows the absolute offset. A full
    // 256-byte range gives 13 lines: twelve of 20 bytes and a last one, labelled 240, with 16.
    for (int32_t n = 0; n < count; n += kNvramLineBytes) {
        std::snprintf(cell, sizeof cell, "%03d:", offset + n);
        out += cell;
        for (int32_t i = n; i < std::min(count, n + kNvramLineBytes); ++i) {
            std::snprintf(cell, sizeof cell, "  %02X", image[offset + i]);
            out += cell;
        }
        out += "\n";
    }
    return out;
}

bool NvramTool::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return RegisterStorageRecord(nullptr, {.userLevels = kNotEndUserLevels, .interactive = true, .media = false});
}

VslSCSI* NvramTool::Unit() const { return static_cast<BackplaneDevice*>(GetStorageDevice())->Unit(); }

void NvramTool::Show(plat::Window window, const std::string& text, uint32_t flags) const {
    plat::message_box(window, text.c_str(), caption_, flags);
}

bool NvramTool::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    AcquireTestWindow();
    GetLibrary()->LoadModuleString(GetNameId(), caption_, sizeof caption_);
    const uint16_t family = GetStorageDevice()->GetErrorFamily();
    SetTestNumber(static_cast<int16_t>(TestNumber()));
    // Reset once per run and not per round, so a refused entry comes back in the dialog for
    // correction.
    entries_ = Defaults();
    NvramRequest request;
    // The run starts out as cancelled with result 0; leaving the loop through the dialog's Cancel
    // reports exactly that.
    uint16_t code = CancelCode();
    int32_t result = 0;
    for (;;) {
        if (RunDialog(window) != 1) break;
        std::vector<std::string> messages;
        // A failed check may have left a condition or an offset behind, so every round starts from
        // an empty request.
        request = NvramRequest{};
        const bool ok = Validate(entries_, &request, &messages);
        for (const std::string& m : messages) Show(window, m);
        if (!ok) continue;
        code = 0;
        result = Operate(window, request, &code);
        break;
    }
    ReleaseTestWindow();
    ReportResult(result, family, TestNumber(), code);
    FreeMessageArea();
    return result > 0;
}

// Pumps messages until the dialog's window is gone. The message handler captures locals by
// reference, so the function must not return while the window exists. When the window closes
// without OK or Cancel, answer stays 0, which the last line turns into 2.
int NvramTool::RunDialog(plat::Window owner) {
    const Layout& layout = DialogLayout();
    NvramEntries& entries = entries_;
    size_t focus = 0;
    bool selected = true;  // the focused field's text is selected: typing replaces it
    int answer = 0;
    plat::WindowSpec spec;
    spec.class_name = "#32770";
    spec.title = layout.caption;
    spec.width = kDialogWidth;
    // One row per field plus two more and a margin: three fields give 24 * 5 + 20 = 140.
    spec.height = static_cast<uint32_t>(kRowHeight * (layout.fields.size() + 2) + 20);
    spec.x = std::max(0, plat::system_metric(0) / 2 - kDialogWidth / 2);
    spec.y = std::max(0, plat::system_metric(1) / 2 - static_cast<int32_t>(spec.height) / 2);
    spec.topmost = true;
    auto paint = [&](plat::Window w) {
        const plat::Hdc dc = plat::get_dc(w);
        if (!dc) return;
        plat::fill_rect(dc, {0, 0, kDialogWidth, static_cast<int32_t>(spec.height)},
                        plat::get_stock_object(plat::kLtGrayBrush));
        plat::set_bk_mode(dc, plat::kTransparent);
        for (size_t i = 0; i < layout.fields.size(); ++i) {
            const int32_t y = 10 + kRowHeight * static_cast<int32_t>(i);
            const std::string label = layout.fields[i].second;
            plat::text_out(dc, 10, y, label.c_str(), static_cast<int32_t>(label.size()));
            plat::fill_rect(dc, {kFieldX, y - 2, kFieldX + kFieldWidth, y + 18}, plat::get_stock_object(plat::kWhiteBrush));
            std::string text = *entries.field(layout.fields[i].first);
            if (i == focus) text += "_";
            plat::text_out(dc, kFieldX + 4, y, text.c_str(), static_cast<int32_t>(text.size()));
        }
        const int32_t y = 10 + kRowHeight * static_cast<int32_t>(layout.fields.size());
        plat::text_out(dc, 120, y, "[ OK ]", 6);
        plat::text_out(dc, 300, y, "[ Cancel ]", 10);
        plat::release_dc(w, dc);
    };
    auto type = [&](char c) {
        const uint32_t control = layout.fields[focus].first;
        std::string* text = entries.field(control);
        const bool numeric = control == kNvramOffsetField || control == kNvramCountField;
        // Returns before the selection is touched, so a refused key leaves the old text selected
        // and intact.
        if (numeric && !std::isdigit(static_cast<unsigned char>(c))) return plat::beep(2128, 64);
        if (selected) text->clear();
        selected = false;
        // Relies on the order of the control numbers: address, offset and count lie below
        // kNvramDataField, the conditions above it.
        const size_t limit = control >= kNvramDataField ? kLongField : kShortField;
        if (text->size() < limit) *text += c;
    };
    const plat::Window w = plat::create_surface_window(
        [&](const plat::WindowMessage& m) -> int32_t {
            switch (m.message) {
            case kWmPaint: paint(m.window); break;
            case kWmCommand: {
                const uint32_t control = m.wparam & 0xFFFF;
                if (control == kOk || control == kCancel) {
                    answer = static_cast<int>(control);
                    plat::destroy_window(m.window);
                    break;
                }
                for (size_t i = 0; i < layout.fields.size(); ++i)
                    if (layout.fields[i].first == control) focus = i, selected = true;
                paint(m.window);
                break;
            }
            case kWmLButtonDown: {
                const int32_t y = int16_t(uint32_t(m.lparam) >> 16);
                // Undoes the layout of paint, where the box of row i starts at 8 + 24 * i: a click
                // at y = 60 gives 52 / 24 = 2, the third field. The row after the last field holds
                // the buttons, split at x = 250.
                const size_t row = static_cast<size_t>(std::max(0, (y - 8) / kRowHeight));
                if (row < layout.fields.size()) focus = row, selected = true;
                else if (row == layout.fields.size()) {
                    answer = int16_t(uint32_t(m.lparam) & 0xFFFF) < 250 ? kOk : kCancel;
                    plat::destroy_window(m.window);
                    break;
                }
                paint(m.window);
                break;
            }
            case kWmKeyDown: {
                // The key codes of letters and digits equal their uppercase ASCII codes, so they
                // are typed as they are. Hex fields take letters beyond F here; the checks refuse
                // them.
                const uint32_t k = m.wparam;
                if (k == kVkReturn || k == kVkEscape) {
                    answer = k == kVkReturn ? kOk : kCancel;
                    plat::destroy_window(m.window);
                    break;
                }
                if (k == kVkTab) focus = (focus + 1) % layout.fields.size(), selected = true;
                else if (k == kVkBack) {
                    std::string* text = entries.field(layout.fields[focus].first);
                    if (selected) text->clear();
                    else if (!text->empty()) text->pop_back();
                    selected = false;
                } else if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) type(static_cast<char>(k));
                else if (k >= kVkNumpad0 && k <= kVkNumpad0 + 9) type(static_cast<char>('0' + k - kVkNumpad0));
                paint(m.window);
                break;
            }
            case kWmTimer:
                // Destroying the window without an answer makes a stop request count as a cancel.
                if (CheckTerminate()) plat::destroy_window(m.window);
                break;
            case kWmClose: plat::destroy_window(m.window); break;
            default: break;
            }
            return 0;
        },
        spec);
    if (!w) return kCancel;
    plat::show_window(w, plat::kSwShowNormal);
    paint(w);
    const plat::Window previous = plat::set_keyboard_focus(w);
    // The callback only posts a message, so the stop check runs in the window's handler, about
    // twice a second even when the operator does nothing.
    const uint32_t timer = plat::set_timer(500, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    while (plat::is_window(w)) {
        plat::wait_message(plat::kInfinite);
        plat::pump_messages();
    }
    plat::kill_timer(timer);
    plat::set_keyboard_focus(previous);
    if (owner) plat::show_window(owner, plat::kSwShow);
    return answer == kOk ? 1 : 2;
}
