// The list template, the resource record and the base viewer's walk.
#include <cstring>
#include <string>
#include <vector>

#include "hrv.h"
#include "hrv_fixture.h"

namespace {

using hrvtest::RegistryTest;

// Runs f and returns the text of the HrvError it throws, or an empty string if it returns
// normally. Other exception types pass through and fail the test, so a comparison with a message
// proves both the type and the wording.
std::string error_of(auto&& f) {
    try {
        f();
    } catch (const HrvError& e) {
        return e.what();
    }
    return "";
}

TEST(TTypeList, GrowsByAQuarterFromSixtyFour) {
    TTypeList<int> list;
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetCapacity(), 64u);
    // Each growth adds a quarter of the capacity in integer arithmetic. The 65th item takes 64 to
    // 64 + 16 = 80, and the 126th takes 125 to 125 + 31 = 156, the remainder being dropped.
    const std::vector<std::pair<int, uint32_t>> steps = {{64, 64}, {65, 80}, {80, 80}, {81, 100}, {101, 125}, {126, 156}};
    int added = 0;
    // The counts must ascend, because added carries over and each step appends just the
    // difference.
    for (auto [count, capacity] : steps) {
        while (added < count) list.Add(added++);
        EXPECT_EQ(list.GetCapacity(), capacity) << count;
    }
    for (int i = 0; i < added; ++i) EXPECT_EQ(*list.At(uint32_t(i)), i);
    // Clear drops the items but keeps the storage, so the capacity stays at its last value.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetCapacity(), 156u);
}

// A copy of a moved-from list starts with one slot and must still grow.
TEST(TTypeList, SmallCopiesStillGrow) {
    // A quarter of one slot is zero in integer arithmetic, so growth by a quarter alone would stay
    // at one slot and the second Add would find no room.
    TTypeList<int> source;
    TTypeList<int> moved(std::move(source));
    TTypeList<int> copy(source);
    for (int i = 0; i < 10; ++i) EXPECT_NO_THROW(copy.Add(i)) << i;
    ASSERT_EQ(copy.GetCount(), 10u);
    EXPECT_EQ(*copy.At(9), 9);
}

// Bounded copies: a length limit is honoured without reading past it, and a
// cut never leaves half a UTF-8 sequence.
TEST(HrvCopyText, BoundsAndCuts) {
    // size is the whole destination, terminator included, and len bounds the bytes read from the
    // source. SIZE_MAX means that the source carries its own terminator.
    struct Case {
        std::string src;
        size_t size, len;
        const char* expected;
    };
    // With size 3 there is room for two bytes, and the second would be the lone lead byte C3, so
    // the cut falls back to "a". With size 4 the pair C3 A9 fits whole. The literals are split
    // before "b" because b is a hex digit and would otherwise join the escape.
    const Case cases[] = {
        {"abcdef", 4, SIZE_MAX, "abc"},
        {"abc", 8, 3, "abc"},  // exactly len bytes, no terminator within them
        {"abcdef", 8, 2, "ab"},
        {"a\xC3\xA9" "b", 3, SIZE_MAX, "a"},
        {"a\xC3\xA9" "b", 4, SIZE_MAX, "a\xC3\xA9"},
        {"x", 1, SIZE_MAX, ""},
    };
    for (const auto& c : cases) {
        // The source lives in a buffer of exactly its length, so a read past
        // it is caught by the sanitizer.
        std::vector<char> exact(c.src.begin(), c.src.end());
        // Sources with an explicit length get no terminator, so looking for one past len would
        // leave the buffer.
        if (c.len == SIZE_MAX) exact.push_back('\0');
        char out[16];
        // The filler makes a missing terminator visible, since the comparison would run on into
        // question marks.
        std::memset(out, '?', sizeof out);
        HrvCopyText(out, c.size, exact.data(), c.len);
        EXPECT_STREQ(out, c.expected) << c.src;
    }
}

