// DataCollection: the optional outside library "vn_dcol.dll" through which a
// factory station reaches its test equipment (presence, power cycling, the
// run-in start, length, progress, heartbeat, display and result, and the
// test memory that tells where the unit stands on the line). Bound once at
// start from the program's own folder; while it is not bound every
// operation does nothing and answers 0. The run-in result also goes to the
// diskette data log, whose failure is reported as front-end error 14,4,1.
//
// User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "disk_data_log.h"
#include "platform/modules.h"

inline constexpr const char* kDataCollectionLibrary = "vn_dcol.dll";
inline constexpr size_t kTestMemoryBufferSize = 1024;
inline constexpr size_t kTestMemorySize = 65;  // a leading byte, module, rack, bay, slot
inline constexpr uint32_t kDataCollectionDisplayString = 20085;

// Sends a run-in failure to the factory status report: the status text
// ("FAILED"), the error number as "%6d" and the failure's text. The factory
// run control installs it and supplies its own fields (serial and order
// numbers, station, module, rack, bay, slot).
using FactoryStatusNotifier = std::function<void(const char* status, const char* code, const char* text)>;

class DataCollection {
public:
    DataCollection() = default;
    ~DataCollection() { Unload(); }
    DataCollection(const DataCollection&) = delete;
    DataCollection& operator=(const DataCollection&) = delete;

    // Binds the library when [Data Collection] LoadDLL is "Yes" and the
    // equipment reports itself; then initialises it and shows "Testing".
    void Load();
    void Unload();
    bool IsBound() const { return module_ != 0; }

    int32_t TestEquipmentPresent();
    void PowerCycle(uint16_t delaySeconds, uint16_t offSeconds, uint16_t third);
    // False when the data log should have been written and was not.
    bool RuninPass(uint32_t elapsedMinutes, uint8_t kind);
    void RuninFail(uint32_t elapsedMinutes, const DataCollectionFailure* failure, const char* text);
    bool IsDataLogWritten();
    // Copies the first 65 bytes of the equipment's test memory; the
    // destination is untouched when it could not be read.
    bool GetTestMemory(uint8_t* destination);
    int32_t InitializeEquipment();
    int32_t Display(const char* text);
    void HeartBeat();
    void SetPercentComplete(uint8_t percent);
    int32_t StartRunin();
    void SetTestTime(uint16_t minutes);

    void SetFactoryStatusNotifier(FactoryStatusNotifier notifier) { notifyFactoryStatus_ = std::move(notifier); }
    // The data log written by RuninPass and RuninFail (default: its own,
    // built at its first use, once the libraries have started).
    void SetDataLog(DiskDataLog* log) { dataLog_ = log; }
    // The page the data log's failures are reported to and its passed runs
    // read the last warning from; null: none.
    void SetErrorPage(ZVXErrorTabItem* page) { errorPage_ = page; }
    DiskDataLog& DataLog();

private:
    // "WriteInf" of the station profile: false when the data log is not wanted.
    static bool WriteInfWanted();
    void ReportDataLogFailure();

    // The library's entry points, in its export order; null when missing.
    struct Entries {
        int32_t (*TestEquipmentPresent)() = nullptr;
        void (*PowerCycle)(uint16_t, uint16_t, uint16_t) = nullptr;
        void (*RuninPass)(uint32_t, uint8_t) = nullptr;
        void (*RuninFail)(uint32_t, const DataCollectionFailure*) = nullptr;
        void* SetMaxRunTime = nullptr;
        void* SetSerialNumber = nullptr;
        void* GetTestStatus = nullptr;
        void* SetTestMemory = nullptr;
        int32_t (*GetTestMemory)(uint8_t*) = nullptr;
        int32_t (*InitializeEquipment)() = nullptr;
        int32_t (*Display)(const char*) = nullptr;
        int32_t (*HeartBeat)() = nullptr;
        void (*SetPercentComplete)(uint8_t) = nullptr;
        void* Download = nullptr;
        void* IsFirmwareUpdatable = nullptr;
        void* GetSerialNumber = nullptr;
        int32_t (*StartRunin)() = nullptr;
        void (*SetTestTime)(uint16_t) = nullptr;
        void* GetInfFileStatus = nullptr;
    };
    Entries entries_;
    plat::Instance module_ = 0;
    FactoryStatusNotifier notifyFactoryStatus_;
    DiskDataLog* dataLog_ = nullptr;
    std::unique_ptr<DiskDataLog> ownLog_;
    ZVXErrorTabItem* errorPage_ = nullptr;
};
