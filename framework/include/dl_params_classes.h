// Test-parameter classes: one small object per control of a test's parameter
// block. Each writes its record into the module's parameter area while the
// test creates its record, remembers where, and reads back the value the
// user chose when the test runs.
#pragma once
#include <cstdint>

#include "dl_library.h"

inline constexpr size_t kParameterControlNameSize = kParameterNameLength + 1;

class ZVXTestParameters {
public:
    // Offset of the record this object wrote; -1 until written.
    int32_t GetOffset() const { return offset_; }
    const char* GetName() const { return name_; }
    DiagnosticLibrary* GetLibrary() const { return library_; }

protected:
    // The name is the module string nameId, at most 10 characters; 0 none.
    ZVXTestParameters(DiagnosticLibrary* library, uint32_t nameId);
    // Runs a writer at the library's write offset and keeps that offset when
    // it succeeded; false without library.
    template <class Writer> bool Write(Writer write) {
        if (!library_) return false;
        const int32_t at = static_cast<int32_t>(library_->GetParameterWriteOffset());
        const bool ok = write(*library_);
        if (ok) offset_ = at;
        return ok;
    }
    // A value is read only from a record this object wrote.
    bool Readable() const { return library_ && offset_ > 0; }

    int32_t offset_ = -1;
    char name_[kParameterControlNameSize] = {};
    DiagnosticLibrary* library_;
};

// Opens and closes a test's parameter block; its offset is the block's.
class ZVXTestParametersRecord : public ZVXTestParameters {
public:
    explicit ZVXTestParametersRecord(DiagnosticLibrary* library) : ZVXTestParameters(library, 0) {}
    bool Begin(int32_t blockId);
    bool End();
};

class ZVXGroupBox : public ZVXTestParameters {
public:
    ZVXGroupBox(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    bool Begin(int32_t titleId, int32_t displayMask);
    bool End();
};

class ZVXListBox : public ZVXTestParameters {
public:
    ZVXListBox(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    bool Begin(int32_t titleId, int32_t displayMask);
    bool End();
};

class ZVXComboBox : public ZVXTestParameters {
public:
    ZVXComboBox(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    bool Begin(int32_t titleId, int32_t displayMask);
    bool End();
};

class ZVXRadioButton : public ZVXTestParameters {
public:
    ZVXRadioButton(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    bool Add(int32_t titleId, uint8_t quick, uint8_t longTest, int32_t displayMask);
    int8_t IsSelected() const;
};

class ZVXCheckBox : public ZVXTestParameters {
public:
    ZVXCheckBox(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    bool Add(int32_t titleId, uint8_t quick, uint8_t longTest, int32_t displayMask);
    uint8_t IsChecked() const;
};

// A choice inside a list or combo box.
class ZVXItemText : public ZVXTestParameters {
public:
    ZVXItemText(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    bool Add(int32_t titleId, uint8_t quick, uint8_t longTest, int32_t displayMask);
    int8_t IsSelected() const;
};

class ZVXEditText : public ZVXTestParameters {
public:
    ZVXEditText(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    // length 0: the text's own length.
    bool Add(int32_t titleId, const char* text, int32_t displayMask, int32_t length);
    // The current text; "" when none was written.
    const char* GetText() const;
};

class ZVXStaticText : public ZVXTestParameters {
public:
    ZVXStaticText(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    bool Add(int32_t titleId, int32_t textId, int32_t displayMask);
};

class ZVXSpinButton : public ZVXTestParameters {
public:
    ZVXSpinButton(DiagnosticLibrary* library, uint32_t nameId) : ZVXTestParameters(library, nameId) {}
    bool Add(int32_t titleId, int32_t orientation, int32_t minimum, int32_t maximum, int32_t quick, int32_t longTest,
             int32_t base, int32_t displayMask);
    int32_t GetValue() const;
};
