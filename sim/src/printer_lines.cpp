// The printer lines (printer, print-jobs) and the machine's spooler, which
// writes each job's document to a file.
#include <algorithm>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Sets defaults first and then lets each given attribute replace its own, so a line with just a
// name is enough. The record joins the list at the very end, after the values have been checked.
void printer_line(const std::string&, const std::vector<Token>& t, Description& d) {
    PowerDescription& p = d.power;
    if (t.size() < 2)
        fail("usage: printer <name> [dpi=<x>] [y-dpi=<y>] [port=<text>] [driver=<text>] [version=<n>] "
             "[default=yes] [color=yes] [duplex=<0-3>] [collate=yes] [copies=<n>] [scale=<n>] "
             "[orientation=portrait|landscape] [paper=<n>] [settings=no] [formats=pdf,ps|pdf|ps|none] "
             "[jobs=refused] [documents=refused]");
    PrinterDesc pr;
    plat::PrinterInfo& i = pr.info;
    i.name = t[1].text;
    i.x_dpi = i.y_dpi = 600;
    i.port = "LPT1:";
    i.driver = "Vastel LaserPrint";
    auto at = attributes(t, 2, {"dpi", "y-dpi", "port", "driver", "version", "default", "color", "duplex", "collate",
                                "copies", "scale", "orientation", "paper", "settings", "formats", "jobs",
                                "documents"});
    // The plain dpi sets both axes and has to come before y-dpi, which then replaces the vertical
    // one: dpi=1200 y-dpi=600 gives 1200 by 600 whatever their order on the line.
    if (at.count("dpi")) i.x_dpi = i.y_dpi = int32_t(number(at["dpi"], 9600, "dpi"));
    if (at.count("y-dpi")) i.y_dpi = int32_t(number(at["y-dpi"], 9600, "dpi"));
    if (at.count("port")) i.port = at["port"];
    if (at.count("driver")) i.driver = at["driver"];
    if (at.count("version")) i.driver_version = int32_t(number(at["version"], 0x7FFFFFFF, "version"));
    if (at.count("default")) i.is_default = yes_no(at["default"]);
    if (at.count("color")) i.color = yes_no(at["color"]);
    if (at.count("duplex")) i.duplex = int32_t(number(at["duplex"], 9, "duplex"));
    if (at.count("collate")) i.collate = yes_no(at["collate"]);
    if (at.count("copies")) i.copies = int32_t(number(at["copies"], 9999, "copies"));
    if (at.count("scale")) i.scale = int32_t(number(at["scale"], 400, "scale"));
    if (at.count("orientation")) i.orientation = lower(at["orientation"]) == "landscape" ? 2 : 1;
    if (at.count("paper")) i.paper_size = int32_t(number(at["paper"], 255, "paper"));
    if (at.count("settings")) i.has_settings = yes_no(at["settings"]);
    // Clearing the list first makes formats= replace the default formats instead of adding to
    // them, and lets formats=none leave the list empty.
    if (at.count("formats")) {
        // The document formats the queue takes, by short name.
        i.formats.clear();
        const std::string list = lower(at["formats"]);
        // Cuts the list at its commas. When find() meets no further comma, min() turns its npos
        // into the end of the text. For "pdf,ps" the pieces start at 0 and 4, then from becomes 7,
        // past the size of 6, and the loop ends. The <= lets an empty last piece be seen too, so
        // "pdf," is refused.
        for (size_t from = 0; from <= list.size();) {
            const size_t comma = std::min(list.find(',', from), list.size());
            const std::string f = list.substr(from, comma - from);
            if (f == "pdf") i.formats.push_back(plat::kFormatPdf);
            else if (f == "ps") i.formats.push_back(plat::kFormatPostScript);
            else if (f != "none") fail("printer formats: pdf, ps or none, not \"" + f + "\"");
            from = comma + 1;
        }
    }
    if (at.count("jobs")) pr.refuse_jobs = lower(at["jobs"]) == "refused";
    if (at.count("documents")) pr.refuse_documents = lower(at["documents"]) == "refused";
    p.printers.push_back(pr);
}

// Keeps only the folder name, and a repeated line replaces it. The folder is used in wire() when
// printers exist, so this line may stand before or after them.
void print_jobs_line(const std::string&, const std::vector<Token>& t, Description& d) {
    PowerDescription& p = d.power;
    if (t.size() != 2) fail("usage: print-jobs <folder>");
    p.print_jobs = t[1].text;
}

constexpr LineParser kLines[] = {
    {"printer", printer_line},
    {"print-jobs", print_jobs_line},
};

// Without a printer this leaves models.printing untouched and still reports success, so a
// print-jobs line alone creates no spooler.
bool wire(const MachineBuild& b) {
    const PowerDescription& p = b.d.power;
    if (p.printers.empty()) return true;
    b.models.printing = std::make_unique<SimPrinting>(p.printers, p.print_jobs);
    return true;
}

}  // namespace

constinit const DeviceTable kPrinterDevice{kLines, wire};

}  // namespace sim
