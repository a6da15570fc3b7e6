// The array controller itself: its cache, identify and backplane LED
// commands, sent through the array miniport to the controller's address.
#include <cstring>
#include <vector>

#include "platform/devices.h"
#include "scsi_internal.h"

using namespace zvxscsi;

namespace {

constexpr unsigned char kControllerRead = 0x26;
constexpr unsigned char kControllerWrite = 0x27;
constexpr unsigned char kCacheInfo = 0xC1;
constexpr unsigned char kIdentifyController = 0x11;
constexpr unsigned char kBackplaneLeds = 0x16;
constexpr uint32_t kInfoLength = 512;
constexpr uint32_t kControllerTimeout = 30;
constexpr uint8_t kArrayControllerType = 12;

// The identify data of the last controller asked, shared by every object.
unsigned char g_controller_info[kInfoLength] = {};

}  // namespace

VslArrayController::VslArrayController(unsigned char adapter, unsigned char target, unsigned char lun)
    : VslSCSI(adapter, 0, target, lun, kArrayControllerType) {
    // Commands of the base (the INQUIRY strings) reach the controller
    // itself on the array miniport, not a volume at its target.
    const uint8_t address[8] = {0, 0, 0, 0xC0, 0, 0, target, 0};
    std::memcpy(ciss_address_, address, sizeof ciss_address_);
    ciss_address_ptr_ = ciss_address_;
}

VslArrayController::~VslArrayController() = default;

bool VslArrayController::ControllerCommand(unsigned char opcode, unsigned char function, bool data_in,
                                           unsigned char* data) {
    const plat::Handle port = open_port(adapter_);
    if (port == plat::kInvalidHandle) return false;
    bool ok = false;
    if (is_csmi_port(port)) {
        std::vector<uint8_t> block(kBufferedBlockSize, 0);
        const uint8_t cdb[10] = {opcode, 0, 0, 0, 0, 0, function, static_cast<uint8_t>(kInfoLength >> 8),
                                 static_cast<uint8_t>(kInfoLength & 0xFF), 0};
        // Reads take the whole data area, cleared; the write its 512 bytes.
        const uint32_t length = data_in ? kDataAreaSize : kInfoLength;
        fill_buffered_header(block.data(), bus_, target_, lun_, cdb, sizeof cdb,
                             data_in ? plat::kScsiDataIn : plat::kScsiDataOut, length, kControllerTimeout);
        if (!data_in) std::memcpy(block.data() + kDataOffset, data, kInfoLength);
        uint32_t returned = 0;
        plat::ScsiPassThrough h;
        if (ciss_controller_pass_through(port, block.data(), &returned) == CissResult::kOk &&
            (std::memcpy(&h, block.data(), sizeof h), h.scsi_status == 0)) {
            ok = true;
            if (data_in) std::memcpy(data, block.data() + kDataOffset, kInfoLength);
        }
    }
    plat::device_close(port);
    return ok;
}

unsigned char* VslArrayController::GetCacheInfo() {
    unsigned char info[kInfoLength];
    if (!ControllerCommand(kControllerRead, kCacheInfo, true, info)) return nullptr;
    std::memcpy(cache_info_, info, sizeof cache_info_);
    return cache_info_;
}

unsigned char* VslArrayController::GetControllerInfo() {
    unsigned char info[kInfoLength];
    if (!ControllerCommand(kControllerRead, kIdentifyController, true, info)) return nullptr;
    std::memcpy(g_controller_info, info, sizeof g_controller_info);
    return g_controller_info;
}

bool VslArrayController::BlinkBackPlaneLEDS(bool blink) {
    unsigned char data[kInfoLength] = {};
    if (blink) std::memset(data + 8, 1, kInfoLength - 8);
    return ControllerCommand(kControllerWrite, kBackplaneLeds, false, data);
}
