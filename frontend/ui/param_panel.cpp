/*
 * Turns a test's parameter block, a run of variable-length records in memory, into a scrollable
 * panel of controls and writes the entered values back. ParameterWindow::Walk locks the block and
 * steps through it for three callers: one measures the height, one creates the controls, one
 * stores their values. For each record a ParameterEntry does the work and returns the offset of
 * the next record, or 0 to end the walk. PutParams reuses the entries GetParams made, in the same
 * order. TScrollControlWindow owns the window and calls these steps in turn.
 */
#include "param_panel.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "contract/error_stream.h"
#include "plain_windows.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "ui_fonts.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr int32_t kControlX = 200;
// An edit field's width, and the most it grows to for a longer text.
constexpr int32_t kEditWidth = 100, kEditMostWidth = 300;
constexpr int32_t kFirstY = 50;
constexpr int32_t kRowHeight = 25;
constexpr int32_t kTitleHeight = 30;
constexpr size_t kTitleChars = 50;     // a label's title, NUL included
constexpr size_t kItemChars = 30;      // a list item's title, NUL included
constexpr int32_t kSpinTextChars = 19;
constexpr int32_t kLineStep = 10, kPageStep = 50;
constexpr const char* kNoHandle = "<fe_pwin> NULL test parameter handle assuming no test parameters\n";

constexpr uint8_t kind_of(ParameterRecordKind k) { return static_cast<uint8_t>(k); }

std::string resolve(int32_t id, uint32_t module, size_t size) {
    // The buffer starts zeroed and its last byte is set again after the call, so the text ends
    // even if it fills the buffer. A size above 50 is cut to 50.
    char text[kTitleChars] = {};
    AddIdToBuffer(text, id, module, static_cast<uint32_t>(std::min(size, sizeof text)));
    text[sizeof text - 1] = '\0';
    return text;
}

// Digits of `text` from `at` in `radix`; false when one is not a digit.
// The value saturates above 32 bits.
bool digits(const QString& text, int at, int radix, uint64_t* value) {
    // With nothing left to read this gives 0 and true, so the callers reject an empty rest before
    // they call.
    uint64_t v = 0;
    for (int i = at; i < text.size(); ++i) {
        // isDigit also accepts digits of other scripts; their distance from '0' is far above the
        // radix, so the test below rejects them.
        const int d = QChar(text[i]).isDigit() ? text[i].unicode() - '0'
                      : radix == 16 && text[i].unicode() < 128 && std::isxdigit(text[i].unicode())
                          ? std::tolower(text[i].unicode()) - 'a' + 10
                          : -1;
        if (d < 0 || d >= radix) return false;
        // The cap of 2^33 still shows that the value passed 32 bits, and it keeps v * radix from
        // overflowing 64 bits however long the text is.
        v = std::min<uint64_t>(v * radix + d, uint64_t{1} << 33);
    }
    *value = v;
    return true;
}

// Whether a typed value passes the maximum, in the bounds' comparison.
bool within_maximum(bool negative, uint64_t magnitude, int32_t maximum, bool isSigned, bool hex) {
    // Only the maximum is tested, because a value below the minimum may still be on its way: with
    // a range of 10 to 50, the 1 of 15 must be accepted. ParseSpinValue applies the minimum later.
    if (magnitude > 0xFFFFFFFFu) return false;
    if (!isSigned) return magnitude <= static_cast<uint32_t>(maximum);
    // A signed hexadecimal value is read as a 32-bit pattern, so FFFFFFFF counts as -1 and passes
    // a maximum of 10.
    const int64_t v = hex ? static_cast<int32_t>(static_cast<uint32_t>(magnitude))
                          : negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return v <= maximum;
}

}  // namespace

// --- validators and spin values --------------------------------------------------

QValidator::State TDecimalValidator::validate(QString& input, int&) const {
    // An empty field is allowed while typing, or the user could not clear it to enter another
    // value.
    if (input.isEmpty()) return Intermediate;
    const bool negative = signed_ && input[0] == '-';
    // A lone minus sign is accepted only where a negative value can follow. With unsigned bounds
    // the sign is left to digits, which rejects it.
    if (negative && input.size() == 1) return min_ < 0 ? Intermediate : Invalid;
    uint64_t v = 0;
    if (!digits(input, negative ? 1 : 0, 10, &v)) return Invalid;
    return within_maximum(negative, v, max_, signed_, false) ? Acceptable : Invalid;
}

