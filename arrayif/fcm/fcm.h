// The Fibre Channel manager: one FCMNGR_ROOT record per host adapter, the
// entry points the host reaches through it, and the record's parts that the
// manager's source files share. The manager has no thread, timer or lock of
// its own; the host serialises every call for one record.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fcm {

struct FCMNGR_ROOT;
struct FcExchange;

// Device ids of the two chips.
inline constexpr uint16_t kQuorlanDevice = 0xA0EC;
inline constexpr uint16_t kQuorslimDevice1 = 0xA0FB;
inline constexpr uint16_t kQuorslimDevice2 = 0xA0FC;

// Phase characters and results of FcmInit.
inline constexpr int32_t kPhaseConfig = '!', kPhaseMemory = '#', kPhaseNames = '$', kPhaseStart = '@';
inline constexpr int32_t kErrNoRecord = 2, kErrNoIoBase = 1, kErrNoService = -1, kErrUnknownChip = 18,
                         kErrNoMemory = 16, kErrNoFit = 17;
// A chip that does not answer a bounded wait of the set-up (it stays in
// reset or never confirms a queue set-up).
inline constexpr int32_t kErrChipNotReady = 26;
// Entry builders.
inline constexpr int32_t kErrTooLong = 19, kErrMiddleDescriptor = 20;
// Starting, sending and aborting exchanges.
inline constexpr int32_t kErrStarted = 3, kErrCompleted = 23, kErrPortGone = 24;
inline constexpr uint32_t kPoolScsi = 0x10000, kPoolLinkService = 0x20000;

inline constexpr uint32_t kQueueEntries = 32, kEntrySize = 32;
inline constexpr uint32_t kLinkServiceExchanges = 32;
inline constexpr uint32_t kMaxScsiExchanges = 16, kMaxDescriptors = 4;
inline constexpr uint32_t kExchangeSlots = 64;
inline constexpr uint32_t kPortEntries = 255;
inline constexpr uint32_t kRegions = 21;
inline constexpr uint32_t kRegisterPorts = 32;
inline constexpr uint32_t kExchangeRecordSize = 192, kFrameBufferSize = 160, kDescriptorBlockSize = 32;
inline constexpr uint32_t kPageSize = 2048;
// The reassembly buffer holds the longest frame taken (a GA_NXT answer with
// its header and the chip's 8 bytes).
inline constexpr uint32_t kReceiveBufferSize = 512, kReassemblySize = 512 + 160;
inline constexpr uint32_t kQsSlotSize = 64, kQsSlotArea = 2048;
inline constexpr uint32_t kEepromBytes = 512, kEepromParseLimit = 128;
inline constexpr uint32_t kIdentityLength = 14;
inline constexpr uint32_t kServiceParametersSize = 116;
// The longest any wait on the chip polls it.
inline constexpr uint32_t kChipPollLimit = 1024;

// State word bits.
inline constexpr uint32_t kStateNoAddress = 0x80, kStateOffline = 0x40000, kStateSetupRunning = 0x100000,
                          kStateAddressLost = 0x200000, kStateAddressValid = 0x400000,
                          kStateAddressChanged = 0x10000;
// Link condition word bits.
inline constexpr uint32_t kLinkDown = 0x100, kLinkUpLoginDue = 0x200;

// Exchange state bits (those the chip operations use).
inline constexpr uint32_t kXCompleted = 0x1, kXSetUp = 0x2, kXTargetMore = 0x4, kXDeferred = 0x10,
                          kXFinal = 0x40, kXAbtsSent = 0x80, kXQueued = 0x100, kXPeerAborted = 0x200,
                          kXViaPair = 0x400, kXStarted = 0x800, kXPortGone = 0x1000, kXHeld = 0x2000,
                          kXReleaseAsked = 0x4000, kXScsi = 0x10000,
                          kXLinkService = 0x20000, kXResponder = 0x40000, kXLsRequest = 0x80000,
                          kXRebuild = 0x100000, kXTransferAborted = 0x200000, kXTargetReset = 0x1000000, kXWatchdog = 0x80000000u;

// Completion word bits.
inline constexpr uint32_t kDone = 0x1, kDoneUnderrun = 0x2, kDoneRelogin = 0x10, kDonePortGone = 0x20,
                          kDoneAddressChanged = 0x40, kDoneTransferAborted = 0x2000, kDoneAborted = 0x10000,
                          kDoneResponse = 0x40000, kDoneTargetReset = 0x80000;

// Target flags of an exchange: the phases the next TargetRespond runs.
inline constexpr uint32_t kTfCommand = 1, kTfSendData = 2, kTfReceiveData = 4, kTfResponse = 8;
inline constexpr uint32_t kXPairResponse = 0x8, kXMarked = 0x2000000;