TEST(TTypeList, BadIndexAndBadGuard) {
    TTypeList<int> list;
    list.Add(7);
    EXPECT_EQ(error_of([&] { list.At(1); }), "Error: Index out of bounds.");
    // The largest unsigned index must fail the same bounds check as an index just past the end.
    EXPECT_EQ(error_of([&] { list.At(uint32_t(-1)); }), "Error: Index out of bounds.");
    list.Guard = 0;
    // The guard is checked before the index.
    EXPECT_EQ(error_of([&] { list.At(0); }), "Error: memory corruption.");
    EXPECT_EQ(error_of([&] { list.At(5); }), "Error: memory corruption.");
    // GetCount answers 0 for a list with a bad guard, although the Count field still holds 1, as
    // the check of the field below shows.
    EXPECT_EQ(list.GetCount(), 0u);
    list.Add(8);  // ignored, never written
    list.Grow();
    EXPECT_EQ(list.Count, 1u);
    EXPECT_EQ(list.Capacity, 64u);
    // Restored so that the destructor runs on an intact list.
    list.Guard = kHrvListGuard;
}

// A growth that cannot be had leaves the list as it was.
TEST(TTypeList, FailedGrowthKeepsTheList) {
    TTypeList<int> list;
    list.Add(1);
    int* items = list.Items;
    const uint32_t capacity = list.Capacity;
    // A quarter of F0000000h is 3C000000h, and the sum 12C000000h needs 33 bits. The storage
    // itself is untouched, since just the field is changed.
    list.Capacity = 0xF0000000u;  // a quarter more no longer fits 32 bits
    EXPECT_EQ(error_of([&] { list.Grow(); }), "Memory Allocation Error");
    EXPECT_EQ(list.Items, items);
    EXPECT_EQ(list.Count, 1u);
    // The field must match the real allocation again before the list is used and destroyed.
    list.Capacity = capacity;
    EXPECT_EQ(*list.At(0), 1);
}

TEST(TTypeList, DeleteAllOnACorruptListDeletesNothing) {
    // Static, because the member functions of a local class cannot use an automatic variable of
    // the enclosing function.
    static int alive = 0;
    struct Counted {
        Counted() { ++alive; }
        ~Counted() { --alive; }
    };
    {
        TTypeList<Counted*> list;
        for (int i = 0; i < 3; ++i) list.Add(new Counted);
        // A null entry must be tolerated by DeleteAll and does not change the number of live
        // objects.
        list.Add(nullptr);
        list.Guard = 1;
        list.DeleteAll();
        EXPECT_EQ(alive, 3);
        list.Guard = kHrvListGuard;
        // With the guard back, the same call deletes the three objects and empties the list, which
        // shows that the first call left the pointers in place.
        list.DeleteAll();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(list.GetCount(), 0u);
    }
}

// Growth of a list of devices keeps every device's resources and texts
// alive: a copy never shares what the old element frees.
TEST(TTypeList, ValueFormGrowthKeepsOwnedObjects) {
    // 130 devices pass the capacities 64, 80, 100 and 125, so the early elements are moved to new
    // storage four times.
    TTypeList<HrvDevice> devices;
    for (uint32_t i = 0; i < 130; ++i) {
        HrvDevice d;
        HrvCopyText(d.Name, sizeof d.Name, std::to_string(i).c_str());
        // The device d dies at the end of each pass together with what it owns, so the element in
        // the list needs its own copy of this resource and of the string below.
        auto* r = new HrvResource;
        r->Type = HrvResource::kPort;
        r->Start = i;
        d.Resources.Add(r);
        d.AddString("Index", std::to_string(i));
        devices.Add(d);
    }
    ASSERT_EQ(devices.GetCount(), 130u);
    for (uint32_t i = 0; i < 130; ++i) {
        HrvDevice& d = *devices.At(i);
        EXPECT_EQ(std::string(d.Name), std::to_string(i));
        ASSERT_EQ(d.Resources.GetCount(), 1u);
        EXPECT_EQ((*d.Resources.At(0))->Start, i);
        ASSERT_EQ(d.Strings.GetCount(), 1u);
        EXPECT_EQ(std::string((*d.Strings.At(0))->Value), std::to_string(i));
    }
    // The same rule for a copy of the whole list: emptying the source must leave the copy's
    // resources and strings readable.
    TTypeList<HrvDevice> copy(devices);
    devices.Clear();
    EXPECT_EQ((*copy.At(129)->Resources.At(0))->Start, 129u);
    EXPECT_NE(*copy.At(129)->Resources.At(0), nullptr);
    EXPECT_STREQ((*copy.At(129)->Strings.At(0))->Name, "Index");
}

