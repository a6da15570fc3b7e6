// The unit object's binding and its command path: the request block, ASPI
// for Win32 on the 9x family, the buffered and direct pass-through on NT,
// and the array miniport.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "scsi_internal.h"

namespace zvxscsi {
namespace {

// Carries a SCSI command from a unit object to its device and brings status and sense back. Init
// binds the object to the ASPI library on 9x and to a port handle elsewhere, and Send picks the
// route from the platform and the direct flag. The buffered route copies data through one block,
// which goes either to the array miniport under a process-wide lock or to the plain pass-through.
// Filling and sending a request belong together, because the object remembers the caller's full
// buffer pointer for the request filled last. Send also turns the outcome into the sense values
// that GetSenseValues later reports.
constexpr uint8_t kAscBadArgument = 0x55;
constexpr uint8_t kAscNotCompleted = 0xAB;
constexpr uint8_t kAscqNotCompleted = 0x0B;
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint32_t kMutexWaitMs = 3000;
constexpr uint32_t kCissTimeout = 180;
constexpr uint32_t kCsmiTimeout = 60;
constexpr uint32_t kCissMinimumData = 4096;
constexpr uint32_t kCissRequestHeader = 120;  // address, CDB, direction, status and sense before the data
constexpr uint32_t kCissExtra = 151;          // what the request buffer holds beyond the data
constexpr size_t kSrbSenseArea = sizeof(SRB_ExecSCSICmd::SenseArea);

constexpr char kCsmiSignature[8] = {'V', 'S', 'L', 'C', 'S', 'M', 'I', 0};
constexpr char kCissSignature[8] = {'V', 'S', 'L', 'C', 'I', 'S', 'S', 0};

// Works on a copy, since the block is a plain byte buffer with no promised alignment. A change to
// the copy reaches the block only through put_header.
plat::ScsiPassThrough header_of(const uint8_t* block) {
    plat::ScsiPassThrough h;
    std::memcpy(&h, block, sizeof h);
    return h;
}

void put_header(uint8_t* block, const plat::ScsiPassThrough& h) { std::memcpy(block, &h, sizeof h); }

// Stores the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One miniport request: the header and `length` data bytes, sent and
// answered in one buffer. The return code, or -1 when the control failed.
int64_t miniport(plat::Handle port, std::vector<uint8_t>& request, const char (&signature)[8], uint32_t timeout,
                 uint32_t code, uint32_t length, uint32_t* returned = nullptr) {
    // The request must hold at least sizeof h + length bytes, because the control reads and writes
    // that many in place. The answer overwrites the data that was sent, so callers read their
    // results from the same vector.
    plat::SrbIoControl h{};
    h.header_length = sizeof h;
    std::memcpy(h.signature, signature, sizeof h.signature);
    h.timeout = timeout;
    h.control_code = code;
    h.length = length;
    std::memcpy(request.data(), &h, sizeof h);
    uint32_t got = 0;
    const uint32_t size = static_cast<uint32_t>(sizeof h + length);
    const bool ok = plat::device_control(port, plat::kIoctlScsiMiniport, request.data(), size, request.data(), size, &got);
    if (returned) *returned = got;
    if (!ok) return -1;
    std::memcpy(&h, request.data(), sizeof h);
    // The 64-bit result keeps -1 apart from a full unsigned 32-bit return code, so callers can
    // tell a failed control from a miniport that answered with an error.
    return h.return_code;
}

// The process's one lock around the miniport pass-through; never closed.
plat::Handle ciss_mutex() {
    // The creation runs once even when several threads arrive together. If it fails, the handle
    // stays 0 and each later miniport pass-through is refused, as there is no second try.
    static std::once_flag once;
    static plat::Handle mutex = 0;
    std::call_once(once, [] { mutex = plat::create_mutex(false); });
    return mutex;
}

// Reads the last error, so it has to be asked straight after the failed control, before another
// platform call can replace that value.
bool timed_out() { return plat::last_error() == plat::kErrSemTimeout; }

// The two routes differ when both direction bits are set: the direct one takes the request as data
// in, the buffered one as unspecified. With one bit set, or none, they agree.
uint8_t direction_of(uint8_t flags, bool direct) {
    if (direct) {
        if (flags & kSrbDirIn) return plat::kScsiDataIn;
        if (flags & kSrbDirOut) return plat::kScsiDataOut;
        return plat::kScsiDataUnspecified;
    }
    switch (flags & (kSrbDirIn | kSrbDirOut)) {
    case kSrbDirIn: return plat::kScsiDataIn;
    case kSrbDirOut: return plat::kScsiDataOut;
    default: return plat::kScsiDataUnspecified;
    }
}

// A refused request's status, told apart from every status a send returns.
constexpr int kRefusedArgument = -1;

// A data buffer in the low arena for the length of one request, when the
// caller's lies above it.
class LowCopy {
public:
    LowCopy(unsigned char* caller, uint32_t length) : caller_(caller), length_(length) {
        // A null caller counts as low, so it gets no copy and ok() still holds; a command without
        // data depends on that. A caller's buffer that is already low is used in place.
        if (!caller || below_low_limit(caller)) {
            low_ = caller;
            return;
        }
        // At least one byte is requested, so a null result means that the allocation failed and
        // not that the length was 0.
        low_ = static_cast<unsigned char*>(plat::low_alloc(length ? length : 1));
        owned_ = low_ != nullptr;
        if (owned_) std::memcpy(low_, caller, length);
    }
    ~LowCopy() {
        if (owned_ && !keep_) plat::low_free(low_);
    }
    unsigned char* get() const { return low_; }
    bool ok() const { return !caller_ || low_; }
    // Does nothing when the caller's own buffer was used, since the data is already there.
    void copy_back() {
        if (owned_) std::memcpy(caller_, low_, length_);
    }
    // A request still outstanding may write into the copy later.
    void keep() { keep_ = true; }

private:
    unsigned char* caller_;
    uint32_t length_;
    unsigned char* low_ = nullptr;
    bool owned_ = false;
    bool keep_ = false;
};

}  // namespace

// Here 0xC0 is in the last byte, while ciss_controller_pass_through builds an address with it in
// byte 3. The two arrays are different addresses.
const uint8_t kControllerAddress[8] = {0, 0, 0, 0, 0, 0, 0, 0xC0};

// The limit is 2 GB: 0x7FFFFFFF passes and 0x80000000 does not. Null passes too, which
// InitializeCommandControlBlock and LowCopy rely on for commands without a buffer.
bool below_low_limit(const void* p) { return reinterpret_cast<uintptr_t>(p) < 0x80000000u; }

// The error for a request refused before it is sent. It fills only the caller's sense, so
// last_sense_ keeps the values of the last command that was sent. Without clear_specific the
// caller's specific bytes stay as they were.
int bad_argument(SENSE_AREA* sense, bool clear_specific) {
    if (sense) {
        sense->sense_key = 0;
        sense->asc = kAscBadArgument;
        sense->ascq = 0;
        if (clear_specific) std::memset(sense->specific, 0, sizeof sense->specific);
        sense->host_status = 0;
    }
    return ZVX_SCSI_ERROR;
}

// out needs count + 1 bytes for the terminator. Copying ends at the first zero byte, and a byte
// outside printable ASCII becomes '?', so 41 07 42 00 gives "A?B". Trailing spaces are kept.
void copy_inquiry_text(char* out, const uint8_t* field, size_t count) {
    size_t i = 0;
    for (; i < count && field[i]; ++i) out[i] = field[i] >= 0x20 && field[i] < 0x7F ? static_cast<char>(field[i]) : '?';
    out[i] = '\0';
}

// Writes the header alone; the caller puts outgoing data at kDataOffset itself. SendDirect uses it
// as well and then replaces the data offset with a buffer address.
void fill_buffered_header(uint8_t* block, uint8_t bus, uint8_t target, uint8_t lun, const uint8_t* cdb,
                          uint8_t cdb_length, uint8_t data_in, uint32_t length, uint32_t timeout_seconds) {
    plat::ScsiPassThrough h{};
    h.length = sizeof h;
    h.path_id = bus;
    h.target_id = target;
    h.lun = lun;
    // The length is cut to the header's CDB field, which bounds the copy below. Shorter commands
    // leave the rest of that field zero.
    h.cdb_length = std::min<uint8_t>(cdb_length, sizeof h.cdb);
    h.sense_info_length = kSenseLength;
    h.data_in = data_in;
    h.data_transfer_length = length;
    h.timeout_value = timeout_seconds;
    h.data = kDataOffset;
    h.sense_info_offset = kSenseOffset;
    std::memcpy(h.cdb, cdb, h.cdb_length);
    put_header(block, h);
}

// Both requests must come back with return code 0, and one byte of the second answer decides. A
// port that rejects either request simply counts as not being of this kind.
bool is_csmi_port(plat::Handle port) {
    std::vector<uint8_t> step1(sizeof(plat::SrbIoControl) + 172, 0);
    if (miniport(port, step1, kCsmiSignature, kCsmiTimeout, 1, 172) != 0) return false;
    std::vector<uint8_t> step2(sizeof(plat::SrbIoControl) + 168, 0);
    if (miniport(port, step2, kCsmiSignature, kCsmiTimeout, 2, 168) != 0) return false;
    return step2[sizeof(plat::SrbIoControl) + 18] == 4;
}

// The answer comes back over the question: bus and target go in at bytes 0 and 1, and the eight
// address bytes are read from bytes 3 to 10 of the 12. On failure out is untouched.
bool get_ciss_lun_address(plat::Handle port, uint8_t bus, uint8_t target, uint8_t out[8]) {
    std::vector<uint8_t> request(sizeof(plat::SrbIoControl) + 12, 0);
    uint8_t* data = request.data() + sizeof(plat::SrbIoControl);
    data[0] = bus;
    data[1] = target;
    if (miniport(port, request, kCissSignature, kCissTimeout, 1, 12) != 0) return false;
    std::memcpy(out, data + 3, 8);
    return true;
}

// Takes the same block as the plain pass-through and rewrites it as a miniport request, then puts
// status, sense and data back where that pass-through would leave them. SendBuffered can therefore
// read either answer in the same way. A null address makes it ask the miniport for the one at the
// block's bus and target.
CissResult ciss_pass_through(plat::Handle port, uint8_t* block, uint32_t* returned, const uint8_t* address) {
    const plat::Handle mutex = ciss_mutex();
    if (!mutex) return CissResult::kFailed;
    const uint32_t w = plat::wait_for(mutex, kMutexWaitMs);
    // An abandoned wait still hands over ownership, so the mutex is given back before this call
    // fails. Otherwise later callers would wait in vain.
    if (w == plat::kWaitAbandoned) plat::release_mutex(mutex);
    if (w != plat::kWaitObject0) return CissResult::kFailed;
    // From here on each return gives the mutex back, the early failures included. It is released
    // after the return value is worked out, so timed_out() still sees the control's own error.
    struct Release {
        plat::Handle m;
        ~Release() { plat::release_mutex(m); }
    } release{mutex};

    *returned = 0;
    plat::ScsiPassThrough h = header_of(block);
    const uint32_t transfer = std::min(h.data_transfer_length, kDataAreaSize);
    // At least 4096 data bytes are always sent: a 512-byte transfer uses a request length of 120 +
    // 4096 = 4216. Only the 512 bytes are copied in or out.
    const uint32_t l = std::max(transfer, kCissMinimumData);
    std::vector<uint8_t> request(l + kCissExtra, 0);
    uint8_t* data = request.data() + sizeof(plat::SrbIoControl);
    // The timeout is 16 bits, low byte first: 300 seconds is 0x012C, stored as 2C 01.
    data[8] = static_cast<uint8_t>(h.timeout_value);
    data[9] = static_cast<uint8_t>(h.timeout_value >> 8);
    data[10] = std::min<uint8_t>(h.cdb_length, sizeof h.cdb);
    // The CDB starts at byte 12 and the direction at byte 28, which leaves 16 bytes for it. The
    // length in byte 10 is already cut to the header's field.
    std::memcpy(data + 12, h.cdb, data[10]);
    put32(data + 28, h.data_in == plat::kScsiDataIn ? 1 : h.data_in == plat::kScsiDataOut ? 2 : 4);
    if (h.data_in == plat::kScsiDataOut && transfer) std::memcpy(data + kCissRequestHeader, block + kDataOffset, transfer);
    if (address) {
        // The address fills bytes 0 to 7 and so leaves the timeout and CDB after it alone. The
        // lookup uses a request of its own and does not disturb this one.
        std::memcpy(data, address, 8);
    } else if (!get_ciss_lun_address(port, h.path_id, h.target_id, data)) {
        return CissResult::kFailed;
    }

    // The request carries its real length, also for READ(10) and WRITE(10).
    const int64_t rc = miniport(port, request, kCissSignature, kCissTimeout, 2, kCissRequestHeader + l, returned);
    // The status goes back into the block before the outcome is judged, so the header carries it
    // on the failure returns below as well.
    h.scsi_status = data[48];
    put_header(block, h);
    if (rc < 0) return timed_out() ? CissResult::kTimedOut : CissResult::kFailed;
    // Only good status and check condition count as answers. A unit that reports 0x08 ends here as
    // kFailed, which SendBuffered turns into ZVX_SCSI_DEVICE_CONTROL_FAILED; on the plain
    // pass-through the same status gives ZVX_SCSI_ERROR with SRB_TargStat set.
    if (rc != 0 || (h.scsi_status != 0 && h.scsi_status != kCheckCondition)) return CissResult::kFailed;
    if (h.scsi_status == kCheckCondition) {
        // Sense starts at byte 64 and the data at byte 120, so at most 56 bytes belong to it.
        const uint8_t n = std::min<uint8_t>(data[49], 56);
        h.sense_info_length = n;
        std::memcpy(block + kSenseOffset, data + 64, n);
        put_header(block, h);
        // A check condition is a completed exchange, hence kOk: the caller finds the error in the
        // header's status. No data is copied, so the block's data area stays as the caller filled
        // it.
        return CissResult::kOk;
    }
    if (h.data_in == plat::kScsiDataIn && transfer) std::memcpy(block + kDataOffset, data + kCissRequestHeader, transfer);
    return CissResult::kOk;
}

// Overrides the lookup with an address made from the block's own target and bus, which reaches the
// controller instead of a drive behind it.
CissResult ciss_controller_pass_through(plat::Handle port, uint8_t* block, uint32_t* returned) {
    const plat::ScsiPassThrough h = header_of(block);
    const uint8_t address[8] = {0, 0, 0, 0xC0, 0, 0, h.target_id, h.path_id};
    return ciss_pass_through(port, block, returned, address);
}

}  // namespace zvxscsi