QValidator::State THexValidator::validate(QString& input, int&) const {
    int at = 0;
    // The prefix is optional. A bare "0x" is an unfinished entry, whereas a bare "0" is already
    // the value 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) at = 2;
    if (at == input.size()) return Intermediate;
    uint64_t v = 0;
    if (!digits(input, at, 16, &v)) return Invalid;
    return within_maximum(false, v, max_, signed_, true) ? Acceptable : Invalid;
}

// Bounds that run backwards as signed numbers are meant as unsigned. A range of 0 to 4294967295 is
// stored as 0 and -1, and 0 <= -1 fails, so it is treated as unsigned.
bool SpinBoundsSigned(int32_t minimum, int32_t maximum) { return minimum <= maximum; }

// Returns false and leaves *value alone when the text is empty, is only a sign or prefix, or holds
// a wrong digit. A number out of range is not an error but moves to the nearer bound: with 10 to
// 50, "7" gives 10 and "99" gives 50.
bool ParseSpinValue(const std::string& text, int32_t base, int32_t minimum, int32_t maximum, int32_t* value) {
    QString t = QString::fromStdString(text.substr(0, kSpinTextChars)).trimmed();
    if (t.isEmpty()) return false;
    const bool isSigned = SpinBoundsSigned(minimum, maximum);
    // Every base but 10 is shown and typed in hexadecimal.
    const bool hex = base != 10;
    int at = 0;
    bool negative = false;
    if (hex && t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) at = 2;
    if (!hex && isSigned && t[0] == '-') negative = true, at = 1;
    if (at == t.size()) return false;
    uint64_t v = 0;
    if (!digits(t, at, hex ? 16 : 10, &v)) return false;
    if (isSigned) {
        int64_t s = hex ? static_cast<int32_t>(static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)))
                        : negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        // Past 32 bits only the sign matters; the clamp below then yields the bound on that side.
        if (!hex && v > 0xFFFFFFFFu) s = negative ? INT64_MIN : INT64_MAX;
        *value = static_cast<int32_t>(std::clamp<int64_t>(s, minimum, maximum));
    } else {
        // Both bounds and the value are compared as unsigned. With 0 and -1 as bounds, 4000000000
        // is kept and stored as -294967296, which SpinText prints as 4000000000 again.
        const uint64_t lo = static_cast<uint32_t>(minimum), hi = static_cast<uint32_t>(maximum);
        *value = static_cast<int32_t>(static_cast<uint32_t>(v < lo ? lo : v > hi ? hi : v));
    }
    return true;
}

// Writes a value in the form ParseSpinValue reads, and picks the sign by the same rule. A value of
// -1 becomes 0xFFFFFFFF in hexadecimal, -1 with signed bounds and 4294967295 with unsigned ones.
std::string SpinText(int32_t value, int32_t base, int32_t minimum, int32_t maximum) {
    char text[24];
    if (base != 10) std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(value));
    else if (SpinBoundsSigned(minimum, maximum)) std::snprintf(text, sizeof text, "%d", value);
    else std::snprintf(text, sizeof text, "%u", static_cast<uint32_t>(value));
    return text;
}

// --- controls ---------------------------------------------------------------------

namespace {

// Takes a plain Tab (no Shift or Control), pressed or released; `act` runs
// on its release, never on an auto-repeat.
template <class Act> bool TakePlainTab(QEvent* e, const Act& act) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() != Qt::Key_Tab || (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) return false;
    // The press is swallowed as well, since Qt would move the focus on it. Acting on the press
    // would send the release to the newly focused control, which may itself jump on to Begin
    // Testing.
    if (e->type() == QEvent::KeyRelease && !k->isAutoRepeat()) act();
    e->accept();
    return true;
}

}  // namespace

template <class Base> bool TTabStopControl<Base>::event(QEvent* e) {
    // Tab leaves the block's first control for Begin Testing.
    if (toBegin_ && TakePlainTab(e, toBegin_)) return true;
    return Base::event(e);
}
// The template's body is in this file, so each base class in use has to be instantiated here for
// other files to link.
template class TTabStopControl<QLineEdit>;
template class TTabStopControl<QCheckBox>;
template class TTabStopControl<QComboBox>;

