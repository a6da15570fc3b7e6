// Stand-in of the server health driver "\\.\VslHlth": the server event log,
// the status each read command answers with, and the BIOS environment
// variables. Its state is plain and public so tests script it and read back
// what was sent.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace outside {

class HealthStandin {
public:
    static constexpr uint32_t kEventLogControl = 0x721DC;
    static constexpr uint32_t kGetByName = 0x72210;
    static constexpr uint32_t kSetVariable = 0x72214;
    static constexpr uint32_t kGetByNumber = 0x72218;
    static constexpr uint32_t kReadNext = 0xE801;
    static constexpr uint32_t kWriteRecord = 0xE800;
    static constexpr uint32_t kClearLog = 0xE803;
    static constexpr uint8_t kNoMoreRecords = 0x87;

    std::mutex mutex;
    // Records handed out by read commands, oldest first.
    std::vector<std::vector<uint8_t>> records;
    size_t next_record = 0;
    // Statuses the next read commands answer with instead of the log's own.
    std::vector<uint8_t> statuses;
    // A delivered length to report in place of the true one (a faulty driver).
    std::optional<uint32_t> delivered_override;
    // Bytes of each answer copied back; below the caller's size gives a short reply.
    std::optional<uint32_t> reply_bytes;
    // Every control call fails with this NT status.
    std::optional<uint32_t> fail_status;
    // Variables in their numbering order; a name's value may hold any bytes.
    std::vector<std::pair<std::string, std::string>> variables;
    // A length field to report in get replies in place of the true one.
    std::optional<uint32_t> length_override;
    uint32_t variable_result = 0;  // result field of every variable reply

    // What was received.
    std::vector<std::vector<uint8_t>> event_log_requests;
    std::vector<std::vector<uint8_t>> set_requests;
    std::vector<std::vector<uint8_t>> written_records;
    int clears = 0;
};

// Registers "\\.\VslHlth" served by a fresh stand-in and returns it. Until
// then, and after remove_health_standin, the driver is absent: opens fail
// with "file not found".
std::shared_ptr<HealthStandin> install_health_standin();
void remove_health_standin();

}  // namespace outside
