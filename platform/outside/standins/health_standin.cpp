/*
 * Answers the control requests of the device "VslHlth" from a state object shared with whoever
 * installed it. The driver takes the state's mutex and hands the request to one of four handlers,
 * which serve an event log read record by record and a list of named variables. Requests to the
 * log and requests to set a variable are also kept as raw bytes for later inspection. Override
 * fields in the same state force failures, false lengths or short replies.
 */
#include "outside/health_standin.h"

#include <algorithm>
#include <cstring>

#include "platform/devices.h"
#include "platform/memory.h"

namespace outside {
namespace {

constexpr const char* kDosName = "VslHlth";
constexpr uint32_t kBlockSize = 32;
// A 4-byte result, a 4-byte length and up to 1000 bytes of data.
constexpr uint32_t kVariableReply = 1008;
// A 4-byte data length, then a name field and a data field of 256 bytes each: 4 + 256 + 256.
constexpr uint32_t kSetRequest = 516;
constexpr uint32_t kFieldSize = 256;
constexpr uint32_t kMaxWrittenRecord = 4096;
constexpr uint32_t kNotFound = 0x8B;

uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

class HealthDriver : public plat::DeviceDriver {
public:
    explicit HealthDriver(std::shared_ptr<HealthStandin> s) : s_(std::move(s)) {}

    uint32_t device_control(plat::IoControl& io) override {
        std::lock_guard lock(s_->mutex);
        // A forced status returns before a handler runs, so such a request is not recorded and
        // uses up no log record.
        if (s_->fail_status) return *s_->fail_status;
        uint32_t status = plat::kNtInvalidDeviceRequest;
        switch (io.code) {
        case HealthStandin::kEventLogControl: status = event_log(io); break;
        case HealthStandin::kGetByName: status = get_by_name(io); break;
        case HealthStandin::kGetByNumber: status = get_by_number(io); break;
        case HealthStandin::kSetVariable: status = set_variable(io); break;
        }
        // This can only shorten the reply: with 1008 bytes set, an override of 4 reports 4, while
        // an override of 2000 still reports 1008.
        if (status == plat::kNtSuccess && s_->reply_bytes) io.information = std::min(io.information, *s_->reply_bytes);
        return status;
    }

private:
    uint32_t event_log(plat::IoControl& io) {
        if (io.in_length < kBlockSize || io.out_length < kBlockSize) return plat::kNtBufferTooSmall;
        uint8_t* b = io.buffer;
        s_->event_log_requests.emplace_back(b, b + kBlockSize);
        const uint32_t command = get32(b);
        const uint32_t length = get32(b + 8);
        // The record travels outside the control buffer: offset 16 holds the low address of the
        // caller's own memory.
        uint8_t* caller = plat::from_low_addr<uint8_t>(get32(b + 16));
        uint8_t reply_status = 0;
        uint32_t delivered = 0;
        if (command == HealthStandin::kReadNext) {
            // Each read takes one queued status. A nonzero one fails that read without advancing
            // next_record, so the same record is still there for a later read.
            if (!s_->statuses.empty()) {
                reply_status = s_->statuses.front();
                s_->statuses.erase(s_->statuses.begin());
            }
            if (reply_status == 0) {
                if (s_->next_record >= s_->records.size()) {
                    reply_status = HealthStandin::kNoMoreRecords;
                } else {
                    const auto& record = s_->records[s_->next_record++];
                    // A record longer than the caller's length is cut and still counts as read:
                    // 100 bytes with a length of 64 deliver 64, and the next read moves on to the
                    // following record.
                    delivered = std::min<uint32_t>(static_cast<uint32_t>(record.size()), length);
                    if (caller && delivered) std::memcpy(caller, record.data(), delivered);
                }
            }
        } else if (command == HealthStandin::kWriteRecord) {
            const uint32_t n = std::min(length, kMaxWrittenRecord);
            if (caller) s_->written_records.emplace_back(caller, caller + n);
        } else if (command == HealthStandin::kClearLog) {
            ++s_->clears;
            s_->records.clear();
            s_->next_record = 0;
        }
        // Changes only the reported count, not the bytes already copied.
        if (s_->delivered_override) delivered = *s_->delivered_override;
        std::memset(b, 0, kBlockSize);
        b[1] = reply_status;
        put32(b + 8, delivered);
        io.information = kBlockSize;
        return plat::kNtSuccess;
    }

