// The printing facility: CUPS's queues and jobs, and the one-page document
// the printer test hands to a queue.
#include "platform/printing.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace plat {

namespace {

// Media names carry their size after the prefix, so only the start is compared: "iso_a4_210x297mm"
// gives 9. An unlisted medium gives 1, the same number as na_letter.
int32_t paper_of_media(const std::string& media) {
    static const std::pair<const char*, int32_t> kMedia[] = {
        {"na_letter", 1}, {"na_ledger", 4}, {"na_legal", 5},  {"na_invoice", 6}, {"na_executive", 7},
        {"iso_a3", 8},    {"iso_a4", 9},    {"iso_a5", 11},   {"iso_b4", 12},    {"iso_b5", 13},
        {"na_foolscap", 14}, {"iso_dl", 27}, {"iso_c5", 28},  {"iso_c4", 30},    {"iso_c6", 31},
    };
    for (const auto& [prefix, paper] : kMedia)
        if (media.rfind(prefix, 0) == 0) return paper;
    return 1;
}

// Holds no state of its own; each call uses CUPS's default connection. A job goes through
// start_job, one send_document and end_job, tied together by the job number the first returns.
class CupsPrinting : public PrintBackend {
public:
    std::vector<PrinterInfo> printers() override {
        std::vector<PrinterInfo> out;
        cups_dest_t* dests = nullptr;
        const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < n; ++i) {
            const cups_dest_t& d = dests[i];
            // An instance is a saved set of options for a queue that is also listed without one;
            // skipping it keeps a queue from appearing twice.
            if (d.instance) continue;
            PrinterInfo p;
            p.name = d.name;
            p.is_default = d.is_default != 0;
            // cupsGetOption returns null for an option that is not set, and a std::string must not
            // be built from null.
            auto opt = [&](const char* name) {
                const char* v = cupsGetOption(name, d.num_options, d.options);
                return std::string(v ? v : "");
            };
            p.driver = opt("printer-make-and-model");
            p.port = opt("device-uri");
            read_attributes(&p);
            out.push_back(std::move(p));
        }
        // Names and option values belong to this array, so it may be freed only after they have
        // been copied into the PrinterInfo entries.
        cupsFreeDests(n, dests);
        return out;
    }

    // Returns the new job's number, or 0 when CUPS could not create it.
    int32_t start_job(const std::string& printer, const std::string& title) override {
        return cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), title.c_str(), 0, nullptr);
    }

    // Streams the document into an already created job. The final argument of cupsStartDocument
    // marks it as the job's last document, so finishing it also closes the job; a second document
    // cannot follow.
    bool send_document(const std::string& printer, int32_t job, const std::string& document,
                       const std::string& format) override {
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, "page", format.c_str(), 1) != HTTP_STATUS_CONTINUE)
            return false;
        bool sent = true;
        // Sends at most 64 KiB at a time and stops at the first failed write: 150000 bytes go as
        // 65536, 65536 and 18928.
        for (size_t at = 0; sent && at < document.size();) {
            const size_t n = std::min<size_t>(document.size() - at, 64 * 1024);
            sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, document.data() + at, n) == HTTP_STATUS_CONTINUE;
            at += n;
        }
        // Finishing reads the scheduler's answer, so it runs after a failed write too.
        const ipp_status_t status = cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str());
        // IPP has several success codes, so the whole range up to this one is accepted, not just
        // the plain OK.
        return sent && status <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }

    // Pass complete = false when the document did not get through, so that the half-made job is
    // cancelled instead of staying in the queue.
    bool end_job(const std::string& printer, int32_t job, bool complete) override {
        // The last document closed a complete job already.
        if (complete) return true;
        return cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.c_str(), job, 0) == IPP_STATUS_OK;
    }

    // Counts the active jobs of all users, not just this one's. When CUPS cannot be asked, its
    // negative result is passed on, so callers must tell it apart from an empty queue's 0.
    int32_t unfinished_jobs(const std::string& printer) override {
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
        if (n > 0) cupsFreeJobs(n, jobs);
        return n;
    }

private:
    // Asks the scheduler for the queue's defaults and copies those it returns; an attribute
    // missing from the response leaves its field as it was.
    static void read_attributes(PrinterInfo* p) {
        char uri[1024];
        // Assembling the URI this way percent-encodes the queue's name where needed, which plain
        // concatenation would not.
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                         p->name.c_str());
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        // cupsDoRequest frees the request itself, so only the response is left to delete.
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        if (!response) {
            p->has_settings = false;
            return;
        }
        if (ipp_attribute_t* a = ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
            ipp_res_t units;
            int y = 0;
            p->x_dpi = ippGetResolution(a, 0, &y, &units);
            p->y_dpi = y;
            // Brings dots per centimetre to dots per inch in whole numbers: 118 becomes 118 * 254
            // / 100 = 299, the fraction being dropped.
            if (units == IPP_RES_PER_CM) p->x_dpi = p->x_dpi * 254 / 100, p->y_dpi = p->y_dpi * 254 / 100;
        }
        if (ipp_attribute_t* a = ippFindAttribute(response, "print-color-mode-default", IPP_TAG_KEYWORD))
            p->color = std::strcmp(ippGetString(a, 0, nullptr), "color") == 0;
        if (ipp_attribute_t* a = ippFindAttribute(response, "sides-default", IPP_TAG_KEYWORD)) {
            const std::string s = ippGetString(a, 0, nullptr);
            p->duplex = s == "one-sided" ? 1 : s == "two-sided-long-edge" ? 2 : s == "two-sided-short-edge" ? 3 : 0;
        }
        // "collated" is contained in "uncollated", so the test has to look for the longer word.
        if (ipp_attribute_t* a = ippFindAttribute(response, "multiple-document-handling-default", IPP_TAG_KEYWORD))
            p->collate = std::strstr(ippGetString(a, 0, nullptr), "uncollated") == nullptr;
        if (ipp_attribute_t* a = ippFindAttribute(response, "copies-default", IPP_TAG_INTEGER)) p->copies = ippGetInteger(a, 0);
        if (ipp_attribute_t* a = ippFindAttribute(response, "orientation-requested-default", IPP_TAG_ENUM))
            p->orientation = ippGetInteger(a, 0) == IPP_ORIENT_LANDSCAPE ? 2 : 1;
        // The medium can be a keyword or a name, so any value type is accepted here, and the null
        // check covers one that is not a string.
        if (ipp_attribute_t* a = ippFindAttribute(response, "media-default", IPP_TAG_ZERO))
            if (const char* m = ippGetString(a, 0, nullptr)) p->paper_size = paper_of_media(m);
        if (ipp_attribute_t* a = ippFindAttribute(response, "document-format-supported", IPP_TAG_MIMETYPE)) {
            // The printer's own list replaces whatever the field held before; without the
            // attribute the old content stays.
            p->formats.clear();
            for (int i = 0; i < ippGetCount(a); ++i)
                if (const char* f = ippGetString(a, i, nullptr)) p->formats.emplace_back(f);
        }
        p->print_processor = "cups";
        // Strings obtained from ippGetString live inside the response, so this comes after the
        // last copy.
        ippDelete(response);
    }
};

}  // namespace

