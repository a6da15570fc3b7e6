// What the drive-array module's devices and tests share: the array
// controller interface library bound by file name, its call table and the
// client id it gave us, the mutex that serialises every interface call of a
// read, and the drive count of the identification walk's controller. The library owns it (in
// the low arena with the library object: contexts name the call table in 32
// bits); devices get it by their constructor.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "contract/array_records.h"
#include "platform/modules.h"
#include "platform/sync.h"

namespace darray {

inline constexpr uint32_t kInterfaceLockMs = 3000;

class ArrayState {
public:
    ArrayState() = default;
    ~ArrayState();
    ArrayState(const ArrayState&) = delete;
    ArrayState& operator=(const ArrayState&) = delete;

    // Loads the library at the path, takes its call table and registers as
    // its client of that Windows family; false, with a debug line, at the
    // first step that fails.
    bool Bind(const std::string& path, bool win9x);
    // The library let go and the table emptied.
    void Free();

    bool IsInterfaceReady() const { return ready_ != 0; }
    void SetInterfaceReady(bool ready) { ready_ = ready ? 1 : 0; }
    uint16_t GetClientId() const { return clientId_; }
    const krab::KrabCallTable& CallTable() const { return table_; }
    // Tests put entries of their own into the table.
    krab::KrabCallTable& Table() { return table_; }
    plat::Instance InterfaceLibrary() const { return interface_; }

    // The entry of a slot of the table, typed; null when empty.
    template <class F>
    F Slot(uint32_t slot) const {
        return krab::krab_entry<F>(table_, slot);
    }

    // The mutex over each block read and the status query after it, waited
    // for at most 3,000 ms: true when held.
    bool LockInterface();
    void UnlockInterface();

    // The number of a logical drive on its controller: 1 on the first drive
    // of a controller position other than the last one seen, else one more.
    int32_t NextDriveOf(int32_t position);

private:
    bool Load(const std::string& path);
    bool RegisterClient(bool win9x);

    krab::KrabCallTable table_{};
    plat::Instance interface_ = 0;
    uint16_t clientId_ = 0;
    uint8_t ready_ = 0;
    plat::Handle interfaceMutex_ = 0;
    std::mutex mutexCreation_;
    int32_t lastPosition_ = -1;
    int32_t driveCounter_ = 1;
};

}  // namespace darray
