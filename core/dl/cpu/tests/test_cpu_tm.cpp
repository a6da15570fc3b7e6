// The common test classes: the generator, the 64-bit integer, the result
// processor's reports and the byte-indexed driver prototype.
#include <cstring>

#include "cpu_fixture.h"
#include "cpu_tm_indexed_io.h"
#include "cpu_tm_random.h"
#include "cpu_tm_result.h"

namespace {

using namespace cputest;

// Checks the shared building blocks one at a time: generator state and output, 64-bit subtraction,
// reporting of results and creation of port drivers. For the reports, a fixture places a device in
// a new library and gives it a small test whose body passes one prepared result to the result
// processor. The verdict, the lines shown and the error records then tell how that result was
// read. The driver prototype is global, so its test clears it at the start and at the end.
TEST(Random, SeedsRotateTheTable) {
    // Seeds count bits of rotation: 1 moves the table by one bit and 32 by one word. 1760 is 55
    // words of 32 bits and comes back to the state of seed 0.
    const c_Random zero(0), wrapped(1760), word(32), one(1);
    EXPECT_EQ(0, std::memcmp(zero.State(), wrapped.State(), sizeof(uint32_t) * c_Random::kWords));
    // Seed 32: the table moved by one whole word.
    for (int i = 0; i < c_Random::kWords; ++i)
        EXPECT_EQ(word.State()[(i + 1) % c_Random::kWords], zero.State()[i]) << i;
    // Seed 1: every word takes a bit of its neighbour.
    for (int i = 0; i < c_Random::kWords; ++i) EXPECT_NE(one.State()[i], zero.State()[i]) << i;

    c_Random a(0), b(1760);
    // Comparing 200 draws also covers the numbers that depend on earlier output, not just the
    // starting table.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(a.Next(), b.Next());
    // The first number adds the words at the two lags.
    c_Random first(0);
    // The sum is 0xC0EACB7C, which still fits in 32 bits, so this case does not show a wrapped
    // addition.
    EXPECT_EQ(first.Next(), 0x72945614u + 0x4E567568u);
}

TEST(Random, DoublesTakeTheirLowWordFirst) {
    c_Random words(5);
    // The declarators are evaluated from left to right, so the first draw is the low word.
    const uint64_t low = words.Next(), high = words.Next();
    c_DoubleRandom doubles(5);
    const double d = doubles.NextDouble();
    uint64_t bits;
    // Copying the bytes compares the exact bit pattern; comparing as doubles would fail for a NaN
    // and hide the sign of zero.
    std::memcpy(&bits, &d, sizeof bits);
    EXPECT_EQ(bits, high << 32 | low);
}

TEST(HugeInteger, SubtractWrapsModulo64Bits) {
    // The arguments are the high and low words: 0x100000003 - 5 = 0xFFFFFFFE. The low word
    // borrows, which brings the high word from 1 to 0.
    const auto d = c_UnsignedHugeInteger::Subtract(c_UnsignedHugeInteger(1, 3), c_UnsignedHugeInteger(0, 5));
    EXPECT_EQ(d.High(), 0u);
    EXPECT_EQ(d.Low(), 0xFFFFFFFEu);
    const auto back = c_UnsignedHugeInteger::Subtract(c_UnsignedHugeInteger(0, 1), c_UnsignedHugeInteger(0, 2));
    EXPECT_EQ(back.Value(), ~0ull);
}

class ResultProcessor : public CpuFixture {
protected:
    void SetUp() override {
        CpuFixture::SetUp();
        // The library has to exist first, because the device is built with its pointer and its
        // state.
        new_library();
        device_ = new c_CpuDevice("Processor 1", "", "CPU1", 0, library_, -1, library_->State(), {});
        library_->SetDevice(device_, 0);
    }
    // A test whose body hands one result to the processor.
    struct Reporter : c_CpuTest {
        Reporter(c_CpuDevice* device, std::function<std::unique_ptr<c_Result>()> make)
            : c_CpuTest(IDS_NCPU_TEST, IDS_KEY_NCPU, 0, device), make_(std::move(make)) {}
        // Returns true even for a failing result, so the verdict comes from what the result
        // processor reports and not from this value.
        bool Execute(plat::Window window, int32_t recordNumber) override {
            DiagnosticTest::Execute(window, recordNumber);
            // The result is made during the run and handed over as a temporary, so the test keeps
            // no hold on it.
            c_ZvxResultProcessor(*this).Process(make_());
            FreeMessageArea();
            return true;
        }
        std::function<std::unique_ptr<c_Result>()> make_;
    };
    // The lambda copies only the description's pointer, so the text must outlive the launch; the
    // string literals passed here do. The first part is fixed at 1 and becomes the first error
    // key.
    Outcome report(int32_t part2, int32_t part3, const char* description) {
        auto* test = new Reporter(device_, [=] {
            auto r = std::make_unique<c_Result>(1, part2, part3);
            r->SetDescription(description);
            return r;
        });
        device_->SetTest(test, 0);
        return launch(*test);
    }
    c_CpuDevice* device_ = nullptr;
};

// Here 100 as the third part stands for a pass: the same 2 with a 1 is recorded as an error in the
// next test.
TEST_F(ResultProcessor, APassedResultPostsItsDescriptionAndPassed) {
    const Outcome out = report(2, 100, "NCPU Operation Passed");
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(out.lines, std::vector<std::string>{"NCPU Operation Passed"});
    EXPECT_TRUE(errors().empty());
}

TEST_F(ResultProcessor, DataTestsCarryTheirExpectedActualAndLocation) {
    // The codes the CMOS, NOVRAM and coprocessor tests raise.
    const struct {
        // The description holds hexadecimal numbers in the order expected, actual, location. "12
        // 34 05" gives 0x12, 0x34 and 0x5, and numbers that are absent count as 0. Parts 2 and 1
        // get no such line even with a full description.
        int32_t part2, part3;
        const char* description;
        const char* line;  // "" none
    } cases[] = {
        {6, 1, "12 34 05", "Expected Data = 0x12, Actual Data = 0x34, Location = 0x5"},
        {4, 4, "ff 00 7a", "Expected Data = 0xFF, Actual Data = 0x0, Location = 0x7A"},
        {6, 1, "1", "Expected Data = 0x1, Actual Data = 0x0, Location = 0x0"},  // never read past the text
        {2, 1, "12 34 05", ""},
        {6, 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Records pile up over the cases, so the old count serves as the index of the one this
        // case adds.
        const size_t before = errors_.Count();
        const Outcome out = report(c.part2, c.part3, c.description);
        EXPECT_FALSE(out.passed);
        ASSERT_EQ(errors_.Count(), before + 1);
        VErrorClass* e = errors_.At(static_cast<uint32_t>(before));
        EXPECT_EQ(keys(e), (std::vector<uint16_t>{1, static_cast<uint16_t>(c.part2), static_cast<uint16_t>(c.part3)}));
        if (c.line[0]) {
            EXPECT_EQ(error_texts(e), std::vector<std::string>{c.line});
            EXPECT_EQ(out.lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_EQ(e->GetItemCount(), 0u);
        }
    }
}

// A driver kind of its own, to see the prototype at work.
struct ProbeDriver : c_ByteIndexedIoDriver {
    ProbeDriver(uint16_t i, uint16_t d) : index(i), data(d) {}
    uint8_t Read(uint8_t) override { return 0x42; }
    void Write(uint8_t, uint8_t) override {}
    // Uses the ports it is given and not those of the prototype, which is registered with 0 and 0.
    std::unique_ptr<c_ByteIndexedIoDriver> New(uint16_t i, uint16_t d) const override {
        return std::make_unique<ProbeDriver>(i, d);
    }
    uint16_t index, data;
};

TEST(IndexedIo, DriversAreMadeFromTheRegisteredPrototype) {
    // An earlier test may have registered a prototype, and the null check below needs none.
    DestroyByteIndexedIoPrototype();
    EXPECT_EQ(NewByteIndexedIoDriver(0x70, 0x71), nullptr);
    SetByteIndexedIoPrototype(std::make_unique<ProbeDriver>(0, 0));
    auto made = NewByteIndexedIoDriver(0x70, 0x71);
    auto* probe = dynamic_cast<ProbeDriver*>(made.get());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->index, 0x70);
    EXPECT_EQ(probe->data, 0x71);
    EXPECT_EQ(made->Read(0), 0x42);
    SetByteIndexedIoPrototype(std::make_unique<c_ZvxByteIndexedIoDriver>(0, 0));
    // The new driver is a temporary that lives to the end of this statement, so the cast pointer
    // may be compared here but not kept.
    EXPECT_NE(dynamic_cast<c_ZvxByteIndexedIoDriver*>(NewByteIndexedIoDriver(1, 2).get()), nullptr);
    DestroyByteIndexedIoPrototype();
    EXPECT_EQ(GetByteIndexedIoPrototype(), nullptr);
}

}  // namespace
