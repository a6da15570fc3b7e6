#include "sim/printers.h"

#include <filesystem>
#include <fstream>

namespace sim {

SimPrinting::SimPrinting(std::vector<PrinterDesc> printers, std::string folder)
    : printers_(std::move(printers)), folder_(std::move(folder)) {}

std::vector<plat::PrinterInfo> SimPrinting::printers() {
    std::lock_guard g(mu_);
    std::vector<plat::PrinterInfo> out;
    for (const PrinterDesc& p : printers_) out.push_back(p.info);
    return out;
}

const PrinterDesc* SimPrinting::find(const std::string& printer) const {
    for (const PrinterDesc& q : printers_)
        if (q.info.name == printer) return &q;
    return nullptr;
}

SimJob* SimPrinting::job_of(const std::string& printer, int32_t job) {
    for (SimJob& j : jobs_)
        if (j.id == job && j.printer == printer) return &j;
    return nullptr;
}

int32_t SimPrinting::start_job(const std::string& printer, const std::string& title) {
    std::lock_guard g(mu_);
    const PrinterDesc* p = find(printer);
    if (!p || p->refuse_jobs) return 0;
    jobs_.push_back(SimJob{printer, title, "", "", static_cast<int32_t>(jobs_.size() + 1)});
    return jobs_.back().id;
}

bool SimPrinting::send_document(const std::string& printer, int32_t job, const std::string& document,
                                const std::string& format) {
    std::lock_guard g(mu_);
    const PrinterDesc* p = find(printer);
    SimJob* j = job_of(printer, job);
    if (!p || !j || j->state != SimJob::Open || !j->file.empty() || p->refuse_documents) return false;
    bool known = false;
    for (const std::string& f : p->info.formats) known = known || f == format;
    if (!known) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const std::string file = (fs::path(folder_) / (printer + "-" + std::to_string(job) +
                                                   (format == plat::kFormatPdf ? ".pdf" : ".ps"))).string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
    if (!out.flush()) return false;
    j->format = format;
    j->file = file;
    return true;
}

bool SimPrinting::end_job(const std::string& printer, int32_t job, bool complete) {
    std::lock_guard g(mu_);
    SimJob* j = job_of(printer, job);
    if (!j || j->state != SimJob::Open) return false;
    if (complete && !j->file.empty()) {
        j->state = SimJob::Printed;
        return true;
    }
    j->state = SimJob::Cancelled;
    if (!j->file.empty()) {
        std::error_code ec;
        std::filesystem::remove(j->file, ec);
        j->file.clear();
    }
    return !complete;
}

std::vector<SimJob> SimPrinting::jobs() {
    std::lock_guard g(mu_);
    return jobs_;
}

}  // namespace sim
