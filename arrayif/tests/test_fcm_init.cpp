// The manager's phases: their order and results, the exchange and
// descriptor counts, the memory regions and the board's identity.
#include <cstring>

#include "fc_machine.h"

namespace arraytest {
namespace {

using namespace fcm;

TEST_F(FcMachine, PhasesCalledOutOfOrderAnswerTheCharacterTheyExpect) {
    ASSERT_TRUE(start_fc());
    FCMNGR_ROOT* r = record(0);
    EXPECT_EQ(FcmInit(nullptr, kPhaseConfig), kErrNoRecord);
    // On a fresh record the memory phase is refused before it allocates, and the answer names the
    // configuration phase that has to come first.
    EXPECT_EQ(FcmInit(r, kPhaseMemory), kPhaseConfig);
    EXPECT_EQ(r->main_block, nullptr);  // nothing changed
    EXPECT_EQ(r->state, 0u);
    ASSERT_EQ(FcmInit(r, kPhaseConfig), 0);
    // The low byte of state records the phase just completed, which is what later calls are
    // checked against.
    EXPECT_EQ(r->state & 0xFF, uint32_t(kPhaseConfig));
    EXPECT_EQ(FcmInit(r, kPhaseNames), kPhaseMemory);
    // The answer is the phase directly before the one asked for, not the next one due: memory is
    // still outstanding here, yet the start phase answers with the names phase.
    EXPECT_EQ(FcmInit(r, kPhaseStart), kPhaseNames);
    EXPECT_EQ(FcmInit(r, 'x'), kPhaseMemory);  // not a phase: the one it waits for
    ASSERT_EQ(FcmInit(r, kPhaseMemory), 0);
    // An early '$' must not touch the names: they are swapped only once.
    uint8_t names[16];
    // The 16 bytes at offset 20 are the port name followed by the node name; this copy is taken
    // before the names phase changes them.
    std::memcpy(names, r->service_parameters + 20, 16);
    EXPECT_EQ(FcmInit(r, kPhaseStart), kPhaseNames);
    ASSERT_EQ(FcmInit(r, kPhaseNames), 0);
    EXPECT_EQ(FcmInit(r, kPhaseNames), kPhaseMemory);  // not twice
    uint32_t swapped[4];
    std::memcpy(swapped, names, 16);
    // The names phase reverses the bytes within each of the four words. Running it again would
    // undo that, which is why the repeated call above has to be refused.
    reverse_words(swapped, 4);
    EXPECT_EQ(std::memcmp(r->service_parameters + 20, swapped, 16), 0);
    ASSERT_EQ(FcmInit(r, kPhaseStart), 0);
    EXPECT_EQ(r->state & 0x7F, 0x40u);  // 0x80 went with the own address the loop gave
    EXPECT_EQ(FcmInit(r, kPhaseStart), kPhaseNames);
}

TEST_F(FcMachine, TheConfigurationPhaseRefusesWhatItCannotDrive) {
    ASSERT_TRUE(start_fc());
    // Except for the last three rows, which must succeed, each row spoils one input. A device of 0
    // counts as a missing service, while a nonzero but unsupported one, 0xA0FD, is an unknown
    // chip.
    struct Case {
        uint16_t io1, io2, device;
        bool services;
        int32_t result;
    } cases[] = {
        {0, 0xB100, kQuorlanDevice, true, kErrNoIoBase},
        {0xB000, 0, kQuorlanDevice, true, kErrNoIoBase},
        {0xB000, 0xB100, kQuorlanDevice, false, kErrNoService},
        {0xB000, 0xB100, 0, true, kErrNoService},
        {0xB000, 0xB100, 0xA0FD, true, kErrUnknownChip},
        {0xB000, 0xB100, kQuorlanDevice, true, 0},
        {0xB200, 0xB300, kQuorslimDevice1, true, 0},
        {0xB200, 0xB300, kQuorslimDevice2, true, 0},
    };
    for (const Case& c : cases) {
        FCMNGR_ROOT r{};
        krab::fill_fc_host(&r, c.io1, c.io2, c.device);
        // The service is removed after fill_fc_host, which would otherwise set it again.
        if (!c.services) r.host.HostPhysical = nullptr;
        EXPECT_EQ(FcmInit(&r, kPhaseConfig), c.result) << std::hex << c.device;
        // A refused configuration must not be recorded in state, or the memory phase would accept
        // a record that was never set up.
        EXPECT_EQ((r.state & 0xFF) == uint32_t(kPhaseConfig), c.result == 0);
    }
}

TEST_F(FcMachine, ExchangeAndDescriptorCountsFollowThePhaseRules) {
    ASSERT_TRUE(start_fc());
    // The exchange count drops to a power of two from 4 to 16, so 12 becomes 8 and 17 becomes 16,
    // but 3 rises to 4. The descriptor count is held between 2 and 4. Zero in either asks for the
    // largest, 16 and 4.
    struct Case {
        uint32_t n, d, n_out, d_out;
    } cases[] = {{0, 0, 16, 4}, {12, 1, 8, 2}, {3, 3, 4, 3}, {17, 5, 16, 4}, {5, 2, 4, 2}, {16, 4, 16, 4}, {9, 4, 8, 4}};
    for (const Case& c : cases) {
        FCMNGR_ROOT r{};
        krab::fill_fc_host(&r, 0xB000, 0xB100, kQuorlanDevice);
        r.scsi_exchanges = c.n;
        r.descriptors = c.d;
        ASSERT_EQ(FcmInit(&r, kPhaseConfig), 0);
        EXPECT_EQ(r.scsi_exchanges, c.n_out) << c.n;
        EXPECT_EQ(r.descriptors, c.d_out) << c.d;
        // The limit is one page less than the descriptors could cover: 6144 bytes for four and
        // 2048 for two.
        EXPECT_EQ(r.max_transfer, c.d_out * 2048 - 2048);
        // The link-service search starts at n, the first index after the SCSI exchanges.
        EXPECT_EQ(r.hint_ls, c.n_out);
    }
    FCMNGR_ROOT s{};
    krab::fill_fc_host(&s, 0xB200, 0xB300, kQuorslimDevice1);
    ASSERT_EQ(FcmInit(&s, kPhaseConfig), 0);
    // On this chip the limit does not follow from the descriptor count.
    EXPECT_EQ(s.max_transfer, 262144u);
    EXPECT_EQ(s.transfer_count, 1u);
}

TEST(FcmRegions, TheMainBlockIsOneAndAHalfTimesTheSumRoundedUpToTheNext256) {
    // 100 grows to 150 and then to the next multiple, 256. 513 grows to 769 and 1000 to 1500,
    // giving 1024 and 1536.
    EXPECT_EQ(main_block_size(100), 256u);
    EXPECT_EQ(main_block_size(512), 1024u);  // 768 is a multiple already: 256 more
    EXPECT_EQ(main_block_size(513), 1024u);
    EXPECT_EQ(main_block_size(1000), 1536u);
}

TEST_F(FcMachine, RegionsArePlacedAlignedInsideTheBlockWithoutOverlap) {
    ASSERT_TRUE(start_fc());
    for (size_t n = 0; n < 2; ++n) {
        // Three descriptors make page lists of 12 bytes per exchange, a size that is not a power
        // of two, so the regions are also tried with a less even layout.
        for (uint32_t d : {3u, 4u}) {
            FCMNGR_ROOT* r = record(n, 16, d);
            ASSERT_EQ(FcmInit(r, kPhaseConfig), 0);
            ASSERT_EQ(FcmInit(r, kPhaseMemory), 0);
            // The sum counts only the regions themselves; the gaps that alignment leaves between
            // them must fit in the extra half that main_block_size adds.
            uint32_t sum = 0;
            for (const RegionLayout& l : r->layout) sum += l.size;
            EXPECT_EQ(r->main_size, main_block_size(sum));
            const uint32_t start = krab::HostPhysical(r->main_block, r);
            EXPECT_EQ(r->dma_low, start & ~0xFFu);
            EXPECT_EQ(r->dma_high, (start + r->main_size) & ~0xFFu);
            for (uint32_t i = 0; i < kRegions; ++i) {
                const RegionLayout& l = r->layout[i];
                const RegionPlace& p = r->regions[i];
                // A region the chip does not use has size 0 and gets no address, as with the page
                // lists on the second board.
                if (!l.size) {
                    EXPECT_EQ(p.virt, nullptr) << i;
                    continue;
                }
                // The mask works only because alignments are powers of two: 32 gives 31, and those
                // low bits must be clear in the physical address.
                const uint32_t m = l.align - 1;
                EXPECT_EQ(p.phys & m, 0u) << "region " << i;
                // A region has the same offset in physical and virtual space, so the one start
                // address serves to convert either way.
                EXPECT_EQ(p.phys - start, uint32_t(p.virt - r->main_block)) << i;
                EXPECT_LE(p.phys - start + l.size, r->main_size) << i;
                for (uint32_t j = 0; j < i; ++j) {
                    const RegionPlace& q = r->regions[j];
                    if (!r->layout[j].size) continue;
                    // Either region may come first in memory, so the check does not depend on the
                    // order in which they are placed.
                    EXPECT_TRUE(p.phys >= q.phys + r->layout[j].size || q.phys >= p.phys + l.size) << i << " " << j;
                }
            }
            // The layout as the chip wants it.
            const bool ql = n == 0;
            EXPECT_EQ(r->layout[kRgPageLists].size, ql ? 4 * 16 * d : 0);
            // The table has 16 exchanges of 32 or 64 bytes, matching the eight-word QL entry and
            // the sixteen-word QS entry.
            EXPECT_EQ(r->layout[kRgScsiTable].size, (ql ? 32u : 64u) * 16);
            EXPECT_EQ(r->layout[kRgExchanges].size, 192u * 64);
            EXPECT_EQ(r->layout[kRgDescriptors].align, ql ? 32u : 16u);
            EXPECT_EQ(r->layout[kRgRx2].size, ql ? 16384u : 2048u);
        }
    }
}

TEST_F(FcMachine, TheBoardIdentityAndNamesComeFromTheEeprom) {
    ASSERT_TRUE(start_fc("node-name=2000004B52AB0001", "node-name=5000004B52AB0002"));
    for (size_t n = 0; n < 2; ++n) {
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(FcmInit(r, kPhaseConfig), 0);
        ASSERT_EQ(FcmInit(r, kPhaseMemory), 0);
        // The names phase is deliberately not run, so the bytes are still in the order of the name
        // string and node[5] is the AB of 2000004B52AB0001.
        const uint8_t* node = r->service_parameters + 28;
        const uint8_t* port = r->service_parameters + 20;
        const uint8_t first = n == 0 ? 0x20 : 0x50;
        EXPECT_EQ(node[0], first);
        EXPECT_EQ(node[5], 0xAB);
        // NAA 2 gets bit 0 in the port name; NAA 5 keeps the node name.
        EXPECT_EQ(port[0], n == 0 ? 0x21 : 0x50);
        EXPECT_EQ(std::memcmp(port + 1, node + 1, 7), 0);
        EXPECT_EQ(std::string(r->identity, kIdentityLength), "FC HOST 0001  ");
    }
}

TEST_F(FcMachine, AnAbsentEepromLeavesTheNamesZero) {
    ASSERT_TRUE(start_fc("eeprom=no", "eeprom=no"));
    for (size_t n = 0; n < 2; ++n) {
        FCMNGR_ROOT* r = record(n);
        ASSERT_EQ(FcmInit(r, kPhaseConfig), 0);
        // A missing EEPROM is not an error: the memory phase still returns 0, and only the names
        // stay empty.
        ASSERT_EQ(FcmInit(r, kPhaseMemory), 0);
        const uint8_t zero[16] = {};
        EXPECT_EQ(std::memcmp(r->service_parameters + 20, zero, 16), 0);
    }
}

TEST(FcmEeprom, ResourceItemsAreParsedAsTheirLengthsSay) {
    const uint8_t node[8] = {0x20, 1, 2, 3, 4, 5, 6, 7};
    auto with_names = [&](std::vector<uint8_t> prefix) {
        std::vector<uint8_t> b = std::move(prefix);
        // The item is a tag, a two-byte length with the low byte first, and a sub-field. The
        // length 11 covers the sub-field's three-byte head and the eight bytes of the name.
        const uint8_t item[] = {0x8D, 11, 0, 0x3C, 8, 0, 0x20, 1, 2, 3, 4, 5, 6, 7};
        b.insert(b.end(), item, item + sizeof item);
        b.push_back(0x78);
        b.resize(kEepromBytes, 0xFF);
        return b;
    };
    // The ';' item claims 0x40 bytes, which would carry the parser past the names into the 0xFF
    // fill; they are found only if it is counted as 6. In the small item, the low bits of 0x12
    // give the two bytes to skip.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool names;
    } cases[] = {
        {"end tag first", with_names({0x78}), false},
        {"';' item counts as 6 bytes", with_names({0x8D, 0x40, 0x00, ';', 'x', 'y'}), true},
        {"small item skipped", with_names({0x12, 0xAA, 0xBB, 0x8E, 1, 0, 0}), true},
        {"other sub-field skipped", [&] {
             // The length 16 is made up of five bytes for the sub-field to be skipped and eleven
             // for the name.
             std::vector<uint8_t> b = {0x8D, 16, 0, 0x01, 2, 0, 9, 9, 0x3C, 8, 0, 0x20, 1, 2, 3, 4, 5, 6, 7, 0x78};
             b.resize(kEepromBytes, 0xFF);
             return b;
         }(), true},
        {"nothing before position 128", [&] {
             // The zeros take the parser forward one byte at a time to a valid names item at 128,
             // which must still not be read.
             std::vector<uint8_t> b(kEepromBytes, 0);  // small items of one byte
             std::vector<uint8_t> item = with_names({});
             std::copy(item.begin(), item.begin() + 15, b.begin() + 128);
             return b;
         }(), false},
    };
    for (const Case& c : cases) {
        // The record starts zeroed, so the node name can match only if the parser stored it.
        FCMNGR_ROOT r{};
        eeprom_parse(&r, c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(std::memcmp(r.node_name, node, 8) == 0, c.names) << c.what;
    }
}

}  // namespace
}  // namespace arraytest
