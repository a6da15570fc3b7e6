// The fabric: the F_Port login (FLOGI), the name server's registration and
// queries through common transport requests (GID_FT, GA_NXT), and the
// fabric's notices (FAN, RSCN).
#include <cstring>

#include "login.h"

namespace fcm {

namespace {

constexpr uint32_t kCtAccept = 0x8002, kCtReject = 0x8001;
constexpr uint32_t kCtHeaderWords = 4;

// Copied with memcpy because the byte pointer need not be aligned for a 32-bit read.
uint32_t word_at(const uint8_t* p, uint32_t n) {
    uint32_t v;
    std::memcpy(&v, p + 4 * n, 4);
    return v;
}

uint32_t own_area(const FCMNGR_ROOT* r) { return area_of(r->own_port_id); }

// A name of a received payload (two host-order words) against one kept in
// wire order.
bool same_name(const uint32_t* words, const uint8_t* kept) {
    return bswap(words[0]) == word_at(kept, 0) && bswap(words[1]) == word_at(kept, 1);
}

// The entry is freed last: port_gone still needs it, and exchanges being ended may point to it.
// The id is saved because freeing clears the entry.
void drop_port(FCMNGR_ROOT* r, FcPortEntry& e) {
    const uint32_t id = e.port_id;
    port_gone(r, &e, "fabric");
    end_port_exchanges(r, id, kEndGone);
    free_port(r, id);
}

void send_controller(FCMNGR_ROOT* r, uint32_t word0, uint32_t word1, uint32_t code) {
    FcExchange* x = FcmAllocExchange(r, kFabricController, 0x20000);
    // With no free exchange the request is dropped without notice to the caller.
    if (!x) return;
    header(x)[0] = 0x22u << 24 | kFabricController;
    header(x)[2] = 0x01000000u | (header(x)[2] & 0xFFFFFF) | 0x200000;
    payload_words(x)[0] = word0;
    payload_words(x)[1] = word1;
    // 40 is the 32 bytes ahead of the payload plus the two payload words.
    x->frame_length = 40;
    x->desc_count = 1;
    *desc_addr(x, 0) = x->payload_phys;
    *desc_len(x, 0) = 8;
    x->state |= kXLsRequest;
    if (FcPortEntry* e = find_or_make_port(r, kFabricController)) e->outstanding = code;
    FcmSendLinkService(x);
}

// Compares the name server's port list with the table in two passes: the first logs in to listed
// ports that are not logged in yet, the second drops entries the list no longer names.
void gid_ft_accepted(FCMNGR_ROOT* r, const uint32_t* body, uint32_t words) {
    const uint32_t own = own_area(r);
    bool listed[kPortEntries] = {};
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t id = body[i] & 0xFFFFFF;
        if (area_of(id) != own && id != (r->own_port_id & 0xFFFFFF)) {
            FcPortEntry* e = find_port(r, id);
            if (!e || e->state != kLoggedIn) {
                e = find_or_make_port(r, id);
                if (e) send_state_login(r, e);
            }
        }
        // Looked up again because the entry may just have been made; the pointer difference is its
        // table index.
        if (FcPortEntry* e = find_port(r, id)) listed[e - r->port_table] = true;
        // The top bit marks the last entry of the list.
        if (body[i] & 0x80000000u) break;
    }
    for (uint32_t i = 0; i < kPortEntries; ++i) {
        FcPortEntry& e = r->port_table[i];
        // Spared are loop ports, which have no area, ports in the own area, and the well-known
        // addresses from 0xFFFFF0 up, none of which this list decides about.
        if (e.in_use && !listed[i] && area_of(e.port_id) && area_of(e.port_id) != own && e.port_id < 0xFFFFF0)
            drop_port(r, e);
    }
    if (r->link_condition == 0) {
        r->link_condition = kLinkUpLoginDue;
        r->state &= ~kStateLoginPass;
    }
}

void ga_nxt_accepted(FCMNGR_ROOT* r, const uint32_t* payload, uint32_t words) {
    if (words < kCtHeaderWords + 1) return;
    const uint32_t* body = payload + kCtHeaderWords;
    const uint32_t id = body[0] & 0xFFFFFF;
    // The walk is circular: answers 0x010200, 0x010300, 0x010200 end it at the third. A walk_start
    // of 0 means that no walk is running.
    if (id == r->walk_start) {
        r->walk_start = 0;
        return;
    }
    if (!r->walk_start) r->walk_start = id;
    send_ct(r, kGaNxt, id);
    FcPortEntry* e = find_port(r, id);
    // Body bytes 560-563: the FC-4 types word; 4-11 and 268-275 the names.
    if (!e) {
        // A reply too short to hold the types word counts as type 0, so no login is tried.
        // 0x00000100 is the bit of FC-4 type 8, FCP.
        const uint32_t types = words > kCtHeaderWords + 140 ? body[140] : 0;
        if (id != (r->own_port_id & 0xFFFFFF) && area_of(id) != own_area(r) && types == 0x00000100)
            if ((e = make_port(r, id))) send_login(r, id, kPlogi);
        return;
    }
    // Both names unchanged means the same port at the same address, so it is taken as logged in
    // without a new PLOGI.
    if (words > kCtHeaderWords + 68 && same_name(body + 1, e->parameters + 20) &&
        same_name(body + 67, e->parameters + 28)) {
        e->state = kLoggedIn;
        e->retry = 0;
        event(r, 10, id, e, e->page, "fabric");
        e->outstanding = 0;
    }
}

}  // namespace

