// The port table, the link services the manager sends and answers, and the
// fabric's services: what the link side and the chip operations call.
#pragma once
#include "manager.h"

namespace fcm {

// Login states and request codes (bits 31-24 name the link service).
inline constexpr uint32_t kPlogi = 0x03000000, kFlogi = 0x04000000, kLogo = 0x05000000, kRrq = 0x12000000,
                          kPrli = 0x20000000, kPrlo = 0x21000000, kPdisc = 0x50000000, kAdisc = 0x52000000,
                          kRscn = 0x61000000, kScr = 0x62000000;
inline constexpr uint32_t kLoggedIn = kPrli, kRediscover = kPdisc;
// Well-known addresses.
inline constexpr uint32_t kFPort = 0xFFFFFE, kFabricController = 0xFFFFFD, kNameServer = 0xFFFFFC;
// CT commands as a port keeps them in its outstanding request.
inline constexpr uint32_t kGaNxt = 0x0100, kGidFt = 0x0171, kRpnId = 0x0212, kRnnId = 0x0213, kRcsId = 0x0214,
                          kRftId = 0x0217, kRptId = 0x021A;
// State word bits of the login side.
inline constexpr uint32_t kStateLoginPass = 0x800000, kStateRetries = 0x1000000, kStateLoginDeferred = 0x2000000;
// Exchange ending reasons.
inline constexpr uint32_t kEndRelogin = 16, kEndGone = 32, kEndOffline = 0x10000;

// The table.
FcPortEntry* find_port(FCMNGR_ROOT* r, uint32_t port_id);
FcPortEntry* make_port(FCMNGR_ROOT* r, uint32_t port_id);
FcPortEntry* find_or_make_port(FCMNGR_ROOT* r, uint32_t port_id);
void free_port(FCMNGR_ROOT* r, uint32_t port_id);
// Event 36 for a port: value its id, the entry and its page.
void port_gone(FCMNGR_ROOT* r, FcPortEntry* p, const char* file = "login");

// The exchange side: a port's live exchanges ended with a reason, every
// exchange ended (the own address changed; a table entry that cannot be
// invalidated resets the chip queues), deferred exchanges restarted, and
// a prepared link-service frame sent.
void end_port_exchanges(FCMNGR_ROOT* r, uint32_t port_id, uint32_t reason);
void end_all_exchanges(FCMNGR_ROOT* r);
void restart_deferred(FCMNGR_ROOT* r);
int32_t FcmSendLinkService(FcExchange* x);
// Logs out the fabric ports (kind 1) or every port; well-known addresses stay.
void log_out_ports(FCMNGR_ROOT* r, int kind);
void reset_all_logins(FCMNGR_ROOT* r);

// The templates of phase '@' and the inbound handlers.
void build_login_templates(FCMNGR_ROOT* r);
void install_login_handlers(FCMNGR_ROOT* r);
void refresh_logo_template(FCMNGR_ROOT* r);

// Requests.
FcExchange* send_login(FCMNGR_ROOT* r, uint32_t port_id, uint32_t code);
FcExchange* send_prli(FCMNGR_ROOT* r, uint32_t port_id);
void send_logout(FCMNGR_ROOT* r, uint32_t port_id, uint32_t code);
void send_accept(FCMNGR_ROOT* r, const uint32_t* frame, uint32_t kind);
void send_reject(FCMNGR_ROOT* r, uint8_t reason, uint8_t explanation, const uint32_t* frame);
FcExchange* send_ct(FCMNGR_ROOT* r, uint32_t command, uint32_t id = 0);
// The request a port's state names: PLOGI, or PDISC in rediscovery.
FcExchange* send_state_login(FCMNGR_ROOT* r, FcPortEntry* p);

// One login retry pass of FcmService.
void login_retry_pass(FCMNGR_ROOT* r);
// Login retries pending: state bit and retry count 3 for rediscovery.
void mark_login_retries(FCMNGR_ROOT* r);

// The fabric: FLOGI started (link side) and its answers.
void start_fabric_login(FCMNGR_ROOT* r);
void flogi_accepted(FCMNGR_ROOT* r, const uint32_t* frame, uint32_t length);
void fan_received(FCMNGR_ROOT* r, const uint32_t* frame, uint32_t length);
void rscn_received(FCMNGR_ROOT* r, const uint32_t* frame, uint32_t length);
int32_t name_server_reply(FCMNGR_ROOT* r, const uint32_t* frame, uint32_t length);
// A new own address from a fabric login (link side).
void take_fabric_address(FCMNGR_ROOT* r, uint32_t id);

inline uint32_t area_of(uint32_t id) { return id & 0xFFFF00; }
inline const uint32_t* frame_payload(const uint32_t* h) { return h + 6; }

}  // namespace fcm
