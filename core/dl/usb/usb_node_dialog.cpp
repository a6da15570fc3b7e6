/*
 * Draws and runs a modal report window by hand, without child controls. Run fetches the report
 * through the rebuild callback, opens the window and pumps messages until done_ is set. Proc turns
 * keys, clicks and WM_COMMAND into Command, which walks again or ends, and Scroll, which moves
 * top_; both repaint from lines_. Paint also measures the font, and the scroll range depends on
 * that line height.
 */
#include "usb_node_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/sync.h"

namespace usbdlg {
namespace {

enum : uint32_t {
    kWmDestroy = 0x0002, kWmPaint = 0x000F, kWmClose = 0x0010, kWmKeyDown = 0x0100, kWmSysKeyDown = 0x0104,
    kWmCommand = 0x0111, kWmLButtonDown = 0x0201,
};
enum : uint32_t { kVkEscape = 0x1B, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkUp = 0x26,
                  kVkDown = 0x28 };

// 286 x 230 dialog units in Fixedsys (8 x 15 pixels a character cell).
constexpr int32_t kWidth = 286 * 8 / 4, kHeight = 230 * 15 / 8;
constexpr int32_t kMargin = 14;
// With a window of 572 x 431 pixels the box spans 14 to 558 across and 52 to 373 down, which
// leaves 14 pixels above the buttons at 387.
constexpr plat::Rect kReportBox{kMargin, 52, kWidth - kMargin, kHeight - 58};
constexpr int32_t kButtonTop = kHeight - 44, kButtonWidth = 110, kButtonHeight = 28;

struct Button {
    uint32_t id;
    int32_t left;
};
constexpr Button kButtons[] = {{kMaximumId, 50}, {kMinimumId, (kWidth - kButtonWidth) / 2},
                               {kExitId, kWidth - 50 - kButtonWidth}};

// Splits at line feeds and drops a carriage return before one. Blank lines stay, but a final line
// feed adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        at = end + 1;
    }
    return out;
}

// Words wrapped to lines of at most `columns` characters.
std::vector<std::string> wrapped(const std::string& text, size_t columns) {
    // Starting with one empty line keeps out.back() valid from the first word on.
    std::vector<std::string> out(1);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 counts the joining space: with 10 columns, words of 4 and 5 characters share a
        // line. A word longer than a line stays whole on its own.
        if (!out.back().empty() && out.back().size() + 1 + word.size() > columns) out.emplace_back();
        out.back() += (out.back().empty() ? "" : " ") + word;
        at = end + 1;
    }
    return out;
}

// "M&aximum" without its accelerator mark, and the key it names.
std::string label_of(const std::string& text, uint32_t* key) {
    // "M&aximum" gives "Maximum" and the key 'A'. Upper case matters because the virtual-key codes
    // of letters are their capital ASCII codes. Without a mark the key is left as the caller set
    // it.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            *key = static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(text[i + 1])));
            continue;
        }
        out += text[i];
    }
    return out;
}

class Dialog {
public:
    // Both arguments are kept by reference and must outlive the dialog; only the labels are
    // copied.
    Dialog(const Texts& texts, const Rebuild& rebuild) : texts_(texts), rebuild_(rebuild) {
        for (const auto& [id, text] : {std::pair{kMaximumId, &texts.maximum}, std::pair{kMinimumId, &texts.minimum},
                                       std::pair{kExitId, &texts.exit}}) {
            uint32_t key = 0;
            labels_.push_back({id, label_of(*text, &key), key});
        }
    }