void take_fabric_address(FCMNGR_ROOT* r, uint32_t id) {
    r->own_port_id = id & 0xFFFFFF;
    refresh_logo_template(r);
    event(r, 32, r->own_port_id, nullptr, nullptr, "fabric");
}

void start_fabric_login(FCMNGR_ROOT* r) {
    r->state |= kStateLoginPass;
    FcPortEntry* e = find_or_make_port(r, kFPort);
    if (!e) return;
    e->state = kFlogi;
    wr32(r, w2(r, 0xC4), 0x10);
    r->link_task = 0;
    send_login(r, kFPort, kFlogi);
}

void flogi_accepted(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    // 32 bytes ahead of the payload plus the 116-byte login payload.
    if (length < 148) return;
    const uint32_t id = h[0] & 0xFFFFFF;
    uint32_t config = rd32(r, w2(r, 0xC0));
    // The low byte of the assigned address moves to the top of the register: 0x0102E8 puts 0xE8
    // there. Bits 7 and 8 are cleared, then bits 9 and 10 set.
    config = ((config & 0x00FFFFFF) | (id & 0xFF) << 24) & ~0x180u;
    wr32(r, w2(r, 0xC0), config | 0x600);
    // A new low byte changes the chip's own loop address, which takes a reset; the rest of the
    // login is left undone here.
    if ((id & 0xFF) != (r->own_port_id & 0xFF)) {
        take_fabric_address(r, id);
        wr32(r, w2(r, 0xC4), 0);
        report_and_reset(r, 1, 0, "fabric", __LINE__);
        return;
    }
    wr32(r, w2(r, 0xC4), 8);
    // Ports are logged out before the new address replaces the one they know.
    if (id != (r->own_port_id & 0xFFFFFF)) log_out_ports(r, 1);
    take_fabric_address(r, id);
    if (r->chip == Chip::quorslim) wr32(r, w2(r, 0x6C), id);
    FcPortEntry* f = find_port(r, kFPort);
    if (!f) return;
    uint8_t params[kServiceParametersSize];
    std::memcpy(params, frame_payload(h), sizeof params);
    // Words 5 to 8 hold the two names. They go back to wire order, the form same_name expects in a
    // kept entry.
    for (uint32_t w = 5; w <= 8; ++w) {
        const uint32_t v = bswap(word_at(params, w));
        std::memcpy(params + 4 * w, &v, 4);
    }
    // A different name means a different fabric, so the old logins are void. A zero first byte
    // means that no name was kept yet.
    if (std::memcmp(params + 20, f->parameters + 20, 8) != 0 && f->parameters[20]) log_out_ports(r, 1);
    std::memcpy(f->parameters, params, sizeof params);
    f->outstanding = 0;
    if (FcPortEntry* ns = find_or_make_port(r, kNameServer)) {
        ns->state = kPlogi;
        send_login(r, kNameServer, kPlogi);
    }
}