ZVXUpDown::ZVXUpDown(QWidget* parent, QLineEdit* buddy, int32_t minimum, int32_t maximum, int32_t base)
    : QWidget(parent), buddy_(buddy), min_(minimum), max_(maximum), base_(base), up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
    setObjectName(kClassName);
    // Neither the arrows nor their container take the focus, so a click leaves the cursor in the
    // edit field and Tab passes them by.
    setFocusPolicy(Qt::NoFocus);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
    }
    QObject::connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    QObject::connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void ZVXUpDown::resizeEvent(QResizeEvent*) {
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    // The lower button takes the odd pixel: a height of 21 is split into 10 and 11.
    down_->setGeometry(0, h, width(), height() - h);
}

// The field's text is the only store of the position, so a typed number counts at once. Text that
// is no number counts as the minimum, and a step up from it gives the minimum plus 1.
int32_t ZVXUpDown::Position() const {
    int32_t v = min_;
    if (!ParseSpinValue(buddy_->text().toStdString(), base_, min_, max_, &v)) v = min_;
    return v;
}

void ZVXUpDown::SetPosition(int32_t value) {
    value = std::clamp(value, min_, max_);
    buddy_->setText(QString::fromStdString(SpinText(value, base_, min_, max_)));
}

void ZVXUpDown::Step(int32_t delta) {
    // The sum is made in 64 bits and then limited, so a step at a bound stays on that bound
    // instead of wrapping round.
    const int64_t next = std::clamp<int64_t>(int64_t{Position()} + delta, min_, max_);
    SetPosition(static_cast<int32_t>(next));
}

// --- entries ----------------------------------------------------------------------

uint64_t ParameterEntry::Next(const ParameterAreaView& area, uint64_t record) {
    // An invalid record gives 0, which ends the walk. 0 can't be a real record's offset, since the
    // records start behind the block header.
    ParameterRecordHeader h;
    if (!area.record(record, &h)) return 0;
    return record + static_cast<uint32_t>(h.length);
}

QLabel* ParameterEntry::MakeLabel(QWidget* parent, int32_t titleId, const EntryContext& context, int32_t y) {
    auto* label = new QLabel(QString::fromUtf8(resolve(titleId, context.module, kTitleChars).c_str()), parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(10, y, 180, context.japanese ? 18 : 16);
    label->show();
    return label;
}

void ParameterEntry::MarkFirst(QWidget* control, const EntryContext& context) {
    // Every control is remembered for focusing, but only the one of the first entry gets the jump
    // to Begin Testing. Of the three casts below, the one that fits the control's type takes
    // effect.
    focus_ = control;
    if (!first_) return;
    if (auto* e = dynamic_cast<TTabStopEdit*>(control)) e->SetFirstRecord(context.toBegin);
    if (auto* b = dynamic_cast<TTabStopCheckBox*>(control)) b->SetFirstRecord(context.toBegin);
    if (auto* c = dynamic_cast<TTabStopComboBox*>(control)) c->SetFirstRecord(context.toBegin);
}

// Serves the kinds that have no class of their own: it shows a notice with the kind's number and
// moves on by the record's length, so the records after it still get their controls.
uint64_t ParameterEntry::CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext&,
                                        QWidget* parent, int32_t& y) {
    char text[64];
    std::snprintf(text, sizeof text, "Parameter Type 0x%x not yet implemented", kind_);
    auto* label = new QLabel(text, parent);
    label->setGeometry(0, y, 300, 16);
    label->show();
    y += 21;
    return Next(area, record);
}

uint64_t ParameterEntry::WriteBack(uint8_t*, const ParameterAreaView& area, uint64_t record) {
    return Next(area, record);
}

uint64_t ParameterEntry::Skip(const ParameterAreaView& area, uint64_t record) { return Next(area, record); }

uint64_t CheckBoxEntry::CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                                       QWidget* parent, int32_t& y) {
    SelectionParameterRecord r;
    if (!area.typed(record, ParameterRecordKind::CheckBox, ParameterRecordKind::CheckBox, &r)) return 0;
    MakeLabel(parent, r.titleId, context, y);
    box_ = new TTabStopCheckBox(parent);
    box_->setText(" ");
    box_->setGeometry(kControlX, y, 100, 20);
    box_->setChecked(r.current != 0);
    box_->show();
    MarkFirst(box_, context);
    y += 21;
    return Next(area, record);
}

