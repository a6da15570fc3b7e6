// The array controller interface library's inside: its process-wide state
// (registries, buffers, last status), the lock every entry and the timer
// path take, and the operations the call table's slots are made of.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "contract/array_records.h"

namespace krab {

// Every call-table entry and the timer procedure hold it: the client
// serialises its calls, and the timers run from its message loop between
// them, so the two never meet inside the library.
std::recursive_mutex& library_lock();

// Load and unload (the library's constructor and destructor; tests call
// them to start over). load() is false when a buffer could not be had.
bool load();
void unload();
bool loaded();

// --- registries ---------------------------------------------------------------
// The registered copy with that handle (the first one), or null.
ControllerContext* find_controller(uint16_t handle);
// The first registered context of the bus with that slot, or null.
ControllerContext* find_controller_at(uint32_t bus_type, uint8_t slot);
// Copies a context into a caller's record, by the copy rules (the record's
// own Fibre Channel object freed first, fresh ones made for it).
void copy_context(ControllerContext* to, const ControllerContext& from);
// Frees the Fibre Channel object a record holds (the copy rules' first step).
void release_fc_object(ControllerContext* context);
// The registered copies in registration order.
std::vector<ControllerContext*> registered_controllers();

// The Windows family a build serves, as clients name it in their host
// context (3 the 9x family, 2 the NT family; 0 serves both): a client that
// names the other family is refused, one that names none is taken.
void set_client_platform(uint32_t platform);
int32_t register_client(HostContext* host);
void release_client(uint16_t client_id);
uint16_t add_controller(ControllerContext* context);
int32_t remove_controller(uint16_t handle);
int32_t reset_inactive();
int32_t next_inactive(ControllerContext* out, int32_t* found);
uint16_t match_controller(const ControllerContext* context);
void clear_registries();

// --- discovery -------------------------------------------------------------------
int32_t init_eisa_controller(ControllerContext* context, uint8_t slot);
int32_t find_pci_controller(ControllerContext* context, uint8_t index, uint32_t class_code, uint32_t identity);
void set_controller_interface(uint16_t client_id, ControllerContext* context, uint32_t kind);

// --- transport -------------------------------------------------------------------
// The longest a controller exchange waits on the platform clock when its
// context gives no time-out of its own (the Part's 0, "no limit").
inline constexpr uint32_t kExchangeBoundMs = 2000;

struct Buffers {
    KrabCommandBlock* block = nullptr;
    uint8_t* data = nullptr;
    uint8_t* inquiry = nullptr;
};
Buffers& buffers();
uint16_t last_status();
void set_last_status(uint16_t status);

// Clears the block and sets unit, command, parameter, block count and byte
// 14, then sends it.
int32_t issue_command(uint16_t handle, uint8_t unit, uint8_t command, uint32_t parameter, uint16_t blocks,
                      void* buffer, uint32_t length, int32_t direction);
// The block as it is (the pass-through fills more of it first).
int32_t send_command_block(uint16_t handle, void* buffer, uint32_t length, int32_t direction);
// The completion check after an exchange that completed: 240 and the last
// status when the status byte has an error bit, else 0.
int32_t completion_status(const KrabCommandBlock& block);
}  // namespace krab

namespace fcm {
struct FCMNGR_ROOT;
struct FcExchange;
}

namespace krab {
// The manager record a kind-4 context's target holder holds (the holder is
// 4 bytes of the low arena with the record's address), or null.
fcm::FCMNGR_ROOT* fc_record(const ControllerContext& c);
// The first registered kind-4 context of the record's target at the port
// id, or null.
ControllerContext* find_fc_target(const fcm::FCMNGR_ROOT* record, uint32_t port_id);

// One Fibre Channel exchange through its manager: started, waited for,
// evaluated and released. 0 done, 1 to be sent again, 2 the target went
// away, 240 an error the block's status byte names, 255 failed.
int32_t fc_send(fcm::FcExchange* x);
// Whether the last exchange's target reported itself busy.
bool fc_target_busy();
// What a completed exchange says, by its completion word and response: the
// results of fc_send; the block's status byte, the busy mark and the
// target context's `active` follow from it.
int32_t evaluate_exchange(fcm::FcExchange* x);
// Gives a SCSI exchange its data (the data buffer, the length rounded up to
// 512 within the buffer), its two logical-unit address bytes and its
// direction code (2 from the target, 1 to it, 0 none).
void fc_prepare(fcm::FcExchange* x, uint32_t length, uint8_t lun0, uint8_t lun1, int32_t direction);
// Polls a target that reported itself busy with TEST UNIT READY, 500 ms
// apart, while it stays busy (a bounded number of rounds); 240 when it
// stays busy, 255 when no exchange was to be had, else the last send's.
int32_t fc_poll_busy(fcm::FCMNGR_ROOT* record, uint32_t port_id);

// The direct SCSI command to a kind-4 controller: the command bytes (at
// most 16) go to the logical unit (address0, address1) with the caller's
// data, twice at most when the target asks for a repeat.
int32_t send_cdb(uint16_t handle, uint8_t address1, const uint8_t* cdb, int32_t cdb_length, void* buffer,
                 uint32_t length, int32_t direction, uint8_t address0);

// Whether a command may reach the machine's controller at all, and whether
// one that changes a drive, NVRAM or controller data may (only a machine
// whose devices are its own models, which lets a test write).
bool commands_reach_machine();
bool writes_reach_machine();

// --- the command family -------------------------------------------------------
// The digest of command 92h's 802 bytes: the 113-byte report and the state.
void digest_drive_info(const uint8_t* data, uint8_t* report, int32_t* state);
// The 10-byte status record of a pass-through, from the block.
void pass_through_status(const KrabCommandBlock& block, uint8_t* record);

}  // namespace krab
