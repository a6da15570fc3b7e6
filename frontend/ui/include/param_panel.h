// The Test page's parameter panel: the selected test's parameter block shown
// as labelled controls, validated while typing and written back into the
// module's parameter area. Every access to the area is made under the
// modules' parameter mutex and a lock of its own, and every record is read
// through a bounded view: a bad length ends the walk, an unknown kind gets a
// placeholder, and nothing is written outside the record it belongs to.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QValidator>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "contract/param_area.h"

// Digits only (a leading '-' as well for a signed range), value not above
// the maximum; the minimum is applied on write-back.
class TDecimalValidator : public QValidator {
public:
    TDecimalValidator(int32_t minimum, int32_t maximum, bool isSigned, QObject* parent = nullptr)
        : QValidator(parent), min_(minimum), max_(maximum), signed_(isSigned) {}
    State validate(QString& input, int& pos) const override;

private:
    int32_t min_, max_;
    bool signed_;
};

// An optional "0x" or "0X", then hexadecimal digits, value not above the
// maximum.
class THexValidator : public QValidator {
public:
    THexValidator(int32_t minimum, int32_t maximum, bool isSigned, QObject* parent = nullptr)
        : QValidator(parent), min_(minimum), max_(maximum), signed_(isSigned) {}
    State validate(QString& input, int& pos) const override;

private:
    int32_t min_, max_;
    bool signed_;
};

// A spin button's bounds compare signed when its minimum is not above its
// maximum as signed numbers, unsigned otherwise.
bool SpinBoundsSigned(int32_t minimum, int32_t maximum);
// The value typed into a spin button's edit, clamped to its bounds; false
// when the text is empty or no number.
bool ParseSpinValue(const std::string& text, int32_t base, int32_t minimum, int32_t maximum, int32_t* value);
// The text a spin button's edit shows for a value.
std::string SpinText(int32_t value, int32_t base, int32_t minimum, int32_t maximum);

// The edit, check box and combo box of the panel: releasing Tab in the
// control of the block's first record moves the focus to Begin Testing.
template <class Base> class TTabStopControl : public Base {
public:
    explicit TTabStopControl(QWidget* parent) : Base(parent) {}
    void SetFirstRecord(std::function<void()> toBegin) { toBegin_ = std::move(toBegin); }
    bool IsFirstRecord() const { return static_cast<bool>(toBegin_); }

protected:
    bool event(QEvent* e) override;

private:
    std::function<void()> toBegin_;
};
using TTabStopEdit = TTabStopControl<QLineEdit>;
using TTabStopCheckBox = TTabStopControl<QCheckBox>;
using TTabStopComboBox = TTabStopControl<QComboBox>;

// The up-down control beside an edit: its arrows step the value shown in the
// edit between the bounds.
class ZVXUpDown : public QWidget {
public:
    static constexpr const char* kClassName = "msctls_updown32";
    ZVXUpDown(QWidget* parent, QLineEdit* buddy, int32_t minimum, int32_t maximum, int32_t base);
    void SetPosition(int32_t value);
    int32_t Position() const;
    void Step(int32_t delta);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QLineEdit* buddy_;
    int32_t min_, max_, base_;
    QToolButton* up_;
    QToolButton* down_;
};

// What an entry gets from the window building it.
struct EntryContext {
    uint32_t module = 0;                // module instance: its strings
    uint32_t userLevel = 0;             // the front end's user-level mask
    bool japanese = false;
    std::function<void()> toBegin;      // the focus to Begin Testing
};

// One top-level record of a block and its controls. The walk is over the
// bounded view; a record offset of 0 means the walk has ended.
class ParameterEntry {
public:
    ParameterEntry(uint8_t kind, bool first) : kind_(kind), first_(first) {}
    virtual ~ParameterEntry() = default;
    ParameterEntry(const ParameterEntry&) = delete;
    ParameterEntry& operator=(const ParameterEntry&) = delete;

    // Creates the controls at y (advanced past them); the offset after the
    // entry's records.
    virtual uint64_t CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                                    QWidget* parent, int32_t& y);
    // Writes the controls' values into the records; the offset after them.
    virtual uint64_t WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record);
    // Passes the entry's records without showing or writing them.
    virtual uint64_t Skip(const ParameterAreaView& area, uint64_t record);

    int32_t RecordsConsumed() const { return consumed_; }
    QWidget* FocusControl() const { return focus_; }
    uint8_t Kind() const { return kind_; }

protected:
    // The label with the record's title, right-aligned left of the control.
    QLabel* MakeLabel(QWidget* parent, int32_t titleId, const EntryContext& context, int32_t y);
    void MarkFirst(QWidget* control, const EntryContext& context);
    // The record after the one at `record`, by its length; 0 when it ends
    // outside the area.
    static uint64_t Next(const ParameterAreaView& area, uint64_t record);

    uint8_t kind_;
    bool first_;
    int32_t consumed_ = 1;
    QWidget* focus_ = nullptr;
};

class CheckBoxEntry : public ParameterEntry {
public:
    using ParameterEntry::ParameterEntry;
    uint64_t CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                            QWidget* parent, int32_t& y) override;
    uint64_t WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record) override;
    TTabStopCheckBox* Box() const { return box_; }