uint64_t CheckBoxEntry::WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record) {
    SelectionParameterRecord r;
    // The block was unlocked since the controls were made, so the record is checked again before
    // anything is written into it. Returning 0 ends the walk.
    if (!box_ || !area.typed(record, ParameterRecordKind::CheckBox, ParameterRecordKind::CheckBox, &r)) return 0;
    base[record + kSelectionCurrentOffset] = box_->isChecked() ? 1 : 0;
    return Next(area, record);
}

// The characters the record's own text field holds, its NUL not counted.
static size_t edit_capacity(const EditTextParameterRecord& r) {
    // One byte of the space behind the text offset is kept for the NUL. With 32 bytes there the
    // room is 31: a textLength of 16 gives 16, while 0 or 40 gives 31. The subtraction is
    // unsigned, so both callers check the record with area.typed first.
    const size_t room = static_cast<uint32_t>(r.header.length) - kEditTextOffset - 1;
    return r.textLength > 0 && static_cast<size_t>(r.textLength) < room ? static_cast<size_t>(r.textLength) : room;
}

uint64_t EditTextEntry::CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                                       QWidget* parent, int32_t& y) {
    EditTextParameterRecord r;
    if (!area.typed(record, ParameterRecordKind::EditText, ParameterRecordKind::EditText, &r)) return 0;
    length_ = static_cast<int32_t>(edit_capacity(r));
    size_t n = 0;
    const char* text = area.edit_text(record, &n);
    MakeLabel(parent, r.titleId, context, y);
    edit_ = new TTabStopEdit(parent);
    edit_->setMaxLength(std::max(length_, 1));
    // The stored text is cut to the field's capacity, so what is shown can also be stored again.
    const size_t shown = text ? std::min<size_t>(n, static_cast<size_t>(length_)) : 0;
    edit_->setText(QString::fromUtf8(text ? text : "", static_cast<qsizetype>(shown)));
    // Wide enough for its text and showing it from the start: an address
    // seen by its last characters ("7.000.000.001") reads as another one.
    const QFontMetrics fm(edit_->font());
    const int32_t fit = fm.horizontalAdvance(edit_->text()) + 2 * fm.averageCharWidth();
    // A text that needs 60 pixels gets 100, one that needs 180 gets 180 and one that needs 400
    // gets 300.
    edit_->setGeometry(kControlX, y, std::clamp(fit, kEditWidth, kEditMostWidth), 20);
    edit_->setCursorPosition(0);
    edit_->show();
    MarkFirst(edit_, context);
    y += 25;
    return Next(area, record);
}

uint64_t EditTextEntry::WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record) {
    EditTextParameterRecord r;
    if (!edit_ || !area.typed(record, ParameterRecordKind::EditText, ParameterRecordKind::EditText, &r)) return 0;
    // The whole field: a text as long as the field is kept whole, and the
    // NUL always lands inside the record.
    const std::string typed = edit_->text().toStdString();
    // The size given here is in bytes with the NUL included, whereas setMaxLength counts
    // characters; a text with multi-byte characters can reach this limit first.
    dlerr::copy_text(reinterpret_cast<char*>(base + record + kEditTextOffset), edit_capacity(r) + 1, typed.c_str());
    return Next(area, record);
}

// A container record is followed by its member records, one per list item. They belong to this
// entry, so it returns the offset behind the last member it took.
uint64_t ComboBoxEntry::CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                                       QWidget* parent, int32_t& y) {
    ContainerParameterRecord c;
    const auto kind = static_cast<ParameterRecordKind>(kind_);
    if (!area.typed(record, kind, kind, &c)) return 0;
    MakeLabel(parent, c.titleId, context, y);
    list_ = new TTabStopComboBox(parent);
    list_->setEditable(false);
    int32_t selected = 0, longest = 0;
    uint64_t at = Next(area, record);
    for (int32_t k = 0; at && k < c.childCount; ++k) {
        ParameterRecordHeader h;
        SelectionParameterRecord m;
        // A record of another kind ends the list early. The offset stays on it, so the walk goes
        // on with that record as an entry of its own.
        if (!area.record(at, &h) || h.kind != member_ || !area.read(at, &m)) break;
        const std::string title = resolve(m.titleId, context.module, kItemChars);
        list_->addItem(QString::fromUtf8(title.c_str()));
        longest = std::max<int32_t>(longest, static_cast<int32_t>(list_->itemText(k).size()));
        // If several members are marked as current, the last one wins; if none is, the first item
        // is selected.
        if (m.current) selected = k;
        // Members count as records of the block: a container with three of them consumes four.
        ++consumed_;
        at += static_cast<uint32_t>(h.length);
    }
    if (list_->count()) list_->setCurrentIndex(selected);
    const QFontMetrics fm(list_->font());
    const int32_t charWidth = (fm.maxWidth() + fm.averageCharWidth()) / 2;
    // The width is reckoned for at least 10 characters plus 2 spare: a longest title of 5 gives
    // room for 12 characters, one of 20 for 22.
    list_->setGeometry(kControlX, y, charWidth * (std::max(longest, 10) + 2), 22);
    list_->show();
    MarkFirst(list_, context);
    y += 25;
    return at;
}