using namespace zvxscsi;

VslSCSI::VslSCSI(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type)
    : port_handle_(plat::kInvalidHandle) {
    // The handle has to be invalid before this call, because Init starts with Release, which
    // closes any other value.
    Init(adapter, 0, target, lun, type);
}

VslSCSI::VslSCSI(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun,
                 unsigned char type)
    : port_handle_(plat::kInvalidHandle) {
    Init(adapter, bus, target, lun, type);
}

VslSCSI::~VslSCSI() { Release(); }

// Can run repeatedly, as Init and the destructor both call it: each handle is reset once it is
// given up, so a second run finds nothing to close.
void VslSCSI::Release() {
    if (port_handle_ != plat::kInvalidHandle) plat::device_close(port_handle_);
    port_handle_ = plat::kInvalidHandle;
    if (aspi_library_) {
        plat::sleep_ms(10);
        plat::module_free(aspi_library_);
        aspi_library_ = 0;
    }
}

void VslSCSI::Init(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun,
                   unsigned char type) {
    Release();
    adapter_ = adapter;
    target_ = target;
    lun_ = lun;
    device_type_ = type;
    bus_ = bus;
    ciss_ = 0;
    aspi_support_ = aspi_command_ = nullptr;
    ready_ = 0;
    // Type 14 changes only the unit used to find the port. lun_ keeps the number given, and
    // commands are addressed with that.
    const uint8_t search_lun = type == 14 ? 0 : lun;
    platform_ = platform();
    if (platform_ == kPlatform9x) {
        aspi_library_ = plat::module_load(kAspiLibrary);
        if (aspi_library_) {
            aspi_support_ = plat::module_symbol(aspi_library_, "GetASPI32SupportInfo");
            aspi_command_ = plat::module_symbol(aspi_library_, "SendASPI32Command");
        }
        // Both entries or neither: ready_ is set only when the pair was found, and SendAspi needs
        // to test just the one pointer. The library stays loaded until Release in either case.
        if (aspi_support_ && aspi_command_) ready_ = 1;
        else aspi_support_ = aspi_command_ = nullptr;
        return;
    }
    port_handle_ = open_unit_port(adapter, bus, target, search_lun);
    ready_ = port_handle_ != plat::kInvalidHandle ? 1 : 0;
}