    int32_t Run(plat::Window owner) {
        // The first walk comes before the window, so a failure returns 0 with nothing shown.
        if (!Refill(false)) return 0;
        plat::WindowSpec spec;
        spec.class_name = kDialogClass;
        spec.title = texts_.title;
        spec.width = kWidth;
        spec.height = kHeight;
        // Centred, but never at a negative position when the screen is smaller than the dialog.
        spec.x = std::max(0, plat::system_metric(0) / 2 - kWidth / 2);
        spec.y = std::max(0, plat::system_metric(1) / 2 - kHeight / 2);
        spec.topmost = true;
        window_ = plat::create_surface_window([this](const plat::WindowMessage& m) { return Proc(m); }, spec);
        if (!window_) return -1;
        plat::set_window_class(window_, kDialogClass, texts_.title);
        plat::show_window(window_, plat::kSwShowNormal);
        Paint();
        const plat::Window focus = plat::set_keyboard_focus(window_);
        // When await_operator declines, the loop is skipped and result_ keeps its initial -1.
        if (plat::is_window(window_) && plat::await_operator(window_)) {
            while (!done_ && plat::is_window(window_)) {
                plat::wait_message(plat::kInfinite);
                plat::pump_messages();
            }
        }
        // End may already have destroyed the window, hence the check.
        if (plat::is_window(window_)) plat::destroy_window(window_);
        plat::set_keyboard_focus(focus);
        if (owner) plat::show_window(owner, plat::kSwShow);
        return result_;
    }

private:
    struct Label {
        uint32_t id;
        std::string text;
        uint32_t key;
    };

    // A failed walk leaves the old lines and scroll position in place; a new report starts at its
    // top.
    bool Refill(bool detail) {
        std::string report;
        if (!rebuild_(detail, &report)) return false;
        lines_ = lines_of(report);
        top_ = 0;
        return true;
    }

    void End(int32_t result) {
        // The result is stored before the window goes. A WM_DESTROY that follows sets only done_,
        // so it cannot overwrite the result.
        result_ = result;
        done_ = true;
        if (plat::is_window(window_)) plat::destroy_window(window_);
    }

    void Command(uint32_t id) {
        if (id == kExitId) return End(1);
        if (id != kMinimumId && id != kMaximumId) return;
        // Maximum asks for the descriptor lines, Minimum does not; a failed walk closes the dialog
        // with 0.
        if (!Refill(id == kMaximumId)) return End(0);
        Paint();
    }

    void Scroll(int32_t by) {
        // The last position still fills the box: 50 lines with 21 visible stop at 29. A shorter
        // report stays at 0. The clamp is also what lets Home and End pass the whole line count as
        // their step.
        const int32_t last = std::max<int32_t>(0, static_cast<int32_t>(lines_.size()) - VisibleLines());
        top_ = std::clamp(top_ + by, 0, last);
        Paint();
    }

    // The 4 pixels are the box's inner margin: 317 / 15 gives 21 lines. At least 1 keeps paging
    // moving with a very tall font.
    int32_t VisibleLines() const { return std::max(1, (kReportBox.bottom - kReportBox.top - 4) / lineHeight_); }

    int32_t Proc(const plat::WindowMessage& m) {
        switch (m.message) {
        case kWmPaint: Paint(); break;
        // The low word of wparam is the control id; the high word carries a notification code.
        case kWmCommand: Command(m.wparam & 0xFFFF); break;
        case kWmKeyDown:
        case kWmSysKeyDown:
            // Since WM_SYSKEYDOWN comes here too, a button's letter works alone or with Alt held.
            for (const Label& l : labels_)
                if (m.wparam == l.key) {
                    Command(l.id);
                    return 0;
                }
            switch (m.wparam) {
            case kVkUp: Scroll(-1); break;
            case kVkDown: Scroll(1); break;
            case kVkPrior: Scroll(-VisibleLines()); break;
            case kVkNext: Scroll(VisibleLines()); break;
            case kVkHome: Scroll(-static_cast<int32_t>(lines_.size())); break;
            case kVkEnd: Scroll(static_cast<int32_t>(lines_.size())); break;
            default: break;
            }
            break;
        case kWmLButtonDown: {
            // Each half of lparam is a signed 16-bit coordinate, so 0xFFFF has to become -1 and
            // not 65535.
            const int32_t x = static_cast<int16_t>(m.lparam & 0xFFFF), y = static_cast<int16_t>(m.lparam >> 16 & 0xFFFF);
            for (const Button& b : kButtons)
                if (x >= b.left && x < b.left + kButtonWidth && y >= kButtonTop && y < kButtonTop + kButtonHeight)
                    Command(b.id);
            break;
        }
        case kWmClose: End(-1); break;
        case kWmDestroy: done_ = true; break;
        default: break;
        }
        return 0;
    }