inline constexpr uint32_t kPortLoggedIn = 0x20000000, kPortRediscovery = 0x50000000, kPortToLogIn = 0x3000000;

// A port-table entry.
struct FcPortEntry {
    uint8_t parameters[kServiceParametersSize] = {};  // the peer's last PLOGI, FLOGI or PDISC payload
    uint8_t page[20] = {};    // its FCP page
    uint32_t state = 0;       // 0x20000000 logged in, 0x50000000 rediscovery, 0x3000000 to log in
    uint32_t port_id = 0;
    uint32_t retry = 0;
    uint32_t bb_credit = 0;
    uint32_t max_frame = 256;
    uint32_t hold = 0;        // service half-steps an aborted exchange stays reserved
    uint32_t outstanding = 0;  // the login request in progress
    uint8_t in_use = 0;
};

// The host's allocation request (HostAllocContiguous).
struct HostAllocRequest {
    FCMNGR_ROOT* record;
    void* virt;
    void* virt2;
    uint32_t phys;
    uint32_t kind;
    uint32_t size;
    uint32_t spare;
};

// Host services.
using HostEventFn = int32_t (*)(int32_t code, const char* file, uint32_t value, FCMNGR_ROOT* record, void* datum1,
                                void* datum2);
using HostFreeFn = void (*)(void* address);
using HostCopyFn = void (*)(void* to, const void* from, uint32_t count);
using HostZeroFn = void (*)(void* address, uint32_t count);
using HostCompareFn = int32_t (*)(const void* a, const void* b, uint32_t count);
using HostAllocFn = void* (*)(HostAllocRequest* request);
using HostAdvanceFn = void* (*)(void* address, uint32_t count);
using HostPhysicalFn = uint32_t (*)(const void* address, FCMNGR_ROOT* record);

struct HostServices {
    HostEventFn HostEvent = nullptr;
    HostFreeFn HostFree = nullptr;
    HostCopyFn HostCopy = nullptr;
    HostZeroFn HostZero = nullptr;
    HostCompareFn HostCompare = nullptr;
    HostAllocFn HostAllocContiguous = nullptr;
    HostAdvanceFn HostAdvance = nullptr;
    HostPhysicalFn HostPhysical = nullptr;
};

struct EntryPoints {
    int32_t (*FcmAbortExchange)(FcExchange*) = nullptr;
    FcExchange* (*FcmAllocExchange)(FCMNGR_ROOT*, uint32_t port_id, uint32_t pool) = nullptr;
    FcExchange* (*FcmTakeCompleted)(FCMNGR_ROOT*, uint32_t mask) = nullptr;
    int32_t (*FcmReleaseExchange)(FcExchange*) = nullptr;
    int32_t (*FcmPollInterrupt)(FCMNGR_ROOT*) = nullptr;
    int32_t (*FcmResetLink)(FCMNGR_ROOT*, int32_t kind, uint32_t value) = nullptr;
    int32_t (*FcmGoOffline)(FCMNGR_ROOT*) = nullptr;
    int32_t (*FcmStartExchange)(FcExchange*) = nullptr;
    int32_t (*FcmSendLinkService)(FcExchange*) = nullptr;
    FcExchange* (*FcmFindPendingExchange)(FCMNGR_ROOT*) = nullptr;
    int32_t (*FcmMarkPortExchanges)(FCMNGR_ROOT*, uint32_t port_id) = nullptr;
    int32_t (*FcmService)(FCMNGR_ROOT*) = nullptr;
};

struct ChipOperations {
    int32_t (*ChipInterrupt)(FCMNGR_ROOT*, uint8_t status) = nullptr;
    int32_t (*ChipLinkEvent)(FCMNGR_ROOT*) = nullptr;
    int32_t (*ChipQueueRequest)(FcExchange*) = nullptr;
    int32_t (*ChipProcessCompletions)(FCMNGR_ROOT*) = nullptr;
    int32_t (*ChipFlushRequests)(FCMNGR_ROOT*) = nullptr;
    int32_t (*ChipCheckResidual)(FcExchange*, uint32_t index) = nullptr;
    int32_t (*ChipReset)(FCMNGR_ROOT*) = nullptr;
    int32_t (*ChipOutboundDone)(const uint32_t* message, FCMNGR_ROOT*) = nullptr;
    int32_t (*ChipInbound)(FCMNGR_ROOT*, uint32_t type) = nullptr;
    int32_t (*ChipInvalidateEntry)(FCMNGR_ROOT*, uint32_t index) = nullptr;
    int32_t (*ChipBuildScsiEntry)(FcExchange*) = nullptr;
    int32_t (*ChipBuildTargetData)(FcExchange*) = nullptr;   // QUORLAN only
    int32_t (*ChipTargetTransfer)(FcExchange*) = nullptr;    // QUORLAN only
};

