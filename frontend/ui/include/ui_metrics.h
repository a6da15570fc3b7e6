// Screen metrics and the window geometry computed from them. Every size and
// position rule of the windows lives here as a pure function over the values
// it needs, so the rules are tested exactly; the windows measure their texts
// and ask these functions where things go.
#pragma once
#include <cstdint>

struct UiRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }
    bool operator==(const UiRect&) const = default;
};

struct UiSize {
    int32_t width = 0, height = 0;
    bool operator==(const UiSize&) const = default;
};

// What the windows read of the display. The Qt metrics answer from the
// primary screen and the style; tests install fixed values.
class UiMetrics {
public:
    virtual ~UiMetrics() = default;
    // The client area of a full-screen window.
    virtual int32_t FullScreenWidth() const = 0;
    virtual int32_t FullScreenHeight() const = 0;
    // The whole desktop.
    virtual int32_t DesktopWidth() const = 0;
    virtual int32_t DesktopHeight() const = 0;
    virtual int32_t FrameBorderWidth() const = 0;
    virtual int32_t MenuBarHeight() const = 0;
    virtual int32_t CaptionHeight() const = 0;
    virtual int32_t CaptionButtonHeight() const = 0;
    // Dialog base units of the dialogs' font: average character width and
    // character height, in pixels.
    virtual UiSize DialogBaseUnits() const = 0;
    // Bits per pixel of the display.
    virtual int32_t ColorDepth() const = 0;
};

// The metrics in use; Qt's unless a test installed others (null restores).
const UiMetrics& Metrics();
void SetMetrics(const UiMetrics* metrics);
// A rectangle given in dialog units, in pixels of the metrics in use.
UiRect DialogUnitRect(int32_t x, int32_t y, int32_t w, int32_t h);

// Fixed values, for tests and for runs without a screen.
struct FixedMetrics : UiMetrics {
    int32_t fullScreenWidth = 800, fullScreenHeight = 553, desktopWidth = 800, desktopHeight = 600;
    int32_t frameBorder = 4, menuBar = 19, caption = 18, captionButton = 18, colorDepth = 32;
    UiSize baseUnits{6, 13};
    int32_t FullScreenWidth() const override { return fullScreenWidth; }
    int32_t FullScreenHeight() const override { return fullScreenHeight; }
    int32_t DesktopWidth() const override { return desktopWidth; }
    int32_t DesktopHeight() const override { return desktopHeight; }
    int32_t FrameBorderWidth() const override { return frameBorder; }
    int32_t MenuBarHeight() const override { return menuBar; }
    int32_t CaptionHeight() const override { return caption; }
    int32_t CaptionButtonHeight() const override { return captionButton; }
    UiSize DialogBaseUnits() const override { return baseUnits; }
    int32_t ColorDepth() const override { return colorDepth; }
};

