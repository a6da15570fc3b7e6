/*
 * Simulates printers that accept jobs and write each accepted document to a file. A job runs
 * through start_job, send_document and end_job, and its state and file name live in jobs_, which
 * mu_ guards along with folder_. Documents go to a folder named by the caller, or to a temporary
 * one made on the first document and entered in a process-wide register. That register lets either
 * the destructor or an exit handler delete the folder, whichever comes first.
 */
#include "sim/printers.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace sim {

namespace {

namespace fs = std::filesystem;

// The job folders machines made for themselves, each with the process that
// made it. The active machine is never destroyed, so what is left at exit
// goes then; a forked child that exits leaves its parent's folders alone.
struct OwnedFolders {
    std::mutex mu;
    std::map<std::string, pid_t> folders;
};

void remove_owned_folders_at_exit();

// The exit handler is registered in the same one-time initialiser that makes the register, so it
// is registered once, and only in a process that has used the register.
OwnedFolders& owned_folders() {
    static OwnedFolders* o = [] {
        auto* made = new OwnedFolders;  // never destroyed: machines may outlive static destruction
        std::atexit(remove_owned_folders_at_exit);
        return made;
    }();
    return *o;
}

void remove_owned_folders_at_exit() {
    OwnedFolders& o = owned_folders();
    std::lock_guard g(o.mu);
    for (const auto& [folder, pid] : o.folders) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of an exit handler.
        if (pid == ::getpid()) fs::remove_all(folder, ec);
    }
    o.folders.clear();
}

}  // namespace

// An empty folder argument sets own_folder_, which still marks ownership after have_folder() has
// filled folder_ in.
SimPrinting::SimPrinting(std::vector<PrinterDesc> printers, std::string folder)
    : printers_(std::move(printers)), folder_(std::move(folder)), own_folder_(folder_.empty()) {}

SimPrinting::~SimPrinting() {
    if (!own_folder_ || folder_.empty()) return;
    OwnedFolders& o = owned_folders();
    std::lock_guard g(o.mu);
    const auto at = o.folders.find(folder_);
    if (at == o.folders.end()) return;  // gone at exit already
    if (at->second == ::getpid()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    o.folders.erase(at);
}

// A named folder is made when missing; the machine's own is a fresh one,
// so it never holds another process's or machine's files.
bool SimPrinting::have_folder() {
    std::error_code ec;
    if (!own_folder_) {
        fs::create_directories(folder_, ec);
        return true;
    }
    if (!folder_.empty()) return true;
    const fs::path temp = fs::temp_directory_path(ec);
    std::string pattern = (temp / ("vsl-sim-print-" + std::to_string(::getpid()) + ".XXXXXX")).string();
    if (ec || !::mkdtemp(pattern.data())) return false;
    OwnedFolders& o = owned_folders();
    std::lock_guard g(o.mu);
    // mkdtemp has replaced the X's in pattern by now. folder_ is set only after success, so a
    // failed attempt leaves it empty and the next document tries again.
    o.folders[pattern] = ::getpid();
    folder_ = pattern;
    return true;
}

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

// The pointer leads into jobs_, and a later push_back may move the elements, so use it only while
// mu_ is held.
SimJob* SimPrinting::job_of(const std::string& printer, int32_t job) {
    for (SimJob& j : jobs_)
        if (j.id == job && j.printer == printer) return &j;
    return nullptr;
}

int32_t SimPrinting::start_job(const std::string& printer, const std::string& title) {
    std::lock_guard g(mu_);
    const PrinterDesc* p = find(printer);
    if (!p || p->refuse_jobs) return 0;
    // Jobs are not removed from the list, so size + 1 gives unique numbers from 1 up, leaving 0 to
    // mean refusal.
    jobs_.push_back(SimJob{printer, title, "", "", static_cast<int32_t>(jobs_.size() + 1)});
    return jobs_.back().id;
}

bool SimPrinting::send_document(const std::string& printer, int32_t job, const std::string& document,
                                const std::string& format) {
    std::lock_guard g(mu_);
    const PrinterDesc* p = find(printer);
    SimJob* j = job_of(printer, job);
    // A job takes one document: once its file is set, a second is refused.
    if (!p || !j || j->state != SimJob::Open || !j->file.empty() || p->refuse_documents) return false;
    bool known = false;
    for (const std::string& f : p->info.formats) known = known || f == format;
    if (!known) return false;
    if (!have_folder()) return false;
    const std::string file = (fs::path(folder_) / (printer + "-" + std::to_string(job) +
                                                   (format == plat::kFormatPdf ? ".pdf" : ".ps"))).string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
    // The job is updated only after a good flush, so after a failed write it stays open without a
    // document.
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
    // Completing a job that has no document also lands here: it is cancelled and the call returns
    // false, while an asked-for cancel returns true.
    j->state = SimJob::Cancelled;
    if (!j->file.empty()) {
        std::error_code ec;
        fs::remove(j->file, ec);
        j->file.clear();
    }
    return !complete;
}

std::vector<SimJob> SimPrinting::jobs() {
    std::lock_guard g(mu_);
    return jobs_;
}

}  // namespace sim