void VslSCSI::InitializeCommandControlBlock(SRB_ExecSCSICmd* srb, unsigned char flags, unsigned char cdb_length,
                                            unsigned char* buffer, uint32_t length) {
    if (!srb) return;
    std::memset(srb, 0, sizeof *srb);
    srb->SRB_Cmd = kAspiExecute;
    srb->SRB_HaId = adapter_;
    srb->SRB_Flags = flags;
    srb->SRB_Target = target_;
    srb->SRB_Lun = lun_;
    srb->SRB_BufLen = length;
    // The field holds 32 bits, so a buffer above the low limit is stored as 0. The full pointer is
    // kept in pending_buffer_ below.
    srb->SRB_BufPointer = below_low_limit(buffer) ? plat::low_addr(buffer) : 0;
    srb->SRB_SenseLen = kSenseLength;
    srb->SRB_CDBLen = cdb_length;
    // The object's own address may lie above the low arena: any non-zero
    // value that matches it stands for it (CissAddressOf).
    srb->SRB_CissAddress = ciss_address_ptr_ ? plat::low_addr(ciss_address_ptr_) : 0;
    if (ciss_address_ptr_ && !srb->SRB_CissAddress) srb->SRB_CissAddress = 1;
    // Only the request filled last is remembered. Filling a second one before the first is sent
    // leaves the first with nothing but its 32-bit field.
    pending_srb_ = srb;
    pending_buffer_ = buffer;
}

