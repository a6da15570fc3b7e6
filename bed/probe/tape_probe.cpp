// The SCSI module's tape drive and medium changer on the machine's own
// units, for the PC bed's SCSI case: the module identifies every SCSI unit,
// then the tape write-read-compare and the changer's move test run as the
// front end launches them, with the operator's answers played by the probe
// (Yes to every warning; in the move dialog the first full slot as the
// source, the first drive as the destination, "Return Media" checked).
//
//   vsl_tapeprobe
//
// Prints "device KEYWORD A:B:T:L DESCRIPTION" for every tape drive and
// changer, the changer's tables ("changer transport ADDRESS", "changer
// slot|port|drive INDEX ADDRESS FULL TEXT", a drive with "unit A:T:L" when its
// own unit was found), the inventory lines that name them ("inventory
// TEXT"), "offered sources|destinations TEXT|TEXT..." and "chosen SOURCE ->
// DESTINATION" for the move dialog, a "status TEXT" line for each status
// line a test posts and "test KEYWORD NAME passed|failed|aborted [ERROR]"
// for each test; then the tables once more, after the tests.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "scsi_changer_move.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "platform/modules.h"
#include "probe_launch.h"
#include "probe_session.h"
#include "scsi_library.h"
#include "scsi_tape_device.h"
#include "scsi_tape_wrc.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += (out.empty() ? "" : "|") + t;
    return out;
}

std::string address(const StorageDevice& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%u:%u:%u", d.GetAdapter(), d.GetBus(), d.GetTarget(), d.GetLun());
    return text;
}

void print_tables(const MediaChangerDevice& c) {
    std::printf("changer transport %d slots %u drives %u ports %u tapes %u\n", c.TransportElement(), c.TotalSlots(),
                c.TotalDrives(), c.TotalLoadPorts(), c.TotalTapes());
    for (int i = 0; i < std::min<int>(c.TotalSlots(), scsimod::kChangerSlots); ++i)
        std::printf("changer slot %d %04X %u \"%s\"\n", i, static_cast<uint16_t>(c.Slots()[i].address),
                    c.Slots()[i].full, c.Slots()[i].tag);
    for (int i = 0; i < std::min<int>(c.TotalLoadPorts(), scsimod::kChangerPorts); ++i)
        std::printf("changer port %d %04X %u \"%s\"\n", i, static_cast<uint16_t>(c.Ports()[i].address),
                    c.Ports()[i].full, c.Ports()[i].tag);
    for (int i = 0; i < std::min<int>(c.TotalDrives(), scsimod::kChangerDrives); ++i) {
        const scsimod::DriveEntry& d = c.Drives()[i];
        std::printf("changer drive %d %04X %u \"%s\" unit %u:%u:%u\n", i, static_cast<uint16_t>(d.address), d.full,
                    d.identifier, d.adapter, d.target, d.lun);
    }
}

template <class T>
T* test_of(DiagnosticDevice* device) {
    for (int32_t id = 0; id < kDLMaxTests; ++id)
        if (auto* t = dynamic_cast<T*>(device->GetTest(id))) return t;
    return nullptr;
}

}  // namespace

int main() {
    if (!start_probe_libraries()) return 1;
    auto* library = new SCSIDiagnosticLibrary(kScsiModuleName, 1, plat::module_find(kScsiModuleName), nullptr, nullptr);
    if (!library->Initialize() || !library->Identify()) std::printf("identify incomplete\n");
    TapeDevice* tape = nullptr;
    MediaChangerDevice* changer = nullptr;
    for (int32_t id = 0; id < kDLMaxDevices; ++id) {
        auto* d = dynamic_cast<StorageDevice*>(library->GetDevice(id));
        if (!d || !(dynamic_cast<TapeDevice*>(d) || dynamic_cast<MediaChangerDevice*>(d))) continue;
        std::printf("device %s %s %s\n", d->GetKeyword(), address(*d).c_str(), GetMsgEx(d->GetDescriptionHandle()));
        if (!tape) tape = dynamic_cast<TapeDevice*>(d);
        if (!changer) changer = dynamic_cast<MediaChangerDevice*>(d);
    }
    BuildBuffersEx();
    if (const char* inventory = GetDataBufferEx(4, 0)) {
        const std::string text = inventory;
        size_t at = 0;
        for (size_t end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) std::printf("inventory %s\n", line.c_str());
        }
    }
    if (changer) print_tables(*changer);
    std::fflush(stdout);

    ZVXErrorEventList errors;
    if (TapeWRCTest* wrc = tape ? test_of<TapeWRCTest>(tape) : nullptr) launch_test(*wrc, 1, errors, WM_DL_STATUS_LINE, "status");
    if (changer) {
        library->State().SetMoveDialog([](const std::vector<std::string>& sources,
                                           const std::vector<std::string>& destinations) {
            std::printf("offered sources %s\n", joined(sources).c_str());
            std::printf("offered destinations %s\n", joined(destinations).c_str());
            scsimod::MoveChoice choice;
            for (const std::string& s : sources)
                if (choice.source.empty() && s.rfind("Slot", 0) == 0) choice.source = s;
            for (const std::string& d : destinations)
                if (choice.destination.empty() && d.rfind("Drive", 0) == 0) choice.destination = d;
            choice.exit = choice.source.empty() || choice.destination.empty();
            std::printf("chosen %s -> %s\n", choice.source.c_str(), choice.destination.c_str());
            return choice;
        });
        if (ChangerMoveMedia* move = test_of<ChangerMoveMedia>(changer)) launch_test(*move, 2, errors, WM_DL_STATUS_LINE, "status");
        library->State().SetMoveDialog(nullptr);
        changer->ReadInventory();
        std::printf("after the tests\n");
        print_tables(*changer);
    }
    end_probe(library, errors);
    return 0;
}
