// A SCSI port's GET_INQUIRY_DATA answer as the SCSI library walks it (bus
// table, then each bus's chain of unit entries): every entry and its
// INQUIRY bytes lie inside the answer, and the walk ends on any chain.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "scsi_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int bus = data[0] < 0x80 ? data[0] % 8 : -1;
    const std::vector<uint8_t> answer(data + 1, data + size);
    const uint8_t* begin = answer.data();
    const uint8_t* end = begin + answer.size();
    // Each step of a chain takes a header's worth of the answer: a walk
    // longer than that on every bus in the table loops.
    const size_t buses = answer.size() < plat::kScsiBusInfoHeader
                             ? 0
                             : (answer.size() - plat::kScsiBusInfoHeader) / sizeof(plat::ScsiBusData);
    const size_t most = buses * (answer.size() / sizeof(plat::ScsiInquiryData) + 1);
    size_t entries = 0;
    zvxscsi::walk_inquiry_data(answer, bus, [&](const zvxscsi::InquiryEntry& e) {
        FUZZ_CHECK(e.inquiry > begin && e.inquiry <= end, "entry outside the answer");
        FUZZ_CHECK(e.length <= static_cast<size_t>(end - e.inquiry), "INQUIRY bytes outside the answer");
        FUZZ_CHECK(++entries <= most, "endless chain");
        return true;
    });
    return 0;
}