uint64_t ComboBoxEntry::WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record) {
    ContainerParameterRecord c;
    const auto kind = static_cast<ParameterRecordKind>(kind_);
    if (!list_ || !area.typed(record, kind, kind, &c)) return 0;
    uint64_t at = Next(area, record);
    // The loop also stops at the list's own count, so members that got no item are not touched.
    // consumed_ keeps the count from CreateControls and must not be raised again here.
    for (int32_t k = 0; at && k < c.childCount && k < list_->count(); ++k) {
        ParameterRecordHeader h;
        if (!area.record(at, &h) || h.kind != member_) break;
        // Each member is written, not just the chosen one, so that the mark of the earlier choice
        // is cleared.
        base[at + kSelectionCurrentOffset] = k == list_->currentIndex() ? 1 : 0;
        at += static_cast<uint32_t>(h.length);
    }
    return at;
}

uint64_t ComboBoxEntry::Skip(const ParameterAreaView& area, uint64_t record) {
    ContainerParameterRecord c;
    const auto kind = static_cast<ParameterRecordKind>(kind_);
    if (!area.typed(record, kind, kind, &c)) return 0;
    // The count is set afresh because the same entry is skipped once by GetParams and again by
    // PutParams; adding on would make the second walk end too soon.
    consumed_ = 1;
    uint64_t at = Next(area, record);
    for (int32_t k = 0; at && k < c.childCount; ++k) {
        at = Next(area, at);
        if (at) ++consumed_;
    }
    return at;
}

uint64_t SpinButtonEntry::CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                                         QWidget* parent, int32_t& y) {
    SpinButtonParameterRecord r;
    if (!area.typed(record, ParameterRecordKind::SpinButton, ParameterRecordKind::SpinButton, &r)) return 0;
    MakeLabel(parent, r.titleId, context, y);
    edit_ = new TTabStopEdit(parent);
    edit_->setGeometry(kControlX, y, 100, 20);
    edit_->setMaxLength(kSpinTextChars);
    const bool isSigned = SpinBoundsSigned(r.minimum, r.maximum);
    // Arrows are offered only for a span below 32767 within 16-bit limits: 0 to 100 gets them,
    // while 0 to 32767 is just too wide and gets a plain field.
    const bool narrow = static_cast<uint32_t>(r.maximum) - static_cast<uint32_t>(r.minimum) < 32767u &&
                        r.maximum <= 32767 && r.minimum >= -32767;
    if (narrow) {
        const int32_t arrow = parent->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        upDown_ = new ZVXUpDown(parent, edit_, r.minimum, r.maximum, r.base);
        upDown_->setGeometry(kControlX + 100, y, arrow, 20);
        // SetPosition limits the stored value to the bounds before showing it; the plain field
        // below shows the value as it is stored.
        upDown_->SetPosition(r.current);
        upDown_->show();
    } else {
        edit_->setText(QString::fromStdString(SpinText(r.current, r.base, r.minimum, r.maximum)));
    }
    // The edit field is the validator's parent and deletes it along with itself.
    if (r.base == 10) edit_->setValidator(new TDecimalValidator(r.minimum, r.maximum, isSigned, edit_));
    else edit_->setValidator(new THexValidator(r.minimum, r.maximum, isSigned, edit_));
    edit_->show();
    MarkFirst(edit_, context);
    y += 25;
    return Next(area, record);
}

