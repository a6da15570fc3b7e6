// What the manager's source files share: register access, events, the
// delay, the regions by number and each part's steps the others call.
#pragma once
#include "fcm.h"

namespace fcm {

// Register access widths: 1 byte, 2 word, 3 three bytes, other 32 bits.
void reg_write(uint16_t port, int width, uint32_t value);
uint32_t reg_read(uint16_t port, int width);
// Registers by window offset.
inline uint16_t w1(const FCMNGR_ROOT* r, uint16_t off) { return uint16_t(r->io_base1 + off); }
inline uint16_t w2(const FCMNGR_ROOT* r, uint16_t off) { return uint16_t(r->io_base2 + off); }
inline uint32_t rd32(const FCMNGR_ROOT* r, uint16_t port) { (void)r; return reg_read(port, 4); }
inline void wr32(const FCMNGR_ROOT* r, uint16_t port, uint32_t v) { (void)r; reg_write(port, 4, v); }
inline uint8_t rd8(const FCMNGR_ROOT* r, uint16_t port) { (void)r; return uint8_t(reg_read(port, 1)); }
inline void wr8(const FCMNGR_ROOT* r, uint16_t port, uint8_t v) { (void)r; reg_write(port, 1, v); }

// The register port table (phase '!').
void compute_ports(FCMNGR_ROOT* r);

// The manager's microsecond delay: nothing below 1000 µs.
void delay_us(uint32_t us);

// Sends an event through the host.
void event(FCMNGR_ROOT* r, int32_t code, uint32_t value = 0, void* d1 = nullptr, void* d2 = nullptr,
           const char* file = "init");
// Event 80 and a reset of the kind.
void report_and_reset(FCMNGR_ROOT* r, int32_t kind, uint32_t value, const char* file, uint32_t line);

// Regions.
enum Region : uint8_t {
    kRgPageLists, kRgRx2, kRgRequest, kRgCompletion, kRgSfIndex, kRgScsiTable, kRgRx1, kRgReqConsumer,
    kRgRx2Lists, kRgCmpProducer, kRgRx1Lists, kRgSfDescriptors, kRgServiceParams, kRgPrli, kRgLogo,
    kRgExchanges, kRgSfBuffers, kRgPrlo, kRgAdisc, kRgFrames, kRgDescriptors
};
// The 21 regions' layout for the record's chip, n and d; the sum of sizes.
uint32_t layout_regions(FCMNGR_ROOT* r);
// The main block's size for a region sum.
uint32_t main_block_size(uint32_t sum);
// First-fit placement into the main block; false when a region does not fit.
bool place_regions(FCMNGR_ROOT* r);

// EEPROM: reads count bytes from address 0 over the chip's two-wire bus;
// false at the first missing acknowledge.
bool eeprom_read(FCMNGR_ROOT* r, uint8_t* out, uint32_t count);
// Parses the resource-data items: the node name and identity string.
void eeprom_parse(FCMNGR_ROOT* r, const uint8_t* bytes, uint32_t size);

// Exchange pool (phase '#').
void build_exchange_pool(FCMNGR_ROOT* r);
// The exchange a chip-given reference names, or null when it names none of
// this record's records.
FcExchange* exchange_by_ref(FCMNGR_ROOT* r, uint32_t ref);
FcExchange* exchange_by_index(FCMNGR_ROOT* r, uint32_t index);
uint32_t exchange_ref(const FcExchange* x);
// A responder exchange for a frame from the port: the index goes into the
// RX_ID, the OX_ID is the caller's.
FcExchange* alloc_responder(FCMNGR_ROOT* r, uint32_t port_id, uint32_t pool);
// A responder exchange at an index a frame names (the chip chose it), or
// null when the index is outside the SCSI pool or already in use.
FcExchange* alloc_responder_at(FCMNGR_ROOT* r, uint32_t port_id, uint32_t index);
// The SCSI header template on an exchange (preamble, S_ID, TYPE and F_CTL).
void scsi_header(FcExchange* x);
// Ends a responder exchange: event 15 unless it was aborted or answered,
// its table entry invalidated for data to us, freed with its pair.
void end_responder(FcExchange* x, const char* file, uint32_t line);
// How long an aborted exchange of the port stays reserved.
uint32_t hold_time(const FcPortEntry* p);
// The received FCP_RSP area a completion keeps: 24 bytes, the response
// information, the sense data.
inline constexpr uint32_t kResponseArea = 96, kResponseInfoMax = 8, kSenseMax = 64;
void complete_exchange(FcExchange* x, const uint8_t* response);
void complete_with_response(FcExchange* x, const uint8_t* response, uint32_t length);
void defer_exchange(FcExchange* x);
void undefer_exchange(FcExchange* x);
void free_exchange(FcExchange* x);
// Queues the deferred exchanges that are due.
void restart_deferred(FCMNGR_ROOT* r);
// Ends the port's exchanges with the reason (16, 32, 0x10000, 0x80000),
// and every exchange when the own address changed.
void end_port_exchanges(FCMNGR_ROOT* r, uint32_t port_id, uint32_t reason);
void end_all_exchanges(FCMNGR_ROOT* r);
// FCP frames on an exchange the manager originated.
int32_t scsi_frame_received(FCMNGR_ROOT* r, const uint32_t* frame, uint32_t length);

// Target mode: an inbound FCP command, the phases the target flags name
// (0, or 19 when the data cannot be described), queuing a target exchange
// by its port's state, and the step every completing responder takes
// (false for an exchange that is not FCP).
int32_t fcp_command_received(FCMNGR_ROOT* r, const uint32_t* frame, uint32_t length);
int32_t TargetRespond(FcExchange* x);
int32_t DispatchByPortState(FcExchange* first, FcExchange* second);
bool target_phase_step(FcExchange* e, uint32_t index);
// Task management on the exchange of an inbound command; the answer to a
// peer's target reset without the target option.
void task_management(FcExchange* x, uint32_t initiator, uint32_t flags);
void answer_peer_reset(FCMNGR_ROOT* r, const uint32_t* frame);
void install_target_handlers(FCMNGR_ROOT* r);

// Aborts and basic link services.
int32_t send_abts(FcExchange* x, uint32_t parameter);
int32_t send_bls_reply(FcExchange* x, uint8_t r_ctl, uint32_t parameter);
int32_t bls_received(FCMNGR_ROOT* r, const uint32_t* frame, uint32_t length);
void abts_received(FCMNGR_ROOT* r, const uint32_t* frame);
// The RRQ for an aborted exchange, and its acceptance (or a hold run out)
// on the frame's OX_ID.
int32_t send_rrq(FCMNGR_ROOT* r, uint32_t port_id, uint16_t ox, uint16_t rx, FcExchange* aborted);
void rrq_done(FCMNGR_ROOT* r, const uint32_t* frame);
// One service pass's step of a held exchange; 1 when its hold ran out and
// it went back to the pool.
int32_t expire_hold(FcExchange* x);

// Frame header words of an exchange (host order).
inline uint32_t* header(FcExchange* x) { return reinterpret_cast<uint32_t*>(x->frame + 8); }
inline const uint32_t* header(const FcExchange* x) { return reinterpret_cast<const uint32_t*>(x->frame + 8); }
inline uint32_t* payload_words(FcExchange* x) { return reinterpret_cast<uint32_t*>(x->payload); }
inline uint16_t ox_id(const FcExchange* x) { return uint16_t(header(x)[4] >> 16); }
inline uint16_t rx_id(const FcExchange* x) { return uint16_t(header(x)[4]); }
inline void set_ox_id(FcExchange* x, uint16_t v) { header(x)[4] = (header(x)[4] & 0xFFFF) | uint32_t(v) << 16; }
inline void set_rx_id(FcExchange* x, uint16_t v) { header(x)[4] = (header(x)[4] & 0xFFFF0000u) | v; }
inline uint32_t destination(const FcExchange* x) { return header(x)[0] & 0xFFFFFF; }
inline uint8_t r_ctl(const FcExchange* x) { return uint8_t(header(x)[0] >> 24); }
inline uint8_t fc_type(const FcExchange* x) { return uint8_t(header(x)[2] >> 24); }
// Descriptor words in the chip's order: QUORLAN address then length,
// QUORSLIM length then address.
uint32_t* desc_addr(FcExchange* x, int n);
uint32_t* desc_len(FcExchange* x, int n);

uint32_t bswap(uint32_t v);
void reverse_words(uint32_t* words, uint32_t count);

// Queues.
bool completion_pending(const FCMNGR_ROOT* r);
bool request_room(const FCMNGR_ROOT* r);
void setup_queues(FCMNGR_ROOT* r);
void setup_scsi_table(FCMNGR_ROOT* r);
void init_scsi_entries(FCMNGR_ROOT* r);

// The chip set-up of a kind-2 reset; kErrChipNotReady when the chip did
// not leave reset.
int32_t chip_setup(FCMNGR_ROOT* r);
void clear_latched_errors(FCMNGR_ROOT* r);
void disable_interrupts(FCMNGR_ROOT* r);
void rewrite_port_name(FCMNGR_ROOT* r);
void enable_interrupts(FCMNGR_ROOT* r);
// The completion pass: the chip's completions and the decisions after them.
void completion_pass(FCMNGR_ROOT* r);
// After each own-address settlement.
void accumulate_link_errors(FCMNGR_ROOT* r);

// The QUORSLIM freezes: 0, or -1 when the chip did not confirm.
int32_t qs_freeze_requests(FCMNGR_ROOT* r);
void qs_unfreeze_requests(FCMNGR_ROOT* r);
int32_t qs_freeze_table(FCMNGR_ROOT* r);
void qs_unfreeze_table(FCMNGR_ROOT* r);

// Requeues or defers an exchange (the queue full or the link not idle).
int32_t queue_exchange(FcExchange* x);

// The request-queue walk of a flush.
void walk_request_queue(FCMNGR_ROOT* r, bool quorslim);

// The chip operation tables.
void install_quorlan(FCMNGR_ROOT* r);
void install_quorslim(FCMNGR_ROOT* r);

// The chips' completion and entry operations (formats.cpp, completions.cpp).
int32_t ql_queue_request(FcExchange* x);
int32_t qs_queue_request(FcExchange* x);
int32_t ql_build_scsi_entry(FcExchange* x);
int32_t qs_build_scsi_entry(FcExchange* x);
int32_t ql_build_target_data(FcExchange* x);
int32_t ql_target_transfer(FcExchange* x);
int32_t ql_check_residual(FcExchange* x, uint32_t index);
int32_t qs_check_residual(FcExchange* x, uint32_t index);
int32_t ql_process_completions(FCMNGR_ROOT* r);
int32_t qs_process_completions(FCMNGR_ROOT* r);
int32_t ql_outbound_done(const uint32_t* m, FCMNGR_ROOT* r);
int32_t qs_outbound_done(const uint32_t* m, FCMNGR_ROOT* r);
int32_t ql_inbound(FCMNGR_ROOT* r, uint32_t type);
int32_t qs_inbound(FCMNGR_ROOT* r, uint32_t type);
int32_t link_event(FCMNGR_ROOT* r);

}  // namespace fcm
