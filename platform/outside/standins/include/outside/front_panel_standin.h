// Stand-in of the front-panel display "\\.\VSLLCD": answers the identify
// query with its display id and keeps every text request it receives.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace outside {

struct FrontPanelStandin {
    static constexpr uint32_t kIdentify = 0x22243C;
    static constexpr uint32_t kText = 0x222418;
    static constexpr uint32_t kRequestSize = 141;

    std::mutex mutex;
    uint32_t display_id = 0x4C43440A;
    std::vector<std::array<uint8_t, kRequestSize>> texts;
};

std::shared_ptr<FrontPanelStandin> install_front_panel_standin();
void remove_front_panel_standin();

}  // namespace outside