// Where inbound frames go once the chip operation has found them; the link,
// login, exchange and target parts fill these. Null sends event 11.
struct FrameHandlers {
    int32_t (*bls)(FCMNGR_ROOT*, const uint32_t* frame, uint32_t length) = nullptr;
    int32_t (*els)(FCMNGR_ROOT*, const uint32_t* frame, uint32_t length) = nullptr;
    int32_t (*scsi_frame)(FCMNGR_ROOT*, const uint32_t* frame, uint32_t length) = nullptr;
    int32_t (*name_server)(FCMNGR_ROOT*, const uint32_t* frame, uint32_t length) = nullptr;
    int32_t (*fcp_command)(FCMNGR_ROOT*, const uint32_t* frame, uint32_t length) = nullptr;
    // A target-mode phase made ready (QUORLAN data transfer).
    int32_t (*dispatch_by_port_state)(FcExchange*) = nullptr;
    // The login check of an inbound frame (header word 0 on): true when
    // its sender may talk to the manager. It may change the frame.
    bool (*logged_in)(FCMNGR_ROOT*, uint32_t* frame) = nullptr;
};

// A region's layout and where it was placed.
struct RegionLayout {
    uint32_t align = 0;  // the alignment mask's source: alignment in bytes
    uint32_t size = 0;
    uint32_t block = 0;  // 0 the main block, 1 the host-provided block
};
struct RegionPlace {
    uint32_t phys = 0;
    uint8_t* virt = nullptr;
};

enum class Chip : uint8_t { none, quorlan, quorslim };

// Register port indices of the record's table (phase '!').
enum Reg : uint8_t {
    kRegReqProducer, kRegReqConsumerW1, kRegSfProducer, kRegCmpConsumer, kRegRbq1Producer, kRegRbq2Producer,
    kRegW2x08, kRegInvalidate, kRegW2x94, kRegW2x98, kRegW2x9C, kRegW2xEC, kRegW2xF5, kRegW2xFD,
    kRegIntStatus, kRegIntEnable, kRegChipStatus, kRegChipControl, kRegChipConfig, kRegLinkStatus,
    kRegLinkControl, kRegLinkConfig, kRegBoardControl, kRegReset, kRegQsRxIndex, kRegReceivedAddress,
    kRegExchangeList, kRegCount
};
static_assert(kRegCount <= kRegisterPorts);

struct FCMNGR_ROOT {
    uint32_t link_condition;                     // 1
    uint32_t loop_attached;                      // 2
    uint32_t topology;                           // 3
    uint32_t device_id;                          // 4 (host)
    uint32_t busy;                               // 5
    uint32_t link_events;                        // 6
    uint32_t scsi_exchanges;                     // 7 n (host may preset)
    uint32_t descriptors;                        // 8 d (host may preset)
    uint32_t link_reset_done;                    // 9
    uint32_t max_transfer, transfer2, transfer_count;  // 10
    uint8_t* main_block; uint32_t main_size;     // 11
    uint8_t* host_block; uint32_t host_size;     // 12
    uint8_t* second_block; uint32_t second_size; // 13
    uint16_t io_base1, io_base2;                 // 14 (host)
    uint32_t dma_low, dma_high;                  // 15
    uint32_t own_port_id;                        // 16
    uint32_t fabric_state;                       // 17
    uint32_t walk_start;                         // 18
    FcExchange* exchanges[kExchangeSlots];       // 19
    FcExchange* paired[kExchangeSlots];          // 20
    FcExchange* completed;                       // 21
    EntryPoints entry;                           // 22
    HostServices host;                           // 23 (host)
    ChipOperations chip_ops;                     // 24
    uint32_t state;                              // 25
    // 26: queue bookkeeping
    uint32_t req_producer, req_consumer_shadow, req_full_flag;
    uint32_t cmp_producer_shadow, cmp_consumer;
    uint8_t* scsi_table;
    uint8_t* scsi_entries[kMaxScsiExchanges];
    uint32_t rbq_list[2], rbq_slot[2], rbq_counter[2];  // QUORLAN receive buffer queues 1 and 2
    uint32_t qs_rx_index;
    // 27: entry references
    uint8_t* cmp_entries[kQueueEntries];
    uint8_t* req_entries[kQueueEntries];
    uint8_t* sf_buffers[8];
    uint8_t* rx_buffers[2][kQueueEntries];       // QL queue 1 and 2; QS slots in [0]
    uint32_t* req_consumer_word;                 // region 7
    uint32_t* cmp_producer_word;                 // region 9
    uint32_t page_list_phys[kMaxScsiExchanges];
    // 28
    uint16_t ports[kRegisterPorts];
    // 29
    uint8_t* service_parameters;
    // 30
    FcPortEntry port_table[kPortEntries];
    // 31
    uint8_t* logo_template; uint8_t* prli_template; uint8_t* prlo_template; uint8_t* adisc_template;
    // 32
    RegionPlace regions[kRegions];
    // 33
    uint8_t in_use[kExchangeSlots];
    // 34
    FcExchange* deferred;
    // 35
    uint8_t req_full_marker, options, interrupt_enable, link_task, reset_guard, spurious;
    // 36: three link error counters and a spare, each low and high word
    uint32_t link_errors[4][2];
    // 37
    RegionLayout layout[kRegions];
    // 38
    uint32_t hint_scsi, hint_ls;
    // 39
    char identity[kIdentityLength];
    // 40
    alignas(8) uint8_t reassembly[kReassemblySize];