    void Text(plat::Hdc dc, int32_t x, int32_t y, const std::string& s) {
        plat::text_out(dc, x, y, s.c_str(), static_cast<int32_t>(s.size()));
    }

    void Paint() {
        if (!plat::is_window(window_)) return;
        const plat::Hdc dc = plat::get_dc(window_);
        if (!dc) return;
        plat::fill_rect(dc, {0, 0, kWidth, kHeight}, plat::get_stock_object(plat::kLtGrayBrush));
        plat::LogFont f;
        f.height = 15;
        f.pitch_and_family = 0x31;  // fixed pitch, modern
        std::snprintf(f.face_name, sizeof f.face_name, "%s", "Fixedsys");
        const plat::Hgdi font = plat::create_font_indirect(f);
        const plat::Hgdi old = font ? plat::select_object(dc, font) : 0;
        // Metrics are taken over only when positive, as both sizes are divisors here and in
        // VisibleLines; otherwise the previous values stay.
        plat::TextMetrics tm;
        if (plat::get_text_metrics(dc, &tm) && tm.height > 0 && tm.ave_char_width > 0)
            lineHeight_ = tm.height, charWidth_ = tm.ave_char_width;
        plat::set_bk_mode(dc, plat::kTransparent);
        const size_t columns = static_cast<size_t>((kWidth - 2 * kMargin) / charWidth_);
        int32_t y = 8;
        for (const std::string& line : wrapped(texts_.instructions, columns)) Text(dc, kMargin, y, line), y += lineHeight_;
        plat::select_object(dc, plat::get_stock_object(plat::kWhiteBrush));
        plat::rectangle(dc, kReportBox.left, kReportBox.top, kReportBox.right, kReportBox.bottom);
        // Report lines are cut and not wrapped, so one report line is one row for scrolling: 536 /
        // 8 gives 67 characters.
        const size_t boxColumns = static_cast<size_t>((kReportBox.right - kReportBox.left - 8) / charWidth_);
        for (int32_t i = 0; i < VisibleLines() && top_ + i < static_cast<int32_t>(lines_.size()); ++i)
            Text(dc, kReportBox.left + 4, kReportBox.top + 2 + i * lineHeight_, lines_[top_ + i].substr(0, boxColumns));
        plat::select_object(dc, plat::get_stock_object(plat::kLtGrayBrush));
        for (const Button& b : kButtons) {
            plat::rectangle(dc, b.left, kButtonTop, b.left + kButtonWidth, kButtonTop + kButtonHeight);
            for (const Label& l : labels_)
                if (l.id == b.id) {
                    // Centring relies on the fixed pitch: seven characters of 8 pixels are 56 wide
                    // and start 27 pixels into the 110 pixel button.
                    const int32_t width = static_cast<int32_t>(l.text.size()) * charWidth_;
                    Text(dc, b.left + (kButtonWidth - width) / 2, kButtonTop + (kButtonHeight - lineHeight_) / 2, l.text);
                }
        }
        // GDI cannot delete a font still selected into a device context, so the old one goes back
        // first.
        if (old) plat::select_object(dc, old);
        if (font) plat::delete_object(font);
        plat::release_dc(window_, dc);
    }

    const Texts& texts_;
    const Rebuild& rebuild_;
    std::vector<Label> labels_;
    std::vector<std::string> lines_;
    plat::Window window_ = 0;
    // The sizes here serve until the first Paint has measured the font.
    int32_t top_ = 0, lineHeight_ = 15, charWidth_ = 8;
    int32_t result_ = -1;
    bool done_ = false;
};

}  // namespace

int32_t Run(const Texts& texts, const Rebuild& rebuild, plat::Window owner) { return Dialog(texts, rebuild).Run(owner); }

}  // namespace usbdlg
