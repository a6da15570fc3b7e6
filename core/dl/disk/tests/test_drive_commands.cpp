// The parsers of drive answers: the port's inquiry data walk that
// classifies a physical drive, and IDENTIFY text fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk_device.h"
#include "disk_drive_commands.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out a 36-byte SCSI inquiry answer: device type in byte 0, the removable bit (0x80) in byte
// 1, vendor and product as one 24-byte text from byte 8, revision in the last four. Shorter text
// stays padded with spaces, longer text is cut.
Bytes inquiry(uint8_t b0, uint8_t b1, const std::string& product, const std::string& revision) {
    Bytes q(36, ' ');
    q[0] = b0;
    q[1] = b1;
    q[2] = q[3] = 0;
    // Additional length: the bytes that follow this one, 36 - 5 = 31.
    q[4] = 31;
    q[5] = q[6] = q[7] = 0;
    std::memcpy(q.data() + 8, product.data(), std::min<size_t>(product.size(), 24));
    std::memcpy(q.data() + 32, revision.data(), std::min<size_t>(revision.size(), 4));
    return q;
}

struct Unit {
    uint8_t bus, target, lun;
    Bytes inq;
};

// An answer with the units chained per bus in the order given.
Bytes answer(const std::vector<Unit>& units, uint8_t buses) {
    // The zero fill matters: a bus without units keeps offset 0, and so does the last entry of a
    // chain, which ends it.
    Bytes out(plat::kScsiBusInfoHeader + buses * sizeof(plat::ScsiBusData), 0);
    out[0] = buses;
    std::vector<size_t> last(buses, 0);
    for (const Unit& u : units) {
        // Links count from the start of the whole answer. An offset also survives the resize
        // below, which may move the buffer.
        const uint32_t at = static_cast<uint32_t>(out.size());
        plat::ScsiInquiryData e{};
        e.path_id = u.bus;
        e.target_id = u.target;
        e.lun = u.lun;
        e.inquiry_data_length = static_cast<uint32_t>(u.inq.size());
        out.resize(out.size() + sizeof e + u.inq.size());
        std::memcpy(out.data() + at, &e, sizeof e);
        std::memcpy(out.data() + at + sizeof e, u.inq.data(), u.inq.size());
        // The first unit of a bus is linked from the bus record, 4 bytes in, later ones from the
        // entry before. 0 can mean "none yet" because no entry starts inside the header. A unit's
        // bus must be below the bus count, since it indexes unchecked.
        const size_t link = last[u.bus] ? last[u.bus] + offsetof(plat::ScsiInquiryData, next_inquiry_data_offset)
                                        : plat::kScsiBusInfoHeader + u.bus * sizeof(plat::ScsiBusData) + 4;
        std::memcpy(out.data() + link, &at, 4);
        last[u.bus] = at;
    }
    return out;
}

TEST(MatchInquiryData, ClassifiesTheDriveAtItsAddress) {
    const Bytes a = answer({{0, 0, 0, inquiry(0, 0, "ZEMU ZD-4000 ATA DISK", "3.12")},
                            {0, 1, 0, inquiry(0, 0x80, "ZEMU CARD", "1.00")},
                            {1, 0, 0, inquiry(0, 0, "WDC WD800JD-00LSA0", "06.0")},
                            {1, 2, 0, inquiry(5, 0x80, "ZEMU CD", "1.00")}},
                           2);
    struct Case {
        uint8_t target;
        int result;
        const char* model;
        const char* firmware;
    } cases[] = {
        {0, 4, "WDC WD800JD-00LSA0", "06.0"},  // the later bus's match replaces the first
        {1, 5, "", ""},                       // removable
        {2, 0, "", ""},                       // a CD-ROM is no disk
        {3, 0, "", ""},                       // nobody there
    };
    for (const Case& c : cases) {
        // Emptied for each case, so text from an earlier match cannot pass for this one's.
        char model[25] = "", firmware[5] = "";
        EXPECT_EQ(MatchInquiryData(a.data(), static_cast<uint32_t>(a.size()), c.target, 0, model, firmware), c.result)
            << int(c.target);
        EXPECT_STREQ(model, c.model) << int(c.target);
        EXPECT_STREQ(firmware, c.firmware) << int(c.target);
    }
    // With the other entries gone, the same drive at target 0 gives 1 and keeps its own model.
    char model[25] = "", firmware[5] = "";
    const Bytes one = answer({{0, 0, 0, inquiry(0, 0, "ZEMU ZD-4000 ATA DISK", "3.12")}}, 1);
    EXPECT_EQ(MatchInquiryData(one.data(), static_cast<uint32_t>(one.size()), 0, 0, model, firmware), 1);
    EXPECT_STREQ(model, "ZEMU ZD-4000 ATA DISK");
}

TEST(MatchInquiryData, BrokenAnswersEndTheWalk) {
    Bytes a = answer({{0, 0, 0, inquiry(0, 0, "X", "1")}}, 1);
    char model[25], firmware[5];
    // A chain that points at itself, an entry cut short, a bus table that
    // claims more buses than the answer holds, nothing at all.
    Bytes loop = answer({{0, 5, 0, inquiry(0, 0, "X", "1")}}, 1);
    // The only entry starts after the header and one bus record, 4 + 8 = 12; its next-entry offset
    // lies 8 bytes in. Target 5 never matches the 0 asked for, so only the walk's own guard can
    // end the loop.
    const uint32_t self = 12;
    std::memcpy(loop.data() + self + 8, &self, 4);
    EXPECT_EQ(MatchInquiryData(loop.data(), static_cast<uint32_t>(loop.size()), 0, 0, model, firmware), 0);
    // The entry starts at 12 and its inquiry data alone is 36 bytes, so 30 cuts it short.
    EXPECT_EQ(MatchInquiryData(a.data(), 30, 0, 0, model, firmware), 0);
    // 200 bus records would need 4 + 200 * 8 = 1604 bytes; the drive on bus 0 is still found.
    a[0] = 200;
    EXPECT_EQ(MatchInquiryData(a.data(), static_cast<uint32_t>(a.size()), 0, 0, model, firmware), 1);
    EXPECT_EQ(MatchInquiryData(a.data(), 2, 0, 0, model, firmware), 0);
}

TEST(CopyAtaString, SwapsStripsAndKeepsOnlyText) {
    const uint8_t model[8] = {'Z', ' ', 'M', 'E', ' ', 'U', ' ', ' '};  // " ZEMU   " as the drive stores it
    char out[9];
    CopyAtaString(out, model, 8);
    EXPECT_STREQ(out, "ZEMU");
    // Swapped in pairs this reads A, 0x01, B, 0xFF: the inner byte becomes a space and the
    // trailing one is stripped.
    const uint8_t garbage[4] = {0x01, 'A', 0xFF, 'B'};
    CopyAtaString(out, garbage, 4);
    EXPECT_STREQ(out, "A B");
    const uint8_t zeros[4] = {};
    CopyAtaString(out, zeros, 4);
    EXPECT_STREQ(out, "");
}

TEST(DiskDevice, SelfTestStatusTranslation) {
    // 1 is passed, -1 stopped before its end, 0 failed. Status 15, still in progress, counts as
    // failed.
    const struct {
        uint8_t status;
        int result;
    } cases[] = {{0, 1}, {1, -1}, {2, -1}, {3, 0}, {8, 0}, {15, 0}};
    for (const auto& c : cases) EXPECT_EQ(DiskDevice::TranslateSelfTestStatus(c.status), c.result) << int(c.status);
}

}  // namespace
