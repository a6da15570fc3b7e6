/*
 * Passes when a monitor with one particular vendor ID and product code is found; no serial number
 * is compared. MonitorMatches picks the source: on the Windows versions in its mask it asks a VxD
 * for the EDID table, and elsewhere it searches the registry's display instances and then falls
 * back to a text file. Execute turns that single yes or no into a pass or an error.
 */
#include "video_monitor_serial.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "video_device.h"
#include "video_ids.h"
#include "video_inventory.h"
#include "video_vxd.h"
#include "zvx_util.h"

const uint16_t kMakerMonitorProductCode = 0x1714;

namespace {

// Little-endian: the bytes 14 17 (hex) give 0x14 | 0x1700 = 0x1714. The caller must make sure that
// offset + 1 is still inside the block.
uint16_t word_at(const uint8_t* block, size_t offset) { return uint16_t(block[offset] | block[offset + 1] << 8); }

// EDID keeps the manufacturer ID in bytes 8-9 and the product code in bytes 10-11. Both are read
// low byte first, so kMakerEdidId must have byte 8 as its low half.
bool block_matches(const uint8_t* block) {
    return word_at(block, 8) == kMakerEdidId && word_at(block, 10) == kMakerMonitorProductCode;
}

// The EDID blocks of the monitor instances that have a control, a device
// and a configuration key (at most four).
std::vector<std::vector<uint8_t>> registry_edid_blocks() {
    std::vector<std::vector<uint8_t>> blocks;
    plat::HKey display = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, "SYSTEM\\ControlSet001\\Enum\\Display", &display) != 0)
        return blocks;
    for (uint32_t m = 0; m < 20 && blocks.size() < 4; ++m) {
        char model[280] = {};
        uint32_t length = sizeof model;
        // A failed enumeration ends the list, while a key that cannot be opened is merely skipped.
        if (plat::reg_enum_key(display, m, model, &length) != 0) break;
        plat::HKey modelKey = 0;
        if (plat::reg_open_key(display, model, &modelKey) != 0) continue;
        for (uint32_t i = 0; blocks.size() < 4; ++i) {
            char instance[250] = {};
            length = sizeof instance;
            if (plat::reg_enum_key(modelKey, i, instance, &length) != 0) break;
            plat::HKey instanceKey = 0;
            if (plat::reg_open_key(modelKey, instance, &instanceKey) != 0) continue;
            bool control = false, device = false, configuration = false;
            std::vector<uint8_t> edid(256, 0);
            // Walks all the subkeys because the three wanted ones may come in any order; the block
            // is judged only after the loop.
            for (uint32_t s = 0;; ++s) {
                char name[512] = {};
                length = sizeof name;
                if (plat::reg_enum_key(instanceKey, s, name, &length) != 0) break;
                if (std::strstr(name, "Cont")) control = true;
                if (std::strstr(name, "Device")) {
                    plat::HKey deviceKey = 0;
                    if (plat::reg_open_key(instanceKey, name, &deviceKey) == 0) {
                        // Clears what an earlier matching subkey left. If the EDID value cannot be
                        // read the block stays zero, and its product code of 0 never matches.
                        std::fill(edid.begin(), edid.end(), 0);
                        uint32_t size = static_cast<uint32_t>(edid.size());
                        plat::reg_query_value(deviceKey, "EDID", nullptr, edid.data(), &size);
                        device = true;
                        plat::reg_close_key(deviceKey);
                    }
                }
                if (std::strcmp(name, "LogConf") == 0) configuration = true;
            }
            if (control && device && configuration) blocks.push_back(edid);
            plat::reg_close_key(instanceKey);
        }
        plat::reg_close_key(modelKey);
    }
    plat::reg_close_key(display);
    return blocks;
}

}  // namespace

MonitorSerialNumberTest::MonitorSerialNumberTest(uint32_t nameId, uint32_t keywordId, int32_t testId,
                                                 VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device) {}

MonitorSerialNumberTest::~MonitorSerialNumberTest() = default;

bool MonitorSerialNumberTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool ok = parameters_->Begin(GetTestId());
    // End() comes first so that it runs even when Begin() failed; the record below then takes the
    // offset of the finished parameters.
    ok = parameters_->End() && ok;
    RegisterRecord({.categoryMask = kGraphicsMask,
                    .userLevels = 0xFFFFFFFCu,
                    .parameterOffset = parameters_->GetOffset()});
    return ok;
}

bool MonitorSerialNumberTest::MonitorMatches() {
    if (IsWindowsVersion(0x8 | 0x4)) {
        VideoVxd vesa("\\\\.\\VN_VESA.VXD");
        if (!vesa.IsOpen()) return false;
        // The driver fills the blocks at the address its input names.
        constexpr uint32_t kTableBytes = 15 * 128;
        // The driver receives the address as a 4-byte number, so the table must come from low
        // memory, which low_alloc provides.
        auto* table = static_cast<uint8_t*>(plat::low_alloc(kTableBytes));
        if (!table) return false;
        // Zeroed so that a call that fills nothing leaves a table that cannot match. Only the
        // first of the 15 blocks is compared.
        std::memset(table, 0, kTableBytes);
        const uint32_t address = plat::low_addr(table);
        uint32_t out = 0;
        vesa.Control(3, &address, 4, &out, 4);
        vesa.Close();
        const bool matches = block_matches(table);
        plat::low_free(table);
        return matches;
    }
    for (const std::vector<uint8_t>& block : registry_edid_blocks())
        if (block_matches(block.data())) return true;
    // Reached only when no registry block matched. Both IDs must appear within the first 140
    // bytes, in lower-case hex with four digits, as in "Device ID=1714h".
    std::ifstream file(plat::map_path("c:\\Diags\\EDID.ini"), std::ios::binary);
    if (!file) return false;
    char head[140] = {};
    file.read(head, sizeof head);
    // gcount() keeps a file shorter than 140 bytes from adding the unread rest of the buffer.
    const std::string text(head, static_cast<size_t>(file.gcount()));
    char vendor[24], device[24];
    std::snprintf(vendor, sizeof vendor, "Vendor ID=%04xh", kMakerEdidId);
    std::snprintf(device, sizeof device, "Device ID=%04xh", kMakerMonitorProductCode);
    return text.find(vendor) != std::string::npos && text.find(device) != std::string::npos;
}

bool MonitorSerialNumberTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const bool passed = MonitorMatches();
    PostProgress(100, -1);
    if (passed) PostTestPassed();
    else PostModeError(0, 20);
    FreeMessageArea();
    return true;
}
