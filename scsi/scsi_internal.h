// Shared inside zvx_scsi: the port binding, the array miniport, the debug
// trace and the helpers the command and discovery files have in common.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/storage.h"
#include "platform/sync.h"
#include "zvx_scsi.h"

namespace zvxscsi {

constexpr int32_t kPlatform9x = 1;
constexpr int32_t kPlatformNt = 2;
constexpr const char* kAspiLibrary = "WNASPI32.DLL";
constexpr uint8_t kMaxAdapters = 8;
constexpr uint8_t kAspiExecute = 2;  // SRB_Cmd: execute a SCSI command
constexpr uint8_t kAspiPending = 0;
constexpr uint8_t kSenseLength = 18;
constexpr uint32_t kDefaultTimeout = 30;

// The buffered pass-through block: header, sense area, data area.
constexpr uint32_t kBufferedBlockSize = 33328;
constexpr uint32_t kSenseOffset = 48;
constexpr uint32_t kSenseAreaSize = 256;
constexpr uint32_t kDataOffset = 304;
constexpr uint32_t kDataAreaSize = kBufferedBlockSize - kDataOffset;  // 33,024
constexpr uint32_t kDirectBlockSize = 304;
constexpr uint32_t kInquiryDataSize = 2048;

using SupportInfoFn = uint32_t (*)();
using SendCommandFn = uint32_t (*)(void* srb);

// --- platform and binding (port_binding.cpp) --------------------------------
int32_t platform();
// "\\.\SCSI<n>:" read and write, shared; plat::kInvalidHandle when absent.
plat::Handle open_port(uint8_t adapter);
bool is_device_claimed(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun);
plat::Handle open_claiming_port(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun);
plat::Handle open_default_port(uint8_t adapter);
// The port search of a binding: the claiming unit's device when a class
// driver claims the unit, else the adapter's port. A device type of 14
// searches with lun 0.
plat::Handle open_unit_port(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun);

// IOCTL_SCSI_GET_INQUIRY_DATA into `out` (2,048 bytes); false when it fails.
bool get_inquiry_data(plat::Handle port, std::vector<uint8_t>* out);
struct InquiryEntry {
    uint8_t bus, target, lun;
    bool claimed;
    const uint8_t* inquiry;
    uint32_t length;  // bytes of `inquiry` inside the answer
};
// Calls visit(entry) for the entries of one bus (all buses when bus < 0),
// in chain order, until it returns false. Offsets that lead outside the
// answer, or chains that loop, end the walk.
template <class Visit>
void walk_inquiry_data(const std::vector<uint8_t>& data, int bus, Visit visit);
// The adapter's inquiry data read from its port (closed again) and walked as
// walk_inquiry_data does. kNoData when the answer cannot be read, with the
// port's error in *error when given.
enum class PortWalk { kWalked, kNoPort, kNoData };
template <class Visit>
PortWalk walk_adapter(uint8_t adapter, int bus, Visit visit, uint32_t* error = nullptr);

// --- the debug trace ----------------------------------------------------------
bool debug_enabled();
// Writes the text as it stands (never as a format).
void debug_output(const char* text);
// The trace of one operation: the switch is read once, at its start.
class Trace {
public:
    Trace();
    bool on() const { return on_; }
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    bool on_;
};
// ReadIniString and WriteIniString of the utility library, bound at first use.
bool read_ini(const char* section, const char* key, const char* default_value, char* buffer, uint32_t size,
              const char* file);
void write_ini(const char* section, const char* key, const char* value, const char* file);
// The exclude list and [Last Loaded] of ".\mod_scsi.ini".
bool is_port_driver_allowed(const char* path);

// --- the array miniport (command_path.cpp) ------------------------------------
enum class CissResult { kOk, kFailed, kTimedOut };
bool is_csmi_port(plat::Handle port);
bool get_ciss_lun_address(plat::Handle port, uint8_t bus, uint8_t target, uint8_t out[8]);
// A buffered pass-through block through the array miniport to the address
// (null: the address the miniport gives for the header's bus and target).
// kOk when the drive answered GOOD or CHECK CONDITION; ScsiStatus, the
// sense and the data are then in the block.
CissResult ciss_pass_through(plat::Handle port, uint8_t* block, uint32_t* returned, const uint8_t* address);
// The same to the controller behind the header's bus and target (the
// array controller class commands the controller itself this way).
CissResult ciss_controller_pass_through(plat::Handle port, uint8_t* block, uint32_t* returned);
// The address of an array controller itself: bytes 0-6 zero, byte 7 C0h.
extern const uint8_t kControllerAddress[8];

// --- the Fibre Channel tape controller (tape_controller.cpp) -------------------
// The three characters every READ/WRITE BUFFER to the controller carries in
// CDB bytes 3-5, and its identity reply at bytes 2, 5 and 7.
extern const char kTapeControllerSignature[3];
void tape_controller_cdb(uint8_t cdb[10], uint8_t mode, uint8_t buffer_id, uint16_t length);
bool carries_tape_controller_signature(const uint8_t* reply, uint32_t length);

// --- helpers ------------------------------------------------------------------
// Status 4 with ASC 55h: a command refused before anything was sent. Bytes
// 3-5 of the sense stay unless `clear_specific`.
int bad_argument(SENSE_AREA* sense, bool clear_specific = false);
// Fills a buffered block's header for a command of this shape.
void fill_buffered_header(uint8_t* block, uint8_t bus, uint8_t target, uint8_t lun, const uint8_t* cdb,
                          uint8_t cdb_length, uint8_t data_in, uint32_t length, uint32_t timeout_seconds);
// From the last of `length` characters backwards, blanks and zeros become
// zeros up to the first other character.
void trim_trailing_blanks(char* text, size_t length);
// Copies at most `count` characters of an INQUIRY text field, stopping at a
// zero byte; characters outside printable ASCII become '?'. Always ends the
// text; `out` holds count + 1.
void copy_inquiry_text(char* out, const uint8_t* field, size_t count);
bool below_low_limit(const void* p);

// ---------------------------------------------------------------------------

template <class Visit>
void walk_inquiry_data(const std::vector<uint8_t>& data, int bus, Visit visit) {
    if (data.size() < plat::kScsiBusInfoHeader) return;
    const size_t buses = data[0];
    for (size_t b = 0; b < buses; ++b) {
        if (bus >= 0 && static_cast<size_t>(bus) != b) continue;
        const size_t at = plat::kScsiBusInfoHeader + b * sizeof(plat::ScsiBusData);
        if (at + sizeof(plat::ScsiBusData) > data.size()) return;
        plat::ScsiBusData bd;
        __builtin_memcpy(&bd, data.data() + at, sizeof bd);
        uint32_t offset = bd.inquiry_data_offset;
        // Each entry takes at least its header, so a chain longer than that
        // many entries loops.
        for (size_t steps = 0; offset != 0 && steps <= data.size() / sizeof(plat::ScsiInquiryData); ++steps) {
            if (offset > data.size() || data.size() - offset < sizeof(plat::ScsiInquiryData)) return;
            plat::ScsiInquiryData e;
            __builtin_memcpy(&e, data.data() + offset, sizeof e);
            const size_t room = data.size() - offset - sizeof e;
            InquiryEntry entry{e.path_id, e.target_id, e.lun, e.device_claimed != 0,
                               data.data() + offset + sizeof e,
                               static_cast<uint32_t>(std::min<size_t>(e.inquiry_data_length, room))};
            if (!visit(entry)) return;
            offset = e.next_inquiry_data_offset;
        }
    }
}

template <class Visit>
PortWalk walk_adapter(uint8_t adapter, int bus, Visit visit, uint32_t* error) {
    plat::Handle port = open_port(adapter);
    if (port == plat::kInvalidHandle) return PortWalk::kNoPort;
    std::vector<uint8_t> data;
    const bool read = get_inquiry_data(port, &data);
    if (!read && error) *error = plat::last_error();
    plat::device_close(port);
    if (!read) return PortWalk::kNoData;
    walk_inquiry_data(data, bus, visit);
    return PortWalk::kWalked;
}

}  // namespace zvxscsi
