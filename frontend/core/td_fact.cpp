/*
 * Carries out the factory side of a run: it checks the configuration, drives the clearance
 * selection, reports progress and results, and finally spins down, power cycles or restarts the
 * machine. Station parameters of the active profile steer it, and many actions go through optional
 * hooks in links_. ShowResult prepares the text and colour used afterwards; EndOfRunActions and
 * ShowResultPrompt then set the flags that PowerCycleOrShutdown reads, so that one must come last.
 * The functions in fe share one process-wide state with the result colour, the serial and order
 * numbers and the loaded status library.
 */
#include "td_fact.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fstream>
#include <string>
#include <vector>

#include "outside_libs.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "fe_text.h"
#include "zvx_util.h"

namespace {

constexpr const char* kProgram = "VSLDIAG.EXE";
constexpr const char* kManufacturing = "Vastel Manufacturing";
constexpr const char* kRunFailed = "RunFailed";
constexpr const char* kStatusLibrary = "vslzvxsc.dll";
constexpr const char* kFlushLibrary = "flushmon.dll";
constexpr size_t kStationText = 80;        // station string parameters
constexpr size_t kSerialWord = 255;        // each word of sn.txt
constexpr uint32_t kLevelFactory = 0x0C;   // FactoryLine | FactoryDebug
constexpr uint32_t kLevelDeveloper = 0x40;
// 0x40 or 0x04: the level is tested with a bitwise AND, so either bit is enough.
constexpr uint32_t kLevelFlushTrace = 0x44;

// notify points into statusLibrary, so it must be cleared whenever that library is freed.
struct FactoryState {
    uint32_t colour = 0;
    std::string serial;
    std::string order;
    ZVXStatusMemory memory;
    bool memoryValid = false;
    int debugMessages = -1;  // -1 not read yet
    plat::Instance statusLibrary = 0;
    using NotifyFn = int32_t (*)(const char*, const char*, const char*, const char*, const char*, const char*,
                                 const char*, const char*, const char*, const char*);
    NotifyFn notify = nullptr;
};

// Built at the first call, so it is ready no matter which static object asks for it first.
FactoryState& state() {
    static FactoryState s;
    return s;
}

TransDLLTestProfileLoader* loader() { return ActiveProfileLoader(); }

// A station flag; `preset` when the profile has no answer.
bool station_bool(const char* name, uint8_t preset) {
    // The preset is in place before the query, so it stands when there is no profile or the
    // profile leaves the variable untouched.
    uint8_t answer = preset;
    if (TransDLLTestProfileLoader* l = loader()) l->GetStationParameterBool(name, &answer);
    return answer != 0;
}

// A station text; `ok` tells whether the profile answered.
std::string station_text(const char* name, bool* ok = nullptr) {
    char text[kProfileTextSize] = {};
    int32_t r = 0;
    if (TransDLLTestProfileLoader* l = loader()) r = l->GetStationParameterString(name, text);
    // Cuts the answer to 80 characters whatever the loader wrote; kProfileTextSize has to be
    // larger than 80 for this write to stay inside the buffer.
    text[kStationText] = '\0';
    if (ok) *ok = r != 0;
    return text;
}

bool iequals(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

int32_t user_level() { return static_cast<int32_t>(GetUserLevelEx(kProgram)); }

// The status text travels as a 32-bit address.
void set_profile_status(const char* status) {
    TransDLLTestProfileLoader* l = loader();
    // An ordinary pointer need not fit into 32 bits, hence the copy in low memory, which is freed
    // right after the call. No profile, no copy and a zero answer all lead to the same message
    // box.
    char* text = plat::low_strdup(status);
    const int32_t r = l && text ? l->SetProfileStatus(plat::low_addr(text)) : 0;
    plat::low_free(text);
    if (r == 0) plat::message_box(0, "Failure writing factory.ini", "VslDiag DEBUG", plat::kMbOk | plat::kMbIconError);
}

}  // namespace

// Byte 0 belongs to no field; four fields of kField bytes follow, so field 2 starts at 1 + 2 *
// kField. A field that uses all its bytes has no terminator, hence strnlen. An index outside 0 to
// 3 gives an empty text.
std::string ZVXStatusMemory::Field(int index) const {
    if (index < 0 || index > 3) return {};
    const char* p = reinterpret_cast<const char*>(bytes) + 1 + index * kField;
    return std::string(p, strnlen(p, kField));
}

void ZVXTestDispatcherFactory::StatusLine(const std::string& text) const {
    if (links_.statusLine) links_.statusLine(text);
}

// Clears what an earlier run left behind, including the flags PowerCycleOrShutdown depends on. The
// process-wide state, such as colour and serial number, is not touched.
void ZVXTestDispatcherFactory::ResetFactory(bool runStarts) {
    lastHeartBeat_ = 0;
    messageBoxType_ = kMbInformation;
    resultText_.clear();
    killGhost_ = ghostKilled_ = clearKLG_ = restart_ = clearanceAccepted_ = false;
    if (runStarts && links_.startRunin) links_.startRunin();
}

void ZVXTestDispatcherFactory::HeartBeatTick() {
    const uint32_t now = plat::tick_count();
    // Zero means that there was no beat since the reset, so the first call fires at once. After
    // that, calls are ignored until more than kHeartBeatMs has gone by, which allows calling this
    // from a busy loop.
    if (lastHeartBeat_ != 0 && lastHeartBeat_ + kHeartBeatMs >= now) return;
    lastHeartBeat_ = now;
    if (links_.heartBeat) links_.heartBeat();
}

// Only a ConfigVer of "Full", in upper or lower case, starts a check; any other value returns true
// and saves nothing. Without a verify hook the check counts as passed and is recorded so.
bool ZVXTestDispatcherFactory::VerifyConfiguration(const char* station) {
    if (!iequals(station_text("ConfigVer"), "Full")) return true;
    const bool passed = links_.verify ? links_.verify() : true;
    if (passed) {
        StatusLine(fe::Text(20162));
        SaveFactoryItem("GENERAL", "CtoPassConfig", "Yes");
        if (links_.keepActualConfiguration) links_.keepActualConfiguration(station ? station : "");
    } else {
        SaveFactoryItem("GENERAL", "CtoPassConfig", "No");
    }
    return passed;
}

// Repeats window and selection until devices have been chosen, the window is answered with
// something other than 1, or the tree window is unusable.
void ZVXTestDispatcherFactory::RunClearance() {
    for (;;) {
        TreeWindow* tree = GetTreeWindow();
        const int32_t status = tree ? tree->RevisionState() : 0;
        // Only state 2 is accepted, and 0 also covers a missing tree window. Below this block
        // `tree` is therefore not null.
        if (status != 2) {
            std::string text = "An error occured with VN_TRWIN.DLL:\n\n";
            text += status ? "   Incorrect DLL Revision" : "   DLL is missing or did not load";
            text += "\n\nFPIA cannot be run in Clearance mode\nuntil this error has been resolved.";
            plat::message_box(0, text.c_str(), "Factory Process Error", plat::kMbOk | plat::kMbIconError);
            return;
        }
        const int32_t answer = links_.runClearanceWindow ? links_.runClearanceWindow() : 0;
        if (answer != 1) {
            clearanceAccepted_ = false;
            return;
        }
        clearanceAccepted_ = true;
        ZVXMaskList& list = fe::FactoryMaskList();
        const bool filled = tree->SelectDevices(&list);
        // Catches a selection that succeeded but marked nothing. If SelectDevices itself fails,
        // the loop starts again after the logo hook, since only `filled` ends it.
        if (fe::SelectedMaskItems(list) == 0 && filled) {
            plat::message_box(0, "No Devices Selected!", ProgramTitle().c_str(), plat::kMbOk);
            continue;
        }
        if (links_.showClearanceLogos) links_.showClearanceLogos();
        if (filled) return;
    }
}

// Kind 0 shows the counters padded to three digits, so 7 of 120 reads "test 007/120"; other kinds
// show a fixed text and ignore both numbers. The number of loops is read afresh at each call. The
// returned line is the one displayed.
std::string ZVXTestDispatcherFactory::ShowProgress(int32_t kind, int32_t completed, int32_t total) {
    char text[256] = {};
    if (kind == 0) std::snprintf(text, sizeof text, "test %03d/%03d", completed, total);
    else std::snprintf(text, sizeof text, "%s", fe::Text(kind == 1 ? 20158 : 20160).c_str());
    std::string line = text;
    char loops[48];
    std::string format = fe::Text(20161);
    // The resource text serves as the format below, so it has to contain exactly one conversion,
    // for an int.
    if (format.empty()) format = "\t# Loops:%3d";
    std::snprintf(loops, sizeof loops, format.c_str(),
                  std::atoi(fe::FactoryText(kManufacturing, "NumberOfPasses", 80).c_str()));
    line += loops;
    // The hook may extend the line, so it runs before the display.
    if (links_.appendFailCodes) links_.appendFailCodes(line, 176);
    if (links_.display) links_.display(line.c_str());
    return line;
}

bool ZVXTestDispatcherFactory::ReportRunInPass(int32_t seconds) {
    // Time is passed on in whole minutes, rounded down: 119 seconds count as 1. Without a hook the
    // report counts as accepted.
    const uint8_t kind = station_bool("PowerCycle", 0) ? 3 : 1;
    return links_.runinPass ? links_.runinPass(seconds / 60, kind) : true;
}

void ZVXTestDispatcherFactory::ReportRunInFail(int32_t errorNumber, uint8_t flag, int32_t elapsedSeconds,
                                               const char* text) {
    const ZVXFactoryFailure failure{errorNumber, flag};
    // A null text reaches the hook as an empty one.
    if (links_.runinFail) links_.runinFail(elapsedSeconds / 60, failure, text ? text : "");
}

void ZVXTestDispatcherFactory::ClearPowerCycles() { SaveFactoryItem("Power Cycle", "NumberOfPowerCyclesLeft", "0"); }

// 1 means passed, 0 failed and any other value cancelled. The box type, text and colour chosen
// here are kept for ShowResultPrompt, which therefore has to come later.
void ZVXTestDispatcherFactory::ShowResult(int32_t result) {
    const char* status = nullptr;
    std::string text;
    if (result == 1) {
        messageBoxType_ = kMbInformation;
        status = "Passed";
        text = fe::Text(20146) + " " + station_text("PassMsg");
        if (station_bool("DskettePmt", 0)) PromptForDisketteRemoval(fe::Text(20205).c_str());
        state().colour = fe::kColourPassed;
    } else if (result == 0) {
        messageBoxType_ = kMbError;
        status = "Failed";
        text = fe::Text(20147);
        state().colour = fe::kColourFailed;
    } else {
        messageBoxType_ = kMbError;
        status = "Cancelled";
        text = fe::Text(20148);
        state().colour = fe::kColourCancelled;
    }
    // Clearance replaces only the status word written to the profile; text, colour and box type
    // still follow the result.
    if (clearanceAccepted_) status = "Clearance";
    set_profile_status(status);
    const std::string label = links_.runLabel ? links_.runLabel() : std::string();
    resultText_ = label + " " + text;
    // Leaves at most kResultTextSize - 1 bytes, so the text and its terminator fit a buffer of
    // that size.
    if (resultText_.size() >= kResultTextSize) resultText_.resize(kResultTextSize - 1);
    // Comes last because it overrides the colour picked for the result.
    if (station_bool("Monochrome", 0)) state().colour = fe::kColourMonochrome;
}

void ZVXTestDispatcherFactory::EndOfRunActions(int32_t result) {
    // Needs the text from ShowResult, so that method must have run before.
    if (station_bool("Errors.Ini", 0) && links_.writeVslErrIni) links_.writeVslErrIni(resultText_);
    SaveFactoryItem(kManufacturing, "IndexOfTestNumber", "");
    ClearRunFailure();
    if (station_bool("ReFlpyBoot", 0) && result == 1) {
        // Port 0x70 selects a CMOS register and 0x71 carries its data, so these two writes belong
        // together in this order. They set register 0x13 to 0.
        Zvx_OutportByte(0x70, 0x13);
        Zvx_OutportByte(0x71, 0);
    }
    clearKLG_ = station_bool("ClearKLG", 0);
    if (clearKLG_) KLGClear();
    killGhost_ = station_bool("KillGhost", 0);
    if (!killGhost_ || result != 1) return;
    // Without a written data log the partition stays as it is. ghostKilled_ then remains false
    // while killGhost_ is set, and PowerCycleOrShutdown does nothing.
    if (links_.isDataLogWritten && !links_.isDataLogWritten()) return;
    // Any value other than "Customer" takes this branch, an empty one included.
    if (!iequals(station_text("NextBootOn"), "Customer")) {
        const std::string to = station_text("QBVBootTo");
        StatusLine("QBV activates " + to + " partition\r\n");
        ghostKilled_ = KillGhostPartition(1, 2, iequals(to, "Ghost") ? 1 : 0) != 0;
    } else {
        ghostKilled_ = KillGhostPartition(1, 3, 0) != 0;
    }
}

void ZVXTestDispatcherFactory::SaveRunFailure(bool failed) {
    // A run that has not failed saves null rather than "No", exactly as ClearRunFailure does.
    // EndOfRunActions clears the mark, so a "Yes" found on resuming comes from a run that did not
    // get that far.
    SaveFactoryItem(kManufacturing, kRunFailed, failed ? "Yes" : nullptr);
}

bool ZVXTestDispatcherFactory::RunFailedBeforeResume() {
    return iequals(fe::FactoryText(kManufacturing, kRunFailed, 4), "Yes");
}

void ZVXTestDispatcherFactory::ClearRunFailure() { SaveFactoryItem(kManufacturing, kRunFailed, nullptr); }

void ZVXTestDispatcherFactory::FlushCache() {
    if (IsWindowsVersion(12)) {
        // The 9x dirty-page count; bounded so a count that never drops
        // cannot hold the end of the run for ever.
        for (int tries = 0; tries < 600; ++tries) {
            // A count of 0 does not end the wait by itself; r has to be non-zero as well. With 100
            // ms per try, the 600 tries make about one minute.
            uint32_t count = 0;
            const int32_t r = GetDynamicPerfStatData(0, &count);
            if (user_level() & kLevelDeveloper) {
                char line[128];
                std::snprintf(line, sizeof line, "Flushing all cached pages to disk, pages left = %u, error code: %d",
                              count, r);
                StatusLine(line);
            }
            if (r != 0 && count == 0) return;
            plat::sleep_ms(100);
        }
        return;
    }
    // A missing or empty setting takes the fallback. A text without a number gives 0, and then the
    // wait loop below ends before its first turn.
    const auto setting = [](const char* key, int32_t fallback) {
        char text[257] = {};
        if (!GetSavedZVXItemEx("Diagnostics", key, text, 256) || !text[0]) return fallback;
        return static_cast<int32_t>(std::strtol(text, nullptr, 10));
    };
    const int32_t maximum = setting("MaximumSecondsWaitForCache", 20);
    const int32_t consecutive = setting("ConsecutiveZeroCacheWrites", 5);
    const plat::Instance lib = LoadOutsideLibrary(kFlushLibrary);
    if (!lib) {
        OutputDebugStringW95("td_fact - FlushCache: unable to open flushmon.dll\n");
        return;
    }
    using InitFn = int32_t (*)();
    using CleanFn = void (*)();
    using LastFn = int32_t (*)(uint32_t*);
    auto init = reinterpret_cast<InitFn>(plat::module_symbol(lib, "_Initialize"));
    auto clean = reinterpret_cast<CleanFn>(plat::module_symbol(lib, "_CleanUp"));
    auto last = reinterpret_cast<LastFn>(plat::module_symbol(lib, "_GetLastLazyCacheWrite"));
    // All three functions are required; if one is missing, the library is released and there is no
    // wait.
    if (!init || !clean || !last) {
        plat::module_free(lib);
        return;
    }
    int32_t error = init();
    // A turn takes about one second, so `seconds` serves as the clock. The wait ends at the limit,
    // at an error, or after enough zero readings in a row, and any write starts that count anew.
    // With the fallbacks 20 and 5, the readings 7, 0, 3, 0, 0, 0, 0, 0 end it after eight turns.
    for (int32_t seconds = 0, zero = 0; error == 0 && seconds < maximum && zero < consecutive; ++seconds) {
        uint32_t written = 0;
        error = last(&written);
        zero = written == 0 ? zero + 1 : 0;
        if (user_level() & kLevelFlushTrace) {
            char line[96];
            std::snprintf(line, sizeof line, "flush cache wrote: %u error: %x", written, static_cast<uint32_t>(error));
            StatusLine(line);
        }
        plat::sleep_ms(1000);
    }
    // Reached after a failed init too, since the loop is then skipped. It has to run before
    // module_free, because `clean` points into the library.
    clean();
    if (error != 0) OutputDebugStringW95("td_fact - FlushCache: error calling flushmon dll %x\n", static_cast<uint32_t>(error));
    plat::module_free(lib);
}

void ZVXTestDispatcherFactory::ShutDownDevices() {
    // Spinning down is the preset. With it switched off the hook still runs, but it gets a module
    // name instead of null and no status text is shown.
    if (station_bool("DrvSpinDwn", 1)) {
        StatusLine("");
        StatusLine(fe::Text(20155));
        if (links_.shutdownAllDevices) links_.shutdownAllDevices(nullptr);
    } else if (links_.shutdownAllDevices) {
        links_.shutdownAllDevices("MOD_DISK.DLL");
    }
}

void ZVXTestDispatcherFactory::ShowResultPrompt(int32_t result) {
    const bool dialogs = station_bool("Dialogs", 1);
    // Set before the early return, because PowerCycleOrShutdown needs it after a pass, which is
    // just the case that may return here.
    restart_ = station_bool("Restart", 0);
    // A pass is shown only with dialogs on and no restart pending; a failed or cancelled run is
    // shown regardless of both settings.
    if (result == 1 && (!dialogs || restart_)) return;
    const bool shown = links_.showResultPrompt && links_.showResultPrompt(resultText_, state().colour, result != 1);
    // Stands in when the hook is missing or reports that it showed nothing.
    if (!shown) plat::message_box(0, resultText_.c_str(), ProgramTitle().c_str(), messageBoxType_);
}

std::string ZVXTestDispatcherFactory::ProgramTitle() const { return links_.programTitle ? links_.programTitle() : std::string(); }

void ZVXTestDispatcherFactory::PowerCycleOrShutdown(int32_t result) {
    // restart_ comes from ShowResultPrompt, the other two flags from EndOfRunActions. If a
    // partition change was requested it must have succeeded; if none was requested, it does not
    // hold up the restart.
    if (!restart_ || !(ghostKilled_ || !killGhost_) || result != 1) return;
    if (links_.testEquipmentPresent && links_.testEquipmentPresent() && station_bool("ColdOnPass", 1) &&
        links_.powerCycle)
        links_.powerCycle(15, 20, 20);
    // Looked at after the power cycle hook has returned. Values other than these two leave Windows
    // running.
    const std::string after = station_text("AfterPCycl");
    if (iequals(after, "Shutdown")) ShutdownWindows(1);
    else if (iequals(after, "Restart")) ShutdownWindows(2);
}

void ZVXTestDispatcherFactory::WriteErrorsLog() {
    bool ok = false;
    std::string path = station_text("ErrLogPath", &ok);
    if (!ok || path.empty()) return;
    if (path.back() != '\\') path += '\\';
    path += "errors.log";
    if (links_.saveErrorPage) links_.saveErrorPage(path);
}

namespace fe {

ZVXMaskList& FactoryMaskList() {
    // Made and destroyed with the program, its items with it.
    struct Holder {
        // Low memory is preferred so that FactoryMaskListAddress can express the address in 32
        // bits; the ordinary heap is the fallback. `memory` also records which way was taken,
        // since a list placed there needs an explicit destructor call and low_free instead of
        // delete.
        void* memory = plat::low_alloc(sizeof(ZVXMaskList));
        ZVXMaskList* list = memory ? new (memory) ZVXMaskList() : new ZVXMaskList();
        ~Holder() {
            list->DeleteAll();
            if (memory) {
                list->~ZVXMaskList();
                plat::low_free(memory);
            } else {
                delete list;
            }
        }
    };
    static Holder holder;
    return *holder.list;
}

// A list above 4 GB gives 0 rather than a cut-off address, so callers must be ready for 0.
uint32_t FactoryMaskListAddress() {
    const uintptr_t p = reinterpret_cast<uintptr_t>(&FactoryMaskList());
    return p <= 0xFFFFFFFFu ? static_cast<uint32_t>(p) : 0;
}

uint32_t SelectedMaskItems(ZVXMaskList& list) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < list.Count; ++i)
        if (MaskItem** item = list.At(i); item && *item && (*item)->selected) ++n;
    return n;
}

