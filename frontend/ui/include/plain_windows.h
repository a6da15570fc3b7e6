// The small window classes the pages, prompts and dialogs are built from: the
// push button, the colour window, the gray page area and the logo window.
#pragma once
#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <string>

#include "ui_metrics.h"

// Fills the widget's background with `c`.
void FillBackground(QWidget* w, const QColor& c);
// Gives the widget the rectangle `r` of its parent.
void PlaceAt(QWidget* w, const UiRect& r);

// Widgets carry their control id as the property "controlId".
void SetControlId(QWidget* w, int32_t id);
int32_t ControlId(const QWidget* w);
// The child of `parent` with that control id, or null.
QWidget* FindControl(const QWidget* parent, int32_t id);

class ZVXButton : public QPushButton {
public:
    ZVXButton(QWidget* parent, int32_t id, const std::string& caption, int32_t x, int32_t y, int32_t width,
              int32_t height, bool isDefault);
    static constexpr const char* kClassName = "BUTTON";
    // The caption as kept: at most 29 characters.
    const std::string& Caption() const { return caption_; }

private:
    std::string caption_;
};

// A child window white under factory prompts, else the 3D-face colour.
class ZVXColorWindow : public QWidget {
public:
    ZVXColorWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height, const std::string& title,
                   bool staticColor);
    static constexpr const char* kClassName = "ZVXColorWindow";
    QColor Colour() const { return colour_; }
    // The application's factory-prompt setting, read by every colour window
    // built afterwards; off until the application sets it.
    static void SetFactoryPrompts(bool on);
    static bool FactoryPrompts();

protected:
    void childEvent(QChildEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void colour_static(QWidget* w);
    QColor colour_;
    bool staticColor_;
};

// The plain page area: the 3D-face colour.
class ZVXGrayWindow : public QWidget {
public:
    ZVXGrayWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height, const std::string& title);
    static constexpr const char* kClassName = "ZVXGrayWindow";
};

// The product logo at the bottom centre of its area.
class ZVXLogoWindow : public QWidget {
public:
    // Bitmap 5002, or 5003 for the personal edition (-i).
    ZVXLogoWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height, bool personalEdition);
    static constexpr const char* kClassName = "ZVXLogoWindow";
    void SetBitmap(const QImage& bitmap) { bitmap_ = bitmap; update(); }
    const QImage& Bitmap() const { return bitmap_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override { update(); }

private:
    QImage bitmap_;
};

// The front end's bitmaps (5000 splash, 5002 and 5003 logos, 5001 and 5004
// the information panel's): a white field with the product title, drawn
// here in place of image files.
QImage FrontEndBitmap(int32_t id);

// Draws `bitmap` at `dest` so that its white background disappears into the
// 3D-face colour: unchanged on a black face colour, white pixels replaced on
// displays of 8 bits or less, otherwise combined by bitwise AND.
void PaintOnFace(QPainter& p, const QImage& bitmap, const UiRect& dest, const QColor& face, int32_t colorDepth);

// The system's 3D-face colour.
QColor FaceColour();
