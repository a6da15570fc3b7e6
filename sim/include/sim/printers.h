// The machine's printers: the queues of its description, whose jobs land in
// files (the documents as handed over), listed for tests. Without a folder
// named, the files go to a folder of the machine's own below the temporary
// folder, which goes with the machine or, for one that lives as long as the
// process, at the process's end.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/printing.h"

namespace sim {

struct PrinterDesc {
    plat::PrinterInfo info;
    bool refuse_jobs = false;       // fault: the queue takes no job
    bool refuse_documents = false;  // fault: it takes jobs but no document
};

// A job's document lands in `file` (".pdf" or ".ps") when it is sent; a
// cancelled job keeps no file.
struct SimJob {
    std::string printer, title, format, file;
    int32_t id = 0;
    enum State { Open, Printed, Cancelled } state = Open;
};

class SimPrinting : public plat::PrintBackend {
public:
    // folder "": one of the machine's own, made at the first document.
    explicit SimPrinting(std::vector<PrinterDesc> printers, std::string folder);
    ~SimPrinting() override;
    std::vector<plat::PrinterInfo> printers() override;
    int32_t start_job(const std::string& printer, const std::string& title) override;
    bool send_document(const std::string& printer, int32_t job, const std::string& document,
                       const std::string& format) override;
    bool end_job(const std::string& printer, int32_t job, bool complete) override;
    std::vector<SimJob> jobs();

private:
    const PrinterDesc* find(const std::string& printer) const;
    SimJob* job_of(const std::string& printer, int32_t job);
    bool have_folder();

    std::mutex mu_;
    std::vector<PrinterDesc> printers_;
    std::string folder_;
    bool own_folder_;  // made by this machine, removed with it
    std::vector<SimJob> jobs_;
};

}  // namespace sim
