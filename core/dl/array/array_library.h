// The drive-array module's library object: it binds the array controller
// interface library by file name, registers as its client, owns the mutex
// that serialises every interface call of a read, and turns the controllers
// it finds into logical-drive devices.
#pragma once
#include <cstdint>
#include <string>

#include "contract/array_records.h"
#include "dl_library.h"

class DriveArrayDiagnosticLibrary : public DiagnosticLibrary {
public:
    DriveArrayDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                                DLReply* reply);
    ~DriveArrayDiagnosticLibrary() override;

    bool Initialize() override;
    bool Uninitialize() override;
    bool Identify() override;

    bool IsInterfaceReady() const { return ready_ != 0; }
    uint16_t GetClientId() const { return clientId_; }
    const krab::KrabCallTable& CallTable() const { return table_; }
    plat::Instance InterfaceLibrary() const { return interface_; }

    // The entry of a slot of the module's table, typed; null when empty.
    template <class F>
    F Slot(uint32_t slot) const {
        return krab::krab_entry<F>(table_, slot);
    }

    // The library's file on this Windows family, in the module's own folder.
    std::string InterfaceLibraryPath() const;

    // The identification walk: one device per logical drive of every
    // controller found; the result of the last device made, 1 without one.
    bool IdentifyControllers();

protected:
    // Where the interface library is looked for; tests name the build's.
    virtual std::string InterfaceFolder() const;
    // Tests put entries of their own into the table.
    krab::KrabCallTable& Table() { return table_; }

private:
    bool LoadInterfaceLibrary();
    bool RegisterInterfaceClient();
    void FreeInterfaceLibrary();

    krab::KrabCallTable table_{};  // low arena, with the object: contexts name it in 32 bits
    plat::Instance interface_ = 0;
    uint16_t clientId_ = 0;
    uint8_t ready_ = 0;
};

// The module's one library object (the tests reach the call table through it).
DriveArrayDiagnosticLibrary* ArrayLibrary();

// The mutex over each block read and the status query after it, waited for
// at most 3,000 ms: true when held.
bool LockArrayInterface();
void UnlockArrayInterface();
inline constexpr uint32_t kInterfaceLockMs = 3000;