// For the remembered request the object's pointer wins, so changing SRB_BufPointer after the fill
// has no effect. A request filled elsewhere is read from its own field.
unsigned char* VslSCSI::CallerBuffer(const SRB_ExecSCSICmd* srb) const {
    if (srb == pending_srb_) return pending_buffer_;
    return plat::from_low_addr<unsigned char>(srb->SRB_BufPointer);
}

// Null means that no address was given, and the miniport is then asked for one. The value 1 is the
// stand-for mark set at the fill and is never followed as an address.
const uint8_t* VslSCSI::CissAddressOf(const SRB_ExecSCSICmd* srb) const {
    if (!srb->SRB_CissAddress) return nullptr;
    if (ciss_address_ptr_ && (srb->SRB_CissAddress == plat::low_addr(ciss_address_ptr_) || srb->SRB_CissAddress == 1))
        return ciss_address_ptr_;
    return plat::from_low_addr<uint8_t>(srb->SRB_CissAddress);
}

int VslSCSI::SendASPICommand(SRB_ExecSCSICmd* srb, SENSE_AREA* sense, uint32_t timeout_seconds) {
    return Send(srb, sense, timeout_seconds, false);
}

int VslSCSI::SendDirectASPICommand(SRB_ExecSCSICmd* srb, SENSE_AREA* sense, uint32_t timeout_seconds) {
    return Send(srb, sense, timeout_seconds, true);
}

