#include "input_mouse_pointer.h"

#include <algorithm>
#include <cstring>

#include "input_device.h"
#include "input_window.h"
#include "input_ps2_access.h"
#include "input_usb_hid_names.h"

namespace {

enum : uint32_t {
    IDS_BEGIN_POINTER = 2006, IDS_CLICK_LEFT = 2007, IDS_CLICK_RIGHT = 2008,
    IDS_CLICK_MIDDLE = 2009, IDS_CLICK_UPPER_LEFT = 2058, IDS_CLICK_UPPER_RIGHT = 2059, IDS_CLICK_LOWER_LEFT = 2060,
    IDS_CLICK_LOWER_RIGHT = 2061, IDS_REMOVE_USB_MOUSE = 2078, IDS_TITLE_MOUSE_CK = 2118, IDS_TITLE_BUTTONS = 2150,
    IDS_NAME_BUTTONS = 7080, IDS_NAME_MOUSE_CK = 7081,
};
constexpr uint32_t kTickMs = 500, kPointerTicks = 40;

// The mouse pictures stand for the module's bitmaps: a body with two or
// three buttons, the pressed one dark.
plat::Hgdi MakeMousePicture(int32_t width, int32_t height, int buttons, int pressed) {
    const plat::Hdc screen = plat::create_dc("Display");
    if (!screen) return 0;
    const plat::Hgdi bitmap = plat::create_compatible_bitmap(screen, width, height);
    const plat::Hdc memory = plat::create_compatible_dc(screen);
    if (bitmap && memory) {
        const plat::Hgdi old = plat::select_object(memory, bitmap);
        plat::fill_rect(memory, {0, 0, width, height}, plat::get_stock_object(plat::kWhiteBrush));
        const plat::Hgdi oldPen = plat::select_object(memory, plat::get_stock_object(plat::kBlackPen));
        const plat::Hgdi oldBrush = plat::select_object(memory, plat::get_stock_object(plat::kLtGrayBrush));
        plat::rectangle(memory, 4, 4, width - 4, height - 4);
        const int32_t top = 8, bottom = height / 2, across = (width - 16) / buttons;
        for (int b = 0; b < buttons; ++b) {
            // Button 0 left, the last right, the middle one between.
            const int which = b == 0 ? 1 : b == buttons - 1 ? 2 : 3;
            plat::select_object(memory, plat::get_stock_object(which == pressed ? plat::kBlackBrush : plat::kWhiteBrush));
            plat::rectangle(memory, 8 + b * across, top, 8 + (b + 1) * across - 2, bottom);
        }
        plat::select_object(memory, oldBrush);
        plat::select_object(memory, oldPen);
        plat::select_object(memory, old);
    }
    if (memory) plat::delete_dc(memory);
    plat::delete_dc(screen);
    return bitmap;
}

bool Inside(const plat::Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

MousePointerTest::~MousePointerTest() { DestroyPictures(); }

bool MousePointerTest::CreateTestRecord() {
    InputTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(buttons_, IDS_NAME_BUTTONS, IDS_TITLE_BUTTONS, 2, 4, 2, -1) && result;
    result = AddSpin(retries_, IDS_NAME_RETRIES, IDS_TITLE_RETRIES, 0, 2, 1, -1) && result;
    result = AddCheck(mouseCheck_, IDS_NAME_MOUSE_CK, IDS_TITLE_MOUSE_CK, 0x0C) && result;
    result = parameters_->End() && result;
    return Register({.interactive = true, .window = true, .parameterOffset = parameters_->GetOffset()}) && result;
}

bool MousePointerTest::UsbMouseAttached() const {
    if (!IsWindowsVersion(ZVX_WIN_NT5 | ZVX_WIN_NT51)) return false;
    UsbHidNames hid;
    USBHostController usb(&hid);
    auto walk = [&](bool byInterface) {
        for (uint8_t i = 0; i < 16; ++i) {
            const plat::Handle h = byInterface ? usb.OpenByInterface(i) : usb.Open(i);
            if (h == plat::kInvalidHandle) continue;
            usb.Attach(h, i);
            if (usb.IsOpen()) usb.WalkRootHub();
            usb.Close();
        }
    };
    if (IsWindowsVersion(ZVX_WIN_NT5)) walk(true);
    walk(false);
    const std::string mouse = Text(IDS_MOUSE);
    for (int position = 0; position < UsbHidNames::kPositions; ++position)
        for (int controller = 0; controller < UsbHidNames::kControllers; ++controller)
            if (const char* name = hid.GetHidName(position, controller); name && std::strstr(name, mouse.c_str())) return true;
    return false;
}

void MousePointerTest::LayTargets(int32_t count, int32_t cw, int32_t ch, int32_t screenWidth, plat::Rect out[4]) {
    int32_t a, f, g;
    if (screenWidth < 1024) {
        a = 3, f = 1, g = 3;
    } else {
        f = 0, g = 2;
        a = count == 3 ? 3 : 5;
    }
    const int32_t w = cw / a, h = ch / a;
    auto at = [&](int32_t x, int32_t y) { return plat::Rect{x, y, x + w, y + h}; };
    for (int i = 0; i < 4; ++i) out[i] = {0, 0, 0, 0};
    out[0] = at(30, 0);
    out[1] = at(cw - w, ch - h);
    if (count == 4) {
        out[2] = at(30, ch - h);
        out[3] = at(cw - w, 0);
    } else if (count == 3) {
        out[2] = at(w + w * f, ch - h * g);
    }
}

void MousePointerTest::MakePictures() {
    DestroyPictures();
    // Two-button pictures 91 x 85, three-button ones 157 x 132.
    const bool three = count_ == 3;
    pictureWidth_ = three ? 157 : 91;
    pictureHeight_ = three ? 132 : 85;
    const int buttons = three ? 3 : 2;
    for (int p = 0; p < 4; ++p) pictures_[p] = MakeMousePicture(pictureWidth_, pictureHeight_, p == kMiddle ? 3 : buttons, p);
}

void MousePointerTest::DestroyPictures() {
    for (plat::Hgdi& p : pictures_) {
        if (p) plat::delete_object(p);
        p = 0;
    }
}

bool MousePointerTest::Execute(plat::Window window, int32_t recordNumber) {
    InputTest::Execute(window, recordNumber);
    const uint16_t key1 = GetInputDevice()->GetErrorFamily();
    CPs2Access ps2;
    const int32_t retries = retries_ ? retries_->GetValue() : 1;
    count_ = buttons_ ? std::clamp(buttons_->GetValue(), 2, 4) : 2;
    const bool check = mouseCheck_ && mouseCheck_->IsChecked();
    if (check && UsbMouseAttached()) {
        PromptOkId(IDS_REMOVE_USB_MOUSE);
        if (UsbMouseAttached()) {
            ReportTestResult(0, key1, kMousePointerKey2, kErrUsbMouseExists);
            FreeMessageArea();
            return false;
        }
    }
    auto* mouse = dynamic_cast<MouseDevice*>(GetInputDevice());
    ps2.SetPortsEnabled(mouse ? mouse->GetPs2Port() : 0);
    picture_ = kIdle;
    AcquireTestWindow();
    MakePictures();
    int32_t result = 0;
    for (int32_t i = 0; i <= retries && result == 0; ++i) {
        ReportProgress(i, 0, retries + 1);
        leftDone_ = rightDone_ = false;
        middleDone_ = count_ != 3;
        left1_ = left2_ = right1_ = right2_ = middle_ = 0;
        ticks_ = 0;
        PromptOkId(IDS_BEGIN_POINTER);
        result = RunWindow(window);
        picture_ = kIdle;
        if (CheckTerminate()) result = -1;
    }
    DestroyPictures();
    ReleaseTestWindow();
    uint16_t key3;
    if (!leftDone_) {
        key3 = kErrLeftButtonFailure;
    } else if (!rightDone_) {
        key3 = kErrRightButtonFailure;
    } else if (result == kErrUsbMouseExists) {
        result = 0;
        key3 = kErrUsbMouseExists;
    } else {
        key3 = kErrMiddleButtonFailure;
    }
    ps2.SetPortsEnabled(0xFF);
    ReportTestResult(result, key1, kMousePointerKey2, key3);
    FreeMessageArea();
    return result > 0;
}

int32_t MousePointerTest::RunWindow(plat::Window frontEnd) {
    plat::WindowSpec spec;
    spec.class_name = spec.title = GetName();
    spec.background = plat::rgb(255, 255, 255);
    spec.fullscreen = true;
    closing_ = false;
    const plat::Window w = plat::create_surface_window(
        [this](const plat::WindowMessage& m) { return WindowProc(m.window, m.message, m.wparam, m.lparam); }, spec);
    if (!w) return 0;
    plat::show_window(w, plat::kSwShowMaximized);
    // The targets are areas of the window: a click hits the one under it.
    LayTargets(count_, plat::system_metric(0), plat::system_metric(1), plat::system_metric(0), targets_);
    for (int32_t i = 0; i < count_; ++i) PaintTarget(w, i);
    plat::await_operator(w);
    const uint32_t timer = plat::set_timer(kTickMs, [w](uint32_t id) { plat::post_message(w, kWmTimer, id, 0); });
    ready_ = true;
    while (plat::is_window(w) && !closing_) {
        plat::wait_message(plat::kInfinite);
        plat::pump_messages();
    }
    ready_ = false;
    plat::kill_timer(timer);
    if (plat::is_window(w)) plat::destroy_window(w);
    if (frontEnd) plat::show_window(frontEnd, plat::kSwShow);
    if (!(leftDone_ && rightDone_ && middleDone_)) return 0;
    return mouseCheck_ && mouseCheck_->IsChecked() && UsbMouseAttached() ? kErrUsbMouseExists : 1;
}

void MousePointerTest::PaintTarget(plat::Window window, int32_t i) {
    const plat::Hdc dc = plat::get_dc(window);
    if (!dc) return;
    const plat::Rect& r = targets_[i];
    plat::fill_rect(dc, r, plat::get_stock_object(plat::kWhiteBrush));
    DrawBitmap(dc, pictures_[picture_], r.left, r.top, false);
    Sleep(100);
    DrawBitmap(dc, pictures_[kIdle], r.left, r.top, false);
    static constexpr uint32_t kLabels[3][4] = {
        {IDS_CLICK_LEFT, IDS_CLICK_RIGHT, 0, 0},
        {IDS_CLICK_LEFT, IDS_CLICK_RIGHT, IDS_CLICK_MIDDLE, 0},
        {IDS_CLICK_UPPER_LEFT, IDS_CLICK_LOWER_RIGHT, IDS_CLICK_LOWER_LEFT, IDS_CLICK_UPPER_RIGHT},
    };
    const std::string label = Text(kLabels[count_ - 2][i]);
    const plat::Hgdi old = plat::select_object(dc, plat::get_stock_object(plat::kSystemFont));
    plat::TextMetrics tm;
    plat::get_text_metrics(dc, &tm);
    const int32_t width = plat::system_metric(0);
    const bool three = count_ == 3;
    const int32_t k = width < 800 ? (three ? 2 : 3) : width < 1024 ? (three ? 4 : 5) : (three ? 8 : 4);
    plat::text_out(dc, r.left, r.bottom - k * tm.height, label.c_str(), int32_t(label.size()));
    if (old) plat::select_object(dc, old);
    plat::release_dc(window, dc);
}

// button: 1 left, 2 right, 3 middle, as the messages name them.
void MousePointerTest::Click(plat::Window window, int32_t target, int button) {
    const bool swapped = [&] {
        auto* mouse = dynamic_cast<MouseDevice*>(GetInputDevice());
        return mouse && mouse->AreButtonsSwapped();
    }();
    // With the buttons swapped the messages name the other button: the
    // physical one counts, and its picture is the two-button one.
    if (swapped && button != 3) button = 3 - button;
    const bool four = count_ == 4;
    if (button == 1 && (target == 0 || (four && target == 2))) {
        picture_ = kLeft;
        ++(target == 0 ? left1_ : left2_);
        leftDone_ = left1_ > 1 && (!four || left2_ > 1);
    } else if (button == 2 && (target == 1 || (four && target == 3))) {
        picture_ = kRight;
        ++(target == 1 ? right1_ : right2_);
        rightDone_ = right1_ > 1 && (!four || right2_ > 1);
    } else if (button == 3 && target == 2) {
        picture_ = kMiddle;
        ++middle_;
        if (middle_ > 1) middleDone_ = true;
    } else {
        return;
    }
    PaintTarget(window, target);
}

int32_t MousePointerTest::WindowProc(plat::Window window, uint32_t message, uint32_t, int32_t lparam) {
    switch (message) {
    case kWmLButtonDown:
    case kWmRButtonDown:
    case kWmMButtonDown: {
        const int button = message == kWmLButtonDown ? 1 : message == kWmRButtonDown ? 2 : 3;
        for (int32_t i = 0; i < count_; ++i)
            if (Inside(targets_[i], MouseX(lparam), MouseY(lparam))) {
                Click(window, i, button);
                break;
            }
        break;
    }
    case kWmPaint:
        for (int32_t i = 0; i < count_; ++i) PaintTarget(window, i);
        break;
    case kWmTimer:
        CheckTerminate();
        if ((leftDone_ && rightDone_ && middleDone_) || ticks_ >= kPointerTicks) closing_ = true;
        else ++ticks_;
        break;
    case kWmDestroy: closing_ = true; break;
    default: break;
    }
    return 0;
}
