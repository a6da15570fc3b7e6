// Printing: the machine's printer queues with their settings, and jobs.
//
// The active machine decides the back end (Machine::printing): the host
// asks CUPS through its library (the queues of the local scheduler, their
// IPP attributes; a job is a document file handed to the queue); a
// simulated machine lists the printers of its description and writes each
// job's document to a file. Tests never print to a queue of the host's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// One queue as the spooler's level-2 record and its default devmode tell.
struct PrinterInfo {
    std::string name, driver, port, print_processor = "raw", data_type = "RAW";
    bool is_default = false;
    bool has_settings = true;  // the default devmode could be read
    int32_t driver_version = 0;
    int32_t x_dpi = 0, y_dpi = 0;
    bool color = false;
    int32_t duplex = 0;  // 0 not known, 1 simplex, 2 vertical (long edge), 3 horizontal (short edge)
    bool collate = false;
    int32_t copies = 1, scale = 100;
    int32_t orientation = 1;  // 1 portrait, 2 landscape
    int32_t paper_size = 1;   // the standard paper numbers: 1 letter, 9 A4, ...
    // The document formats the queue takes (its IPP document-format-supported).
    std::vector<std::string> formats{"application/pdf", "application/postscript"};
};

constexpr const char* kFormatPdf = "application/pdf";
constexpr const char* kFormatPostScript = "application/postscript";

class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    virtual std::vector<PrinterInfo> printers() = 0;
    // A job on the queue (the document begun); its id, 0 when the queue
    // takes none.
    virtual int32_t start_job(const std::string& printer, const std::string& title) = 0;
    // The job's one document (kFormatPdf or kFormatPostScript) sent whole;
    // false when the queue refuses it.
    virtual bool send_document(const std::string& printer, int32_t job, const std::string& document,
                               const std::string& format) = 0;
    // The job closed: printed when complete, else cancelled.
    virtual bool end_job(const std::string& printer, int32_t job, bool complete) = 0;
    // The queue's jobs that have not ended (waiting, held or printing); -1
    // when the spooler does not answer. The default is a spooler that ends
    // every job as it is sent.
    virtual int32_t unfinished_jobs(const std::string& printer) {
        (void)printer;
        return 0;
    }
};

// The active machine's printing; null without a spooler.
PrintBackend* printing();
std::unique_ptr<PrintBackend> make_cups_printing();

// A one-page PDF of a picture (00RRGGBBh pixels) stretched over the page
// (points; 612 x 792 is letter portrait).
std::string pdf_page_of_picture(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                uint32_t page_width, uint32_t page_height);
// The same page as a PostScript document (DSC comments, the picture in
// hexadecimal after the image operator).
std::string ps_page_of_picture(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                               uint32_t page_width, uint32_t page_height);

}  // namespace plat
