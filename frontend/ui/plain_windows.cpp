/*
 * Supplies the plain Qt widgets and painting helpers of the front end: buttons and windows placed
 * at pixel positions, looked up by a numeric id kept in a dynamic property, and filled from the
 * application palette. A colour window watches its direct children and recolours labels and
 * read-only edits when Qt polishes them. The logo window draws a generated image through
 * PaintOnFace, which lets the face colour show through the image's white.
 */
#include "plain_windows.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>

#include "zvx_util.h"

namespace {
// Read when a ZVXColorWindow is constructed, so a change affects windows created afterwards and
// leaves existing ones as they are.
bool g_factoryPrompts = false;

}  // namespace

void FillBackground(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void PlaceAt(QWidget* w, const UiRect& r) { w->setGeometry(r.x, r.y, r.width, r.height); }

void SetControlId(QWidget* w, int32_t id) { w->setProperty("controlId", id); }

// Gives -1 for a widget without an id, which means -1 cannot serve as a real id: FindControl would
// return the first unnumbered widget.
int32_t ControlId(const QWidget* w) {
    const QVariant v = w->property("controlId");
    return v.isValid() ? v.toInt() : -1;
}

QWidget* FindControl(const QWidget* parent, int32_t id) {
    // The search is recursive, so controls nested in other widgets are found too. If an id occurs
    // twice, the first match wins.
    for (QWidget* w : parent->findChildren<QWidget*>())
        if (ControlId(w) == id) return w;
    return nullptr;
}

QColor FaceColour() { return QApplication::palette().color(QPalette::Button); }

ZVXButton::ZVXButton(QWidget* parent, int32_t id, const std::string& caption, int32_t x, int32_t y,
                     int32_t width, int32_t height, bool isDefault)
    : QPushButton(parent) {
    // Cut as a QString, so the limit of 29 counts UTF-16 units and a multi-byte UTF-8 character is
    // not split as a byte cut could do. The button shows this shortened text.
    caption_ = QString::fromStdString(caption).left(29).toStdString();
    setText(QString::fromStdString(caption_));
    SetControlId(this, id);
    setGeometry(x, y, width, height);
    setDefault(isDefault);
    // Push buttons in a QDialog are auto-default unless told otherwise and would take over the
    // Enter key on gaining focus. Switching it off leaves Enter with the button created as
    // default.
    setAutoDefault(false);
}

ZVXColorWindow::ZVXColorWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                               const std::string& title, bool staticColor)
    : QWidget(parent), colour_(g_factoryPrompts ? QColor(Qt::white) : FaceColour()), staticColor_(staticColor) {
    setObjectName(kClassName);
    setWindowTitle(QString::fromStdString(title));
    setGeometry(x, y, width, height);
    FillBackground(this, colour_);
}

void ZVXColorWindow::SetFactoryPrompts(bool on) { g_factoryPrompts = on; }
bool ZVXColorWindow::FactoryPrompts() { return g_factoryPrompts; }

// The child may still be inside its base constructor here, so a cast to QLabel could fail. Only
// isWidgetType() is asked now; eventFilter tests the real type later.
void ZVXColorWindow::childEvent(QChildEvent* e) {
    // A static added later is coloured when it is polished, once its own
    // palette is settled.
    if (e->added() && e->child()->isWidgetType()) e->child()->installEventFilter(this);
    QWidget::childEvent(e);
}

bool ZVXColorWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Polish) {
        if (auto* label = qobject_cast<QLabel*>(watched)) colour_static(label);
        // A read-only edit asks for its colours as a static does.
        if (auto* edit = qobject_cast<QPlainTextEdit*>(watched); edit && edit->isReadOnly() && staticColor_) {
            QPalette pal = edit->palette();
            // A text edit paints its field with the Base role, so setting Window would not change
            // it.
            pal.setColor(QPalette::Base, colour_);
            edit->setPalette(pal);
        }
    }
    return QWidget::eventFilter(watched, e);
}

