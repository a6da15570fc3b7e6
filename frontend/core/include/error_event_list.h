// ZVXErrorEventList: every error of a program run, in the order it was
// added. Test threads of every module and the front end's thread add to it at
// the same time; every operation that reads or changes the array takes the
// list's lock, so a concurrent add never moves the array under a reader.
#pragma once
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "contract/error_list.h"
#include "error_record.h"
#include "platform/windows.h"

// Sent to the list's window for an error the front end added itself.
inline constexpr uint32_t WM_DL_ERROR_ADDED = 9084;

// The class library's message exception, with the list's texts.
class ZVXListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZVXErrorEventList : public VErrorEventList {
public:
    static constexpr uint32_t kInitialCapacity = 64;
    static constexpr uint32_t kGuard = 0x5A3C96A5;

    // The list and its ticket; a list whose ticket could not be had still
    // works for the front end, and its RequestHandle is 0.
    ZVXErrorEventList();
    // Frees the array and withdraws the ticket; the records are not destroyed.
    ~ZVXErrorEventList() override;
    ZVXErrorEventList(const ZVXErrorEventList&) = delete;
    ZVXErrorEventList& operator=(const ZVXErrorEventList&) = delete;

    VErrorClass* NewError(uint16_t key1, uint16_t key2, uint16_t key3) override;
    VErrorClass* NewErrorFromData(const void* buffer, uint32_t size) override;
    // Throws "Memory Allocation Error" when the array cannot grow (the list
    // is left as it was); -1 for a null record.
    int32_t Add(VErrorClass* record) override;
    uint32_t Count() override;
    // Throws "Error: Index out of bounds." or "Error: memory corruption.".
    VErrorClass* At(uint32_t index) override;
    VErrorClass* Next(uint8_t reset) override;
    // Sends 9084 (index, 0) to the window; true when it was answered non-zero.
    bool Notify(uint32_t index) override;

    void SetWindow(plat::Window window);
    // The end of the session: every record on the list is destroyed.
    void DestroyRecords();
    // The value for every request's errorList field.
    uint32_t RequestHandle() const { return ticket_; }
    uint32_t Capacity();

private:
    // Under the lock. False (nothing changed) when the guard is wrong.
    bool Grow();

    struct Records {
        uint32_t guard = kGuard;
        uint32_t capacity = 0;
        uint32_t count = 0;
        VErrorClass** array = nullptr;
    };

    std::mutex lock_;
    Records records_;
    uint32_t readCursor_ = 0;
    plat::Window window_ = 0;
    plat::MemHandle ticket_ = 0;
};