uint32_t FactoryResultColour() { return state().colour; }

// Compares exactly, upper case only. An unknown code comes back unchanged.
std::string MapStationCode(const std::string& code) {
    if (code == "PT") return "PRETEST";
    if (code == "RI") return "RUNIN";
    if (code == "FT") return "FINAL";
    if (code == "FP") return "FPIA";
    return code;
}

const std::string& FactorySerialNumber() { return state().serial; }
const std::string& FactoryOrderNumber() { return state().order; }

void ShowFactoryDebugMessage(const std::string& text) {
    FactoryState& s = state();
    // The setting is read once and then remembered; a later change shows only after
    // ResetFactoryState.
    if (s.debugMessages < 0) {
        char value[21] = {};
        GetSavedZVXItemEx("Data Collection", "ShowZELTDebug", value, sizeof value);
        s.debugMessages = strcasecmp(value, "Yes") == 0 ? 1 : 0;
    }
    if (s.debugMessages == 1) plat::message_box(0, text.c_str(), "ZELT Debug Message", plat::kMbOk);
}

// Takes over both numbers or neither: they are stored only after two words were read, so each
// early return leaves the previous values in place.
void ReadSerialAndOrderNumber() {
    FactoryState& s = state();
    if ((GetUserLevelEx(kProgram) & kLevelFactory) == 0) return;
    // The file is read only when the status library exists, either under its bare name or in the
    // outside library folder.
    if (!DoesFileExist(kStatusLibrary) &&
        !DoesFileExist((OutsideLibraryFolder() + "/" + plat::module_file_for(kStatusLibrary)).c_str()))
        return;
    char dir[257] = {};
    std::string path = "a:\\";
    if (GetSavedZVXItemEx("Diagnostics", "SnTextPath", dir, 256) && dir[0]) {
        path = dir;
        if (path.back() != '\\') path += '\\';
    }
    path += "sn.txt";
    std::ifstream in(plat::map_path(path));
    if (!in) {
        ShowFactoryDebugMessage("sn.txt file read error");
        return;
    }
    // Two words, each bounded: a file of any shape reads no further.
    std::string words[2];
    for (std::string& w : words) {
        int c = in.get();
        while (c != EOF && std::isspace(c)) c = in.get();
        // An over-long word is cut; its rest is skipped, never taken for the next.
        while (c != EOF && !std::isspace(c)) {
            if (w.size() < kSerialWord) w += static_cast<char>(c);
            c = in.get();
        }
    }
    if (words[0].empty() || words[1].empty()) {
        ShowFactoryDebugMessage("unable to read sn.txt file serial number and order number");
        return;
    }
    s.serial = words[0];
    s.order = words[1];
}