    const std::pair<std::string, std::string>* find(const std::string& name) const {
        for (const auto& v : s_->variables)
            if (v.first == name) return &v;
        return nullptr;
    }

    uint32_t get_by_name(plat::IoControl& io) {
        if (io.out_length < kVariableReply) return plat::kNtBufferTooSmall;
        const char* in = reinterpret_cast<const char*>(io.buffer);
        const std::string name(in, strnlen(in, io.in_length));
        const auto* v = find(name);
        std::memset(io.buffer, 0, kVariableReply);
        io.information = kVariableReply;
        // A failed lookup is reported inside the reply; the control call itself still succeeds
        // with the full reply size.
        if (!v || s_->variable_result) {
            put32(io.buffer, s_->variable_result ? s_->variable_result : kNotFound);
            return plat::kNtSuccess;
        }
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(v->second.size()), kVariableReply - 8);
        put32(io.buffer + 4, s_->length_override.value_or(n));
        std::memcpy(io.buffer + 8, v->second.data(), n);
        return plat::kNtSuccess;
    }

    uint32_t get_by_number(plat::IoControl& io) {
        if (io.in_length < 4 || io.out_length < kVariableReply) return plat::kNtBufferTooSmall;
        const uint32_t number = get32(io.buffer);
        std::memset(io.buffer, 0, kVariableReply);
        io.information = kVariableReply;
        if (number >= s_->variables.size() || s_->variable_result) {
            put32(io.buffer, s_->variable_result ? s_->variable_result : kNotFound);
            return plat::kNtSuccess;
        }
        const auto& [name, value] = s_->variables[number];
        // The reply holds the name, a NUL and the value, and its length counts all three: "A" with
        // "xy" gives 4.
        std::string both = name;
        both.push_back('\0');
        both += value;
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(both.size()), kVariableReply - 8);
        put32(io.buffer + 4, s_->length_override.value_or(n));
        std::memcpy(io.buffer + 8, both.data(), n);
        return plat::kNtSuccess;
    }

    uint32_t set_variable(plat::IoControl& io) {
        if (io.in_length < kSetRequest || io.out_length < 4) return plat::kNtBufferTooSmall;
        s_->set_requests.emplace_back(io.buffer, io.buffer + kSetRequest);
        const uint32_t length = std::min(get32(io.buffer), kFieldSize);
        const char* name_field = reinterpret_cast<const char*>(io.buffer + 4);
        // Name and data are copied out here because the buffer is cleared for the reply below. The
        // name stops at 255 bytes even when its field has no NUL.
        const std::string name(name_field, strnlen(name_field, kFieldSize - 1));
        const std::string data(reinterpret_cast<const char*>(io.buffer + 4 + kFieldSize), length);
        const uint32_t result = s_->variable_result;
        if (result == 0) {
            bool replaced = false;
            for (auto& v : s_->variables)
                if (v.first == name) v.second = data, replaced = true;
            if (!replaced) s_->variables.emplace_back(name, data);
        }
        std::memset(io.buffer, 0, std::max(io.in_length, io.out_length));
        put32(io.buffer, result);
        io.information = std::min<uint32_t>(io.out_length, kVariableReply);
        return plat::kNtSuccess;
    }

    std::shared_ptr<HealthStandin> s_;
};

}  // namespace

std::shared_ptr<HealthStandin> install_health_standin() {
    // Each install deletes the device under this name first, then starts from a fresh state.
    remove_health_standin();
    auto s = std::make_shared<HealthStandin>();
    plat::device_register_standin(kDosName, std::make_shared<HealthDriver>(s));
    return s;
}

void remove_health_standin() { plat::device_delete(std::string("\\Device\\") + kDosName); }

}  // namespace outside
