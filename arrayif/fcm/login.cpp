// The extended link services the manager sends (PLOGI, FLOGI, PDISC, PRLI,
// PRLO, LOGO and their answers) and the handling of those it receives, and
// the login retry pass.
#include <cstring>

#include "login.h"

namespace fcm {

namespace {

constexpr uint32_t kElsRequest = 0x22, kElsReply = 0x23;
constexpr uint32_t kFirstSequence = 0x200000, kEndSequence = 0x80000, kReplyFctl = 0x900000;
// Both sizes count 32 bytes ahead of the payload, as prepare() does for frame_length: a PRLI is 32
// + 20 = 52.
constexpr uint32_t kLoginFrame = 148, kPrliFrame = 52;

// Copying with memcpy keeps word access valid for byte buffers of any alignment.
uint32_t word_at(const uint8_t* p, uint32_t n) {
    uint32_t v;
    std::memcpy(&v, p + 4 * n, 4);
    return v;
}
void set_word(uint8_t* p, uint32_t n, uint32_t v) { std::memcpy(p + 4 * n, &v, 4); }

uint32_t sender_of(const uint32_t* h) { return h[1] & 0xFFFFFF; }

// A link-service frame on a new exchange: R_CTL, TYPE and F_CTL bits, the
// SEQ_ID and the payload.
FcExchange* prepare(FCMNGR_ROOT* r, uint32_t to, uint8_t rctl, uint8_t type, uint32_t fctl, uint8_t seq_id,
                    const void* payload, uint32_t length) {
    // Null when no exchange can be had, so callers must check. The length is not tested against
    // the payload buffer; callers keep it small enough. Word 0 joins R_CTL and destination: 0x22
    // to the name server gives 0x22FFFFFC.
    FcExchange* x = FcmAllocExchange(r, to, 0x20000);
    if (!x) return nullptr;
    header(x)[0] = uint32_t(rctl) << 24 | (to & 0xFFFFFF);
    header(x)[2] = uint32_t(type) << 24 | (header(x)[2] & 0xFFFFFF) | fctl;
    header(x)[3] = uint32_t(seq_id) << 24;
    std::memcpy(x->payload, payload, length);
    x->frame_length = 32 + length;
    x->desc_count = 1;
    *desc_addr(x, 0) = x->payload_phys;
    *desc_len(x, 0) = length;
    return x;
}

FcExchange* request(FCMNGR_ROOT* r, uint32_t to, uint8_t seq_id, const void* payload, uint32_t length,
                    uint8_t rctl = kElsRequest, uint8_t type = 0x01) {
    FcExchange* x = prepare(r, to, rctl, type, kFirstSequence, seq_id, payload, length);
    if (!x) return nullptr;
    // The bit is set before the frame is handed over. The send result is not looked at, so a
    // non-null return means only that an exchange was prepared; send_login tests for deferral
    // itself.
    x->state |= kXLsRequest;
    FcmSendLinkService(x);
    return x;
}

// An answer on the inbound frame's exchange.
void reply(FCMNGR_ROOT* r, const uint32_t* h, uint32_t fctl, const void* payload, uint32_t length) {
    // The answer repeats the request's SEQ_ID and OX_ID, by which the peer matches it. The RX_ID
    // is the exchange's own index with the top bit set, so index 5 goes out as 0x8005.
    FcExchange* x = prepare(r, sender_of(h), kElsReply, 0x01, fctl, uint8_t(h[3] >> 24), payload, length);
    if (!x) return;
    set_ox_id(x, uint16_t(h[4] >> 16));
    set_rx_id(x, uint16_t(x->index | 0x8000));
    FcmSendLinkService(x);
}

bool names_in_wire_order(const uint8_t* p) {
    return p[100] == 'V' && p[101] == 'N' && std::memcmp(p + 102, "VN00 0", 6) == 0;
}

// The peer's payload with its names byte-reversed per word, as the own
// names are kept.
void take_parameters(const uint32_t* payload, uint8_t out[kServiceParametersSize]) {
    // Words 5 to 8 are bytes 20 to 35, the two eight-byte names. plogi and pdisc compare them with
    // stored ones, so both must come through here for equal names to match.
    std::memcpy(out, payload, kServiceParametersSize);
    if (names_in_wire_order(out)) return;
    for (uint32_t w = 5; w <= 8; ++w) set_word(out, w, bswap(word_at(out, w)));
}

bool is_request(const uint32_t* h) { return (h[0] >> 24) == kElsRequest; }

// A refusal: LS_RJT for a request, LOGO for an accept.
void refuse(FCMNGR_ROOT* r, const uint32_t* h, uint8_t reason, uint8_t explanation) {
    if (is_request(h)) send_reject(r, reason, explanation, h);
    else send_logout(r, sender_of(h), kLogo);
}

// Serves both a received PLOGI and the accept of one sent. All parameter checks come before
// end_port_exchanges, so a rejected request leaves the port's running exchanges alone; a bad
// accept ends them through the logout.
void plogi(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (length < kLoginFrame) return;
    const uint32_t s = sender_of(h);
    const uint32_t* p = frame_payload(h);
    const bool req = is_request(h);
    if (s == (r->own_port_id & 0xFFFFFF)) {
        free_port(r, h[0] & 0xFFFFFF);
        return;
    }
    if (req && (s >> 16) == 0xFF) return send_reject(r, 9, 0x29, h);
    // Only the two ends of the version range are compared: 0x20 down to 0x09 passes, while 0x1F
    // down to 0x0A is refused although it lies between.
    const uint32_t highest = p[1] >> 24, lowest = (p[1] >> 16) & 0xFF;
    if (!(highest == 0x20 || highest == 0x09 || lowest == 0x09 || lowest == 0x20)) return refuse(r, h, 3, 1);
    const uint32_t common = p[2] & 0xFFFF;
    if (common < 256) return refuse(r, h, 3, 7);
    uint8_t params[kServiceParametersSize];
    take_parameters(p, params);
    // An oversized common field is not refused; the kept copy just says 1024 instead.
    if (common > 2112) set_word(params, 2, (word_at(params, 2) & 0xFFFF0000u) | 1024);
    if ((s >> 16) != 0xFF)
        for (FcPortEntry& e : r->port_table)
            if (e.in_use && e.port_id != s && std::memcmp(e.parameters + 20, params + 20, 8) == 0) {
                // The same port name under another address means the port has moved. Its old
                // exchanges are ended and the old address is logged out, which also frees that
                // entry, so one name does not stay at two addresses.
                const uint32_t old = e.port_id;
                end_port_exchanges(r, old, kEndRelogin);
                send_logout(r, old, kLogo);
            }
    if (!(p[17] & 0x80000000u)) return refuse(r, h, 3, 1);
    const uint32_t class3 = p[18] & 0xFFFF;
    if (class3 > 2112 || class3 < 256) return refuse(r, h, 3, 0x0F);
    if (p[17] & 0xC000) return refuse(r, h, 3, 3);
    end_port_exchanges(r, s, kEndRelogin);
    FcPortEntry* e = find_or_make_port(r, s);
    if (!e) {
        if (req) send_reject(r, 9, 0x29, h);
        return;
    }
    // Quorlan takes the peer's size up to 928. Other chips round down to a fixed step: 2048
    // becomes 1024, 900 becomes 512 and 300 becomes 128.
    if (r->chip == Chip::quorlan) e->max_frame = class3 < 928 ? class3 : 928;
    else e->max_frame = class3 >= 1024 ? 1024 : class3 >= 512 ? 512 : 128;
    e->state = kPlogi;
    e->bb_credit = p[1] & 0xFFFF;
    e->hold = area_of(s) ? 10 : 4;
    std::memcpy(e->parameters, params, kServiceParametersSize);
    // A peer that logged in gets its accept, and its PRLI is awaited. When the accept answers our
    // own PLOGI, PRLI follows at once, with retry 3 so that login_retry_pass can send it again.
    if (req) {
        send_accept(r, h, kPlogi);
    } else {
        e->outstanding = 0;
        if (s != kNameServer) {
            send_prli(r, s);
            if ((e = find_port(r, s))) e->retry = 3;
        }
    }
    // Only an accept gets here for the name server, as requests from 0xFFxxxx were rejected above.
    // It begins the name registration.
    if (s == kNameServer) send_ct(r, kRpnId);
}

void prli(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (length < kPrliFrame) return;
    const uint32_t s = sender_of(h);
    const uint32_t* page = frame_payload(h);
    FcPortEntry* e = find_port(r, s);
    // Zero means acceptable. A later test overrides an earlier one: a page that is too long and
    // also lacks both 0x30 bits ends as 3 and is answered with 0x800.
    int c = 0;
    if ((page[0] & 0xFFFF) > 20) c = 1;
    if ((page[4] & 8) && !(page[4] & 1)) c = 2;
    if (!(page[4] & 0x30)) c = 3;
    if (is_request(h)) {
        static constexpr uint32_t kCode[4] = {0x100, 0x700, 0x500, 0x800};
        uint8_t answer[20];
        std::memcpy(answer, r->prli_template, 20);
        set_word(answer, 0, 0x02100014);
        set_word(answer, 1, 0x08002000 | kCode[c]);
        // The template keeps the result too, since send_accept copies word 1 from it unchanged.
        // send_prli therefore writes its own word 1.
        set_word(r->prli_template, 1, 0x08002000 | kCode[c]);
        if (c == 0 && e) e->state = kLoggedIn;
        reply(r, h, kReplyFctl | kEndSequence, answer, 20);
    } else {
        // Cleared before send_logout, which records kPrlo as the new outstanding request.
        if (e) e->outstanding = 0;
        if (c) send_logout(r, s, kPrlo);
        // The accept must carry response code 1 in bits 8 to 11, as 0x08002100 does. The value 4
        // has no entry in kCode and needs none, since only requests are answered from that table.
        if (((page[1] >> 8) & 0xF) != 1) c = 4;
    }
    if (c || !(e = find_port(r, s))) return;
    std::memcpy(e->page, page, 20);
    e->state = kLoggedIn;
    e->retry = 0;
    event(r, 10, s, e, e->page, "login");
}

void pdisc(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (length < kLoginFrame) return;
    const uint32_t s = sender_of(h);
    FcPortEntry* e = find_port(r, s);
    if (!e || e->state == 0) return send_logout(r, s, kLogo);
    uint8_t params[kServiceParametersSize];
    take_parameters(frame_payload(h), params);
    // Both names must equal those stored at PLOGI; otherwise another device now holds the address
    // and has to log in afresh. On a match the port's exchanges keep running, unlike after a
    // PLOGI.
    if (std::memcmp(params + 20, e->parameters + 20, 16) != 0) return send_logout(r, s, kLogo);
    e->state = kLoggedIn;
    e->retry = 0;
    // The entry's parameters, whose names are kept as every other login
    // event carries them (the frame's are in the chip's order).
    event(r, 10, s, e, e->page, "login");
    e->outstanding = 0;
    if (is_request(h)) send_accept(r, h, kPdisc);
}

// An accept does not name the request it answers, so the port's outstanding code picks the
// handler. Name server commands are stored with 0x01 or 0x02 in the top byte and fall to the
// default.
void answered(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length, FcPortEntry* e) {
    switch (e->outstanding) {
    case kPlogi: plogi(r, h, length); break;
    case kFlogi: flogi_accepted(r, h, length); break;
    case kLogo:
    case kPrlo: e->outstanding = 0; break;
    case kRrq: rrq_done(r, h); break;
    case kPrli: prli(r, h, length); break;
    case kPdisc: pdisc(r, h, length); break;
    default: break;
    }
}

void rejected(FCMNGR_ROOT* r, const uint32_t* h, FcPortEntry* e) {
    switch (e->outstanding) {
    case kPlogi:
    case kPrli:
    case kPdisc:
        // The event goes out while the entry still exists, and only for a port that had some login
        // state.
        if (e->state) port_gone(r, e);
        free_port(r, e->port_id);
        break;
    case kFlogi: {
        const uint32_t to = h[0] & 0xFFFFFF;
        // A refusal sent to an address other than our own brings a new address, and FLOGI is tried
        // again with it. With an unchanged address nothing is repeated.
        if (to != (r->own_port_id & 0xFFFFFF)) {
            take_fabric_address(r, to);
            start_fabric_login(r);
        }
        break;
    }
    default: break;
    }
}

int32_t els_received(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    // 36 is the 32 bytes ahead of the payload plus the command word read below.
    if (length < 36) return 0;
    const uint32_t s = sender_of(h);
    const uint32_t command = frame_payload(h)[0] >> 24;
    FcPortEntry* e = find_port(r, s);
    switch (command) {
    case 0x01: if (e) rejected(r, h, e); break;
    case 0x02: if (e) answered(r, h, length, e); break;
    case 0x03: plogi(r, h, length); break;
    case 0x05:
        if (!e) break;
        // After a LOGO the port is logged in again straight away. The accept goes out before the
        // new PLOGI, and the entry is looked up again before its retry count is set.
        end_port_exchanges(r, s, kEndGone);
        port_gone(r, e);
        send_accept(r, h, kLogo);
        e->state = kPlogi;
        send_login(r, s, kPlogi);
        if ((e = find_port(r, s))) e->retry = 3;
        break;
    case 0x0F:
        if (e && e->state != kLoggedIn) send_logout(r, s, kLogo);
        break;
    case 0x12:
        if (!e) send_logout(r, s, kLogo);
        else if (e->state == kLoggedIn || area_of(s)) send_accept(r, h, kRrq);
        else send_logout(r, s, kLogo);
        break;
    case 0x20:
        // PRLI is valid only on top of a PLOGI. A logout tells any other sender to begin again
        // from there.
        if (e && (e->state == kPlogi || e->state == kLoggedIn)) prli(r, h, length);
        else send_logout(r, s, kLogo);
        break;
    case 0x21:
        if (e && e->state == kPlogi) {
            // send_accept copies the template, so the response word must be set first: 0x400 when
            // no process login exists, 0x100 when one is ended. In the second case the port falls
            // back to kPlogi, not to logged out.
            set_word(r->prlo_template, 1, 0x400);
            send_accept(r, h, kPrlo);
        } else if (e && e->state == kLoggedIn) {
            port_gone(r, e);
            end_port_exchanges(r, s, kEndGone);
            set_word(r->prlo_template, 1, 0x100);
            send_accept(r, h, kPrlo);
            e->state = kPlogi;
        } else {
            send_logout(r, s, kLogo);
        }
        break;
    case 0x50:
        if (e && (e->state == kLoggedIn || e->state == kRediscover)) pdisc(r, h, length);
        else send_logout(r, s, kLogo);
        break;
    case 0x52: send_accept(r, h, kAdisc); break;
    case 0x60: fan_received(r, h, length); break;
    case 0x61: rscn_received(r, h, length); break;
    default: send_reject(r, 1, 0, h); break;
    }
    return 0;
}

}  // namespace

// The code doubles as payload word 0, its top byte being the command, and as the outstanding
// request that answered() and login_retry_pass() read later.
FcExchange* send_login(FCMNGR_ROOT* r, uint32_t port_id, uint32_t code) {
    uint8_t p[kServiceParametersSize];
    std::memcpy(p, r->service_parameters, sizeof p);
    set_word(p, 0, code);
    uint8_t seq = 0x80;
    if (code == kFlogi) {
        seq = 0x87;
        set_word(p, 3, 0);
        set_word(p, 4, 0);
    } else if (code == kPdisc) {
        seq = 0x81;
    }
    FcExchange* x = request(r, port_id, seq, p, sizeof p);
    if (!x) return nullptr;
    if (FcPortEntry* e = find_port(r, port_id)) e->outstanding = code;
    // A login must not wait on the deferred list, so this resets the chip queues. Callers see null
    // both here and when no exchange was available.
    if (x->state & kXDeferred) {
        report_and_reset(r, 2, 0, "login", __LINE__);
        return nullptr;
    }
    return x;
}

FcExchange* send_state_login(FCMNGR_ROOT* r, FcPortEntry* p) {
    return send_login(r, p->port_id, p->state == kRediscover ? kPdisc : kPlogi);
}

FcExchange* send_prli(FCMNGR_ROOT* r, uint32_t port_id) {
    uint8_t p[20];
    std::memcpy(p, r->prli_template, 20);
    // Command 0x20, page length 0x10 and payload length 0x14, which is 20 bytes.
    set_word(p, 0, 0x20100014);
    set_word(p, 1, 0x08002000);
    FcExchange* x = request(r, port_id, 0x84, p, sizeof p);
    // Recorded even when no exchange was available, so the retry pass can still send the PRLI.
    if (FcPortEntry* e = find_port(r, port_id)) e->outstanding = kPrli;
    return x;
}

void send_logout(FCMNGR_ROOT* r, uint32_t port_id, uint32_t code) {
    // This has to come before the logout frame is prepared: that frame goes to the same port and
    // would otherwise be ended as well.
    end_port_exchanges(r, port_id, kEndGone);
    FcPortEntry* e = find_or_make_port(r, port_id);
    if (!e) return;
    uint8_t p[20] = {};
    uint32_t length = 16;
    uint8_t seq = 0x83;
    if (code == kLogo) {
        std::memcpy(p, r->logo_template, 16);
    } else {
        std::memcpy(p, r->prlo_template, 20);
        set_word(p, 0, 0x21100014);
        set_word(p, 1, 0);
        length = 20;
        seq = 0x85;
    }
    FcExchange* x = prepare(r, port_id, kElsRequest, 0x01, kFirstSequence | kEndSequence, seq, p, length);
    if (x) {
        x->state |= kXLsRequest;
        FcmSendLinkService(x);
    }
    // A LOGO removes the entry, even one made just above for an unknown port. A PRLO keeps it at
    // kPlogi with the request outstanding, so that its accept can be matched.
    port_gone(r, e);
    if (code == kLogo) {
        free_port(r, port_id);
    } else {
        e->state = kPlogi;
        e->outstanding = code;
    }
}

void send_accept(FCMNGR_ROOT* r, const uint32_t* h, uint32_t kind) {
    uint8_t p[kServiceParametersSize] = {};
    uint32_t length = 4;
    switch (kind) {
    case kPlogi:
    case kPdisc:
        std::memcpy(p, r->service_parameters, kServiceParametersSize);
        length = kServiceParametersSize;
        break;
    case kLogo:
        std::memcpy(p, r->logo_template, 16);
        length = 16;
        break;
    case kPrli:
        std::memcpy(p, r->prli_template, 20);
        set_word(p, 0, 0x02100014);
        length = 20;
        break;
    case kPrlo:
        std::memcpy(p, r->prlo_template, 20);
        set_word(p, 0, 0x02100014);
        length = 20;
        break;
    case kAdisc:
        std::memcpy(p, r->adisc_template, 28);
        // The own address can change with a fabric login, so it is filled in at each send.
        set_word(p, 6, r->own_port_id & 0xFFFFFF);
        length = 28;
        break;
    default: break;
    }
    // PRLI and PRLO accepts carry page and payload lengths in word 0 and keep them. The others get
    // the bare accept code, and kinds without a case above, such as kRrq, send that word alone.
    if (kind != kPrli && kind != kPrlo) set_word(p, 0, 0x02000000);
    reply(r, h, kReplyFctl | kEndSequence, p, length);
}

void send_reject(FCMNGR_ROOT* r, uint8_t reason, uint8_t explanation, const uint32_t* h) {
    // Reason 9 with explanation 0x29 gives 0x00092900.
    const uint32_t p[2] = {0x01000000, uint32_t(reason) << 16 | uint32_t(explanation) << 8};
    reply(r, h, kReplyFctl, p, sizeof p);
}

FcExchange* send_ct(FCMNGR_ROOT* r, uint32_t command, uint32_t id) {
    // Sixteen bytes of header come first, then the arguments: an id makes 20, an id and a name 28.
    // The array's 52 bytes are the longest request, and words not set stay zero.
    uint32_t p[13] = {0x01000000, 0xFC020000, command << 16, 0};
    uint32_t length = 20;
    const uint32_t own = r->own_port_id & 0xFFFFFF;
    auto name = [&](uint32_t at, uint32_t from) { std::memcpy(&p[5], r->service_parameters + from, 8), (void)at; };
    switch (command) {
    case kGaNxt: p[4] = id & 0xFFFFFF; break;
    case kGidFt: p[4] = 8; break;
    case kRpnId: p[4] = own, name(5, 20), length = 28; break;
    case kRnnId: p[4] = own, name(5, 28), length = 28; break;
    case kRcsId: p[4] = own, p[5] = 8, length = 24; break;
    case kRftId: p[4] = own, p[5] = 0x00000100, length = 52; break;
    case kRptId: p[4] = own, p[5] = 0x02000000, length = 24; break;
    default: return nullptr;
    }
    FcPortEntry* e = find_or_make_port(r, kNameServer);
    // Shifted as in payload word 2, so kRpnId is kept as 0x02120000.
    if (e) e->outstanding = command << 16;
    return request(r, kNameServer, 0, p, length, 0x02, 0x20);
}

void mark_login_retries(FCMNGR_ROOT* r) {
    // The bit stays set until a login_retry_pass finds no port still counting down.
    r->state |= kStateRetries;
    for (FcPortEntry& p : r->port_table)
        if (p.state == kRediscover) p.retry = 3;
}

// The retry field counts passes down. From 5 one pass goes by without sending; at 4, 3 and 2 an
// initiator sends the outstanding request again; at 1 the tries are used up. A count of 3 thus
// gives two more sends, and the third pass finds 1.
void login_retry_pass(FCMNGR_ROOT* r) {
    const bool initiator = r->options & 1;
    bool pending = false;
    for (FcPortEntry& p : r->port_table) {
        if (!p.in_use) continue;
        const uint32_t req = p.outstanding;
        // For an initiator a port with nothing outstanding has been answered, whatever its count
        // says.
        if (initiator && !req) continue;
        switch (p.retry) {
        case 1:
            // An initiator drops the port only when a PDISC went unanswered; other requests leave
            // the entry in place. Without the initiator option the port is dropped in either case.
            if (initiator && req != kPdisc) break;
            {
                const uint32_t id = p.port_id;
                port_gone(r, &p);
                end_port_exchanges(r, id, kEndGone);
                free_port(r, id);
            }
            break;
        case 2:
        case 3:
        case 4:
            pending = true;
            --p.retry;
            if (initiator) {
                if (req == kPrli) send_prli(r, p.port_id);
                else send_login(r, p.port_id, req);
            }
            break;
        case 5:
            pending = true;
            --p.retry;
            break;
        default: break;
        }
    }
    // A count going from 2 to 1 is still pending, so event 39 waits at least one more pass, in
    // which ports at 1 are dealt with.
    if (!pending) {
        r->state &= ~kStateRetries;
        event(r, 39, 0, nullptr, nullptr, "login");
    }
}

void install_login_handlers(FCMNGR_ROOT* r) {
    r->frames.els = els_received;
    r->frames.name_server = name_server_reply;
}

}  // namespace fcm