// Does nothing until NotifyFactoryStart has found the entry point. Null arguments become empty in
// the debug text only; the library receives them as null.
void NotifyFactoryStatus(const char* serial, const char* order, const char* station, const char* module,
                         const char* rack, const char* bay, const char* slot, const char* status, const char* code,
                         const char* text) {
    FactoryState& s = state();
    if (!s.notify) return;
    std::string debug = "ZELTNotifyStatus\n";
    debug += std::string("SerialNumber:") + (serial ? serial : "") + "\nOrderNumber:" + (order ? order : "") +
             "\nStation:" + (station ? station : "") + "\nStatus:" + (status ? status : "");
    if (s.memoryValid)
        debug += std::string("\nmodule:") + (module ? module : "") + " rack:" + (rack ? rack : "") +
                 " bay:" + (bay ? bay : "") + " slot:" + (slot ? slot : "");
    else
        debug += "\npcobx data invalid";
    ShowFactoryDebugMessage(debug);
    // Without a valid memory read the four location values go out as null, since the stored bytes
    // then hold no usable reading.
    if (s.memoryValid) s.notify(serial, order, station, module, rack, bay, slot, status, code, text);
    else s.notify(serial, order, station, nullptr, nullptr, nullptr, nullptr, status, code, text);
}

void NotifyFactoryRunStatus(const char* status, const char* code, const char* text) {
    FactoryState& s = state();
    const std::string stationCode = fe::FactoryText(kManufacturing, "TestStation", 19);
    // No configured station counts as PRETEST; a code such as RI is sent as RUNIN.
    const std::string station = stationCode.empty() ? "PRETEST" : MapStationCode(stationCode);
    // These named copies keep the characters alive while the pointers from c_str() are in use
    // below.
    const std::string f[4] = {s.memory.Field(0), s.memory.Field(1), s.memory.Field(2), s.memory.Field(3)};
    NotifyFactoryStatus(s.serial.c_str(), s.order.c_str(), station.c_str(), f[0].c_str(), f[1].c_str(), f[2].c_str(),
                        f[3].c_str(), status, code, text);
}