// The direct flag matters only off the 9x family, where ASPI serves both kinds. A length without a
// buffer is refused, but a null buffer with length 0 passes, as TestUnitReady needs.
int VslSCSI::Send(SRB_ExecSCSICmd* srb, SENSE_AREA* sense, uint32_t timeout_seconds, bool direct) {
    if (!srb) return bad_argument(sense);
    unsigned char* data = CallerBuffer(srb);
    if (srb->SRB_BufLen && !data) return bad_argument(sense);
    int status;
    if (platform_ == kPlatform9x) status = SendAspi(srb, data, timeout_seconds);
    else if (direct) status = SendDirect(srb, data, timeout_seconds);
    else status = SendBuffered(srb, data, timeout_seconds);
    if (status == kRefusedArgument) return bad_argument(sense);

    // Starts cleared, so a command that succeeds wipes the sense of the one before. The offsets
    // used below are those of fixed-format sense data: key in byte 2, ASC and ASCQ in 12 and 13,
    // key-specific bytes from 15.
    SENSE_AREA s{};
    if (status == ZVX_SCSI_NOT_COMPLETED) {
        s.asc = kAscNotCompleted;
        s.ascq = kAscqNotCompleted;
    } else if (status != ZVX_SCSI_DONE) {
        s.sense_key = srb->SenseArea[2];
        s.asc = srb->SenseArea[12];
        s.ascq = srb->SenseArea[13];
        s.specific[0] = srb->SenseArea[15];
        s.specific[1] = srb->SenseArea[16];
        s.specific[2] = srb->SenseArea[17];
    }
    // Only ASPI can change this value during a send; the pass-through routes leave SRB_HaStat as
    // it was filled.
    s.host_status = srb->SRB_HaStat;
    last_sense_ = s;
    if (sense) *sense = s;
    return status;
}