std::unique_ptr<PrintBackend> make_cups_printing() { return std::make_unique<CupsPrinting>(); }

PrintBackend* printing() { return machine().printing(); }

// Builds a complete one-page PDF in memory with the picture stretched over the whole page,
// whatever its proportions. The page size is in points. `pixels` must hold width * height entries,
// top row first, since the image's declared dimensions come from the arguments and not from the
// vector.
std::string pdf_page_of_picture(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                uint32_t page_width, uint32_t page_height) {
    std::string image;
    image.reserve(size_t(width) * height * 3);
    // Each pixel is 0xRRGGBB; the top byte is dropped, leaving three bytes in the order DeviceRGB
    // expects.
    for (uint32_t px : pixels) {
        image.push_back(static_cast<char>(px >> 16));
        image.push_back(static_cast<char>(px >> 8));
        image.push_back(static_cast<char>(px));
    }
    char content[128];
    std::snprintf(content, sizeof content, "q %u 0 0 %u 0 0 cm /Im0 Do Q\n", page_width, page_height);
    // An object's number is its place in this list plus one, and the references such as "5 0 R"
    // rely on that, so reordering entries means renumbering them. The content's Length includes
    // its closing newline, which is why "endstream" follows directly there.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page_width) + " " +
            std::to_string(page_height) + "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content + "endstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + std::to_string(image.size()) + " >>\nstream\n" +
            image + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the cross-reference table needs the
        // position of its first byte. The first is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The count is one more than the objects, as the table begins with the free entry for number
    // 0.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[24];
        // An entry must be exactly 20 bytes, and the blank before the newline is part of that. The
        // first object gives "0000000009 00000 n ".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The PostScript counterpart of pdf_page_of_picture, with the same pixel layout and the same
// stretching to the page. The samples are written as hex digits, so the result is pure text. The
// negative height in ImageMatrix puts the first row at the top, since PostScript's y axis points
// up.
std::string ps_page_of_picture(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                               uint32_t page_width, uint32_t page_height) {
    char head[768];
    std::snprintf(head, sizeof head,
                  "%%!PS-Adobe-3.0\n%%%%Title: Window Contents\n%%%%Pages: 1\n%%%%BoundingBox: 0 0 %u %u\n"
                  "%%%%LanguageLevel: 2\n%%%%EndComments\n%%%%BeginSetup\n<< /PageSize [%u %u] >> setpagedevice\n"
                  "%%%%EndSetup\n%%%%Page: 1 1\ngsave\n%u %u scale\n/DeviceRGB setcolorspace\n"
                  "<< /ImageType 1 /Width %u /Height %u /BitsPerComponent 8 /Decode [0 1 0 1 0 1]\n"
                  "   /ImageMatrix [%u 0 0 -%u 0 %u] /DataSource currentfile /ASCIIHexDecode filter >> image\n",
                  page_width, page_height, page_width, page_height, page_width, page_height, width, height, width,
                  height, height);
    static const char kHex[] = "0123456789ABCDEF";
    std::string ps = head;
    // Six digits a pixel, a generous allowance for the line breaks (one per 12 pixels) and room
    // for the trailer, so the string need not grow while it is filled.
    ps.reserve(ps.size() + pixels.size() * 6 + pixels.size() / 10 + 64);
    size_t column = 0;
    for (uint32_t px : pixels) {
        // Red, green, blue, high digit first: 0x00FF8000 is written as FF8000.
        for (int shift : {16, 8, 0}) {
            const uint8_t b = static_cast<uint8_t>(px >> shift);
            ps.push_back(kHex[b >> 4]);
            ps.push_back(kHex[b & 15]);
        }
        // Breaks the line after 72 digits; the hex filter skips white space, so the breaks do not
        // alter the data.
        if (++column == 12) ps.push_back('\n'), column = 0;
    }
    // The ">" ends the hex data, so the interpreter takes what follows as program text again. This
    // is no format string, so "%%" stays two percent signs.
    ps += ">\ngrestore\nshowpage\n%%Trailer\n%%EOF\n";
    return ps;
}

}  // namespace plat