private:
    TTabStopCheckBox* box_ = nullptr;
};

class EditTextEntry : public ParameterEntry {
public:
    using ParameterEntry::ParameterEntry;
    uint64_t CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                            QWidget* parent, int32_t& y) override;
    uint64_t WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record) override;
    TTabStopEdit* Edit() const { return edit_; }

private:
    TTabStopEdit* edit_ = nullptr;
    int32_t length_ = 0;  // the record's text length n
};

// Group boxes (members: radio buttons) and list and combo boxes (members:
// item texts) as one drop-down list.
class ComboBoxEntry : public ParameterEntry {
public:
    ComboBoxEntry(uint8_t kind, bool first, uint8_t memberKind) : ParameterEntry(kind, first), member_(memberKind) {}
    uint64_t CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                            QWidget* parent, int32_t& y) override;
    uint64_t WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record) override;
    uint64_t Skip(const ParameterAreaView& area, uint64_t record) override;
    TTabStopComboBox* List() const { return list_; }

private:
    uint8_t member_;
    TTabStopComboBox* list_ = nullptr;
};

class GroupBoxEntry : public ComboBoxEntry {
public:
    GroupBoxEntry(uint8_t kind, bool first)
        : ComboBoxEntry(kind, first, static_cast<uint8_t>(ParameterRecordKind::RadioButton)) {}
};

class SpinButtonEntry : public ParameterEntry {
public:
    using ParameterEntry::ParameterEntry;
    uint64_t CreateControls(const ParameterAreaView& area, uint64_t record, const EntryContext& context,
                            QWidget* parent, int32_t& y) override;
    uint64_t WriteBack(uint8_t* base, const ParameterAreaView& area, uint64_t record) override;
    TTabStopEdit* Edit() const { return edit_; }
    ZVXUpDown* UpDown() const { return upDown_; }

private:
    TTabStopEdit* edit_ = nullptr;
    ZVXUpDown* upDown_ = nullptr;
};

// The entry for a record kind (placeholder text for kinds it cannot show).
std::unique_ptr<ParameterEntry> MakeParameterEntry(uint8_t kind, bool first);

// The controls of one test's parameter block.
class ParameterWindow : public QWidget {
public:
    static constexpr const char* kClassName = "ParameterWindow";
    static constexpr int32_t kMaxEntries = 200;
    // `japanese`: the front end runs in Japanese (the entries' fonts and input).
    ParameterWindow(QWidget* parent, int32_t recordIndex, const std::string& title, std::function<void()> toBegin,
                    bool japanese);
    ~ParameterWindow() override;

    // Builds the controls; false when the area cannot be locked.
    bool GetParams();
    // Writes the controls back into the area.
    void PutParams();
    int32_t GetWindowHeight();
    QWidget* GetFirstControl() const;

    int32_t EntryCount() const { return count_; }
    ParameterEntry* Entry(int32_t i) const { return entries_[static_cast<size_t>(i)].get(); }
    QLabel* Title() const { return title_; }

private:
    // Walks the block under the mutex and the lock; `visit` gets each
    // top-level record in turn and answers the offset after it (0 ends).
    enum class Walked { NoHandle, LockFailed, Done };
    using Visit = std::function<uint64_t(uint8_t* base, const ParameterAreaView& area, uint64_t record,
                                         const ParameterRecordHeader& header, int32_t index, int32_t* consumed)>;
    Walked Walk(const char* operation, int32_t maxEntries, const Visit& visit);

    EntryContext context_;
    uint32_t handle_ = 0, offset_ = 0;
    std::string titleText_;
    QLabel* title_ = nullptr;
    std::array<std::unique_ptr<ParameterEntry>, kMaxEntries> entries_;
    int32_t count_ = 0;
};

// The scrolling container in the right pane of the Test page.
class TScrollControlWindow : public QFrame {
public:
    static constexpr int32_t kShowAgain = -2;
    // `japanese` as for ParameterWindow.
    TScrollControlWindow(QWidget* parent, bool japanese);
    ~TScrollControlWindow() override;

    // Closes what is shown (writing it back) and shows the test's parameters;
    // kShowAgain shows the current test again without writing back.
    void ShowParameters(int32_t recordIndex, const std::string& title);
    void CloseParameters();
    void WriteBackParameters();
    void FocusFirstControl();
    // Where the focus goes when there is no first control.
    void SetBeginFocus(std::function<void()> toBegin) { toBegin_ = std::move(toBegin); }

    ParameterWindow* Shown() const { return window_; }
    int32_t ShownRecord() const { return record_; }
    int32_t Position() const;
    // Scroll requests: line and page steps, a thumb position, the top.
    enum class Scroll { LineUp, LineDown, PageUp, PageDown, Thumb, Top };
    void ScrollBy(Scroll request, int32_t thumb = 0);
    QScrollBar* Bar() const { return bar_; }
    QWidget* Viewport() const { return viewport_; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void destroy_window();
    void layout_children();
    void set_position(int32_t position);

    QWidget* viewport_;
    QScrollBar* bar_;
    ParameterWindow* window_ = nullptr;
    int32_t record_ = -1;
    std::string title_;
    int32_t height_ = 0;
    std::function<void()> toBegin_;
    bool japanese_;
};
