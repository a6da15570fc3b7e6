// A simulated SCSI logical unit: it answers command blocks from its own
// state. The base class carries what every unit shares (INQUIRY with its
// serial-number page, REQUEST SENSE, TEST UNIT READY and the injected
// faults); each kind adds its command set in a small class of its own,
// registered in the kind table of scsi_target.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "sim/scsi_description.h"

namespace sim {

// Sense keys and status the targets use.
enum : uint8_t {
    kSenseNoSense = 0x0,
    kSenseNotReady = 0x2,
    kSenseMediumError = 0x3,
    kSenseIllegalRequest = 0x5,
    kSenseUnitAttention = 0x6,
    kSenseDataProtect = 0x7,
    kStatusGood = 0x00,
    kStatusCheckCondition = 0x02,
};

// One command as a target receives it, and its answer.
struct ScsiExchange {
    std::vector<uint8_t> cdb;
    plat::ScsiDirection direction = plat::ScsiDirection::kNone;
    uint8_t* data = nullptr;  // length bytes
    uint32_t length = 0;

    uint8_t status = kStatusGood;
    std::vector<uint8_t> sense;  // fixed format
    uint32_t transferred = 0;
    bool hang = false;  // no answer: the port's time-out ends it

    uint8_t op() const { return cdb.empty() ? 0 : cdb[0]; }
    uint8_t at(size_t i) const { return i < cdb.size() ? cdb[i] : 0; }
    uint32_t be(size_t first, size_t count) const;  // big-endian CDB field
    // CHECK CONDITION with fixed-format sense; `info` fills the information field.
    void check(uint8_t key, uint8_t asc, uint8_t ascq, std::optional<uint32_t> info = std::nullopt);
    // Data in: up to `allocation` bytes of the reply, within the buffer.
    void reply(const std::vector<uint8_t>& bytes, size_t allocation);
    void reply(const uint8_t* bytes, size_t n, size_t allocation);
    // Data out: what the initiator sent (at most `expected` bytes).
    std::vector<uint8_t> received(size_t expected) const;
};

class ScsiTarget {
public:
    explicit ScsiTarget(const ScsiUnitDesc& d);
    virtual ~ScsiTarget() = default;
    ScsiTarget(const ScsiTarget&) = delete;
    ScsiTarget& operator=(const ScsiTarget&) = delete;

    // Faults first, then the shared commands, then the kind's.
    void execute(ScsiExchange& x);

    const ScsiUnitDesc& desc() const { return d_; }
    // The next `commands` commands answer "becoming ready", as not-ready= does.
    void set_not_ready(uint32_t commands) { not_ready_left_ = commands; }
    uint8_t peripheral_type() const { return d_.type.value_or(kind_type()); }
    bool removable() const { return d_.removable.value_or(kind_removable()); }
    bool claimed() const { return d_.claimed.value_or(kind_claimed()); }
    virtual plat::ScsiUnitClass unit_class() const { return plat::ScsiUnitClass::kOther; }
    // The standard INQUIRY data, cut to the unit's INQUIRY length.
    std::vector<uint8_t> inquiry_data() const;

protected:
    // The kind's commands; false for an operation code it does not know.
    virtual bool command(ScsiExchange& x) = 0;
    virtual uint8_t kind_type() const = 0;
    virtual bool kind_removable() const { return false; }
    virtual bool kind_claimed() const { return false; }
    // Answers TEST UNIT READY; false with the sense set when not ready.
    virtual bool ready(ScsiExchange&) { return true; }
    // The sense data REQUEST SENSE gives when no command left any (an
    // operation in progress); false for none.
    virtual bool pending_sense(std::vector<uint8_t>*) { return false; }
    // INQUIRY byte 7 (16-bit wide, synchronous, command queuing).
    virtual uint8_t inquiry_flags() const { return 0x32; }
    // Vital product data pages beyond 00h and 80h; false when there is none.
    virtual bool vpd_page(uint8_t, std::vector<uint8_t>*) const { return false; }

    ScsiUnitDesc d_;

private:
    void tape_controller_identity(ScsiExchange& x);
    void inquiry(ScsiExchange& x);
    void request_sense(ScsiExchange& x);

    uint32_t not_ready_left_;
    std::vector<uint8_t> last_sense_;
};

// The kinds a description may name, and the target of a unit.
bool scsi_target_kind_known(const std::string& kind);
std::string scsi_target_kinds();  // "disk, optical, ..." for error texts
std::unique_ptr<ScsiTarget> make_scsi_target(const ScsiUnitDesc& d);
// The discs an optical unit may hold.
bool optical_disc_known(const std::string& disc);
std::string optical_discs();

}  // namespace sim