TEST(HrvResource, TypeTexts) {
    // Types 1 to 4 have a text of their own. The entries for 0 and 5 check the values just outside
    // that range on both sides.
    const char* expected[] = {"Unknown", "IRQ", "DMA", "I/O", "MEM", "Unknown"};
    for (uint32_t t = 0; t < 6; ++t) {
        HrvResource r;
        r.Type = t;
        EXPECT_STREQ(HrvResource::GetTypeText(r), expected[t]);
    }
    HrvResource zero;
    // The combined bits are zero only if each of the four fields is zero, so a new resource starts
    // fully cleared.
    EXPECT_EQ(zero.Type | zero.Reserved | zero.Start | zero.End, 0u);
}

TEST(ResourceListDecoder, KindsAndTruncation) {
    // Two full descriptors, the first with five partial ones. The kind made by other(5) is missing
    // from the expected results, so the decoder passes over it and goes on.
    auto bytes = hrvtest::ResList()
                     .full().port(0x378, 8).irq(7).mem(0xD0000, 0x1000).dma(3).other(5)
                     .full().port(0x3F8, 8)
                     .bytes();
    struct Case {
        const char* what;
        uint32_t len;
        bool ports_only;
        std::vector<std::pair<uint32_t, uint32_t>> kinds_starts;
    };
    // The count takes 4 bytes, the first descriptor's header 16 and its five partial descriptors
    // 16 each, which makes 100. One byte less and the whole first descriptor is dropped, while a
    // cut in the second keeps the first.
    const uint32_t first_end = 4 + 16 + 5 * 16;
    const Case cases[] = {
        {"whole", uint32_t(bytes.size()), false, {{3, 0x378}, {1, 7}, {4, 0xD0000}, {2, 3}, {3, 0x3F8}}},
        {"ports only", uint32_t(bytes.size()), true, {{3, 0x378}, {3, 0x3F8}}},
        {"second descriptor cut", uint32_t(bytes.size()) - 1, false, {{3, 0x378}, {1, 7}, {4, 0xD0000}, {2, 3}}},
        {"first descriptor cut", first_end - 1, false, {}},
        {"count only", 4, false, {}},
        {"shorter than the count", 3, false, {}},
    };
    for (const auto& c : cases) {
        TTypeList<HrvResource*> out;
        hrv::DecodeResourceList(bytes.data(), c.len, out, c.ports_only);
        ASSERT_EQ(out.GetCount(), c.kinds_starts.size()) << c.what;
        for (uint32_t i = 0; i < out.GetCount(); ++i) {
            EXPECT_EQ((*out.At(i))->Type, c.kinds_starts[i].first) << c.what << " " << i;
            EXPECT_EQ((*out.At(i))->Start, c.kinds_starts[i].second) << c.what << " " << i;
        }
        if (out.GetCount() >= 3 && !c.ports_only) {
            // End is inclusive: 378h + 8 - 1 = 37Fh, and D0000h + 1000h - 1 = D0FFFh.
            EXPECT_EQ((*out.At(0))->End, 0x37Fu);
            EXPECT_EQ((*out.At(2))->End, 0xD0FFFu);
        }
        // The list holds plain pointers to resources made by the decoder, so the caller has to
        // delete them.
        out.DeleteAll();
    }
    // A count of partial descriptors that would wrap a 32-bit sum.
    auto huge = hrvtest::ResList().full().port(0x378, 8).overclaim(0xFFFFFFF0u).bytes();
    TTypeList<HrvResource*> out;
    hrv::DecodeResourceList(huge.data(), uint32_t(huge.size()), out, false);
    // The port that is really present is dropped too, because the descriptor's claimed size does
    // not fit the buffer.
    EXPECT_EQ(out.GetCount(), 0u);
}

// Records every value the walk hands over.
class Recorder : public VHardwareResourceViewer {
public:
    // One entry per value as path:name:length. The data and the last argument are ignored.
    std::vector<std::string> seen;
    void ReadValue(const char* path, const char* name, const uint8_t*, uint32_t len, uint32_t) override {
        seen.push_back(std::string(path) + ":" + name + ":" + std::to_string(len));
    }
};

