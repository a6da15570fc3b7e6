// The table of remote ports, the login templates, logging ports out and
// the ending of their exchanges, and the login check of inbound frames.
#include <cstring>

#include "login.h"

namespace fcm {

namespace {

void put_word(uint8_t* at, uint32_t word, uint32_t v) { std::memcpy(at + 4 * word, &v, 4); }

bool well_known(uint32_t id) { return id >= 0xFFFFF0 && id <= 0xFFFFFF; }

// Sends LOGO to a sender that may not talk to us. A port that has still to
// log in has bit 14 of the frame's OX_ID cleared first.
bool login_check(FCMNGR_ROOT* r, uint32_t* h) {
    const uint32_t sender = h[1] & 0xFFFFFF;
    FcPortEntry* e = find_port(r, sender);
    // A sender with no entry, or one in state 0, is refused without a LOGO.
    if (!e || e->state == 0) return false;
    if (e->state == kLoggedIn || e->state == kRediscover) return true;
    if (e->state == kPlogi) {
        if (sender == kFabricController) return true;
        // Bit 30 of header word 4 is bit 14 of the OX_ID, so an OX_ID of 0x4123 becomes 0x0123.
        // The caller's frame is changed in place.
        h[4] &= ~(0x4000u << 16);
    }
    send_logout(r, sender, kLogo);
    return false;
}

}  // namespace

// The id is cut to 24 bits, so a caller may pass a whole header word. Null means that no entry in
// use has this address.
FcPortEntry* find_port(FCMNGR_ROOT* r, uint32_t port_id) {
    port_id &= 0xFFFFFF;
    for (FcPortEntry& p : r->port_table)
        if (p.in_use && p.port_id == port_id) return &p;
    return nullptr;
}

// Takes the first free slot, or returns null when the table is full. It does not look for an
// existing entry, so a known address would get a second one; find_or_make_port does the lookup
// first.
FcPortEntry* make_port(FCMNGR_ROOT* r, uint32_t port_id) {
    for (FcPortEntry& p : r->port_table)
        if (!p.in_use) {
            p = FcPortEntry{};
            p.in_use = 1;
            p.port_id = port_id & 0xFFFFFF;
            p.state = kPlogi;
            return &p;
        }
    return nullptr;
}

FcPortEntry* find_or_make_port(FCMNGR_ROOT* r, uint32_t port_id) {
    FcPortEntry* p = find_port(r, port_id);
    return p ? p : make_port(r, port_id);
}

// make_port can give the freed slot to another port, and an exchange still pointing at it would
// then refer to the wrong one. An address without an entry is ignored.
void free_port(FCMNGR_ROOT* r, uint32_t port_id) {
    if (FcPortEntry* p = find_port(r, port_id)) {
        // Exchanges that pointed at the entry no longer have a port.
        for (uint32_t i = 0; i < r->scsi_exchanges + kLinkServiceExchanges; ++i)
            if (r->exchanges[i] && r->exchanges[i]->port == p) r->exchanges[i]->port = nullptr;
        *p = FcPortEntry{};
    }
}

void port_gone(FCMNGR_ROOT* r, FcPortEntry* p, const char* file) { event(r, 36, p->port_id, p, p->page, file); }

void log_out_ports(FCMNGR_ROOT* r, int kind) {
    for (FcPortEntry& p : r->port_table) {
        if (!p.in_use || well_known(p.port_id)) continue;
        if (kind == 1 && area_of(p.port_id) == 0) continue;
        const uint32_t id = p.port_id;
        // The order matters: port_gone reads the address and page from the entry, which free_port
        // wipes.
        end_port_exchanges(r, id, kEndGone);
        port_gone(r, &p, "link");
        free_port(r, id);
    }
}

// A logged-in port becomes kRediscover on the QUORLAN, which login_check still lets through, but
// kPlogi on the QUORSLIM, where its frames are answered with LOGO until it has logged in again.
// Ports already in kRediscover keep that state on both chips.
void reset_all_logins(FCMNGR_ROOT* r) {
    for (FcPortEntry& p : r->port_table) {
        p.retry = 0;
        if (p.state == kLoggedIn) p.state = r->chip == Chip::quorlan ? kRediscover : kPlogi;
        else if (p.state != kRediscover) p.state = kPlogi;
    }
    r->req_full_marker = 0;
    event(r, 33, 0, nullptr, nullptr, "link");
}

// Rewrites word 1 alone, so it can run again after an address change without disturbing the name
// in words 2 and 3.
void refresh_logo_template(FCMNGR_ROOT* r) { put_word(r->logo_template, 1, r->own_port_id & 0xFFFFFF); }

void build_login_templates(FCMNGR_ROOT* r) {
    uint8_t* sp = r->service_parameters;
    // Words 5-8 hold the names; everything else is built here.
    uint8_t names[16];
    // The names must already be in the block when this runs, since they are carried over the
    // clearing and copied into the LOGO and ADISC templates below.
    std::memcpy(names, sp + 20, 16);
    std::memset(sp, 0, kServiceParametersSize);
    std::memcpy(sp + 20, names, 16);
    put_word(sp, 1, 0x20090000);
    put_word(sp, 2, 0xC8000400);
    put_word(sp, 3, 0x00FF00FE);
    put_word(sp, 17, 0x88000000);
    put_word(sp, 18, 0x00000400);
    put_word(sp, 19, 0x00FF0000);
    put_word(sp, 20, 0x00010000);
    static constexpr char kVendor[8] = {'V', 'N', 'V', 'N', ' ', '0', '0', '1'};
    // Byte 100 is the start of word 25, so the eight characters fill words 25 and 26 without a
    // terminator.
    std::memcpy(sp + 100, kVendor, 8);
    put_word(sp, 27, 0x00000800);

    std::memset(r->prli_template, 0, 20);
    put_word(r->prli_template, 1, 0x08002000);
    // Options 0 gives 0x02, 1 gives 0x22, 2 gives 0x12 and 3 gives 0x32.
    put_word(r->prli_template, 4, 0x02 | ((r->options & 1) ? 0x20 : 0) | ((r->options & 2) ? 0x10 : 0));
    std::memset(r->logo_template, 0, 16);
    put_word(r->logo_template, 0, kLogo);
    std::memcpy(r->logo_template + 8, sp + 20, 8);
    refresh_logo_template(r);
    std::memset(r->adisc_template, 0, 28);
    std::memcpy(r->adisc_template + 8, sp + 20, 16);
    std::memset(r->prlo_template, 0, 20);

    r->frames.logged_in = login_check;
    install_login_handlers(r);
}

}  // namespace fcm