// Sends the first "TESTING" status. The serial and order numbers go with it, so
// ReadSerialAndOrderNumber has to run earlier for them to be filled.
void NotifyFactoryStart(const ZVXFactoryLinks& links) {
    FactoryState& s = state();
    // A library left from an earlier start is used again instead of being loaded a second time.
    if (!s.statusLibrary) s.statusLibrary = LoadOutsideLibrary(kStatusLibrary);
    if (!s.statusLibrary) return;
    s.notify = reinterpret_cast<FactoryState::NotifyFn>(plat::module_symbol(s.statusLibrary, "ZELT_NotifyStatus"));
    if (!s.notify) {
        ShowFactoryDebugMessage("GetProcAddress failed");
        return;
    }
    s.memoryValid = false;
    // Makes up to three attempts and stops at the first good reading. If all fail, the status is
    // still sent, without the location.
    for (int i = 0; i < 3 && !s.memoryValid; ++i)
        s.memoryValid = links.getTestMemory && links.getTestMemory(s.memory.bytes);
    if (!s.memoryValid) ShowFactoryDebugMessage("Couldn't read mrbs from pcbox");
    NotifyFactoryRunStatus("TESTING", "0", "");
}

void FreeFactoryStatusLibrary() {
    FactoryState& s = state();
    if (s.statusLibrary) plat::module_free(s.statusLibrary);
    // With both cleared, NotifyFactoryStatus makes no call into the freed library and the next
    // NotifyFactoryStart loads it afresh.
    s.statusLibrary = 0;
    s.notify = nullptr;
}

void ResetFactoryState() {
    // Must come first: the assignment below overwrites the library handle, which could then no
    // longer be freed.
    FreeFactoryStatusLibrary();
    state() = FactoryState{};
}

void RunPassCommand() {
    bool ok = false;
    const std::string command = station_text("PassComand", &ok);
    if (!ok || command.empty()) return;
    // Logged before the start, so the log names the command even if the program never returns.
    LogMessageEx(("Pass command: " + command).c_str(), kProgram, -1);
    uint32_t exitCode = 0;
    const int32_t r = Zvx_RunProgram(command.c_str(), &exitCode);
    char line[96];
    std::snprintf(line, sizeof line, "Pass command result %d, exit code %u", r, exitCode);
    LogMessageEx(line, kProgram, -1);
}

}  // namespace fe