uint64_t SpinButtonEntry::WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record) {
    SpinButtonParameterRecord r;
    if (!edit_ || !area.typed(record, ParameterRecordKind::SpinButton, ParameterRecordKind::SpinButton, &r))
        return 0;
    int32_t value = 0;
    // If the text can't be read as a number, the record keeps its earlier value and the walk goes
    // on.
    if (ParseSpinValue(edit_->text().toStdString(), r.base, r.minimum, r.maximum, &value)) {
        // A value raised or lowered to a bound is shown as stored.
        const QString shown = QString::fromStdString(SpinText(value, r.base, r.minimum, r.maximum));
        if (edit_->text() != shown) edit_->setText(shown);
        // Records have variable lengths, so the field may lie at any address; memcpy works without
        // regard to alignment.
        std::memcpy(base + record + kSpinCurrentOffset, &value, sizeof value);
    }
    return Next(area, record);
}

// List boxes and combo boxes share one class and differ only in the kind they check for. An
// unknown kind gets the base entry, so the result is never null.
std::unique_ptr<ParameterEntry> MakeParameterEntry(uint8_t kind, bool first) {
    switch (static_cast<ParameterRecordKind>(kind)) {
    case ParameterRecordKind::GroupBox: return std::make_unique<GroupBoxEntry>(kind, first);
    case ParameterRecordKind::ListBox:
    case ParameterRecordKind::ComboBox:
        return std::make_unique<ComboBoxEntry>(kind, first, kind_of(ParameterRecordKind::ItemText));
    case ParameterRecordKind::CheckBox: return std::make_unique<CheckBoxEntry>(kind, first);
    case ParameterRecordKind::EditText: return std::make_unique<EditTextEntry>(kind, first);
    case ParameterRecordKind::SpinButton: return std::make_unique<SpinButtonEntry>(kind, first);
    default: return std::make_unique<ParameterEntry>(kind, first);
    }
}

// --- the parameter window ---------------------------------------------------------

ParameterWindow::ParameterWindow(QWidget* parent, int32_t recordIndex, const std::string& title,
                                 std::function<void()> toBegin, bool japanese)
    : QWidget(parent), titleText_(title) {
    setObjectName(kClassName);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, FaceColour());
    setPalette(p);
    context_.module = GetDLModuleHandleForTestEx(recordIndex);
    context_.userLevel = GetUserLevelEx("VSLDIAG.EXE");
    context_.japanese = japanese;
    context_.toBegin = std::move(toBegin);
    GetTestParamHandleFromRecordEx(recordIndex, &handle_, &offset_);
}

ParameterWindow::~ParameterWindow() = default;

// Runs visit for each entry while the block is locked. The visitor returns the next offset, or 0
// to stop, and reports in taken how many records it used. The base pointer is valid only during
// the visit; what has to last is kept in the entries as controls.
ParameterWindow::Walked ParameterWindow::Walk(const char* operation, int32_t maxEntries, const Visit& visit) {
    if (!handle_) return Walked::NoHandle;
    const plat::Handle mutex = plat::create_mutex(false, kParameterMutexName);
    // The mutex is created unowned and taken here. It is held until the block is unlocked again,
    // so others who use the same name can't change records in the middle of a walk.
    if (mutex) plat::wait_for(mutex, plat::kInfinite);
    auto* base = static_cast<uint8_t*>(plat::mem_lock(handle_));
    char label[64];
    std::snprintf(label, sizeof label, "fe_pwin, %s GlobalLock", operation);
    LogGlobalFlagsInfo(label, handle_);
    Walked result = Walked::LockFailed;
    if (base) {
        result = Walked::Done;
        const ParameterAreaView area(base, plat::mem_size(handle_));
        ParameterBlockHeader block;
        if (area.block(offset_, &block)) {
            uint64_t at = uint64_t{offset_} + sizeof block;
            int32_t consumed = 0;
            // A record that is too short or leaves the area ends the walk;
            // so does the end of the entries table.
            for (int32_t index = 0; consumed < block.recordCount && index < maxEntries; ++index) {
                ParameterRecordHeader h;
                if (!area.record(at, &h)) break;
                // This stands for a visitor that stops without reporting a count.
                int32_t taken = 1;
                at = visit(base, area, at, h, index, &taken);
                consumed += taken;
                if (!at) break;
            }
        }
        plat::mem_unlock(handle_);
        std::snprintf(label, sizeof label, "fe_pwin, %s GlobalUnlock", operation);
        LogGlobalFlagsInfo(label, handle_);
    }
    if (mutex) {
        plat::release_mutex(mutex);
        plat::close_handle(mutex);
    }
    return result;
}

