// The chips' entry formats as fields: request queue entries, SCSI exchange
// table entries and completion messages of both chips, each with its
// encoder and decoder. Word n of an entry is the 32-bit word at byte 4n.
#pragma once
#include <cstdint>

namespace fcm {

struct QlRequest {
    uint8_t seq_id = 0;
    uint32_t d_id = 0;
    uint32_t payload_length = 0;
    uint16_t rx_id = 0;
    bool keep_bits_25_26 = true;
    uint32_t exchange_ref = 0;
    uint32_t frame_phys = 0;
    bool with_data = false;
    uint32_t frame_length = 0;  // without data
    uint32_t max_frame = 0;
    uint32_t desc_phys = 0;
};
void encode(const QlRequest& f, uint32_t w[8]);
QlRequest decode_ql_request(const uint32_t w[8]);

struct QsRequest {
    uint32_t kind = 0;  // word 0
    uint32_t frame_phys = 0;
    uint32_t d_id = 0;
    uint16_t id = 0;  // RX_ID or OX_ID as the entry carries it
};
void encode(const QsRequest& f, uint32_t w[8]);
QsRequest decode_qs_request(const uint32_t w[8]);

// QUORLAN SCSI exchange table entry (32 bytes).
struct QlScsiEntry {
    enum class Kind : uint8_t { none, write, read } kind = Kind::none;
    uint32_t max_frame = 0;      // write
    uint32_t total = 0;          // write, no data
    uint32_t exchange_ref = 0;   // write, no data
    uint32_t pair_frame_phys = 0;
    uint8_t ox_id = 0;           // low byte, write
    uint32_t desc_phys = 0;      // write
    uint32_t page_list_phys = 0; // read
    uint32_t page_offset = 0;    // read: c
    uint32_t target_word = 0;    // read
};
void encode(const QlScsiEntry& f, uint32_t w[8]);
QlScsiEntry decode_ql_scsi(const uint32_t w[8]);

// QUORSLIM SCSI exchange table entry (64 bytes).
struct QsScsiEntry {
    enum class Kind : uint8_t { none, write, read } kind = Kind::none;
    uint32_t d_id = 0;
    uint32_t command_phys = 0;
    uint32_t frame_phys = 0;   // write, no data
    uint32_t total = 0;
    uint32_t desc_length = 0;  // write, read
    uint32_t desc_addr = 0;    // write, read
    uint32_t desc_block_phys = 0;  // no data
};
void encode(const QsScsiEntry& f, uint32_t w[16]);
QsScsiEntry decode_qs_scsi(const uint32_t w[16]);

// Completion messages: type in the low byte of word 0.
struct QlOutbound {
    uint32_t exchange_ref = 0;  // upper bits of word 1
    uint8_t tag = 0;            // low 5 bits of word 1
    uint16_t status = 0;        // bits 16-31 of word 2
};
void encode(const QlOutbound& f, uint32_t w[8]);
QlOutbound decode_ql_outbound(const uint32_t w[8]);

struct QsOutbound {
    uint16_t index = 0;    // word 2 bits 0-15
    uint8_t cls = 0;       // word 2 bits 29-31
    uint32_t status = 0;   // word 3
    uint16_t residual_flags = 0;  // word 1 bits 16-31
};
void encode(const QsOutbound& f, uint32_t w[8]);
QsOutbound decode_qs_outbound(const uint32_t w[8]);

// QUORLAN inbound frame (types 2, 4, 6, 13, 14, 15) and target data phase (12).
struct QlInbound {
    uint8_t type = 4;
    uint16_t list = 0, slot = 0;  // word 1
    uint32_t length = 0;          // word 2
};
void encode(const QlInbound& f, uint32_t w[8]);
QlInbound decode_ql_inbound(const uint32_t w[8]);

// QUORSLIM single-frame inbound (type 4).
struct QsInbound {
    uint16_t new_index = 0;  // word 1 & 0xFFF
    uint32_t length = 0;     // word 2
    uint32_t frame_class = 0;// word 3
};
void encode(const QsInbound& f, uint32_t w[8]);
QsInbound decode_qs_inbound(const uint32_t w[8]);

}  // namespace fcm
