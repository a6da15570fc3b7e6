#include "sim/printers.h"

#include <filesystem>

namespace sim {

SimPrinting::SimPrinting(std::vector<PrinterDesc> printers, std::string folder)
    : printers_(std::move(printers)), folder_(std::move(folder)) {}

std::vector<plat::PrinterInfo> SimPrinting::printers() {
    std::lock_guard g(mu_);
    std::vector<plat::PrinterInfo> out;
    for (const PrinterDesc& p : printers_) out.push_back(p.info);
    return out;
}

int32_t SimPrinting::submit(const std::string& printer, const std::string& title, const std::string& document,
                            const std::string& format) {
    std::lock_guard g(mu_);
    const PrinterDesc* p = nullptr;
    for (const PrinterDesc& q : printers_)
        if (q.info.name == printer) p = &q;
    if (!p || p->refuse_jobs) return 0;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    SimJob job{printer, title, format, "", static_cast<int32_t>(jobs_.size() + 1)};
    job.file = (fs::path(folder_) / (printer + "-" + std::to_string(job.id) +
                                     (format == "application/pdf" ? ".pdf" : ".ps"))).string();
    if (!fs::copy_file(document, job.file, fs::copy_options::overwrite_existing, ec)) return 0;
    jobs_.push_back(job);
    return job.id;
}

std::vector<SimJob> SimPrinting::jobs() {
    std::lock_guard g(mu_);
    return jobs_;
}

}  // namespace sim
