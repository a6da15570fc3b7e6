/*
 * Answers the control requests of the device "VSLLCD" in memory, with no display behind it.
 * Installing it registers a driver that shares one state object with the installer: identify
 * requests are answered from its display id, and text requests are appended to its list of texts,
 * both under its mutex.
 */
#include "outside/front_panel_standin.h"

#include <algorithm>
#include <cstring>

#include "platform/devices.h"

namespace outside {
namespace {

constexpr const char* kDosName = "VSLLCD";

class FrontPanel : public plat::DeviceDriver {
public:
    explicit FrontPanel(std::shared_ptr<FrontPanelStandin> s) : s_(std::move(s)) {}
    uint32_t device_control(plat::IoControl& io) override {
        constexpr uint32_t n = FrontPanelStandin::kRequestSize;
        if (io.in_length < n || io.out_length < n) return plat::kNtBufferTooSmall;
        std::lock_guard lock(s_->mutex);
        if (io.code == FrontPanelStandin::kIdentify) {
            // One buffer carries request and reply, so the request's bytes are cleared before the
            // id goes in.
            std::memset(io.buffer, 0, n);
            std::memcpy(io.buffer, &s_->display_id, sizeof s_->display_id);
        } else if (io.code == FrontPanelStandin::kText) {
            std::array<uint8_t, n> request{};
            std::copy(io.buffer, io.buffer + n, request.begin());
            s_->texts.push_back(request);
        } else {
            return plat::kNtInvalidDeviceRequest;
        }
        // A text request gets its own unchanged bytes back as the reply.
        io.information = n;
        return plat::kNtSuccess;
    }

private:
    std::shared_ptr<FrontPanelStandin> s_;
};

}  // namespace

std::shared_ptr<FrontPanelStandin> install_front_panel_standin() {
    remove_front_panel_standin();
    auto s = std::make_shared<FrontPanelStandin>();
    plat::device_register_standin(kDosName, std::make_shared<FrontPanel>(s));
    return s;
}

void remove_front_panel_standin() { plat::device_delete(std::string("\\Device\\") + kDosName); }

}  // namespace outside
