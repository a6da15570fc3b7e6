// The entries of the call table, by slot. Integer arguments are taken at
// the widths the table gives (handles and ids 16 bits, bus, target, drive
// and slot numbers 8 bits); the higher bits are ignored.
#pragma once
#include <cstdint>

#include "krab_library.h"

namespace krab {

// Declares the call table's entries as ordinary functions, so a client can reach them through a
// KrabCallTable cell and other code can call them by name. A client registers for an id, completes
// a zeroed ControllerContext through a discovery entry, sets its interface kind and adds it; the
// handle this yields leads the lookups and commands. Results follow no single convention: the
// NVRAM variable getters answer 1 for success, while the raw EISA readers answer 1 when the
// machine has no EISA BIOS.
int32_t issue_pass_through(int32_t h, int32_t bus, int32_t target, const uint8_t* cdb, int32_t cdb_length,
                           void* buffer, int32_t length, uint32_t flags, uint8_t* status);

namespace slots {

// Registration, discovery and lookups (client_slots.cpp).
int32_t InitEisaController(int32_t, ControllerContext* c, int32_t slot);
int32_t InitPciController(int32_t, ControllerContext* c, int32_t index);
// Belongs between discovery and AddControllerContext: set_controller_interface leaves a context
// whose handle is already set unchanged.
void SetControllerInterface(int32_t client, ControllerContext* c, int32_t kind);
int32_t RegisterClient(HostContext* host);
void ReleaseClient(int32_t client);
// Stores the new handle in the context as well as returning it. A wrong signature or an
// unregistered clientId gives 0.
int32_t AddControllerContext(ControllerContext* c);
int32_t RemoveControllerContext(int32_t h);
int32_t GetLastStatus();
int32_t GetControllerSlot(int32_t h);
int32_t GetControllerInterface(int32_t h);
int32_t GetControllerBusType(int32_t h);
int32_t FindPciController(int32_t, ControllerContext* c, int32_t index, uint32_t class_code, uint32_t identity);
int32_t GetControllerActive(int32_t h);
int32_t GetInquiryVendor(int32_t h, void* b);
int32_t GetInquiryProduct(int32_t h, void* b);
int32_t GetInquiryRevision(int32_t h, void* b);
int32_t ResetInactiveControllers();
// The result is 0 even at the end of a pass, so loop on *found. A Fibre Channel array's copy
// carries its own holder in boardId, which the caller frees with DeleteFcHandle.
int32_t NextInactiveController(ControllerContext* out, int32_t* found);
int32_t GetControllerId(int32_t h);
int32_t GetControllerText(int32_t h, char* text);
int32_t ClearControllerFlag(int32_t h);
int32_t GetFcmVersion(char* b);
int32_t GetVersion();

// The Fibre Channel side (fibre_slots.cpp).
int32_t AttachFcHost(int32_t, int32_t h);
int32_t FcHostRequest(int32_t, int32_t h, ControllerContext* out, int32_t index);
void* CreateFcHostContext(int32_t, void* source);
void* CreateFcHandle(int32_t, void* holder);
void DeleteFcHostContext(int32_t, void* host);
void DeleteFcHandle(int32_t, void* holder);
int32_t FcGetValue(int32_t h, int32_t counter, uint32_t* value);
int32_t FcReset(int32_t h);
int32_t FcGetPair(int32_t h, int32_t which, uint32_t* low, uint32_t* high);
int32_t GetFcAddress(int32_t h, void* b);

// The command family (commands.cpp).
int32_t IdentifyLogicalDrive(int32_t h, int32_t drive, void* b);
int32_t IdentifyController(int32_t h, void* b);
int32_t GetLogicalDriveStatus(int32_t h, int32_t drive, void* b);
// Bus and target are folded into one drive number in the parameter's high byte: bus 1 target 3
// goes out as 10, bus 1 target 8 as 24 with the top bit set.
int32_t IdentifyPhysicalDrive(int32_t h, int32_t bus, int32_t target, void* b);
int32_t ReadBlocks(int32_t h, int32_t drive, uint32_t block, void* b, int32_t length);
int32_t WriteBlocks(int32_t h, int32_t drive, uint32_t block, void* b, int32_t length);
int32_t SenseConfiguration(int32_t h, int32_t drive, void* b);
int32_t Command51(int32_t h, int32_t drive, void* b);
int32_t Command54(int32_t h, int32_t drive, void* b);
int32_t Command63(int32_t h, void* b);
int32_t Command64(int32_t h, void* b);
int32_t ScsiPassThroughEx(int32_t h, int32_t bus, int32_t target, const uint8_t* cdb, int32_t cdb_length, void* b,
                          int32_t length, int32_t direction, uint32_t flags, uint8_t* status);
int32_t CommandC0(int32_t h, void* b);
int32_t CommandC1(int32_t h, void* b);
int32_t CommandC2(int32_t h, int32_t value);
int32_t CommandD0(int32_t h, void* b);
int32_t CommandD1(int32_t h);
int32_t CommandA0(int32_t h, int32_t a, int32_t b, int32_t c, void* buf);
int32_t CommandA1(int32_t h, int32_t a, void* b);
int32_t CommandA2(int32_t h, int32_t a, void* b);
int32_t CommandA3(int32_t h, void* b);
int32_t CommandA4(int32_t h, int32_t a, int32_t b, void* buf);
int32_t ReadPhysicalBlocks(int32_t h, int32_t bus, int32_t target, uint32_t block, void* b, int32_t length);
int32_t WritePhysicalBlocks(int32_t h, int32_t bus, int32_t target, uint32_t block, void* b, int32_t length);
int32_t Command65(int32_t h, int32_t a, void* b);
int32_t Command66(int32_t h, void* b);
int32_t CommandA6(int32_t h, int32_t a, int32_t b, void* buf);
int32_t Command70(int32_t h, void* b);
int32_t Command16(int32_t h, void* b);
int32_t Command17(int32_t h, void* b);
int32_t CommandD4(int32_t h, uint32_t value, int32_t flag, void* b);
int32_t CommandD5(int32_t h, uint32_t value);
// Answers kFailed without sending a command when the controller is not a Fibre Channel array;
// CommandD3 does the same.
int32_t CommandD2(int32_t h, int32_t a, int32_t b, int32_t length, void* buf);
int32_t CommandD3(int32_t h);
int32_t CommandA7(int32_t h);
int32_t CommandA8(int32_t h, int32_t a, int32_t b, void* buf);
int32_t CommandA9(int32_t h);
int32_t Command18(int32_t h, int32_t drive, void* b);
int32_t IdentifyPhysicalDriveByIndex(int32_t h, int32_t index, void* b);
int32_t Command82(int32_t h, void* b);
int32_t Command81(int32_t h, void* b);
// Either output may be null; the 802 bytes of drive data are still requested.
int32_t GetDriveInfo92(int32_t h, int32_t drive, uint8_t* report, int32_t* state);
int32_t ScsiPassThrough(int32_t h, int32_t a, int32_t b, const uint8_t* cdb, int32_t cdb_length, void* buf,
                        int32_t length, int32_t direction);
int32_t Command59(int32_t h, void* b);
int32_t Command98(int32_t h, int32_t mode);

// System queries and NVRAM variables (system_queries.cpp).
int32_t GetHbtdrvVariable(int32_t, void* b);
// Writes exactly 20 bytes from the buffer. A null buffer, or writes_reach_machine() answering
// false, gives 0 before the BIOS call is made.
int32_t SetHbtdrvVariable(int32_t, void* b);
int32_t GetHlnVariable(int32_t, void* b);
int32_t GetHosVariable(int32_t, void* b);
// Tries the id of physical slot 0 first. If its high 16 bits are not kMakerVendorId, the two ROM
// ranges are searched byte by byte for '$' and the maker's id.
int32_t GetSystemBoardId(int32_t, uint32_t* value);
int32_t GetSystemRomDate(int32_t, uint8_t* b);
int32_t GetHfscVariable(int32_t, void* b);
int32_t GetHordVariable(int32_t, void* b);
// Without an EISA BIOS this and the next two entries answer 1 and leave the output untouched;
// otherwise the BIOS call's own result is passed on.
int32_t ReadEisaSlotConfiguration(int32_t slot, uint8_t* b);
int32_t ReadEisaFunctionConfiguration(int32_t slot, int32_t function, uint8_t* b);
int32_t ReadEisaPhysicalSlot(int32_t slot, uint32_t* value);
int32_t GetSystemProductId(int32_t, uint8_t* b);

}  // namespace slots

// The library's table: 90 low-arena cells, one per slot, each holding its
// entry (null before load()).
const KrabCallTable* library_table();
// Answers 1 for version 256 or 512 with a table to fill. Otherwise it answers 0, and the caller's
// table keeps its old contents.
int32_t load_call_table(int32_t version, KrabCallTable* table);

}  // namespace krab
