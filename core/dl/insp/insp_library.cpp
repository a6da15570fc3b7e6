/*
 * Runs the inspection module's identification: the base library identifies first, then a fixed
 * table of steps gathers the inventory. The steps see only an ItemSink, and LibrarySink turns
 * their calls into the library's inspect items, blank lines and string lookups, while verification
 * items go to the configuration file function. The sink holds a reference to the library and lives
 * only for the length of one Identify call. Items are added as the steps run, so the table's order
 * is also the order in which they reach the library.
 */
#include "insp_library.h"

#include <string>

#include "insp_board_items.h"
#include "insp_drive_items.h"
#include "insp_optional_items.h"
#include "insp_pci_items.h"
#include "insp_raw_items.h"
#include "insp_resource_items.h"
#include "insp_sit_items.h"
#include "insp_smbios_items.h"

namespace {

constexpr uint32_t kParameterAreaUnits = 16;
constexpr uint32_t kStringSize = 1024;
constexpr uint32_t kNoStatus = 0;

using namespace insp;

// The engine's inspect items and the utility library's verification file.
class LibrarySink : public ItemSink {
public:
    explicit LibrarySink(DiagnosticLibrary& library) : library_(library) {}
    std::string text(uint32_t id) override;
    void item(uint32_t mask, uint32_t detail, const std::string& label, const std::string& value,
              uint32_t indent) override;
    void blank(uint32_t mask, uint32_t detail, int count) override;
    void verification(const std::string& section, const std::string& key, const std::string& value) override;

private:
    DiagnosticLibrary& library_;
};

std::string LibrarySink::text(uint32_t id) {
    // Zeroed beforehand, so an id for which nothing is loaded reads as "".
    char buffer[kStringSize] = {};
    library_.LoadModuleString(id, buffer, sizeof buffer);
    return buffer;
}

void LibrarySink::item(uint32_t mask, uint32_t detail, const std::string& label, const std::string& value,
                       uint32_t indent) {
    // The detail mask is reduced to a yes or no here: a caller passing the category's own mask and
    // one passing any other nonzero value get the same result.
    library_.AddInspectItemTexts(mask, detail != 0, label.c_str(), value.c_str(), indent);
}

void LibrarySink::blank(uint32_t mask, uint32_t detail, int count) {
    library_.AddInspectBlankLines(mask, detail != 0, count);
}

void LibrarySink::verification(const std::string& section, const std::string& key, const std::string& value) {
    SaveCfgVerificationItemEx(section.c_str(), key.c_str(), value.c_str());
}

// The identification's steps in their order, each after its status text.
void identify_all(DiagnosticLibrary& library, ItemSink& sink) {
    struct Step {
        uint32_t status;
        void (*run)(DiagnosticLibrary&, ItemSink&);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Step.
    // What a step needs must therefore come in through its two parameters, as the PCI step does
    // with the user level.
    static const Step kSteps[] = {
        {2581, [](DiagnosticLibrary&, ItemSink& s) { add_date_time(s); }},
        {2582, [](DiagnosticLibrary&, ItemSink& s) { add_asset_tag(s); }},
        {2563, [](DiagnosticLibrary&, ItemSink& s) { add_board_revision(s); }},
        {2564, [](DiagnosticLibrary&, ItemSink& s) { add_chassis_serial(s); }},
        {2565, [](DiagnosticLibrary&, ItemSink& s) { add_temperature(s); }},
        {2580, [](DiagnosticLibrary&, ItemSink& s) { add_logical_drives(s, machine_drives()); }},
        {2570, [](DiagnosticLibrary&, ItemSink& s) { add_device_resources(s); }},
        {2583, [](DiagnosticLibrary&, ItemSink& s) { add_windows_version(s); }},
        {2584, [](DiagnosticLibrary&, ItemSink& s) { add_windows_folders(s); }},
        {kNoStatus, [](DiagnosticLibrary&, ItemSink& s) { add_optional_devices(s); }},
        {2566, [](DiagnosticLibrary&, ItemSink& s) { add_preinstall_file(s); }},
        {2567, [](DiagnosticLibrary&, ItemSink& s) { add_cmos_dump(s); }},
        {2568, [](DiagnosticLibrary&, ItemSink& s) { add_smbios_records(s); }},
        {2569, [](DiagnosticLibrary&, ItemSink& s) { add_sit_records(s); }},
        {2591, [](DiagnosticLibrary&, ItemSink& s) { add_event_log(s); }},
        {2562, [](DiagnosticLibrary& l, ItemSink& s) { add_pci_devices(s, l.GetUserLevel()); }},
    };
    for (const Step& step : kSteps) {
        // The status goes out before the step starts, so it names the work in progress. The
        // optional devices step carries kNoStatus and sends none.
        if (step.status != kNoStatus) library.SendStatusMessageId(step.status, kDLAllLevels);
        step.run(library, sink);
    }
}

}  // namespace


InspectDiagnosticLibrary::InspectDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                                   DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kParameterAreaUnits) {}

bool InspectDiagnosticLibrary::Identify() {
    // The base result is kept and returned unchanged; the inventory is gathered even when it is
    // false.
    const bool result = DiagnosticLibrary::Identify();
    LibrarySink sink(*this);
    identify_all(*this, sink);
    return result;
}