    // Kept beside the items: the chip, the inbound-activity flag, the
    // link-down check's toggle and remembered consumer index, the
    // service-request word, the node name read from the EEPROM, and where
    // inbound frames go.
    Chip chip;
    uint8_t inbound_activity;
    uint8_t progress_toggle;
    uint32_t progress_consumer;
    uint32_t service_request;
    uint8_t node_name[8];
    uint32_t exchange_pool_size;                 // 2n + 32
    uint8_t* exchange_records;                   // region 15
    const uint32_t* current_message;             // the completion message in hand
    uint8_t setup_failed;                        // the last chip set-up found the chip not ready
    uint8_t completing;                          // a pass over the completion queue is running
    FrameHandlers frames;
    // The link side's memory between passes: the loop state the link-down
    // check saw last, the status value the service pass handled last, and
    // the last link status it read.
    uint32_t last_loop_state, last_handled, last_link_status;
};

// An exchange record (region 15, one per 192 bytes).
struct FcExchange {
    uint8_t* desc;            // descriptor block
    uint8_t* frame;           // frame buffer: 8 chip bytes, 24-byte header, payload
    uint8_t* cur_desc;        // the block given to the chip, null for none
    uint32_t desc_count;
    uint32_t total;
    uint32_t frame_length;    // 32 + payload length
    uint8_t* payload;         // frame + 32
    uint32_t state;
    uint32_t completion;
    FcPortEntry* port;
    uint32_t payload_phys, frame_phys;
    uint8_t* template_frame; uint32_t template_phys;  // the paired exchange's frame
    uint8_t* response;
    uint32_t residual;
    FCMNGR_ROOT* record;
    FcExchange* completed_next;
    FcExchange* deferred_next;
    uint32_t cur_desc_phys, desc_phys;
    uint32_t target_flags, target_offset, watchdog, hold;
    uint32_t outstanding_bls;
    uint16_t partner_id;
    uint16_t index;
    FcExchange* aborted;
    uint32_t target_word;     // QUORLAN target-mode word
};
static_assert(sizeof(FcExchange) <= kExchangeRecordSize);

// --- the entry points ---------------------------------------------------------
int32_t FcmInit(FCMNGR_ROOT* record, int32_t phase);
int32_t FcmPollInterrupt(FCMNGR_ROOT* record);
int32_t FcmService(FCMNGR_ROOT* record);
int32_t FcmResetLink(FCMNGR_ROOT* record, int32_t kind, uint32_t value);
int32_t FcmGoOffline(FCMNGR_ROOT* record);
FcExchange* FcmAllocExchange(FCMNGR_ROOT* record, uint32_t port_id, uint32_t pool);
int32_t FcmStartExchange(FcExchange* x);
int32_t FcmSendLinkService(FcExchange* x);
int32_t FcmAbortExchange(FcExchange* x);
int32_t FcmReleaseExchange(FcExchange* x);
FcExchange* FcmTakeCompleted(FCMNGR_ROOT* record, uint32_t mask);
FcExchange* FcmFindPendingExchange(FCMNGR_ROOT* record);
int32_t FcmMarkPortExchanges(FCMNGR_ROOT* record, uint32_t port_id);

// The host's reading of a link error counter: 0 A, 1 B, 2 C.
uint64_t FcmLinkErrorCounter(const FCMNGR_ROOT* record, uint32_t which);

}  // namespace fcm