namespace geom {

// Dialog units to pixels (horizontal: base x / 4, vertical: base y / 8,
// rounded to nearest).
UiSize DialogUnitsToPixels(UiSize units, UiSize base);
// A window of this size centred on an area (integer halves).
UiRect CentreIn(int32_t areaWidth, int32_t areaHeight, UiSize window);

// The MDI client's tab control.
UiRect TabControlRect(const UiMetrics& m, int32_t statusBarHeight);
// The page window of a tab page inside its tab control.
UiRect TabPageRect(UiSize tabControl, int32_t tabHeight);

// The big-text prompt window for a text of extent `text`.
struct PromptLayout {
    UiRect window;  // on the full-screen area
    UiRect text;
    UiRect ok;
};
PromptLayout PromptWindowLayout(const UiMetrics& m, UiSize text, bool fullScreen);

// Buttons of the factory prompt (index 0 first) and of the number prompt.
UiRect FactoryPromptButton(const UiMetrics& m, int32_t windowWidth, int32_t index);
UiRect NumberPromptButton(const UiMetrics& m, int32_t windowWidth, int32_t index);
// The read-only text of both.
UiRect PromptTextRect(UiSize window);
// Window rectangles of the factory and number prompts on the full-screen area.
UiRect FactoryPromptWindow(const UiMetrics& m);
UiRect NumberPromptWindow(const UiMetrics& m);

// The user input box.
struct InputLayout {
    UiRect prompt, edit, ok;
};
InputLayout UserInputLayout(UiSize window, UiSize edit, int32_t promptWidth);

// The logo bitmap's place in its window's client area.
UiRect LogoDestination(UiSize client, UiSize bitmap);

// The splash dialog's controls in its client area.
struct SplashLayout {
    UiRect gauge, firstLine, secondLine;
};
SplashLayout SplashDialogLayout(const UiMetrics& m, UiSize client, int32_t windowWidth);
// The bitmap of the splash: centred, its bottom 5 pixels above the client's.
UiRect SplashBitmapRect(UiSize client, UiSize bitmap);

// The abort dialog's text once the window is set up.
UiRect AbortTextRect(UiSize window);

// The summary information box under the window `above`, inside `parent`.
struct SummaryLayout {
    UiRect title, box;
};
// Characters per summary line for a text font of average width `avgWidth`.
int32_t SummaryWidthInCharacters(int32_t aboveWidth, int32_t avgWidth);
SummaryLayout SummaryInfoLayout(UiRect above, UiRect parent, int32_t labelHeight, int32_t lines,
                                int32_t textHeight, int32_t externalLeading);

// The Overview page's three group boxes in a page window of that size.
struct OverviewLayout {
    UiRect left, upperRight, lowerRight;
};
OverviewLayout OverviewGroupLayout(UiSize page);

// The tooltip's window for a tip of that size with the pointer at x, y, kept
// on a screen of that size.
UiRect TooltipRect(int32_t x, int32_t y, UiSize tip, UiSize screen);

// The information panel's children in a panel of that size: the text box
// above the bottom band, the OK button left and the level group box right
// of it, both centred on the band; the radio buttons inside the group box.
struct InfoPanelLayout {
    UiRect text, group, less, more, ok;
};
InfoPanelLayout InfoPanelGeometry(UiSize panel, UiSize baseUnits, UiSize ok);

// Enlarges `size` so that it holds a text of extent `text` drawn at `origin`.
UiSize GrowSizeToText(UiSize size, UiSize origin, UiSize text);

// The width of a page's push button (Cancel Testing, Save): the caption's
// width + 30, at least 140.
int32_t PageButtonWidth(int32_t captionWidth);
// Cancel Testing and Save: centred on the page's bottom band, 40 high.
UiRect PageBottomButton(int32_t pageWidth, int32_t pageHeight, int32_t captionWidth);

// The Status page's font from the full-screen width: pixel height and weight.
struct FontSpec {
    int32_t height = 0, weight = 0;
    bool operator==(const FontSpec&) const = default;
};
FontSpec StatusPageFont(int32_t fullScreenWidth);
// One row of the slot panel (the overall row is row 0, slot n row n + 1):
// label, description, gauge and status at y = 5 + row x rowHeight.
struct StatusRow {
    UiRect label, description, gauge, status;
};
StatusRow StatusRowLayout(int32_t panelWidth, int32_t labelWidth, int32_t rowHeight, int32_t row);
// The height the slot panel gets so that it shows the overall row and the
// first `slots` slots.
int32_t StatusPanelHeight(int32_t rowHeight, int32_t count, int32_t barWidth);
// The clearance logos: index 0 left of Cancel Testing, 1 right of it.
UiRect ClearanceLogoRect(int32_t pageWidth, int32_t pageHeight, int32_t splitterHeight, UiRect cancel,
                         int32_t index);

// The Log page's column widths for a list `listWidth` wide.
struct LogColumns {
    int32_t device, tested, errors, time;
    bool operator==(const LogColumns&) const = default;
};
LogColumns LogColumnWidths(int32_t listWidth);

}  // namespace geom
