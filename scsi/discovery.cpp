// Discovery of adapters, buses and units: the unit record table filled
// from the port's inquiry data, the drives behind an array controller,
// the single-unit identity queries and the process-wide counters.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "scsi_internal.h"

namespace zvxscsi {
namespace {

constexpr uint8_t kBusesUnknown = 255;
constexpr int kTableRecords = 64;
// Sets where `count` stops growing, so lookups that run to `count` cover at most 63 records.
constexpr int kFindableRecords = 63;  // the 64th takes every unit beyond them
constexpr uint32_t kAspiWaitMs = 10000;
constexpr uint32_t kAspiSettleMs = 20;
constexpr uint32_t kSingleUnitTimeout = 1000;
constexpr uint32_t kArrayTimeout = 10;
constexpr size_t kPhysicalLunTable = 512;
constexpr size_t kPhysicalLunEntries = 64;
// Equals the allocation length 0xFF in byte 4 of the CDBs below, so a unit cannot be asked for
// more than a reply array holds.
constexpr size_t kReply = 255;
constexpr const char* kNotAvailable = "Not Available";

// Identifier prefixes of drive-emulator products, compared ignoring case.
constexpr const char* kEmulators[] = {"ZEMU", "XEMUL"};

// State shared by all calls in the process. `read` says that a bus has been walked into `records`,
// and `count` bounds the lookups. `luns_done` says a controller was asked for its list,
// `luns_valid` that it also answered; a controller that failed has the first without the second.
struct Tables {
    DEVICE_DATA records[kTableRecords] = {};
    bool silent[kTableRecords] = {};  // listed by the port without INQUIRY data
    int count = 0;
    bool read[kMaxAdapters][8] = {};
    bool reset_pending = true;
    uint8_t buses[kMaxAdapters] = {kBusesUnknown, kBusesUnknown, kBusesUnknown, kBusesUnknown,
                                   kBusesUnknown, kBusesUnknown, kBusesUnknown, kBusesUnknown};
    uint8_t physical_luns[kMaxAdapters][kPhysicalLunTable] = {};
    bool luns_done[kMaxAdapters] = {};
    bool luns_valid[kMaxAdapters] = {};
    bool luns_reset_pending = true;
    uint32_t scsi_drives = 0, emulators = 0, backplanes = 0;
};

// Built on first use and never deleted, so the tables stay valid even for calls made while static
// objects are destroyed at exit.
Tables& tables() {
    static Tables* t = new Tables;
    return *t;
}

// Leaves adapter, bus, target and lun alone: callers name the wanted unit in the same record that
// takes the answer. A unit that is not found therefore comes back as its address with type
// kScsiNoUnit and empty texts.
void clear_identity(DEVICE_DATA* d, uint8_t array_flag) {
    d->peripheral_type = kScsiNoUnit;
    d->removable = 0;
    std::memset(d->vendor, 0, sizeof d->vendor);
    std::memset(d->product, 0, sizeof d->product);
    std::memset(d->revision, 0, sizeof d->revision);
    d->array_drive = array_flag;
}

// Vendor and product with trailing blanks cut, from INQUIRY data of
// `length` bytes (bytes past it count as zero).
void fill_identity(DEVICE_DATA* d, const uint8_t* inquiry, size_t length, bool revision) {
    // The zeroed copy lets a short reply be parsed at fixed offsets. With 5 bytes, type and
    // removable bit are real while vendor and product come from zeros.
    uint8_t q[36] = {};
    std::memcpy(q, inquiry, std::min(length, sizeof q));
    // The low five bits are the device type, the upper three a qualifier. Length 0 needs its own
    // case, because the zeroed q[0] would otherwise read as type 0, a disk.
    d->peripheral_type = length ? q[0] & 0x1F : kScsiNoUnit;
    d->removable = (q[1] & 0x80) ? 1 : 0;
    copy_inquiry_text(d->vendor, q + 8, 8);
    trim_trailing_blanks(d->vendor, 8);
    copy_inquiry_text(d->product, q + 16, 16);
    trim_trailing_blanks(d->product, 16);
    if (revision) copy_inquiry_text(d->revision, q + 32, 4);
    else std::snprintf(d->revision, sizeof d->revision, "unknown");
}

// ASPI for Win32: one INQUIRY of 255 bytes, waited for at most 10 s.
bool aspi_inquiry(uint8_t adapter, uint8_t target, uint8_t lun, const uint8_t cdb[6], uint8_t reply[kReply]) {
    plat::Instance aspi = plat::module_load(kAspiLibrary);
    if (!aspi) return false;
    auto support = reinterpret_cast<SupportInfoFn>(plat::module_symbol(aspi, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SendCommandFn>(plat::module_symbol(aspi, "SendASPI32Command"));
    bool done = false;
    // The low byte of the support word is ASPI's adapter count, so an adapter number at or above
    // it is refused before anything is allocated or sent.
    if (support && send && adapter < (support() & 0xFF)) {
        auto* data = static_cast<uint8_t*>(plat::low_alloc(kReply));
        if (data) {
            std::memset(data, 0, kReply);
            SRB_ExecSCSICmd srb{};
            srb.SRB_Cmd = kAspiExecute;
            srb.SRB_HaId = adapter;
            srb.SRB_Flags = kSrbFlagsIn;
            srb.SRB_Target = target;
            srb.SRB_Lun = lun;
            srb.SRB_BufLen = kReply;
            srb.SRB_BufPointer = plat::low_addr(data);
            srb.SRB_SenseLen = kSenseLength;
            srb.SRB_CDBLen = 6;
            std::memcpy(srb.CDBByte, cdb, 6);
            const plat::Handle event = plat::create_event(false, false);
            srb.SRB_PostProc = event;
            send(&srb);
            // Only a request still pending is waited for. Success is then judged by SRB_Status and
            // not by the wait, so a request that has not finished after 10 s counts as failed.
            if (srb.SRB_Status == kAspiPending) plat::wait_for(event, kAspiWaitMs);
            if (event) plat::close_handle(event);
            done = srb.SRB_Status == ZVX_SCSI_DONE;
            if (done) std::memcpy(reply, data, kReply);
            // A request ASPI still holds keeps its buffer.
            if (srb.SRB_Status != kAspiPending) plat::low_free(data);
        }
    }
    // Runs on every path once the library is loaded, even if no command was sent. A GetDriveTypes
    // scan asks 16 x 8 = 128 units and so spends at least 2.56 s here.
    plat::sleep_ms(kAspiSettleMs);
    plat::module_free(aspi);
    return done;
}

// NT: one buffered pass-through INQUIRY on the unit's port.
bool nt_inquiry(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, const uint8_t cdb[6],
                uint8_t reply[kReply]) {
    plat::Handle port = open_unit_port(adapter, bus, target, lun);
    if (port == plat::kInvalidHandle) return false;
    std::vector<uint8_t> block(kBufferedBlockSize, 0);
    // Header and data share one block: the request goes in through it and the reply comes back at
    // kDataOffset, which is why the same pointer is passed as input and output below.
    fill_buffered_header(block.data(), bus, target, lun, cdb, 6, plat::kScsiDataIn, kReply, kSingleUnitTimeout);
    uint32_t returned = 0;
    bool ok = plat::device_control(port, plat::kIoctlScsiPassThrough, block.data(), kBufferedBlockSize, block.data(),
                                   kBufferedBlockSize, &returned);
    plat::ScsiPassThrough h;
    std::memcpy(&h, block.data(), sizeof h);
    // A successful control call only means that the port carried the command. The unit's own
    // verdict is scsi_status, where 0 is GOOD; a CHECK CONDITION (2) makes the query fail.
    ok = ok && h.scsi_status == 0;
    if (ok) std::memcpy(reply, block.data() + kDataOffset, kReply);
    plat::device_close(port);
    return ok;
}

// Picks the transport by platform. The reply is zeroed first and both paths copy into it only on
// success, so after false it holds zeros. The bus is dropped on Windows 9x, where ASPI addresses a
// unit by adapter, target and lun.
bool unit_inquiry(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, const uint8_t cdb[6],
                  uint8_t reply[kReply]) {
    std::memset(reply, 0, kReply);
    if (platform() == kPlatform9x) return aspi_inquiry(adapter, target, lun, cdb, reply);
    return nt_inquiry(adapter, bus, target, lun, cdb, reply);
}

// A text of at most `count` characters from the reply into the caller's
// buffer, within its length.
void put_text(char* buffer, int length, const char* text) {
    // snprintf cuts the text to fit and still terminates it: with length 5, "Not Available"
    // arrives as "Not " and the terminator.
    if (!buffer || length <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(length), "%s", text);
}

// Common path of the serial, description and firmware queries: clear the buffer, send the CDB, let
// `build` cut the text out of the reply, then copy it within the caller's length. A null buffer
// still sends the command, so the status alone can be asked for. On failure the buffer is left
// empty or, with `not_available`, gets that text.
int identity_query(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, char* buffer, int length,
                   const uint8_t cdb[6], void (*build)(const uint8_t* reply, char* text), bool not_available) {
    if (buffer && length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
    uint8_t reply[kReply];
    if (!unit_inquiry(adapter, bus, target, lun, cdb, reply)) {
        if (not_available) put_text(buffer, length, kNotAvailable);
        return ZVX_SCSI_ERROR;
    }
    // The longest text is a description of 8 + 1 + 16 = 25 characters, which leaves room for the
    // terminator. A builder that takes more must enlarge this.
    char text[32] = {};
    build(reply, text);
    put_text(buffer, length, text);
    return ZVX_SCSI_DONE;
}

constexpr uint8_t kInquiryCdb[6] = {0x12, 0, 0, 0, 0xFF, 0};
// Byte 1 sets EVPD and byte 2 names page 0x80, the unit serial number, in place of the standard
// inquiry data.
constexpr uint8_t kSerialCdb[6] = {0x12, 0x01, 0x80, 0, 0xFF, 0};

}  // namespace
}  // namespace zvxscsi

using namespace zvxscsi;

extern "C" {

// On Windows 9x the result is ASPI's whole support word with the count in its low byte, which is
// the part the trace prints. On NT it is a plain count from 0 to kMaxAdapters.
uint32_t GetNumberOfAdapters(void) {
    const Trace trace;
    trace("\nCalling GetNumberOfAdapters\n");
    uint32_t result = 0;
    if (platform() == kPlatform9x) {
        plat::Instance aspi = plat::module_load(kAspiLibrary);
        if (aspi) {
            auto support = reinterpret_cast<SupportInfoFn>(plat::module_symbol(aspi, "GetASPI32SupportInfo"));
            result = support ? support() : 0;
            plat::module_free(aspi);
        }
    } else {
        while (result < kMaxAdapters) {
            plat::Handle port = open_port(static_cast<uint8_t>(result));
            // Counting ends at the first port that does not open: with ports 0, 1 and 3 present
            // the result is 2.
            if (port == plat::kInvalidHandle) break;
            plat::device_close(port);
            ++result;
        }
    }
    trace("NumberOfAdapters found: %d\n", static_cast<int>(result & 0xFF));
    return result;
}

uint8_t GetNumberOfBuses(uint8_t adapter) {
    const Trace trace;
    trace("\nCalling GetNumberOfBuses\n");
    if (adapter >= kMaxAdapters) return 1;
    // A reference into the table, so assigning to it also stores the answer for later calls.
    uint8_t& buses = tables().buses[adapter];
    if (platform() == kPlatform9x) {
        buses = 1;
    } else if (buses == kBusesUnknown) {
        // If the port does not open or gives no data, the entry stays 255. The caller then
        // receives 255, and the next call asks again.
        plat::Handle port = open_port(adapter);
        if (port != plat::kInvalidHandle) {
            std::vector<uint8_t> data;
            // The port's inquiry data begins with its number of buses.
            if (get_inquiry_data(port, &data) && !data.empty()) buses = data[0];
            plat::device_close(port);
        }
    }
    trace("Adapter %d: NumberOfBuses found: %d\n", adapter, buses);
    return buses;
}

// Takes the unit's address in `d` and fills in its identity. On NT the first question about a bus
// walks all of it into the table, and later ones are answered from there without touching the
// port. On Windows 9x each call sends its own INQUIRY and nothing is stored.
void GetDriveInformation(DEVICE_DATA* d) {
    if (!d) return;
    const Trace trace;
    Tables& t = tables();
    clear_identity(d, 0);
    if (t.reset_pending) {
        std::memset(t.read, 0, sizeof t.read);
        t.reset_pending = false;
    }
    // Guards the index into `read`. A bus numbered 8 or higher is still walked, but it is never
    // marked as read, so each call walks it again.
    const bool cacheable = d->adapter < kMaxAdapters && d->bus < 8;
    if (cacheable && t.read[d->adapter][d->bus]) {
        for (int i = 0; i < t.count; ++i) {
            const DEVICE_DATA& r = t.records[i];
            if (r.adapter == d->adapter && r.bus == d->bus && r.target == d->target && r.lun == d->lun &&
                r.peripheral_type != kScsiNoUnit) {
                *d = r;
                return;
            }
        }
        // The bus was read and no answering unit matched: the record keeps kScsiNoUnit, and no new
        // request is made.
        return;
    }
    if (platform() == kPlatform9x) {
        uint8_t reply[kReply];
        if (unit_inquiry(d->adapter, d->bus, d->target, d->lun, kInquiryCdb, reply))
            fill_identity(d, reply, kReply, true);
        return;
    }
    // Asked once for the whole walk. Without administrator rights the revisions are stored as
    // "unknown", and later lookups return them that way.
    const bool administrator = IsAdministrator();
    uint32_t error = 0;
    const PortWalk walked = walk_adapter(d->adapter, d->bus, [&](const InquiryEntry& e) {
        // While fewer than 63 records are counted this is a fresh slot; after that each entry
        // overwrites records[63], so the array cannot overflow.
        DEVICE_DATA& r = t.records[t.count];
        r = DEVICE_DATA{};
        r.adapter = d->adapter;
        r.bus = d->bus;
        r.target = e.target;
        r.lun = e.lun;
        fill_identity(&r, e.inquiry, e.length, administrator);
        t.silent[t.count] = e.length == 0;
        // The wanted unit is copied as it passes, but the walk goes on so that the rest of the bus
        // reaches the table too.
        if (e.target == d->target && e.lun == d->lun && r.peripheral_type != kScsiNoUnit) *d = r;
        if (t.count < kFindableRecords) ++t.count;
        return true;
    }, &error);
    if (walked == PortWalk::kNoData) {
        trace("DeviceIOControl failed at %s\n", "GetDriveInformation");
        trace("GetLastError: %u", error);
    }
    // Only a completed walk marks the bus. After a failed one the next call tries the port again.
    if (walked == PortWalk::kWalked && cacheable) t.read[d->adapter][d->bus] = true;
}

// Finds a drive behind an array controller in two steps: the controller's list of physical units,
// fetched once per adapter, gives the 8-byte address for bus and target, and an INQUIRY sent to
// that address gives the identity. If either step fails, the type stays kScsiNoUnit. A nonzero
// `reset` drops the lists of all adapters, not just this one.
void GetArrayDriveInformation(DEVICE_DATA* d, int reset) {
    if (!d) return;
    const Trace trace;
    Tables& t = tables();
    clear_identity(d, 1);
    if (d->adapter >= kMaxAdapters) return;
    if (reset) t.luns_reset_pending = true;
    if (t.luns_reset_pending) {
        std::memset(t.luns_done, 0, sizeof t.luns_done);
        std::memset(t.luns_valid, 0, sizeof t.luns_valid);
        t.luns_reset_pending = false;
    }
    plat::Handle port = open_port(d->adapter);
    if (port == plat::kInvalidHandle) {
        trace("DeviceIOControl failed at %s\n", "GetArrayDriveInformation");
        trace("GetLastError: %u", plat::last_error());
        return;
    }
    if (!is_csmi_port(port)) {
        plat::device_close(port);
        return;
    }
    const uint8_t a = d->adapter;
    if (!t.luns_done[a]) {
        // Set before the request, so a controller that fails is not asked again until a reset;
        // `luns_valid` then stays false and no address is found.
        t.luns_done[a] = true;
        std::vector<uint8_t> block(kBufferedBlockSize, 0);
        const uint8_t cdb[12] = {0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0};
        fill_buffered_header(block.data(), 0, 0, 0, cdb, 12, plat::kScsiDataIn, kPhysicalLunTable, kArrayTimeout);
        uint32_t returned = 0;
        plat::ScsiPassThrough h;
        // The comma expression copies the header out of the byte block only after the pass-through
        // succeeded, then tests the unit's status in the same condition.
        if (ciss_pass_through(port, block.data(), &returned, kControllerAddress) == CissResult::kOk &&
            (std::memcpy(&h, block.data(), sizeof h), h.scsi_status == 0)) {
            t.luns_valid[a] = true;
            std::memcpy(t.physical_luns[a], block.data() + kDataOffset, kPhysicalLunTable);
        }
    }
    const uint8_t* address = nullptr;
    if (t.luns_valid[a]) {
        // Bus 0, target 0 stands for the controller itself, so it is not looked up in the list.
        if (d->bus == 0 && d->target == 0) {
            address = kControllerAddress;
        } else {
            // The entries follow the 8-byte header; the table holds 63 of them.
            for (size_t i = 0; i < kPhysicalLunEntries && 8 + (i + 1) * 8 <= kPhysicalLunTable; ++i) {
                const uint8_t* e = t.physical_luns[a] + 8 + i * 8;
                static const uint8_t zero[8] = {};
                // An entry of eight zero bytes ends the list, as the unused rest of the table is
                // zero.
                if (std::memcmp(e, zero, 8) == 0) break;
                // Byte 6 is the target, and the low six bits of byte 7 are the bus: e[6] = 5 with
                // e[7] = 0x81 matches bus 1, target 5.
                if ((e[7] & 0x3F) == d->bus && e[6] == d->target) {
                    address = e;
                    break;
                }
            }
        }
    }
    if (address) {
        // Stored before the INQUIRY, so the record carries the address even when the unit then
        // fails to answer.
        std::memcpy(d->ciss_address, address, 8);
        std::vector<uint8_t> block(kBufferedBlockSize, 0);
        fill_buffered_header(block.data(), d->bus, d->target, 0, kInquiryCdb, 6, plat::kScsiDataIn, 96, kArrayTimeout);
        uint32_t returned = 0;
        plat::ScsiPassThrough h;
        if (ciss_pass_through(port, block.data(), &returned, d->ciss_address) == CissResult::kOk &&
            (std::memcpy(&h, block.data(), sizeof h), h.scsi_status == 0))
            fill_identity(d, block.data() + kDataOffset, 96, true);
    }
    plat::device_close(port);
}

// Covers bus 0 only. A unit that is not listed, or is listed without data, gives kScsiNoUnit. On
// NT nothing is sent to the unit: the type comes from the inquiry data the port already holds.
uint8_t GetDriveTypeA(uint8_t adapter, uint8_t target, uint8_t lun) {
    const Trace trace;
    if (platform() == kPlatform9x) {
        uint8_t reply[kReply];
        if (!unit_inquiry(adapter, 0, target, lun, kInquiryCdb, reply)) return kScsiNoUnit;
        const uint8_t type = reply[0] & 0x1F;
        trace("\nDrive Found..............\n");
        trace("DriveType: %d\n", type);
        trace("Adapter: %d\n", adapter);
        trace("Target: %d\n", target);
        trace("Lun: %d\n", lun);
        return type;
    }
    uint8_t type = kScsiNoUnit;
    uint32_t error = 0;
    const auto visit = [&](const InquiryEntry& e) {
        // True continues the walk; false ends it, so the first entry for the unit decides.
        if (e.target != target || e.lun != lun) return true;
        type = e.length ? e.inquiry[0] & 0x1F : kScsiNoUnit;
        return false;
    };
    if (walk_adapter(adapter, 0, visit, &error) == PortWalk::kNoData) {
        trace("DeviceIOControl failed at %s\n", "GetDriveType");
        trace("GetLastError: %u", error);
    }
    return type;
}

// The page starts with a 4-byte header, so the serial is read from byte 4 on, at most 12
// characters of it.
int GetDriveSerialNumber(uint8_t adapter, uint8_t target, uint8_t lun, char* buffer, int length, uint8_t bus) {
    return identity_query(
        adapter, bus, target, lun, buffer, length, kSerialCdb,
        [](const uint8_t* reply, char* text) {
            copy_inquiry_text(text, reply + 4, 12);
            trim_trailing_blanks(text, 12);
        },
        true);
}

// Tests the start of "vendor product" and not each part: vendor "zemu" with product "X1" matches,
// while an empty vendor puts a blank first, so no prefix can match the product.
bool IsEmulator(char* vendor, char* product) {
    char text[256];
    std::snprintf(text, sizeof text, "%s %s", vendor ? vendor : "", product ? product : "");
    for (const char* prefix : kEmulators)
        if (strncasecmp(text, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// These counters start at 0 and change only through the Increment functions below; the queries in
// this file do not touch them.
uint32_t GetNumberOfScsiDrives(void) { return tables().scsi_drives; }
uint32_t GetNumberOfEmulators(void) { return tables().emulators; }
uint32_t GetNumberOfBackplanes(void) { return tables().backplanes; }
void IncrementScsiDrives(void) { ++tables().scsi_drives; }
void IncrementEmulators(void) { ++tables().emulators; }
void IncrementBackplanes(void) { ++tables().backplanes; }

}  // extern "C"

// True only for a unit the port lists without inquiry data; one it does not list at all gives
// false. Uses the table if GetDriveInformation has read the bus, otherwise walks the port without
// storing anything.
bool IsSilentUnit(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) {
    // ASPI lists no unit that does not answer.
    if (platform() == kPlatform9x) return false;
    Tables& t = tables();
    bool silent = false;
    if (adapter < kMaxAdapters && bus < 8 && t.read[adapter][bus]) {
        // A bus read again keeps its earlier records: one that answered wins.
        for (int i = 0; i < t.count; ++i) {
            const DEVICE_DATA& r = t.records[i];
            if (r.adapter != adapter || r.bus != bus || r.target != target || r.lun != lun) continue;
            if (r.peripheral_type != kScsiNoUnit) return false;
            silent = silent || t.silent[i];
        }
        return silent;
    }
    walk_adapter(adapter, bus, [&](const InquiryEntry& e) {
        if (e.target != target || e.lun != lun) return true;
        silent = e.length == 0;
        return false;
    });
    return silent;
}

// Fills the type map of bus 0 and leaves kScsiNoUnit wherever no unit is listed. NT needs one walk
// for the whole map, Windows 9x one INQUIRY per place.
void GetDriveTypes(uint8_t adapter, uint8_t types[16][8]) {
    std::memset(types, kScsiNoUnit, 16 * 8);
    if (platform() == kPlatform9x) {
        for (uint8_t t = 0; t < 16; ++t)
            for (uint8_t l = 0; l < 8; ++l) types[t][l] = GetDriveTypeA(adapter, t, l);
        return;
    }
    bool seen[16][8] = {};
    walk_adapter(adapter, 0, [&](const InquiryEntry& e) {
        // The bounds are tested before `seen` is indexed. For a unit listed twice the first entry
        // counts, as in GetDriveTypeA.
        if (e.target >= 16 || e.lun >= 8 || seen[e.target][e.lun]) return true;
        seen[e.target][e.lun] = true;
        types[e.target][e.lun] = e.length ? e.inquiry[0] & 0x1F : kScsiNoUnit;
        return true;
    });
}

// Gives vendor and product joined by one blank: "ABC" padded to 8 characters and "DISK 1" become
// "ABC DISK 1". Unlike the serial and firmware queries, a failure leaves the buffer empty.
int GetDriveDescription(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, char* buffer, int length) {
    return identity_query(
        adapter, bus, target, lun, buffer, length, kInquiryCdb,
        [](const uint8_t* reply, char* text) {
            copy_inquiry_text(text, reply + 8, 8);
            trim_trailing_blanks(text, 8);
            const size_t vendor = std::strlen(text);
            text[vendor] = ' ';
            copy_inquiry_text(text + vendor + 1, reply + 16, 16);
            trim_trailing_blanks(text, 24);
        },
        false);
}

int GetDriveDescription(uint8_t adapter, uint8_t target, uint8_t lun, char* buffer, int length) {
    return GetDriveDescription(adapter, 0, target, lun, buffer, length);
}

// Returns the four revision characters from byte 32 of the inquiry data, without the trimming the
// other texts get.
int GetFirmwareRevision(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, char* buffer, int length) {
    return identity_query(
        adapter, bus, target, lun, buffer, length, kInquiryCdb,
        [](const uint8_t* reply, char* text) { copy_inquiry_text(text, reply + 32, 4); }, true);
}

int GetFirmwareRevision(uint8_t adapter, uint8_t target, uint8_t lun, char* buffer, int length) {
    return GetFirmwareRevision(adapter, 0, target, lun, buffer, length);
}
