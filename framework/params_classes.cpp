/*
 * Wraps each kind of test parameter in a small object that holds a library pointer and a name, and
 * forwards to the library. Begin and Add hand Write a lambda that makes the library call, while
 * the value getters test Readable and then read the record at offset_. The calls mirror those of
 * TestParameterArea, where a block has to be begun before containers and controls are added. When
 * a value cannot be read, the getters fall back to 0 or an empty text.
 */
#include "dl_params_classes.h"

ZVXTestParameters::ZVXTestParameters(DiagnosticLibrary* library, uint32_t nameId) : library_(library) {
    // A nameId of 0 means no name is loaded, and name_ stays as it was initialised.
    if (library_ && nameId) library_->LoadModuleString(nameId, name_, sizeof name_);
}

bool ZVXTestParametersRecord::Begin(int32_t blockId) {
    // The lambda captures the arguments by reference, so it has to run before this method returns.
    // The same holds for the other Begin and Add methods.
    return Write([&](DiagnosticLibrary& l) { return l.BeginTestParameters(blockId); });
}
// Ending adds no record, so it goes straight to the library instead of through Write; without a
// library it returns false.
bool ZVXTestParametersRecord::End() { return library_ && library_->EndTestParameters(); }

bool ZVXGroupBox::Begin(int32_t titleId, int32_t displayMask) {
    return Write([&](DiagnosticLibrary& l) { return l.BeginGroupBox(titleId, name_, displayMask); });
}
bool ZVXGroupBox::End() { return library_ && library_->EndGroupBox(); }

bool ZVXListBox::Begin(int32_t titleId, int32_t displayMask) {
    return Write([&](DiagnosticLibrary& l) { return l.BeginListBox(titleId, name_, displayMask); });
}
bool ZVXListBox::End() { return library_ && library_->EndListBox(); }

bool ZVXComboBox::Begin(int32_t titleId, int32_t displayMask) {
    return Write([&](DiagnosticLibrary& l) { return l.BeginComboBox(titleId, name_, displayMask); });
}
bool ZVXComboBox::End() { return library_ && library_->EndComboBox(); }

bool ZVXRadioButton::Add(int32_t titleId, uint8_t quick, uint8_t longTest, int32_t displayMask) {
    return Write([&](DiagnosticLibrary& l) { return l.AddRadioButtonRecord(titleId, quick, longTest, name_, displayMask); });
}
// An unreadable record and an unselected button both give 0.
int8_t ZVXRadioButton::IsSelected() const { return Readable() ? library_->ReadRadioButtonValue(offset_) : 0; }

bool ZVXCheckBox::Add(int32_t titleId, uint8_t quick, uint8_t longTest, int32_t displayMask) {
    return Write([&](DiagnosticLibrary& l) { return l.AddCheckBoxRecord(titleId, quick, longTest, name_, displayMask); });
}
uint8_t ZVXCheckBox::IsChecked() const { return Readable() ? library_->ReadCheckBoxValue(offset_) : 0; }

bool ZVXItemText::Add(int32_t titleId, uint8_t quick, uint8_t longTest, int32_t displayMask) {
    return Write([&](DiagnosticLibrary& l) { return l.AddItemTextRecord(titleId, quick, longTest, name_, displayMask); });
}
int8_t ZVXItemText::IsSelected() const { return Readable() ? library_->ReadItemTextValue(offset_) : 0; }

bool ZVXEditText::Add(int32_t titleId, const char* text, int32_t displayMask, int32_t length) {
    // The library takes the name between text and displayMask, so the order differs from this
    // method's own.
    return Write([&](DiagnosticLibrary& l) { return l.AddEditTextRecord(titleId, text, name_, displayMask, length); });
}
const char* ZVXEditText::GetText() const {
    const char* text = Readable() ? library_->ReadEditTextValue(offset_) : nullptr;
    // The library answers null for a failed read; callers get an empty text instead and need no
    // null check.
    return text ? text : "";
}

bool ZVXStaticText::Add(int32_t titleId, int32_t textId, int32_t displayMask) {
    return Write([&](DiagnosticLibrary& l) { return l.AddStaticTextRecord(titleId, textId, name_, displayMask); });
}

bool ZVXSpinButton::Add(int32_t titleId, int32_t orientation, int32_t minimum, int32_t maximum, int32_t quick,
                        int32_t longTest, int32_t base, int32_t displayMask) {
    return Write([&](DiagnosticLibrary& l) {
        // The name goes in after base, and quick also becomes the value that GetValue first reads.
        return l.AddSpinButtonRecord(titleId, orientation, minimum, maximum, quick, longTest, base, name_, displayMask);
    });
}
int32_t ZVXSpinButton::GetValue() const { return Readable() ? library_->ReadSpinButtonValue(offset_) : 0; }