bool ParameterWindow::GetParams() {
    int32_t y = kFirstY;
    const Walked walked = Walk("GetParams", kMaxEntries,
        [&](uint8_t*, const ParameterAreaView& area, uint64_t at, const ParameterRecordHeader& h, int32_t index,
            int32_t* taken) -> uint64_t {
            std::unique_ptr<ParameterEntry> entry = MakeParameterEntry(h.kind, index == 0);
            uint64_t next = 0;
            // One bit shared by the record's mask and the user's level is enough to show the
            // parameter.
            if (static_cast<uint32_t>(h.displayMask) & context_.userLevel) {
                // The title is made with the first visible parameter, so a window whose records
                // are all hidden stays blank.
                if (!title_) {
                    title_ = new QLabel(QString::fromUtf8(titleText_.c_str()), this);
                    title_->setGeometry(0, 0, std::max(width(), 300), kTitleHeight);
                    title_->setFont(ApplicationFonts().title);
                    title_->show();
                }
                next = entry->CreateControls(area, at, context_, this, y);
            } else {
                next = entry->Skip(area, at);
            }
            *taken = entry->RecordsConsumed();
            // Hidden records keep their entry too, so that the index in PutParams leads to the
            // same record as here.
            entries_[static_cast<size_t>(index)] = std::move(entry);
            count_ = index + 1;
            return next;
        });
    if (walked == Walked::NoHandle) OutputDebugStringW95("%s", kNoHandle);
    if (walked == Walked::LockFailed) OutputDebugStringW95("<fe_pwin> Cannot lock DL's parameter memory block\n");
    // A missing handle means a test without parameters and is no failure; only a block that can't
    // be locked is.
    return walked != Walked::LockFailed;
}

void ParameterWindow::PutParams() {
    const Walked walked = Walk("PutParams", count_,
        [&](uint8_t* base, const ParameterAreaView& area, uint64_t at, const ParameterRecordHeader& h, int32_t index,
            int32_t* taken) -> uint64_t {
            ParameterEntry* entry = entries_[static_cast<size_t>(index)].get();
            // If the kind at this place differs from the one the controls were made for, the walk
            // ends, so a control never writes into a record of another kind.
            if (!entry || entry->Kind() != h.kind) return 0;
            const uint64_t next = static_cast<uint32_t>(h.displayMask) & context_.userLevel
                                      ? entry->WriteBack(base, area, at)
                                      : entry->Skip(area, at);
            *taken = entry->RecordsConsumed();
            return next;
        });
    if (walked == Walked::NoHandle) OutputDebugStringW95("%s", kNoHandle);
    if (walked == Walked::LockFailed)
        OutputDebugStringW95("\n<fe_pwin> PutParams lock DL's parameter memory block failed\n");
}

int32_t ParameterWindow::GetWindowHeight() {
    int32_t shown = 0;
    Walk("GetWindowHeight", kMaxEntries,
         [&](uint8_t*, const ParameterAreaView& area, uint64_t at, const ParameterRecordHeader& h, int32_t,
             int32_t* taken) -> uint64_t {
             // The entry is temporary and serves only to step over the record with its members;
             // entries_ is not touched, so this can run before GetParams.
             std::unique_ptr<ParameterEntry> entry = MakeParameterEntry(h.kind, false);
             if (static_cast<uint32_t>(h.displayMask) & context_.userLevel) ++shown;
             const uint64_t next = entry->Skip(area, at);
             *taken = entry->RecordsConsumed();
             return next;
         });
    // Reckons 25 pixels for each visible entry below the first 50, so three of them give 125.
    return kFirstY + kRowHeight * shown;
}

// Only entry 0 is asked, the same one that sends Tab on to Begin Testing.
QWidget* ParameterWindow::GetFirstControl() const { return count_ ? entries_[0]->FocusControl() : nullptr; }

// --- the scroller -------------------------------------------------------------------

