// The call table and the library's life: the buffers with physical
// addresses, the one lock, and the 90 entries a client receives.
#include <cstring>

#include "alarm.h"
#include "kcxhal95.h"
#include "slots.h"

namespace krab {
namespace {

constexpr uint32_t kPhysicalMemory = 3;  // pAlloc's allocation type

using Entry = void (*)();

// Each entry runs under the library's lock.
template <auto F>
struct Locked;
// Matching on the function pointer's type recovers the return and parameter types, so a new slot
// function needs no wrapper written by hand.
template <class R, class... A, R (*F)(A...)>
struct Locked<F> {
    // The wrapper has the same parameter and return types as F, so a client calls it exactly as it
    // would call F. The lock is held until F returns.
    static R call(A... a) {
        std::lock_guard g(library_lock());
        return F(a...);
    }
};
template <auto F>
Entry entry() {
    // The cast erases the signature to give the table one element type. A caller must cast back to
    // the slot's own signature before calling.
    return reinterpret_cast<Entry>(&Locked<F>::call);
}

using namespace slots;
// Made at first use: the library's load may run before this file's statics.
const Entry* entries() {
    // Position is the slot number: InitEisaController is slot 0 and Command98 is slot 89.
    // Inserting or reordering entries would make clients call the wrong function.
    static const Entry table[kCallTableSlots] = {
    entry<InitEisaController>(), entry<InitPciController>(), entry<SetControllerInterface>(),
    entry<RegisterClient>(), entry<ReleaseClient>(), entry<AddControllerContext>(),
    entry<RemoveControllerContext>(), entry<IdentifyLogicalDrive>(), entry<IdentifyController>(),
    entry<GetLogicalDriveStatus>(), entry<IdentifyPhysicalDrive>(), entry<ReadBlocks>(),
    entry<WriteBlocks>(), entry<SenseConfiguration>(), entry<Command51>(),
    entry<Command54>(), entry<Command63>(), entry<Command64>(),
    entry<ScsiPassThroughEx>(), entry<CommandC0>(), entry<CommandC1>(),
    entry<CommandC2>(), entry<CommandD0>(), entry<CommandD1>(),
    entry<CommandA0>(), entry<CommandA1>(), entry<CommandA2>(),
    entry<CommandA3>(), entry<CommandA4>(), entry<ReadPhysicalBlocks>(),
    entry<WritePhysicalBlocks>(), entry<GetLastStatus>(), entry<GetHbtdrvVariable>(),
    entry<SetHbtdrvVariable>(), entry<GetHlnVariable>(), entry<GetHosVariable>(),
    entry<GetSystemBoardId>(), entry<GetSystemRomDate>(), entry<GetHfscVariable>(),
    entry<GetHordVariable>(), entry<GetControllerSlot>(), entry<GetControllerInterface>(),
    entry<GetControllerBusType>(), entry<AttachFcHost>(), entry<FcHostRequest>(),
    entry<FindPciController>(), entry<Command65>(), entry<Command66>(),
    entry<CommandA6>(), entry<Command70>(), entry<Command16>(),
    entry<Command17>(), entry<ReadEisaSlotConfiguration>(), entry<ReadEisaFunctionConfiguration>(),
    entry<ReadEisaPhysicalSlot>(), entry<CreateFcHostContext>(), entry<CreateFcHandle>(),
    entry<DeleteFcHostContext>(), entry<DeleteFcHandle>(), entry<CommandD4>(),
    entry<GetControllerActive>(), entry<GetInquiryVendor>(), entry<GetInquiryProduct>(),
    entry<GetInquiryRevision>(), entry<ResetInactiveControllers>(), entry<NextInactiveController>(),
    entry<GetControllerId>(), entry<FcGetValue>(), entry<GetControllerText>(),
    entry<CommandD5>(), entry<ClearControllerFlag>(), entry<FcReset>(),
    entry<CommandD2>(), entry<CommandD3>(), entry<FcGetPair>(),
    entry<GetFcmVersion>(), entry<GetFcAddress>(), entry<GetVersion>(),
    entry<CommandA7>(), entry<CommandA8>(), entry<CommandA9>(),
    entry<GetSystemProductId>(), entry<Command18>(), entry<IdentifyPhysicalDriveByIndex>(),
    entry<ScsiPassThrough>(), entry<Command82>(), entry<Command81>(),
    entry<GetDriveInfo92>(), entry<Command59>(), entry<Command98>(),
    };
    return table;
}

// A slot reaches its function in two steps: table.slot[i] is the low address of cells[i], and
// cells[i] holds the function pointer.
struct Library {
    Buffers buffers;
    Entry* cells = nullptr;  // low arena: what the table's slots name
    KrabCallTable table{};
    bool loaded = false;
};
Library g_library;

}  // namespace

std::recursive_mutex& library_lock() {
    // The lock must be recursive: load calls unload while holding it, and both take it. As a local
    // static it is constructed at the first call, whatever order the program's statics run in.
    static std::recursive_mutex lock;
    return lock;
}

Buffers& buffers() { return g_library.buffers; }

bool load() {
    std::lock_guard g(library_lock());
    // A second load changes nothing, so one unload undoes any number of loads.
    if (g_library.loaded) return true;
    Buffers& b = g_library.buffers;
    b.block = static_cast<KrabCommandBlock*>(pAlloc(kCommandBlockSize, kPhysicalMemory));
    b.data = static_cast<uint8_t*>(pAlloc(kDataBufferSize, kPhysicalMemory));
    b.inquiry = static_cast<uint8_t*>(pAlloc(kInquiryBufferSize, kPhysicalMemory));
    g_library.cells = static_cast<Entry*>(plat::low_alloc(kCallTableSlots * sizeof(Entry)));
    if (!b.block || !b.data || !b.inquiry || !g_library.cells) {
        // Some of the four allocations may have succeeded. unload frees those and skips the null
        // ones.
        unload();
        return false;
    }
    std::memcpy(g_library.cells, entries(), kCallTableSlots * sizeof(Entry));
    // With 8-byte entries, slot 3 gets the low address 24 bytes past the start of the cells.
    for (uint32_t i = 0; i < kCallTableSlots; ++i) g_library.table.slot[i] = plat::low_addr(&g_library.cells[i]);
    g_library.loaded = true;
    return true;
}

void unload() {
    std::lock_guard g(library_lock());
    clear_registries();
    Buffers& b = g_library.buffers;
    for (void* p : {static_cast<void*>(b.block), static_cast<void*>(b.data), static_cast<void*>(b.inquiry)})
        if (p) isFree(p);
    // Clearing the pointers here, and the cells pointer below, lets unload run twice or after a
    // partial load without freeing anything again.
    b = {};
    if (g_library.cells) plat::low_free(g_library.cells);
    g_library.cells = nullptr;
    g_library.table = {};
    g_library.loaded = false;
}

bool loaded() { return g_library.loaded; }

// The pointer names the library's own table, which unload zeroes in place. load_call_table hands
// out a copy instead, and a later unload does not clear that copy.
const KrabCallTable* library_table() { return g_library.loaded ? &g_library.table : nullptr; }

int32_t load_call_table(int32_t version, KrabCallTable* table) {
    std::lock_guard g(library_lock());
    // Two version numbers are accepted, 256 and kLibraryVersion. A refusal returns 0 and leaves
    // the caller's table untouched.
    if ((version != 256 && version != kLibraryVersion) || !table || !g_library.loaded) return 0;
    *table = g_library.table;
    return 1;
}

}  // namespace krab