void ZVXColorWindow::colour_static(QWidget* w) {
    if (staticColor_) {
        // Drawn on the window's colour.
        w->setAutoFillBackground(false);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, colour_);
        w->setPalette(pal);
    } else {
        // The default colours of a static control.
        FillBackground(w, FaceColour());
    }
}

ZVXGrayWindow::ZVXGrayWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                             const std::string& title)
    : QWidget(parent) {
    setObjectName(kClassName);
    setWindowTitle(QString::fromStdString(title));
    setGeometry(x, y, width, height);
    FillBackground(this, FaceColour());
}

ZVXLogoWindow::ZVXLogoWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height,
                             bool personalEdition)
    : QWidget(parent), bitmap_(FrontEndBitmap(personalEdition ? 5003 : 5002)) {
    setObjectName(kClassName);
    setGeometry(x, y, width, height);
    FillBackground(this, FaceColour());
}

void ZVXLogoWindow::paintEvent(QPaintEvent*) {
    if (bitmap_.isNull()) return;
    QPainter p(this);
    const UiSize client{width(), height()};
    const UiRect dest = geom::LogoDestination(client, {bitmap_.width(), bitmap_.height()});
    const QColor face = FaceColour();
    if (face == QColor(Qt::black)) {
        // A high-contrast scheme: a white field with a shadow outline and a
        // highlight line along the bottom and the right.
        const QPalette& pal = QApplication::palette();
        p.setPen(QPen(pal.color(QPalette::Dark), 1));
        p.setBrush(Qt::white);
        p.drawRect(0, 0, client.width - 1, client.height - 1);
        p.setPen(QPen(pal.color(QPalette::Light), 1));
        p.drawLine(0, client.height, client.width, client.height);
        p.drawLine(client.width, client.height, client.width, client.height - bitmap_.height() - 2);
    }
    PaintOnFace(p, bitmap_, dest, face, Metrics().ColorDepth());
}

// With more than 8 bits of colour the image is ANDed with what is already painted. White is all
// ones and keeps the background, while 0x000080 over 0xC0C0C0 stays 0x000080. The target must
// therefore hold the face colour beforehand. On a black face an AND would give black everywhere,
// so the image is drawn unchanged.
void PaintOnFace(QPainter& p, const QImage& bitmap, const UiRect& dest, const QColor& face, int32_t colorDepth) {
    const QRect target(dest.x, dest.y, dest.width, dest.height);
    if (face == QColor(Qt::black)) {
        p.drawImage(target, bitmap);
    } else if (colorDepth <= 8) {
        // The conversion guarantees 32-bit pixels, which the QRgb cast below relies on. Only exact
        // white is replaced, and the mask ignores the unused top byte.
        QImage copy = bitmap.convertToFormat(QImage::Format_RGB32);
        const QRgb white = qRgb(255, 255, 255);
        for (int y = 0; y < copy.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
            for (int x = 0; x < copy.width(); ++x)
                if ((row[x] & 0xFFFFFF) == (white & 0xFFFFFF)) row[x] = face.rgb();
        }
        p.drawImage(target, copy);
    } else {
        const auto mode = p.compositionMode();
        p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p.drawImage(target, bitmap.convertToFormat(QImage::Format_RGB32));
        // The painter belongs to the caller, whose later drawing must not inherit the AND mode.
        p.setCompositionMode(mode);
    }
}

QImage FrontEndBitmap(int32_t id) {
    // An id outside 5000 to 5004 gives a null image, which callers can test with isNull().
    if (id < 5000 || id > 5004) return {};
    // 5001 and 5004 are the information panel's small ones.
    const bool panel = id == 5001 || id == 5004;
    const QSize size = id == 5000 ? QSize(300, 60) : panel ? QSize(150, 40) : QSize(240, 64);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0, 0, 128));
    QFont f("Liberation Serif");
    f.setPixelSize(size.height() / 2);
    f.setBold(true);
    p.setFont(f);
    const char* title = GetFEResourceString(id == 5003 || id == 5004 ? 20293 : 20292);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QString::fromUtf8(title));
    return image;
}