int VslSCSI::SendAspi(SRB_ExecSCSICmd* srb, unsigned char* data, uint32_t timeout_seconds) {
    // Without ASPI's entry nothing can be sent: the command does not complete.
    if (!aspi_command_) return srb->SRB_Status = ZVX_SCSI_NOT_COMPLETED;
    LowCopy low(data, srb->SRB_BufLen);
    if (!low.ok()) return srb->SRB_Status = ZVX_SCSI_NOT_COMPLETED;
    // ASPI follows a 32-bit address, so the request is pointed at the low copy, or at the caller's
    // buffer when that is low already.
    srb->SRB_BufPointer = plat::low_addr(low.get());
    const plat::Handle event = plat::create_event(false, false);
    srb->SRB_PostProc = event;
    reinterpret_cast<SendCommandFn>(aspi_command_)(srb);
    if (srb->SRB_Status == kAspiPending) {
        const uint64_t ms = uint64_t(timeout_seconds) * 1000;
        // The cap keeps a long timeout finite: 5,000,000 seconds is 5,000,000,000 ms, more than 32
        // bits hold, and becomes kInfinite - 1 instead of wrapping.
        plat::wait_for(event, static_cast<uint32_t>(std::min<uint64_t>(ms, plat::kInfinite - 1)));
    }
    if (event) plat::close_handle(event);
    if (srb->SRB_Status == kAspiPending) {
        // ASPI may still write to the copy, so it is left allocated on purpose; freeing it here
        // would let a late answer land in reused memory.
        low.keep();
        return ZVX_SCSI_NOT_COMPLETED;
    }
    if (!(srb->SRB_Flags & kSrbDirOut)) low.copy_back();
    return srb->SRB_Status;
}

int VslSCSI::SendBuffered(SRB_ExecSCSICmd* srb, unsigned char* data, uint32_t timeout_seconds) {
    // The data travels in the block's data area; a longer transfer would
    // overrun it, so it is refused before anything is copied.
    if (srb->SRB_BufLen > kDataAreaSize) return kRefusedArgument;
    std::vector<uint8_t> block(kBufferedBlockSize, 0);
    const uint8_t data_in = direction_of(srb->SRB_Flags, false);
    fill_buffered_header(block.data(), bus_, srb->SRB_Target, srb->SRB_Lun, srb->CDBByte, srb->SRB_CDBLen, data_in,
                         srb->SRB_BufLen, timeout_seconds);
    plat::ScsiPassThrough h = header_of(block.data());
    // The shared filler sets its own sense length; the one in the request takes its place.
    h.sense_info_length = srb->SRB_SenseLen;
    put_header(block.data(), h);
    if (data_in == plat::kScsiDataOut && srb->SRB_BufLen) std::memcpy(block.data() + kDataOffset, data, srb->SRB_BufLen);

    uint32_t returned = 0;
    bool ok;
    bool late = false;
    // The port is asked every time: nothing is cached.
    const bool csmi = is_csmi_port(port_handle_);
    if (csmi || ciss_) {
        const CissResult r = ciss_pass_through(port_handle_, block.data(), &returned, CissAddressOf(srb));
        ok = r == CissResult::kOk;
        late = r == CissResult::kTimedOut;
    } else {
        ok = plat::device_control(port_handle_, plat::kIoctlScsiPassThrough, block.data(), kBufferedBlockSize,
                                  block.data(), kBufferedBlockSize, &returned);
        late = !ok && timed_out();
    }
    // A timeout is tested first because ok is false then too, and it must be reported as not
    // completed and not as a failed control.
    if (late) return srb->SRB_Status = ZVX_SCSI_NOT_COMPLETED;
    if (!ok) return srb->SRB_Status = ZVX_SCSI_DEVICE_CONTROL_FAILED;
    // Data is handed over before the status is looked at, so a check condition still overwrites
    // the caller's buffer. Whatever the device did not fill arrives as zeros from the cleared
    // block.
    if (data_in == plat::kScsiDataIn && srb->SRB_BufLen) std::memcpy(data, block.data() + kDataOffset, srb->SRB_BufLen);
    h = header_of(block.data());
    if (h.scsi_status == 0) return srb->SRB_Status = ZVX_SCSI_DONE;
    srb->SRB_TargStat = h.scsi_status;
    if (h.scsi_status == kCheckCondition && h.sense_info_length)
        std::memcpy(srb->SenseArea, block.data() + kSenseOffset, std::min<size_t>(h.sense_info_length, kSrbSenseArea));
    return srb->SRB_Status = ZVX_SCSI_ERROR;
}

