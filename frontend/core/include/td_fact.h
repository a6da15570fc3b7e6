// Factory run control of the dispatcher: the station's checks before a run,
// progress and run-in results for the test equipment, the end-of-run actions
// of a profile run and the factory status report.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "disk_data_log.h"
#include "hrv_list.h"

// The failure record handed to the data-collection library.
using ZVXFactoryFailure = DataCollectionFailure;

// Test memory of the station's equipment: a leading byte, then module, rack,
// bay and slot of 16 characters each.
struct ZVXStatusMemory {
    static constexpr size_t kSize = 65;
    static constexpr size_t kField = 16;
    uint8_t bytes[kSize] = {};
    // A field (0 module, 1 rack, 2 bay, 3 slot), never read past its 16 bytes.
    std::string Field(int index) const;
};

// One device of the clearance selection; the tree-window library sets it.
struct MaskItem {
    uint8_t selected = 0;
};
using ZVXMaskList = TTypeList<MaskItem*>;

namespace fe {
// The factory mask list, for the whole program. It lives in the low arena:
// its address travels in 32-bit fields to the test profile.
ZVXMaskList& FactoryMaskList();
uint32_t FactoryMaskListAddress();
// The selected items of a mask list.
uint32_t SelectedMaskItems(ZVXMaskList& list);
}  // namespace fe

// What the factory control reaches of the rest of the front end. Each link
// is optional; an absent one is a step that does nothing.
struct ZVXFactoryLinks {
    // Data collection.
    std::function<void()> startRunin;
    std::function<void()> heartBeat;
    std::function<void(const char* text)> display;
    std::function<bool(int32_t minutes, uint8_t kind)> runinPass;
    std::function<void(int32_t minutes, const ZVXFactoryFailure& failure, const char* text)> runinFail;
    std::function<bool()> isDataLogWritten;
    std::function<bool()> testEquipmentPresent;
    std::function<void(uint16_t delay, uint16_t off, uint16_t third)> powerCycle;
    std::function<bool(uint8_t* destination)> getTestMemory;
    // Configuration verification.
    std::function<bool()> verify;
    std::function<void(const char* station)> keepActualConfiguration;
    // Error page.
    std::function<void(std::string& text, size_t room)> appendFailCodes;
    std::function<bool(const std::string& path)> saveErrorPage;
    // Status page and windows.
    std::function<void(const std::string& text)> statusLine;
    std::function<void(const std::string& text)> writeVslErrIni;
    std::function<void()> showClearanceLogos;
    // 1 when the operator accepted the clearance window.
    std::function<int32_t()> runClearanceWindow;
    // False when the prompt window could not be made.
    std::function<bool(const std::string& text, uint32_t colour, bool failed)> showResultPrompt;
    // Request 6 to every module (null) or to the one named.
    std::function<void(const char* fileName)> shutdownAllDevices;
    // The session's program title (the caption of the boxes) and the
    // application's run label (the result text's start).
    std::function<std::string()> programTitle;
    std::function<std::string()> runLabel;
};

class ZVXTestDispatcherFactory {
public:
    static constexpr size_t kResultTextSize = 256;
    static constexpr uint32_t kHeartBeatMs = 60000;
    static constexpr uint32_t kMbInformation = 64;
    static constexpr uint32_t kMbError = 16;

    void SetLinks(ZVXFactoryLinks links) { links_ = std::move(links); }
    const ZVXFactoryLinks& Links() const { return links_; }

    // `runStarts`: a run's reset, which tells the equipment a run-in starts.
    void ResetFactory(bool runStarts = true);
    void HeartBeatTick();
    bool VerifyConfiguration(const char* station);
    void RunClearance();
    bool IsClearanceAccepted() const { return clearanceAccepted_; }
    // kind: 0 progress, 1 complete, 2 aborted. The text handed on.
    std::string ShowProgress(int32_t kind, int32_t completed, int32_t total);
    bool ReportRunInPass(int32_t seconds);
    void ReportRunInFail(int32_t errorNumber, uint8_t flag, int32_t elapsedSeconds, const char* text);
    void ClearPowerCycles();
    void ShowResult(int32_t result);
    void EndOfRunActions(int32_t result);
    void FlushCache();
    void ShutDownDevices();
    void ShowResultPrompt(int32_t result);
    void PowerCycleOrShutdown(int32_t result);
    void WriteErrorsLog();

    // A failed run's result over a power cycle: factory.ini [Vastel
    // Manufacturing] RunFailed, "Yes" while a failed run waits for its resume,
    // absent otherwise. Written before the resume index and removed after it,
    // and read only when a run resumes from that index, so an interrupted
    // write never makes a run pass or fail that should not.
    static void SaveRunFailure(bool failed);
    static bool RunFailedBeforeResume();
    static void ClearRunFailure();

    const std::string& ResultText() const { return resultText_; }
    uint32_t MessageBoxType() const { return messageBoxType_; }
    bool Restart() const { return restart_; }
    bool GhostKilled() const { return ghostKilled_; }

private:
    void StatusLine(const std::string& text) const;
    std::string ProgramTitle() const;

    std::string resultText_;
    uint32_t lastHeartBeat_ = 0;
    uint32_t messageBoxType_ = kMbInformation;
    bool killGhost_ = false;
    bool ghostKilled_ = false;
    bool clearKLG_ = false;
    bool restart_ = false;
    bool clearanceAccepted_ = false;
    ZVXFactoryLinks links_;
};

namespace fe {

// Result colours (0x00BBGGRR).
inline constexpr uint32_t kColourPassed = 0x0000FF00;
inline constexpr uint32_t kColourFailed = 0x000000FF;
inline constexpr uint32_t kColourCancelled = 0x0000FFFF;
inline constexpr uint32_t kColourMonochrome = 0x00FFFFFF;
uint32_t FactoryResultColour();

// "PT" PRETEST, "RI" RUNIN, "FT" FINAL, "FP" FPIA; others as they are.
std::string MapStationCode(const std::string& code);

// The factory serial and order numbers, read from "sn.txt" at start.
void ReadSerialAndOrderNumber();
const std::string& FactorySerialNumber();
const std::string& FactoryOrderNumber();

// The factory status library: the "TESTING" notice at the set-up of a run,
// and every later status.
void NotifyFactoryStart(const ZVXFactoryLinks& links);
void NotifyFactoryStatus(const char* serial, const char* order, const char* station, const char* module,
                         const char* rack, const char* bay, const char* slot, const char* status, const char* code,
                         const char* text);
// A status of the running unit with the factory's own fields (serial and
// order numbers, station, module, rack, bay, slot).
void NotifyFactoryRunStatus(const char* status, const char* code, const char* text);
// Frees the factory status library at the end of the program.
void FreeFactoryStatusLibrary();
// A message box when [Data Collection] ShowZELTDebug is Yes, else nothing.
void ShowFactoryDebugMessage(const std::string& text);
// Forgets what was read once (tests).
void ResetFactoryState();

// The station's pass command, run without a shell and waited for.
void RunPassCommand();

}  // namespace fe
