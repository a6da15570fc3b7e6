// DiskDataLog: the short record of a factory run kept in a text file on the
// diskette in drive A and, when configured, in the server event log through
// the health driver. The text starts with the unit's serial number and gets
// one line per reported failure and one for a passed run; it is rewritten
// whole on every line.
//
// Drive A is the folder the platform maps it to; a missing folder is a
// missing diskette. User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)
// The failure handed to data collection: the failing test's error number
// and its post error byte.
struct DataCollectionFailure {
    int32_t errorNumber = 0;
    uint8_t flag = 0;
};
#pragma pack(pop)
static_assert(sizeof(DataCollectionFailure) == 5, "failure record");

class ZVXErrorTabItem;

// One event-log record and the request that carries it to the health driver.
inline constexpr size_t kDataLogRecordSize = 1024;
inline constexpr size_t kDataLogChunk = 228;
inline constexpr uint32_t kHealthEventLogControl = 0x721DC;
inline constexpr uint32_t kHealthWriteRecord = 0xE800;

class DiskDataLog {
public:
    static constexpr size_t kSerialSize = 20;  // 19 characters and the terminator
    static constexpr size_t kTextSize = 4000;  // 3,999 characters and the terminator
    enum Kind : int32_t { kPass = 0, kFail = 1 };

    // Reads the diskette and event-log switches from the main INI file. A
    // passed run's line carries the last warning of `errorPage`, when set.
    explicit DiskDataLog(const ZVXErrorTabItem* errorPage = nullptr);
    void SetErrorPage(const ZVXErrorTabItem* errorPage) { errorPage_ = errorPage; }

    // Reads [GENERAL] SerialNumber of "factory.ini"; the file name follows
    // from it, or stays empty when the number could name another folder.
    void LoadSerialNumber();
    // Adds the line and writes the diskette file and the event log; the
    // success flag.
    bool WriteRecord(int32_t kind, uint16_t elapsedMinutes, int32_t number,
                     const DataCollectionFailure* failure = nullptr);
    bool IsWritten() const { return headerWritten_ && success_; }
    // A run resumed after a power cycle goes on with the lines the diskette
    // holds of this unit (a file that opens with its header line and fits
    // the text); otherwise, and once a line was written, nothing changes.
    void Resume();

    const char* SerialNumber() const { return serial_; }
    // "a:" + the serial number without its first four characters + ".inf";
    // empty for a refused serial number.
    const std::string& FileName() const { return fileName_; }
    // The Linux path of the diskette file ("" when there is none).
    std::string DisketteFilePath() const;
    const std::string& Text() const { return text_; }
    bool WritesDiskette() const { return writeDiskette_; }
    bool WritesEventLog() const { return writeEventLog_; }

    // A serial number is refused in a file name when it holds a path
    // separator, ':' or "..".
    static bool IsSafeSerialNumber(const char* serial);
    // The event-log record of one chunk, as sent.
    static void BuildEventLogRecord(uint8_t* record, const char* chunk, size_t length, const std::string& fileName);

private:
    bool WriteOut();
    bool Verify() const;

    char serial_[kSerialSize] = "000000";
    std::string fileName_;
    bool headerWritten_ = false;
    bool success_ = true;
    std::string text_;
    bool writeDiskette_ = true;
    bool writeEventLog_ = false;
    const ZVXErrorTabItem* errorPage_ = nullptr;
};
