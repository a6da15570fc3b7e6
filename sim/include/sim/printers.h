// The machine's printers: the queues of its description, whose jobs land in
// files (the documents as handed over), listed for tests.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/printing.h"

namespace sim {

struct PrinterDesc {
    plat::PrinterInfo info;
    bool refuse_jobs = false;  // fault: the queue takes no job
};

struct SimJob {
    std::string printer, title, format, file;
    int32_t id = 0;
};

class SimPrinting : public plat::PrintBackend {
public:
    explicit SimPrinting(std::vector<PrinterDesc> printers, std::string folder);
    std::vector<plat::PrinterInfo> printers() override;
    int32_t submit(const std::string& printer, const std::string& title, const std::string& document,
                   const std::string& format) override;
    std::vector<SimJob> jobs();

private:
    std::mutex mu_;
    std::vector<PrinterDesc> printers_;
    std::string folder_;
    std::vector<SimJob> jobs_;
};

}  // namespace sim