TScrollControlWindow::TScrollControlWindow(QWidget* parent, bool japanese)
    : QFrame(parent), viewport_(new QWidget(this)), bar_(new QScrollBar(Qt::Vertical, this)), japanese_(japanese) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    resize(300, 160);
    bar_->setRange(0, 300);
    bar_->setSingleStep(kLineStep);
    bar_->setPageStep(kPageStep);
    bar_->setFocusPolicy(Qt::NoFocus);
    // All scrolling goes through the bar's value: ScrollBy only sets it, and this handler then
    // moves the window up by that amount.
    QObject::connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (window_) window_->move(1, -v);
    });
}

// Values still in the controls are stored before Qt deletes the child windows.
TScrollControlWindow::~TScrollControlWindow() { CloseParameters(); }

int32_t TScrollControlWindow::Position() const { return bar_->value(); }

void TScrollControlWindow::destroy_window() {
    delete window_;
    window_ = nullptr;
}

void TScrollControlWindow::set_position(int32_t position) {
    // A request past either end stops there: a line up from position 5 asks for -5 and gives 0.
    position = std::clamp(position, 0, bar_->maximum());
    if (position != bar_->value()) bar_->setValue(position);
}

void TScrollControlWindow::ScrollBy(Scroll request, int32_t thumb) {
    const int32_t now = bar_->value();
    switch (request) {
    case Scroll::LineUp: return set_position(now - kLineStep);
    case Scroll::LineDown: return set_position(now + kLineStep);
    case Scroll::PageUp: return set_position(now - kPageStep);
    case Scroll::PageDown: return set_position(now + kPageStep);
    case Scroll::Thumb: return set_position(thumb);
    case Scroll::Top: return set_position(0);
    }
}

void TScrollControlWindow::ShowParameters(int32_t recordIndex, const std::string& title) {
    std::string shownTitle = title;
    // Showing again rebuilds the controls from the block for the remembered record. It does not
    // write the old controls back first, so values changed in the block come up;
    // WriteBackParameters stores typed ones beforehand.
    if (recordIndex == kShowAgain) {
        recordIndex = record_;
        shownTitle = title_;
    } else {
        CloseParameters();
        record_ = recordIndex;
        title_ = title;
    }
    // A negative index only closes the earlier parameters and leaves the panel empty.
    if (recordIndex < 0) return;
    destroy_window();
    set_position(0);
    // The viewport must have its size before the new window takes its width from it.
    layout_children();
    window_ = new ParameterWindow(viewport_, recordIndex, shownTitle, toBegin_, japanese_);
    height_ = window_->GetWindowHeight();
    window_->setGeometry(1, 0, viewport_->width() - 1, height_);
    bar_->setRange(0, height_);
    // The window is visible before its controls exist, and Qt does not show children added later
    // by itself, so each entry shows its own.
    window_->show();
    window_->GetParams();
}

void TScrollControlWindow::CloseParameters() {
    if (!window_) return;
    // The values are read from the controls, so this has to come before they are deleted.
    window_->PutParams();
    destroy_window();
}

void TScrollControlWindow::WriteBackParameters() {
    if (window_) window_->PutParams();
}

// Without a window, or when its first entry has no control, the focus goes straight to Begin
// Testing.
void TScrollControlWindow::FocusFirstControl() {
    if (QWidget* first = window_ ? window_->GetFirstControl() : nullptr) return first->setFocus(Qt::TabFocusReason);
    if (toBegin_) toBegin_();
}

bool TScrollControlWindow::event(QEvent* e) {
    if (TakePlainTab(e, [this] { FocusFirstControl(); })) return true;
    return QFrame::event(e);
}

void TScrollControlWindow::resizeEvent(QResizeEvent*) { layout_children(); }

void TScrollControlWindow::layout_children() {
    const QRect r = contentsRect();
    const int32_t barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // QRect::right() is the last pixel inside, hence the 1: with a right edge of 297 and a bar 16
    // wide, the bar starts at 282 and ends on 297.
    bar_->setGeometry(r.right() - barWidth + 1, r.top(), barWidth, r.height());
    viewport_->setGeometry(r.left(), r.top(), r.width() - barWidth, r.height());
    if (window_) {
        // Only the width follows the panel; the height stays as measured when the parameters were
        // shown.
        window_->resize(viewport_->width() - 1, height_);
        bar_->setRange(0, height_);
    }
}
