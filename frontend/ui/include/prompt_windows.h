// The operator prompt windows: the big-text prompt, the factory prompt (OK,
// Yes/No or Cancel/Retry/Abort), the number prompt and the one-line input
// box. Each is run modally by its caller and read afterwards. Keys are the
// windows' own: Enter and Escape do only what each window says.
#pragma once
#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdint>
#include <string>
#include <vector>

#include "plain_windows.h"

// Answer codes written for a test.
namespace answer {
inline constexpr int32_t kNo = 10, kYes = 11, kCancel = 12, kRetry = 13, kAbort = 14, kWarning = 15, kOk = 16;
}
// Prompt kinds: the test messages that ask.
namespace prompt_kind {
inline constexpr int32_t kYesNo = 9053, kCancelRetryAbort = 9054, kOk = 9072;
}

// A popup that handles its own keys: typed characters and keys go to Key
// whichever control has the focus; Enter and Escape never reach Qt's dialog
// defaults.
class ZVXPromptBase : public QDialog {
public:
    explicit ZVXPromptBase(QWidget* parent);
    // Runs the window modally until it closes.
    void Execute() { exec(); }

protected:
    // True when the key was the window's.
    virtual bool Key(const QKeyEvent& e) = 0;
    // Closes as a posted WM_CLOSE would: after the current event.
    void PostClose();
    void Watch(QWidget* child);
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

class ZVXPromptWindow : public ZVXPromptBase {
public:
    static constexpr const char* kClassName = "ZVXPromptWindow";
    static constexpr int32_t kOkId = 2011;
    // The text's font follows the front end's language (languageIndex).
    ZVXPromptWindow(QWidget* parent, const std::string& text, QColor colour, bool fullScreen, bool alwaysOk,
                    int32_t languageIndex);
    QLabel* TextControl() const { return text_; }
    // Null when the window has no OK button.
    ZVXButton* OkButton() const { return ok_; }

protected:
    bool Key(const QKeyEvent& e) override;

private:
    QLabel* text_;
    ZVXButton* ok_ = nullptr;
};

// The factory prompt and the number prompt draw on a colour window that
// fills their client area, with their text and a row of answer buttons.
class ZVXColorPromptWindow : public ZVXPromptBase {
public:
    // Runs modally; the answer afterwards.
    int32_t Execute();
    int32_t GetAnswer() const { return answer_; }
    ZVXColorWindow* Background() const { return background_; }
    QPlainTextEdit* TextControl() const { return text_; }
    const std::vector<ZVXButton*>& Buttons() const { return buttons_; }

protected:
    ZVXColorPromptWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                         const std::string& text, int32_t answer);
    void answer_and_close(int32_t answer);
    ZVXColorWindow* background_;
    QPlainTextEdit* text_;
    std::vector<ZVXButton*> buttons_;

private:
    int32_t answer_;
};

class ZVXFactoryPromptWindow : public ZVXColorPromptWindow {
public:
    ZVXFactoryPromptWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                           const std::string& text, int32_t kind);

protected:
    bool Key(const QKeyEvent& e) override;

private:
    int32_t kind_;
};

// The factory prompt's answer to a typed character (compared in upper
// case; '\r' is Enter), or -1 when the key is ignored.
int32_t FactoryPromptKeyAnswer(int32_t kind, char32_t key);

// The factory prompt's buttons, in table order: id, caption, kind, answer.
struct FactoryPromptButtonRow {
    int32_t id;
    const char* caption;
    int32_t kind;
    int32_t answer;
};
const std::vector<FactoryPromptButtonRow>& FactoryPromptButtons();

class ZVXNumberPromptWindow : public ZVXColorPromptWindow {
public:
    static constexpr int32_t kFirstId = 9200;
    ZVXNumberPromptWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                          const std::string& text);

protected:
    bool Key(const QKeyEvent& e) override;
};

class ZVXUserInputWindow : public ZVXPromptBase {
public:
    static constexpr int32_t kOkId = 1;
    static constexpr int32_t kBufferCharacters = 2000;
    ZVXUserInputWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t editWidth,
                       int32_t editHeight, int32_t maxLength, int32_t promptWidth, const std::string& prompt);
    // 1 after Ok; 0 when closed otherwise.
    int32_t Execute() { return exec(); }
    // The text Ok read: at most 2,000 characters.
    const std::string& Text() const { return buffer_; }
    QLineEdit* Edit() const { return edit_; }
    QLabel* PromptControl() const { return prompt_; }
    ZVXButton* OkButton() const { return ok_; }

protected:
    bool Key(const QKeyEvent&) override { return false; }
    void showEvent(QShowEvent* e) override;

private:
    QLabel* prompt_;
    QLineEdit* edit_;
    ZVXButton* ok_;
    std::string buffer_;
};