// Drives the registration as a chain: each acceptance sends the next request, and the upper half
// of the name server entry's outstanding word tells which one was answered. A reject or an unknown
// command sends nothing further.
int32_t name_server_reply(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (length < 32 + 16) return 0;
    const uint32_t* p = frame_payload(h);
    const uint32_t words = (length - 32) / 4;
    const uint32_t code = p[2] >> 16;
    if (code == kCtReject || code != kCtAccept) return 0;
    FcPortEntry* ns = find_port(r, kNameServer);
    if (!ns) return 0;
    const uint32_t command = ns->outstanding >> 16;
    switch (command) {
    case kRpnId: send_ct(r, kRnnId); break;
    case kRnnId: send_ct(r, kRcsId); break;
    case kRcsId: send_ct(r, kRftId); break;
    case kRftId: send_ct(r, kRptId); break;
    case kRptId:
        ns->outstanding = 0;
        r->fabric_state = 2;
        // 0x61040008 is an RSCN with 4-byte pages and 8 bytes in total; the second word is the
        // page naming the own address.
        send_controller(r, 0x61040008, r->own_port_id & 0xFFFFFF, kRscn);
        send_controller(r, 0x62000000, 3, kScr);
        if (r->options & 1) send_ct(r, kGidFt);
        break;
    case kGidFt:
        ns->outstanding = 0;
        if (words > kCtHeaderWords) gid_ft_accepted(r, p + kCtHeaderWords, words - kCtHeaderWords);
        break;
    case kGaNxt: ga_nxt_accepted(r, p, words); break;
    default: break;
    }
    return 0;
}

void fan_received(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (r->fabric_state == 1 || length < 32 + 16) return;
    const uint32_t* p = frame_payload(h);
    FcPortEntry* f = find_port(r, h[1] & 0xFFFFFF);
    // The same name as at login means the fabric, and with it the addresses, still hold. Otherwise
    // a new fabric login is made due.
    if (!f || !same_name(p + 2, f->parameters + 20)) {
        r->fabric_state = 1;
        r->link_condition = kLinkUpLoginDue;
        return;
    }
    // queue_exchange defers everything while a link condition stands, so it is lifted for the
    // logins sent below and set again at the end.
    if (r->link_condition == kLinkUpLoginDue) r->link_condition = 0;
    r->fabric_state = 2;
    for (FcPortEntry& e : r->port_table) {
        if (!e.in_use || !area_of(e.port_id)) continue;
        if (area_of(e.port_id) == 0xFFFF00) e.state = kPlogi;
        else if (e.state == kPlogi) send_login(r, e.port_id, kPlogi);
        else {
            e.state = kLoggedIn;
            event(r, 10, e.port_id, &e, e.page, "fabric");
        }
    }
    r->link_condition = kLinkUpLoginDue;
}

void rscn_received(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    if (length < 36) return;
    const uint32_t* p = frame_payload(h);
    const uint32_t payload_words = (length - 32) / 4;
    uint32_t pages = (p[0] & 0xFFFF) / 4;
    // One word is the header: a length of 8 gives one page. The count is then cut to the words
    // really received, which the length check above keeps at one or more.
    pages = pages ? pages - 1 : 0;
    if (pages > payload_words - 1) pages = payload_words - 1;
    const uint32_t own = own_area(r);
    for (uint32_t i = 1; i <= pages; ++i) {
        const uint32_t page = p[i], id = page & 0xFFFFFF;
        if (r->options == 2 && area_of(id) == own) continue;
        const uint32_t format = page >> 24;
        if (format == 1 || format == 2) {
            // Format 1 covers an area, format 2 a domain: for 0x010200, format 2 also drops
            // 0x010305. Format 0 names a single port and drops nothing here; the GID_FT answer
            // settles it.
            const uint32_t mask = format == 1 ? 0xFFFF00 : 0xFF0000;
            for (FcPortEntry& e : r->port_table)
                if (e.in_use && e.port_id < 0xFFFFF0 && area_of(e.port_id) != own &&
                    (e.port_id & mask) == (id & mask))
                    drop_port(r, e);
        }
        if (format <= 2) send_ct(r, kGidFt);
    }
    send_accept(r, h, kRscn);
}

}  // namespace fcm