TEST_F(RegistryTest, WalkIsPreOrderAndSkipsTheStartKey) {
    plat::set_os_profile(plat::OsProfile::Nt4);
    hrvtest::load(R"([HKLM\Top]
"own"=sz:"x"
[HKLM\Top\A]
"a"=dword:1
[HKLM\Top\A\A1]
"a1"=sz:"y"
[HKLM\Top\B]
"b"=binary:01,02
[HKLM\Leaf]
"v"=sz:"never"
)");
    Recorder r;
    r.WalkRegistry(plat::kHkeyLocalMachine, "Top");
    // A1 comes before B, so a key's subkeys are finished before its next sibling. The lengths are
    // stored bytes: a dword has 4, and the text "y" has 2 with its terminator.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"Top\\A:a:4", "Top\\A\\A1:a1:2", "Top\\B:b:2"}));
    Recorder leaf;
    // Leaf has a value but no subkeys, so a walk that starts there reports nothing.
    leaf.WalkRegistry(plat::kHkeyLocalMachine, "Leaf");
    EXPECT_TRUE(leaf.seen.empty());
    Recorder missing;
    missing.WalkRegistry(plat::kHkeyLocalMachine, "Nowhere");
    EXPECT_TRUE(missing.seen.empty());
}

TEST_F(RegistryTest, OversizedDataOrNameEndsTheKey) {
    plat::set_os_profile(plat::OsProfile::Nt4);
    hrvtest::load("[HKLM\\Top\\K]\n\"first\"=sz:\"1\"\n");
    // 4097 bytes is one over the limit. This value has to lie between "first" and "after" to show
    // that the rest of the key is given up, which is why the fixture is loaded in pieces.
    hrvtest::set_binary(plat::kHkeyLocalMachine, "Top\\K", "big", plat::kRegBinary, std::vector<uint8_t>(4097, 1));
    hrvtest::load("[HKLM\\Top\\K]\n\"after\"=sz:\"2\"\n[HKLM\\Top\\L]\n\"" + std::string(80, 'n') +
                  "\"=sz:\"3\"\n\"later\"=sz:\"4\"\n[HKLM\\Top\\M]\n\"" + std::string(79, 'm') +
                  "\"=binary:" + std::string("00") + "\n");
    // The largest sizes that still pass: 4096 bytes of data here and a name of 79 characters in
    // the same key. That key M is reported at all shows that the walk goes on after K and L were
    // cut short.
    hrvtest::set_binary(plat::kHkeyLocalMachine, "Top\\M", "full", plat::kRegBinary, std::vector<uint8_t>(4096, 2));
    Recorder r;
    r.WalkRegistry(plat::kHkeyLocalMachine, "Top");
    EXPECT_EQ(r.seen, (std::vector<std::string>{"Top\\K:first:2", "Top\\M:" + std::string(79, 'm') + ":1",
                                                "Top\\M:full:4096"}));
}

TEST_F(RegistryTest, VersionRecordFollowsTheSystem) {
    struct Case {
        plat::OsProfile p;
        bool w9x, nt4, w2k, xp;
    };
    const Case cases[] = {{plat::OsProfile::Win98, true, false, false, false},
                          {plat::OsProfile::Nt4, false, true, false, false},
                          {plat::OsProfile::Win2000, false, false, true, false},
                          {plat::OsProfile::WinXp, false, false, false, true}};
    for (const auto& c : cases) {
        plat::set_os_profile(c.p);
        VHardwareResourceViewer v;
        // 148 bytes is the size of the ANSI OSVERSIONINFO: five 32-bit fields and 128 characters
        // of text.
        EXPECT_EQ(v.OsVersion.dwOSVersionInfoSize, 148u);
        EXPECT_EQ(v.IsWin9x(), c.w9x);
        EXPECT_EQ(v.IsNT4(), c.nt4);
        EXPECT_EQ(v.IsWin2000(), c.w2k);
        EXPECT_EQ(v.IsWinXP(), c.xp);
        EXPECT_EQ(v.Devices.GetCount(), 0u);
    }
}

}  // namespace