// The block holds only header and sense, and the device reaches the data by address, so the
// kDataAreaSize limit does not apply. This route does not ask for the port's kind and never uses
// the miniport.
int VslSCSI::SendDirect(SRB_ExecSCSICmd* srb, unsigned char* data, uint32_t timeout_seconds) {
    LowCopy low(data, srb->SRB_BufLen);
    if (!low.ok()) return srb->SRB_Status = ZVX_SCSI_DEVICE_CONTROL_FAILED;
    uint8_t block[kDirectBlockSize] = {};
    const uint8_t data_in = direction_of(srb->SRB_Flags, true);
    fill_buffered_header(block, bus_, srb->SRB_Target, srb->SRB_Lun, srb->CDBByte, srb->SRB_CDBLen, data_in,
                         srb->SRB_BufLen, timeout_seconds);
    plat::ScsiPassThrough h = header_of(block);
    h.sense_info_length = srb->SRB_SenseLen;
    h.data = plat::low_addr(low.get());
    put_header(block, h);
    uint32_t returned = 0;
    const bool ok = plat::device_control(port_handle_, plat::kIoctlScsiPassThroughDirect, block, sizeof block, block,
                                         sizeof block, &returned);
    if (!ok) return srb->SRB_Status = timed_out() ? ZVX_SCSI_NOT_COMPLETED : ZVX_SCSI_DEVICE_CONTROL_FAILED;
    // An unspecified direction is copied back as well, since the device may have written data.
    if (data_in != plat::kScsiDataOut) low.copy_back();
    h = header_of(block);
    if (h.scsi_status == 0) return srb->SRB_Status = ZVX_SCSI_DONE;
    srb->SRB_TargStat = h.scsi_status;
    // Three limits apply: what the driver reported, what the request can store and what the block
    // has room for.
    if (h.scsi_status == kCheckCondition && h.sense_info_length)
        std::memcpy(srb->SenseArea, block + kSenseOffset,
                    std::min<size_t>({h.sense_info_length, kSrbSenseArea, kSenseAreaSize}));
    return srb->SRB_Status = ZVX_SCSI_ERROR;
}

// Leaves host_status alone and returns 1 even for a null pointer, so the result says nothing about
// the last command.
int VslSCSI::GetSenseValues(SENSE_AREA* sense) {
    if (sense) {
        sense->sense_key = last_sense_.sense_key;
        sense->asc = last_sense_.asc;
        sense->ascq = last_sense_.ascq;
        std::memcpy(sense->specific, last_sense_.specific, sizeof sense->specific);
    }
    return 1;
}

int VslSCSI::ExecuteASPICommand(unsigned char* cdb, unsigned char cdb_length, SENSE_AREA* sense, bool direct,
                                unsigned char* buffer, uint32_t length, unsigned char flags,
                                uint32_t timeout_seconds) {
    // An oversized CDB is refused here, while Command cuts its copy to the field and sends on.
    if (!cdb || cdb_length > sizeof(SRB_ExecSCSICmd::CDBByte)) return bad_argument(sense, true);
    SRB_ExecSCSICmd srb;
    InitializeCommandControlBlock(&srb, flags | kSrbEventNotify, cdb_length, buffer, length);
    std::memcpy(srb.CDBByte, cdb, cdb_length);
    return direct ? SendDirectASPICommand(&srb, sense, timeout_seconds) : SendASPICommand(&srb, sense, timeout_seconds);
}

int VslSCSI::Command(const unsigned char* cdb, unsigned char cdb_length, unsigned char flags, unsigned char* buffer,
                     uint32_t length, SENSE_AREA* sense, uint32_t timeout_seconds) {
    SRB_ExecSCSICmd srb;
    InitializeCommandControlBlock(&srb, flags, cdb_length, buffer, length);
    std::memcpy(srb.CDBByte, cdb, std::min<size_t>(cdb_length, sizeof srb.CDBByte));
    return SendASPICommand(&srb, sense, timeout_seconds);
}
