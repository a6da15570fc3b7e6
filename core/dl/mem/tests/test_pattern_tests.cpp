// The pattern tests launched in-process over a block of test memory: the
// kernels run through the fault-injecting cell policy, and each test must
// report every fault class it is built to find with the compare-mismatch
// code and the failing cell's physical address, and pass on good memory.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "dl_error_list.h"
#include "kernel_rig.h"
#include "mem_address.h"
#include "mem_combined.h"
#include "mem_drain.h"
#include "mem_fixture.h"
#include "mem_ids.h"
#include "mem_march.h"
#include "mem_noise.h"
#include "mem_random_address.h"
#include "mem_random_data.h"
#include "mem_rwc.h"
#include "mem_stress.h"
#include "mem_walk.h"

namespace memtest {
namespace {

constexpr uint32_t kBlock = 0x10000;  // one 64 KB block, 64 KB aligned
constexpr uint64_t kPhysical = 0x10000000;
constexpr uint32_t kCell = 0x800;  // offset 0x2000
constexpr uint32_t kAliasPage = 9, kOriginalPage = 2;

// The error list of the front end as far as the module uses it.
class RecordedError : public VErrorClass {
public:
    uint16_t k1 = 0, k2 = 0, k3 = 0;
    std::vector<std::string> texts;
    void SetCodeParts(uint16_t a, uint16_t b, uint16_t c) override { k1 = a, k2 = b, k3 = c; }
    uint16_t GetCodePart1() const override { return k1; }
    uint16_t GetCodePart2() const override { return k2; }
    uint16_t GetCodePart3() const override { return k3; }
    void SetInternalDumpError(const uint8_t*, uint32_t) override {}
    void SetNoResourceEntryError() override {}
    void SetNoResourceTableError() override {}
    void SetDescription(const char* t) override { description = t ? t : ""; }
    const char* GetDescription() const override { return description.c_str(); }
    int32_t GetErrorNumber() const override { return number; }
    void SetErrorNumber(int32_t n) override { number = n; }
    void SetRecommendedAction(const char*) override {}
    const char* GetRecommendedAction() const override { return ""; }
    uint16_t Serialize(void*, uint32_t) const override { return 0; }
    int32_t GetTime() const override { return 0; }
    void DeleteItems() override {}
    uint16_t GetItemCount() const override { return 0; }
    bool AddUnsignedItem(const char*, uint16_t, uint32_t, uint32_t) override { return true; }
    bool AddUnsignedItem16(const char*, uint16_t, uint16_t, uint32_t) override { return true; }
    bool AddUnsignedItem8(const char*, uint16_t, uint8_t, uint32_t) override { return true; }
    bool AddDoubleItem(const char*, uint16_t, double) override { return true; }
    bool AddFloatItem(const char*, uint16_t, float) override { return true; }
    bool AddValueItem(const char*, uint16_t, int32_t) override { return true; }
    bool AddValueItem16(const char*, uint16_t, int16_t) override { return true; }
    bool AddValueItem8(const char*, uint16_t, int8_t) override { return true; }
    bool AddArrayItem(const char*, uint16_t, const uint8_t*, uint32_t) override { return true; }
    bool AddUnsignedItemById(uint16_t, uint16_t, uint32_t, uint32_t) override { return true; }
    bool AddUnsignedItem16ById(uint16_t, uint16_t, uint16_t, uint32_t) override { return true; }
    bool AddUnsignedItem8ById(uint16_t, uint16_t, uint8_t, uint32_t) override { return true; }
    bool AddDoubleItemById(uint16_t, uint16_t, double) override { return true; }
    bool AddFloatItemById(uint16_t, uint16_t, float) override { return true; }
    bool AddValueItemById(uint16_t, uint16_t, int32_t) override { return true; }
    bool AddValueItem16ById(uint16_t, uint16_t, int16_t) override { return true; }
    bool AddValueItem8ById(uint16_t, uint16_t, int8_t) override { return true; }
    bool AddArrayItemById(uint16_t, uint16_t, const uint8_t*, uint32_t) override { return true; }
    bool AddTextItemById(uint16_t) override { return true; }
    bool AddTextItem(const char* text) override {
        texts.emplace_back(text ? text : "");
        return true;
    }
    Typeless* GetItem(uint32_t) const override { return nullptr; }
    Typeless* FindItem(const char*) const override { return nullptr; }
    int16_t LoadFromResource(const char*, uint32_t) override { return 1; }
    std::string description;
    int32_t number = 0;
};

class RecordingList : public VErrorEventList {
public:
    RecordingList() {
        ticket_ = plat::mem_alloc(plat::kMemFixed | plat::kMemZeroInit, sizeof(ErrorListTicket));
        const ErrorListTicket ticket{ErrorListTicket::kGuard, sizeof(ErrorListTicket), this};
        void* base = plat::mem_lock(ticket_);
        std::memcpy(base, &ticket, sizeof ticket);
        plat::mem_unlock(ticket_);
    }
    ~RecordingList() override { plat::mem_free(ticket_); }
    uint32_t handle() const { return ticket_; }
    VErrorClass* NewError(uint16_t a, uint16_t b, uint16_t c) override {
        auto* e = new RecordedError;
        e->SetCodeParts(a, b, c);
        return e;
    }
    VErrorClass* NewErrorFromData(const void*, uint32_t) override { return nullptr; }
    int32_t Add(VErrorClass* record) override {
        std::lock_guard<std::mutex> g(m_);
        errors.emplace_back(static_cast<RecordedError*>(record));
        return static_cast<int32_t>(errors.size() - 1);
    }
    uint32_t Count() override { return static_cast<uint32_t>(errors.size()); }
    VErrorClass* At(uint32_t i) override { return errors.at(i).get(); }
    VErrorClass* Next(uint8_t) override { return nullptr; }
    bool Notify(uint32_t) override { return true; }
    std::vector<std::unique_ptr<RecordedError>> errors;

private:
    std::mutex m_;
    plat::MemHandle ticket_;
};

// One 64 KB block of test memory below 4 GB, handed out by every allocation
// (the survey's and the test's). A page can show another's memory or be
// made inaccessible.
class RigSpace : public ScriptedSpace {
public:
    RigSpace() {
        fd_ = memfd_create("pattern-rig", 0);
        EXPECT_EQ(ftruncate(fd_, kBlock), 0);
        reserved_ = ::mmap(nullptr, 2 * kBlock, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(reserved_) + kBlock - 1) & ~uintptr_t(kBlock - 1);
        words = static_cast<uint32_t*>(
            ::mmap(reinterpret_cast<void*>(aligned), kBlock, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, 0));
        lay_out({kBlock});
    }
    ~RigSpace() override {
        ::munmap(reserved_, 2 * kBlock);
        ::close(fd_);
    }
    // Like the system's: memory that is handed out is not handed out again
    // until it is released.
    uint64_t Allocate(uint64_t address, uint64_t size) override {
        std::lock_guard<std::mutex> guard(m_);
        if (address != 0 || size != kBlock || out_) return 0;
        out_ = true;
        allocations.push_back(size);
        return reinterpret_cast<uint64_t>(words);
    }
    bool Release(uint64_t address) override {
        std::lock_guard<std::mutex> guard(m_);
        if (address != reinterpret_cast<uint64_t>(words) || !out_) return false;
        out_ = false;
        return true;
    }
    void AliasPage(uint32_t alias, uint32_t original) {
        ::mmap(reinterpret_cast<char*>(words) + alias * memk::kPageBytes, memk::kPageBytes, PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_FIXED, fd_, off_t(original) * memk::kPageBytes);
    }
    void MakeInaccessible(uint32_t page) {
        ::mprotect(reinterpret_cast<char*>(words) + page * memk::kPageBytes, memk::kPageBytes, PROT_NONE);
    }
    uint32_t* words = nullptr;

private:
    int fd_ = -1;
    void* reserved_ = nullptr;
    std::mutex m_;
    bool out_ = false;
};

// The kernels over the fault plan; the plan hears of every wait.
class FaultRunner : public KernelRunner {
public:
    memk::test::FaultPlan plan;
    std::atomic<int> calls{0};

    int Run(const KernelCall& call) override {
        ++calls;
        struct Waits : memk::KernelServices {
            memk::KernelServices* inner;
            memk::test::FaultPlan* plan;
            void Delay(uint32_t ms) override {
                inner->Delay(ms);
                plan->OnWait();
            }
            void DisableHeartbeat() override { inner->DisableHeartbeat(); }
            void EnableHeartbeat() override { inner->EnableHeartbeat(); }
            uint32_t RandomRepeatCount() override { return inner->RandomRepeatCount(); }
            uint32_t ClockSeededRandom() override { return inner->ClockSeededRandom(); }
            uint32_t* AllocPageBuffer() override { return inner->AllocPageBuffer(); }
            void FreePageBuffer(uint32_t* b) override { inner->FreePageBuffer(b); }
        } waits;
        waits.inner = &call.ctx->services;
        waits.plan = &plan;
        memk::KernelContext ctx{call.ctx->fields, call.ctx->capture, call.ctx->ports, waits};
        KernelCall faulty = call;
        faulty.ctx = &ctx;
        const int result = DispatchKernel(faulty, memk::test::FaultyCells{&plan});
        call.ctx->ExceptionCode = ctx.ExceptionCode;
        return result;
    }
};

enum class Fault { None, StuckAt1, StuckAt0, Coupling, Transient, AliasedPage };
const char* const kFaultNames[] = {"None", "StuckAt1", "StuckAt0", "Coupling", "Transient", "AliasedPage"};

enum class Member { Address, Drain, March, Noise, RandAddr, RandData, Rwc, Walk, Stress, Combined };
const char* const kMemberNames[] = {"Address", "Drain", "March", "Noise", "RandAddr",
                                    "RandData", "Rwc", "Walk", "Stress", "Combined"};

std::unique_ptr<MemoryPatternTest> MakeMember(Member m, MemoryDevice* device) {
    switch (m) {
    case Member::Address: return std::make_unique<MemoryAddressTest>(IDS_ADDRESS_TEST, IDS_KEY_ADDR, 0, device);
    case Member::Drain: return std::make_unique<MemoryDrainTest>(IDS_DRAIN_TEST, IDS_KEY_DRAIN, 0, device);
    case Member::March: return std::make_unique<MemoryMarchTest>(IDS_MARCH_TEST, IDS_KEY_MARCH, 0, device);
    case Member::Noise: return std::make_unique<MemoryNoiseTest>(IDS_NOISE_TEST, IDS_KEY_NOISE, 0, device);
    case Member::RandAddr:
        return std::make_unique<MemoryRandAddrTest>(IDS_RANDOM_ADDRESS_TEST, IDS_KEY_RADR, 0, device);
    case Member::RandData:
        return std::make_unique<MemoryRandDatPatTest>(IDS_RANDOM_DATA_TEST, IDS_KEY_RDAP, 0, device);
    case Member::Rwc: return std::make_unique<MemoryRWCTest>(IDS_RWC_TEST, IDS_KEY_RWC, 0, device);
    case Member::Walk: return std::make_unique<MemoryWalkTest>(IDS_WALK_TEST, IDS_KEY_WALK, 0, device);
    case Member::Stress: return std::make_unique<MemoryStressTest>(IDS_STRESS_TEST, IDS_KEY_STRESS, 0, device);
    case Member::Combined: return std::make_unique<MemoryMATTest>(IDS_MAT_TEST, IDS_KEY_MAT, 0, device);
    }
    return nullptr;
}

struct RunOutcome {
    std::vector<std::unique_ptr<RecordedError>> errors;
    size_t passed = 0, aborted = 0;
    std::vector<std::string> status;
    std::vector<int32_t> progress;
};

class PatternTests : public MemoryFixture {
protected:
    void SetUp() override {
        MemoryFixture::SetUp();
        rig_ = std::make_shared<RigSpace>();
        InstallMemorySpace(rig_);
        driverObject_->physical = {kPhysical};
        state().driver = driver_;
        MemoryModuleState& s = state();
        s.totalPhysicalMemory = s.physicalCeiling = 512 * kMB;
        s.testableMemorySize = s.totalPhysicalMemory - 4 * kMB;
        for (PatternRunState& s : state().patternRuns) ResetPatternOptions(s);
        // One worker unless a test asks for more: this machine's processor
        // count must not change what a test sees.
        state().patternWorkerLimit = 1;
    }
    void TearDown() override {
        state().patternWorkerLimit = 0;
        state().driver = plat::kInvalidHandle;
        InstallMemorySpace(nullptr);
        rig_.reset();
        MemoryFixture::TearDown();
    }

    // Launches the test on its own thread as the front end does and collects what it reported.
    RunOutcome Launch(MemoryPatternTest& test) {
        fwtest::FrontEndDouble front;
        RecordingList list;
        device_->SetTest(&test, 0);
        DLReply reply;
        if (fwtest::launch_to(&test, front, list.handle(), reply)) fwtest::finish(front, reply);
        device_->SetTest(nullptr, 0);
        RunOutcome o;
        o.errors = std::move(list.errors);
        o.passed = front.of(WM_DL_TEST_PASSED).size();
        o.aborted = front.of(WM_DL_TEST_ABORTED).size();
        for (const auto& r : front.of(WM_DL_STATUS_TTY)) o.status.push_back(r.text);
        for (const auto& r : front.of(WM_DL_PROGRESS)) o.progress.push_back(r.lparam);
        return o;
    }

    // A runner over the rig's block; `stuck`: bit 13 of the cell at kCell
    // reads 1 whatever is written.
    template <class Runner = FaultRunner> std::shared_ptr<Runner> RigRunner(bool stuck) const {
        auto runner = std::make_shared<Runner>();
        runner->plan.base = rig_->words;
        runner->plan.cells = kBlock / 4;
        if (stuck) runner->plan.stuck.push_back({kCell, 1u << 13, ~0u});
        return runner;
    }

    std::shared_ptr<RigSpace> rig_;
};

struct Case {
    Member member;
    Fault fault;
    uint32_t failOffset;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const Member all[] = {Member::Address, Member::Drain, Member::March,  Member::Noise,  Member::RandAddr,
                          Member::RandData, Member::Rwc, Member::Walk, Member::Stress, Member::Combined};
    for (Member m : all) cases.push_back({m, Fault::None, 0});
    for (Member m : all) cases.push_back({m, Fault::StuckAt1, kCell * 4});
    for (Member m : all)
        if (m != Member::RandAddr) cases.push_back({m, Fault::StuckAt0, kCell * 4});
    for (Member m : {Member::March, Member::Noise, Member::RandData, Member::Rwc, Member::Walk, Member::Stress})
        cases.push_back({m, Fault::Coupling, kCell * 4});
    for (Member m : {Member::Address, Member::March, Member::Noise, Member::RandData, Member::Rwc, Member::Walk,
                     Member::Stress, Member::Combined})
        cases.push_back({m, Fault::Transient, 0});
    // Found in the sweep that tests the whole 64 KB block at once.
    cases.push_back({Member::March, Fault::AliasedPage, kAliasPage * memk::kPageBytes});
    cases.push_back({Member::Noise, Fault::AliasedPage, kOriginalPage * memk::kPageBytes});
    cases.push_back({Member::RandData, Fault::AliasedPage, kOriginalPage * memk::kPageBytes});
    cases.push_back({Member::Stress, Fault::AliasedPage, kOriginalPage * memk::kPageBytes});
    cases.push_back({Member::RandAddr, Fault::AliasedPage, ~0u});  // either page of the pair
    return cases;
}

class PatternFaults : public PatternTests, public ::testing::WithParamInterface<Case> {};

TEST_P(PatternFaults, ReportTheFaultyCellThroughTheErrorList) {
    const Case& c = GetParam();
    auto test = MakeMember(c.member, device_);
    if (c.member == Member::Combined)
        for (uint8_t& selected : test->RunState().kernelSelected) selected = 1;
    auto runner = RigRunner(false);
    uint32_t mask = 0;
    switch (c.fault) {
    case Fault::None: break;
    case Fault::AliasedPage: rig_->AliasPage(kAliasPage, kOriginalPage); break;
    case Fault::StuckAt1: runner->plan.stuck.push_back({kCell, mask = 1u << 13, ~0u}); break;
    case Fault::StuckAt0: runner->plan.stuck.push_back({kCell, mask = 1u << 1, 0}); break;
    case Fault::Coupling: runner->plan.couplings.push_back({kCell + 1, kCell, mask = 1u << 4}); break;
    case Fault::Transient: runner->plan.transients.push_back({0, mask = 1u << 5, 1}); break;
    }
    test->SetKernelRunner(runner);

    RunOutcome o = Launch(*test);

    EXPECT_GT(runner->calls.load(), 0);
    EXPECT_EQ(runner->plan.outOfBlock, 0u);
    if (c.fault == Fault::None) {
        EXPECT_TRUE(o.errors.empty());
        EXPECT_EQ(o.passed, 1u);
        return;
    }
    EXPECT_EQ(o.passed, 0u);
    ASSERT_EQ(o.errors.size(), 1u);
    const RecordedError& e = *o.errors[0];
    EXPECT_EQ(e.k1, kMemErrorFamily);
    EXPECT_EQ(e.k2, test->Member().testCode);
    EXPECT_EQ(e.k3, kMemErrCompare);
    ASSERT_GE(e.texts.size(), 2u);
    if (c.failOffset == ~0u) {
        unsigned address = 0;
        ASSERT_EQ(std::sscanf(e.texts[0].c_str(), "Failed Address: %Xh", &address), 1) << e.texts[0];
        const uint32_t page = static_cast<uint32_t>((address - kPhysical) / memk::kPageBytes);
        EXPECT_TRUE(page == kAliasPage || page == kOriginalPage) << e.texts[0];
    } else {
        char expected[64];
        std::snprintf(expected, sizeof expected, "Failed Address: %Xh (%uKB)",
                      static_cast<unsigned>(kPhysical + c.failOffset),
                      static_cast<unsigned>((kPhysical + c.failOffset) >> 10));
        EXPECT_EQ(e.texts[0], expected);
    }
    EXPECT_EQ(e.texts[1].rfind("Expected ", 0), 0u) << e.texts[1];
    if (mask && c.member != Member::Combined) {
        unsigned expected = 0, actual = 0;
        ASSERT_EQ(std::sscanf(e.texts[1].c_str(), "Expected %Xh, Actual %Xh", &expected, &actual), 2);
        EXPECT_EQ(expected ^ actual, mask) << e.texts[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Members, PatternFaults, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(kMemberNames[static_cast<int>(info.param.member)]) + "_" +
                                    kFaultNames[static_cast<int>(info.param.fault)];
                         });

// The address test writes and reads back one cell per probe (and restores
// it), so a page mapped twice looks like good memory to it.
TEST_F(PatternTests, TheAddressTestCannotSeeAnAliasedPage) {
    rig_->AliasPage(kAliasPage, kOriginalPage);
    auto test = MakeMember(Member::Address, device_);
    RunOutcome o = Launch(*test);
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(o.passed, 1u);
}

// Without the pages' frames (no administrator) the block is a virtual run:
// it is tested all the same, and its failure names no physical address and
// no module.
TEST_F(PatternTests, AVirtualRunIsTestedAndItsFailureNamesNoPhysicalAddress) {
    driverObject_->physical.clear();
    auto test = MakeMember(Member::Walk, device_);
    test->SetKernelRunner(RigRunner(true));
    RunOutcome o = Launch(*test);
    ASSERT_EQ(o.errors.size(), 1u);
    const RecordedError& e = *o.errors[0];
    EXPECT_EQ(e.k3, kMemErrCompare);
    ASSERT_EQ(e.texts.size(), 2u);
    EXPECT_EQ(e.texts[0], "Failed Address: unknown (virtual run)");
}

// A page that went away under a kernel: the exception is posted, the run
// fails without an error report, and nothing hangs.
TEST_F(PatternTests, AnInaccessiblePageFailsTheRunWithTheExceptionText) {
    auto test = MakeMember(Member::March, device_);
    rig_->MakeInaccessible(5);
    RunOutcome o = Launch(*test);
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(o.passed, 0u);
    bool seen = false;
    for (const std::string& s : o.status) seen = seen || s.find("Exception Error = c0000005h") != std::string::npos;
    EXPECT_TRUE(seen);
}

// The run loop cuts the block into the sub-blocks of its variant.
TEST_F(PatternTests, SweepsCutTheBlockByVariant) {
    struct Row {
        Member member;
        uint8_t subBlock;
        std::vector<uint32_t> sizes;
    } rows[] = {
        {Member::Address, 0, {kBlock}},               // variant A, whole block, one sweep
        {Member::Address, 1, {0x8000, 0x8000}},       // 2 x 32 KB, then the whole block in the 64 KB sweep
        {Member::March, 0, {0x8000, 0x8000, 0x10000}}, // variant B: 32 KB sub-blocks, then 64 KB
    };
    for (const Row& row : rows) {
        auto test = MakeMember(row.member, device_);
        test->RunState().subBlock = row.subBlock;
        struct Sizes : KernelRunner {
            std::vector<uint32_t> sizes;
            int Run(const KernelCall& call) override {
                sizes.push_back(call.size);
                return KernelRunner::Run(call);
            }
        };
        auto runner = std::make_shared<Sizes>();
        test->SetKernelRunner(runner);
        RunOutcome o = Launch(*test);
        std::vector<uint32_t> expected = row.sizes;
        if (row.member == Member::Address && row.subBlock) expected.push_back(kBlock);
        EXPECT_EQ(runner->sizes, expected) << kMemberNames[static_cast<int>(row.member)] << " " << int(row.subBlock);
        EXPECT_EQ(o.passed, 1u);
    }
}

// The system hands the same physical memory out again at every allocation
// (as Linux does once a block is freed): the survey counts it once, the pass
// tests it in every region it walks. The gauge follows the walk and shows
// 100 only at the pass's end.
TEST_F(PatternTests, TheGaugeFollowsTheWalkToThePassEnd) {
    rig_->lay_out({kBlock, kBlock, kBlock, kBlock});
    for (Member member : {Member::Noise, Member::March}) {
        auto test = MakeMember(member, device_);
        test->SetKernelRunner(RigRunner(false));
        fwtest::FrontEndDouble front;
        RecordingList list;
        device_->SetTest(test.get(), 0);
        DLRequest request = fwtest::make_request(DL_LAUNCH_TEST, 0, 0);
        request.window = front.window();
        request.errorList = list.handle();
        DLReply reply = fwtest::make_reply();
        ASSERT_TRUE(test->Launch(&request, &reply));
        front.run_until_ended(test->GetHandle());
        device_->SetTest(nullptr, 0);
        std::vector<int32_t> posted;
        for (const auto& r : front.of(WM_DL_PROGRESS)) posted.push_back(r.lparam);
        // The last block's 99, then the pass's end and the run's.
        EXPECT_EQ(posted, (std::vector<int32_t>{25, 50, 75, 99, 100, 100})) << kMemberNames[static_cast<int>(member)];
        EXPECT_EQ(front.of(WM_DL_TEST_PASSED).size(), 1u);
    }
}

// A failure in pass 1 of 3 without stop on error: every pass still runs and
// the one error is reported; with stop on error the run ends after pass 1.
TEST_F(PatternTests, StopOnErrorEndsThePasses) {
    for (uint8_t stop : {0, 1}) {
        auto test = MakeMember(Member::Walk, device_);
        PatternRunState& s = test->RunState();
        s.passes = 3;
        s.stopOnError = stop;
        auto runner = RigRunner(true);
        test->SetKernelRunner(runner);
        RunOutcome o = Launch(*test);
        ASSERT_EQ(o.errors.size(), 1u) << int(stop);
        size_t passLines = 0;
        for (const std::string& t : o.status) passLines += t.find("Pass ") != std::string::npos;
        EXPECT_EQ(passLines, stop ? 1u : 3u) << int(stop);
        EXPECT_EQ(runner->calls.load(), stop ? 1 : 3);
    }
}

// A start limit above all memory: the block is given back untested and the
// pass still ends with its summary.
TEST_F(PatternTests, BlocksOutsideTheLimitsAreNotTested) {
    auto test = MakeMember(Member::Noise, device_);
    test->RunState().startLimit = 0x20000000;
    auto runner = std::make_shared<FaultRunner>();
    test->SetKernelRunner(runner);
    RunOutcome o = Launch(*test);
    EXPECT_EQ(runner->calls.load(), 0);
    EXPECT_EQ(o.passed, 1u);
}

TEST_F(PatternTests, TheCombinedTestWithoutKernelsPassesUntouched) {
    auto test = MakeMember(Member::Combined, device_);
    auto runner = std::make_shared<FaultRunner>();
    test->SetKernelRunner(runner);
    RunOutcome o = Launch(*test);
    EXPECT_EQ(runner->calls.load(), 0);
    EXPECT_EQ(o.passed, 1u);
    EXPECT_TRUE(rig_->allocations.empty());
}

}  // namespace
}  // namespace memtest

namespace memtest {
namespace {

// Eight processors, all chosen: eight workers, 100 ms apart, share the walk
// of the one block and meet at the end of every pass.
class EightWorkers : public PatternTests {
protected:
    void SetUp() override {
        PatternTests::SetUp();
        use_reference_with("processors 8\n");
        state().patternWorkerLimit = 0;
        SystemInfoRecord& info = state().moduleSystemInfo;
        info.ProcessorCount = 8;
        for (int i = 0; i < 8; ++i) info.Processors[i].SpeedMHz = 1000;
        claimBits_.assign(512 * kMB >> kBitmapGroupShift, 0);  // up to 512 MB
        state().claimMap = PageBitmap{claimBits_.data(), claimBits_.size()};
    }
    void TearDown() override {
        state().claimMap = PageBitmap{};
        PatternTests::TearDown();
    }
    // The record with every processor box checked.
    void ChooseAll(MemoryPatternTest& test) {
        library_->LockTestParameterArea();
        test.CreateTestRecord();
        library_->UnlockTestParameterArea();
        const plat::MemHandle area = library_->GetTestParameterArea();
        auto* bytes = static_cast<uint8_t*>(plat::mem_lock(area));
        ASSERT_NE(bytes, nullptr);
        for (auto& box : test.Controls().processors) {
            ASSERT_TRUE(box);
            bytes[box->GetOffset() + kSelectionCurrentOffset] = 1;
        }
        plat::mem_unlock(area);
    }
    std::vector<uint8_t> claimBits_;
};

TEST_F(EightWorkers, RunWithoutDeadlockAndReportTheFirstErrorWithItsProcessor) {
    for (bool faulty : {false, true}) {
        auto test = MakeMember(Member::RandData, device_);
        ASSERT_EQ(test->ProcessorCount, 8);
        ChooseAll(*test);
        test->RunState().passes = 2;
        auto runner = RigRunner(faulty);
        test->SetKernelRunner(runner);
        RunOutcome o = Launch(*test);
        EXPECT_GT(runner->calls.load(), 0);
        // The launch reports once, whichever worker met the block.
        if (!faulty) {
            EXPECT_EQ(o.passed, 1u);
            EXPECT_TRUE(o.errors.empty());
            continue;
        }
        EXPECT_EQ(o.passed, 0u);
        ASSERT_EQ(o.errors.size(), 1u);
        EXPECT_EQ(o.errors[0]->k3, kMemErrCompare);
        EXPECT_EQ(o.errors[0]->texts[0].rfind("Failed Address: 10002000h (262152KB) on processor ", 0), 0u)
            << o.errors[0]->texts[0];
    }
}

}  // namespace
}  // namespace memtest

namespace memtest {
namespace {

// The stress test's rounds: with plenty of free memory the first round gives
// its blocks back, waits 30 s and takes them again; with less than 9 MB free
// the blocks of the first sweep are tested at once.
TEST_F(PatternTests, TheStressTestTakesItsMemoryInRounds) {
    for (uint32_t load : {10u, 99u}) {
        status_.load = load;
        auto test = MakeMember(Member::Stress, device_);
        auto runner = RigRunner(false);
        test->SetKernelRunner(runner);
        const uint64_t start = clock_->ticks();
        RunOutcome o = Launch(*test);
        const uint64_t elapsed = clock_->ticks() - start;
        EXPECT_EQ(o.passed, 1u) << load;
        EXPECT_GT(runner->calls.load(), 0) << load;
        if (load == 10u) {
            EXPECT_GE(elapsed, 30000u);
            EXPECT_EQ(rig_->allocations.size() - 1, 2u);  // after the survey: taken twice
        } else {
            // One round, without the wait between rounds (the test clock also
            // moves with the polling of a loaded machine, so time cannot tell).
            EXPECT_EQ(rig_->allocations.size() - 1, 1u);
        }
        rig_->allocations.clear();
    }
}

}  // namespace
}  // namespace memtest

namespace memtest {
namespace {

// A stop request seen after a sub-block: the test-aborted message, and no
// further sub-block or pass runs.
TEST_F(PatternTests, AStopRequestEndsEveryPass) {
    auto test = MakeMember(Member::Address, device_);
    PatternRunState& s = test->RunState();
    s.passes = 3;
    s.subBlock = 1;
    struct Stopping : KernelRunner {
        MemoryPatternTest* target = nullptr;
        std::atomic<int> calls{0};
        int Run(const KernelCall& call) override {
            if (++calls == 1) target->Terminate();
            return KernelRunner::Run(call);
        }
    };
    auto runner = std::make_shared<Stopping>();
    runner->target = test.get();
    test->SetKernelRunner(runner);
    RunOutcome o = Launch(*test);
    EXPECT_EQ(runner->calls.load(), 1);
    EXPECT_GE(o.aborted, 1u);
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(s.passes.load(), 0u);
}

}  // namespace
}  // namespace memtest

namespace memtest {
namespace {

// Preset coverage: the tested block is marked in the pass map, merged into
// the run map at the pass end and reported against the memory above 4 MB.
TEST_F(PatternTests, PresetCoverageReportsTheCoveredShare) {
    struct NoHelper : HelperLauncher {
        int64_t Start() override { return 0; }
        void WaitAny(const std::vector<int64_t>&) override {}
    };
    InstallHelperLauncher(std::make_shared<NoHelper>());
    MemoryModuleState& m = state();
    m.coverageMapSize = m.testableMemorySize >> kBitmapGroupShift;
    std::vector<uint8_t> passBits(m.coverageMapSize, 0), runBits(m.coverageMapSize, 0);
    m.passCoverageMap = PageBitmap{passBits.data(), passBits.size()};
    m.runCoverageMap = PageBitmap{runBits.data(), runBits.size()};
    auto test = MakeMember(Member::Walk, device_);
    test->RunState().presetCoverage = 1;
    RunOutcome o = Launch(*test);
    m.passCoverageMap = m.runCoverageMap = PageBitmap{};
    InstallHelperLauncher(nullptr);
    EXPECT_EQ(o.passed, 1u);
    EXPECT_TRUE(IsRangeMarked(kPhysical, kBlock, PageBitmap{runBits.data(), runBits.size()}));
    bool seen = false;
    for (const std::string& s : o.status)
        seen = seen || s.find("Total physical memory tested 64KB (0% coverage)") != std::string::npos;
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace memtest

namespace memtest {
namespace {

// The memory model on the reference machine with the chipset of a family:
// an error state injected into the chipset is found after a passing block,
// fails the run with the chipset error code, and what the chipset names is
// placed on its module: a module number (kind K, system id 1812) or an
// address (kind H, raw system id 1124, whose error carries the ECC mark).
TEST_F(PatternTests, AChipsetErrorOnTheReferenceMachineIsReportedAndLocated) {
    struct Row {
        char kind;
        uint16_t raw, sys;
        std::function<void(sim::ChipsetErrors&)> inject;
        const char* address;
        const char* location;
        std::function<void()> cleared;
    };
    auto reg = [this](uint8_t offset, unsigned width) {
        uint32_t v = 0;
        sim_->pci_read(0, 0, 0, offset, width, &v);
        return v;
    };
    const Row rows[] = {
        {'K', 1812, 1812,
         [](sim::ChipsetErrors& c) {
             c.raise(0, 0x50, 4, 0x01);      // single-bit error
             c.set(0, 0x94, 4, 0x00000000);  // bits 28-31 = 0: module number 1,
             c.set(0, 0xE8, 1, 0x80);        // less one: the first module
         },
         "Failed Address: 0h (0KB)", "Error on System Board, DIMM Slot  1",
         [&] {
             EXPECT_EQ(reg(0x50, 4) & 3, 0u);
             EXPECT_EQ(reg(0xE8, 1), 0u);
         }},
        {'H', 1124, 0,
         [](sim::ChipsetErrors& c) {
             c.raise(0, 0x91, 1, 0x01 | 3 << 1);  // single-bit error in row 3
             c.set(0, 0x80, 4, 0x09001000);       // inside the tested block
         },
         "Failed Address: 9001000h (147460KB)",
         "Error on System Board, SIMM Slot Undetermined",  // the ECC detail: no syndrome names a slot
         [&] { EXPECT_EQ(reg(0x91, 1) & 0x11, 0u); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        use_reference_with(std::string("chipset ") + row.kind + "\n");
        identify_memory();
        SystemInfoRecord& r = state().moduleSystemInfo;
        if (row.raw) r.RawSystemId = row.raw;
        if (row.sys) r.SystemId = row.sys;
        driverObject_->physical = {0x09000000};
        row.inject(*sim_->chipset_errors());
        auto test = MakeMember(Member::Address, device_);
        test->RunState().errorCorrection = 1;
        RunOutcome o = Launch(*test);
        EXPECT_EQ(o.passed, 0u);
        ASSERT_EQ(o.errors.size(), 1u);
        const RecordedError& e = *o.errors[0];
        EXPECT_EQ(e.k2, test->Member().testCode);
        EXPECT_EQ(e.k3, kMemErrChipsetEcc);
        ASSERT_EQ(e.texts.size(), 3u);
        EXPECT_EQ(e.texts[0], row.address);
        EXPECT_EQ(e.texts[2], row.location);
        for (const std::string& s : o.status) EXPECT_EQ(s.find("Use Generic"), std::string::npos) << s;
        row.cleared();  // the check cleared the error state
    }
}

// A fault that lives in the cache, on the reference machine run as a family
// that switches its cache through the register block at 80C00000h and port
// C6Ah: the failed block is repeated with the cache off, passes, and the run
// reports code 12 and leaves the cache off.
class CacheFamily : public PatternTests {
protected:
    // The reference machine as system id 4608, its cache on; the byte that
    // holds the cache-enable bit 6.
    uint8_t& UseCacheFamily() {
        use_reference_with("chipset ports\n");
        identify_memory();
        SystemInfoRecord& r = state().moduleSystemInfo;
        r.RawSystemId = 4608;  // not the reference's board id, whose row comes first
        r.SystemId = 4608;
        r.CpuType = 6;  // the reference's own type (22) is never retried
        r.L2CacheInstalled = 1;
        r.Processors[0].L2CacheKB = 256;
        uint8_t& cacheBits = *sim_->chipset_block()->at(0x80C00002, 1);
        cacheBits |= 0x40;
        sim_->chipset_ports()->reg(0xC6A) |= 0x04;
        return cacheBits;
    }
};

TEST_F(CacheFamily, AFailureGoneWithTheCacheOffIsCode12OnTheReferenceMachine) {
    uint8_t& cacheBits = UseCacheFamily();
    struct CachedFault : FaultRunner {
        const uint8_t* cache = nullptr;
        int Run(const KernelCall& call) override {
            if ((*cache & 0x40) == 0) plan.stuck.clear();
            return FaultRunner::Run(call);
        }
    };
    auto runner = RigRunner<CachedFault>(true);
    runner->cache = &cacheBits;
    auto test = MakeMember(Member::Address, device_);
    test->SetKernelRunner(runner);
    RunOutcome o = Launch(*test);
    EXPECT_EQ(runner->calls.load(), 2);
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0]->k3, kMemErrCacheOffGone);
    EXPECT_EQ(cacheBits & 0x40, 0);
}

// "Force Cache" with "Force Cache State" clear on a cache found on: the
// pass starts with the cache switched off and ends by switching it on again.
TEST_F(CacheFamily, ForceCacheSwitchesForThePassAndRestores) {
    uint8_t& cacheBits = UseCacheFamily();
    auto test = MakeMember(Member::Address, device_);
    PatternRunState& s = test->RunState();
    s.forceCache = 1;
    s.forceCacheState = 0;
    struct CacheSeen : KernelRunner {
        const uint8_t* cache = nullptr;
        std::vector<bool> on;
        int Run(const KernelCall& call) override {
            on.push_back((*cache & 0x40) != 0);
            return KernelRunner::Run(call);
        }
    };
    auto runner = std::make_shared<CacheSeen>();
    runner->cache = &cacheBits;
    test->SetKernelRunner(runner);
    RunOutcome o = Launch(*test);
    EXPECT_EQ(o.passed, 1u);
    EXPECT_EQ(runner->on, std::vector<bool>{false});
    EXPECT_NE(cacheBits & 0x40, 0);
    std::vector<std::string> lines;
    for (const std::string& t : o.status)
        if (t.find("State, Cache") != std::string::npos) lines.push_back(t.substr(t.find(": ") + 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"Current State, Cache = ON", "New State, Cache = OFF",
                                               "Restore Previous State, Cache = ON"}));
}

// A compare mismatch on the reference machine: the failing address is
// placed on the memory module that holds it (the second 128 MB DIMM); an
// address above 4 GB, beyond every module, is shown whole and placed on none
// (not on the module its low 32 bits would name).
TEST_F(PatternTests, AMemoryFaultOnTheReferenceMachineIsLocatedOnItsModule) {
    use_machine("reference");
    const struct {
        uint64_t physical;
        const char* address;
        const char* location;
    } rows[] = {
        {0x09000000, "Failed Address: 9002000h (147464KB)", "Error on System Board, DIMM Slot  2"},
        // No module holds it; in the reference machine's row mode the line
        // kept is the row register's.
        {0x109000000, "Failed Address: 109002000h (4341768KB)", "DDR = 0h"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        identify_memory();
        state().physicalCeiling = 8 * 1024 * kMB;
        driverObject_->physical = {row.physical};
        auto test = MakeMember(Member::Address, device_);
        auto runner = RigRunner(true);
        test->SetKernelRunner(runner);
        RunOutcome o = Launch(*test);
        ASSERT_EQ(o.errors.size(), 1u);
        const RecordedError& e = *o.errors[0];
        EXPECT_EQ(e.k3, kMemErrCompare);
        ASSERT_EQ(e.texts.size(), 3u);
        EXPECT_EQ(e.texts[0], row.address);
        EXPECT_EQ(e.texts[2], row.location);
    }
}

// On the host the model has nothing to switch or read: "Error Correction"
// finds no chipset error, a failure is not retried, and the run reports
// the mismatch itself.
TEST_F(PatternTests, OnTheHostTheModelReportsNothingOfItsOwn) {
    auto test = MakeMember(Member::Address, device_);
    test->RunState().errorCorrection = 1;
    RunOutcome clean = Launch(*test);
    EXPECT_EQ(clean.passed, 1u);
    EXPECT_TRUE(clean.errors.empty());
    auto runner = RigRunner(true);
    test->SetKernelRunner(runner);
    RunOutcome faulty = Launch(*test);
    EXPECT_EQ(runner->calls.load(), 1);  // no repeat with the cache off
    ASSERT_EQ(faulty.errors.size(), 1u);
    EXPECT_EQ(faulty.errors[0]->k3, kMemErrCompare);
    for (const RunOutcome* o : {&clean, &faulty}) {
        bool generic = false, ecc = false;
        for (const std::string& s : o->status) {
            generic = generic || s.find("Use Generic Memory Model") != std::string::npos;
            ecc = ecc || s.find("ECC Fault") != std::string::npos;
        }
        EXPECT_TRUE(generic);
        EXPECT_FALSE(ecc);
    }
}

}  // namespace
}  // namespace memtest

namespace memtest {
namespace {

// What the memory model library connects: a failure that is gone with the
// cache off becomes code 12, and the location text joins the error.
TEST_F(PatternTests, TheMemoryModelHooksRetryWithTheCacheOffAndPlaceTheError) {
    struct Model : PatternHardware {
        memk::test::FaultPlan* plan = nullptr;
        int retries = 0, enables = 0;
        bool TurnCacheOffForRetry(PatternModelState&) override {
            ++retries;
            plan->stuck.clear();  // the fault lived in the cache
            return true;
        }
        void EnableCache(PatternModelState&) override { ++enables; }
        void FormatErrorLocation(MemoryDiagnosticTest&, uint64_t address, char* text, size_t size) override {
            std::snprintf(text, size, "Memory Slot %u", static_cast<unsigned>((address >> 12) & 0xF));
        }
    };
    auto model = std::make_shared<Model>();
    auto runner = RigRunner(true);
    model->plan = &runner->plan;
    state().patternHardware = model;
    auto test = MakeMember(Member::Address, device_);
    test->SetKernelRunner(runner);
    RunOutcome o = Launch(*test);
    state().patternHardware = nullptr;
    EXPECT_EQ(model->retries, 1);
    EXPECT_EQ(model->enables, 0);  // the cache stays off after a retry that passed
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0]->k3, kMemErrCacheOffGone);
    ASSERT_EQ(o.errors[0]->texts.size(), 3u);
    EXPECT_EQ(o.errors[0]->texts[2], "Memory Slot 2");
}

}  // namespace
}  // namespace memtest

namespace memtest {
namespace {

// The pattern tests on a simulated machine's own memory: the machine's
// memory space hands out its RAM, the memory driver translates it to the
// machine's physical addresses, and the faults the description injects
// show in the cells the kernels test.
class SimulatedMemory : public PatternTests {
protected:
    void SetUp() override {
        PatternTests::SetUp();
        InstallMemorySpace(nullptr);
        plat::set_memory_status_source(nullptr);
        plat::ServiceConfig cfg;
        cfg.name = "vn_mem";
        cfg.image_path = "system32\\drivers\\vn_mem.sys";
        plat::service_create(cfg);
        ASSERT_EQ(plat::service_start("vn_mem"), plat::kErrSuccess);
        memDriver_ = plat::device_open("\\\\.\\Vn_mem0", 0xC0000000, 1, 3, 0);
        ASSERT_NE(memDriver_, plat::kInvalidHandle);
        state().driver = memDriver_;
    }
    void TearDown() override {
        state().driver = plat::kInvalidHandle;
        plat::device_close(memDriver_);
        plat::service_stop("vn_mem");
        plat::service_delete("vn_mem");
        SaveZVXItemEx("Memory", "TestMemoryLimitMB", "");
        PatternTests::TearDown();
    }
    // The reference machine with extra lines, its inventory run, and the
    // module's totals as a library of it would take them.
    void machine(const std::string& lines) {
        use_reference_with(lines);
        identify_memory();
        MemoryModuleState& s = state();
        s.totalPhysicalMemory = s.physicalCeiling = plat::top_of_ram();
        s.testableMemorySize = s.totalPhysicalMemory - 4 * kMB;
    }
    plat::Handle memDriver_ = plat::kInvalidHandle;
};

// The quick test's pattern test covers the memory the setting allows, at
// the machine's own addresses.
TEST_F(SimulatedMemory, ATestCoversTheMachinesMemoryAtItsAddresses) {
    machine("");
    ASSERT_EQ(plat::top_of_ram(), 256 * kMB);
    ASSERT_TRUE(SaveZVXItemEx("Memory", "TestMemoryLimitMB", "8"));
    auto test = MakeMember(Member::Noise, device_);
    const size_t maps = sim_->live_maps();
    RunOutcome o = Launch(*test);
    EXPECT_EQ(o.passed, 1u);
    EXPECT_TRUE(o.errors.empty());
    std::string all;
    for (const std::string& s : o.status) all += s + "\n";
    for (const char* line : {"Total physical memory tested 8192KB\n", "Lowest physical address 4100KB\n",
                             "Highest physical address 12292KB\n"})
        EXPECT_NE(all.find(line), std::string::npos) << line << all;
    EXPECT_EQ(sim_->live_maps(), maps);  // every block went back to the machine
}

// A stuck bit described in the machine is found at its described address
// and placed on the DIMM slot that holds it; a coupled pair and an alias
// are found where the march and the noise test reach them.
TEST_F(SimulatedMemory, AFaultDescribedInTheMachineIsFoundAtItsAddressOnItsSlot) {
    // The blocks below a start limit are given back untested.
    // The last row runs a worker on each of four processors: the blocks are
    // tested side by side, and the worker whose block holds the bit names
    // its processor.
    const struct {
        const char* lines;
        Member member;
        uint64_t startLimit;
        const char* address;
        const char* location;
        const char* values;
        uint32_t processors = 1;
    } rows[] = {
        {"memory-stuck 0x08401010 7 1\n", Member::March, 0x08000000, "Failed Address: 8401010h (135172KB)",
         "Error on System Board, DIMM Slot  2", "Expected 0h, Actual 80h"},
        {"memory-stuck 0x00412340 0 0\n", Member::Walk, 0x400000, "Failed Address: 412340h (4168KB)",
         "Error on System Board, DIMM Slot  1", "Expected 1010101h, Actual 1010100h"},
        {"memory-coupling 0x08401100 0x08401000 12\n", Member::March, 0x08000000,
         "Failed Address: 8401000h (135172KB)", "Error on System Board, DIMM Slot  2",
         "Expected FFFFFFFFh, Actual FFFFEFFFh"},
        {"memory-alias 0x08402000 0x08401000 0x1000\n", Member::Noise, 0x08000000,
         "Failed Address: 8401000h (135172KB)", "Error on System Board, DIMM Slot  2", nullptr},
        {"processors 4\nmemory-stuck 0x08401010 7 1\n", Member::March, 0x400000,
         "Failed Address: 8401010h (135172KB) on processor ", "Error on System Board, DIMM Slot  2",
         "Expected 0h, Actual 80h", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines);
        machine(row.lines);
        state().patternWorkerLimit = row.processors;
        auto test = MakeMember(row.member, device_);
        test->RunState().startLimit = row.startLimit;
        const size_t maps = sim_->live_maps();
        RunOutcome o = Launch(*test);
        EXPECT_EQ(o.passed, 0u);
        ASSERT_EQ(o.errors.size(), 1u);
        const RecordedError& e = *o.errors[0];
        EXPECT_EQ(e.k3, kMemErrCompare);
        ASSERT_EQ(e.texts.size(), 3u);
        if (row.processors > 1) EXPECT_EQ(e.texts[0].rfind(row.address, 0), 0u) << e.texts[0];
        else EXPECT_EQ(e.texts[0], row.address);
        if (row.values) {
            EXPECT_EQ(e.texts[1], row.values);
        }
        EXPECT_EQ(e.texts[2], row.location);
        EXPECT_EQ(sim_->live_maps(), maps);
    }
}

// The noise test writes each cell once, with the complement of the cell's
// own address: a bit stuck at the value written there reads right, so the
// quick run passes it, and the tests that write both values into every bit
// find it. Bits 0 to 11 of a cell's address are those of its physical
// address; the row at 800008h shows the same bit found where its address
// bit is 1.
TEST_F(SimulatedMemory, ABitStuckAtTheNoisePatternPassesTheNoiseTestAndNotTheOthers) {
    const struct {
        const char* lines;
        Member member;
        bool found;
    } rows[] = {
        {"memory-stuck 0x00800000 3 1\n", Member::Noise, false},
        {"memory-stuck 0x00800000 0 1\n", Member::Noise, false},  // address bits 0 and 1 are always 0
        {"memory-stuck 0x00800008 3 0\n", Member::Noise, false},
        {"memory-stuck 0x00800008 3 1\n", Member::Noise, true},
        {"memory-stuck 0x00800000 3 1\n", Member::Rwc, true},
        {"memory-stuck 0x00800000 3 1\n", Member::Walk, true},
        {"memory-stuck 0x00800000 3 1\n", Member::March, true},
        {"memory-stuck 0x00800000 3 1\n", Member::Drain, true},
        {"memory-stuck 0x00800008 3 0\n", Member::Rwc, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.lines) + kMemberNames[static_cast<int>(row.member)]);
        machine(row.lines);
        ASSERT_TRUE(SaveZVXItemEx("Memory", "TestMemoryLimitMB", "8"));
        auto test = MakeMember(row.member, device_);
        RunOutcome o = Launch(*test);
        EXPECT_EQ(o.passed, row.found ? 0u : 1u);
        ASSERT_EQ(o.errors.size(), row.found ? 1u : 0u);
        if (row.found) {
            ASSERT_FALSE(o.errors[0]->texts.empty());
            EXPECT_EQ(o.errors[0]->texts[0].rfind("Failed Address: 80000", 0), 0u) << o.errors[0]->texts[0];
        }
    }
}

}  // namespace
}  // namespace memtest

namespace memtest {
namespace {

// Blocks laid one after another, each translated to its own physical
// address (the survey's walk first, then the pass's), tested by the workers
// of a machine with eight processors. The kernels only record what they
// were given, and which thread called them.
class SharedWalk : public PatternTests {
protected:
    static constexpr uint64_t kBase = 0x10000000, kStep = 0x100000;

    void SetUp() override {
        PatternTests::SetUp();
        use_reference_with("processors 8\n");
        InstallMemorySpace(space_);
    }
    void LayOut(const std::vector<uint64_t>& sizes, uint32_t passes = 1) {
        space_->lay_out(sizes);
        driverObject_->physical.clear();
        driverObject_->translations = 0;
        for (uint32_t walk = 0; walk < 2 * passes; ++walk)
            for (size_t i = 0; i < sizes.size(); ++i) driverObject_->physical.push_back(kBase + i * kStep);
    }

    struct Call {
        uint32_t start, size;
        std::thread::id thread;
    };
    // Holds each call until `spread` threads have been in a kernel (or a
    // minute went by, far more than a slow build needs), so that the blocks
    // cannot all go to one worker that happens to start first.
    struct Recording : KernelRunner {
        std::mutex m;
        std::condition_variable cv;
        std::vector<Call> calls;
        std::set<std::thread::id> threads;
        size_t spread = 1;
        std::function<void(size_t)> onCall;
        int Run(const KernelCall& call) override {
            std::unique_lock<std::mutex> lock(m);
            calls.push_back({call.start, call.size, std::this_thread::get_id()});
            threads.insert(std::this_thread::get_id());
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return threads.size() >= spread; });
            const size_t n = calls.size();
            lock.unlock();
            if (onCall) onCall(n);
            return 1;
        }
    };
};

// Every block of the walk is tested once a pass, whole, by one worker,
// whatever the number of blocks and of workers; the workers test side by
// side, each pass is summed up once, and the one gauge they post never goes
// back within a pass.
TEST_F(SharedWalk, EveryBlockIsTestedOnceByOneWorker) {
    constexpr uint64_t K = 1024;
    const struct {
        uint32_t workers;
        std::vector<uint64_t> sizes;
        uint32_t passes;
    } rows[] = {
        {1, {256 * K, 512 * K}, 1},
        {2, {256 * K, 384 * K, 512 * K}, 1},
        {4, std::vector<uint64_t>(10, 256 * K), 1},
        {8, {384 * K, 256 * K, 512 * K}, 1},  // fewer blocks than workers
        {8, std::vector<uint64_t>(17, 128 * K), 1},
        {4, std::vector<uint64_t>(6, 256 * K), 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.workers << " workers, " << row.sizes.size() << " blocks, "
                                        << row.passes << " passes");
        LayOut(row.sizes, row.passes);
        state().patternWorkerLimit = row.workers;
        auto test = MakeMember(Member::Noise, device_);
        test->RunState().passes = row.passes;
        auto runner = std::make_shared<Recording>();
        runner->spread = std::min<size_t>(row.workers, row.sizes.size());
        test->SetKernelRunner(runner);
        RunOutcome o = Launch(*test);
        EXPECT_EQ(o.passed, 1u);
        EXPECT_TRUE(o.errors.empty());

        // The noise test's sweeps of each block, 32, 64 and 128 KB.
        std::multiset<std::pair<uint32_t, uint32_t>> expected, seen;
        uint64_t totalKB = 0;
        for (size_t i = 0; i < row.sizes.size(); ++i) {
            totalKB += row.sizes[i] / K;
            for (uint32_t pass = 0; pass < row.passes; ++pass)
                for (uint32_t t : kSweepKB)
                    for (uint64_t at = 0; at + t * K <= row.sizes[i]; at += t * K)
                        expected.insert(
                            {static_cast<uint32_t>(kBase + i * kStep + at), static_cast<uint32_t>(t * K)});
        }
        std::map<uint32_t, std::set<std::thread::id>> byBlock;
        for (const Call& c : runner->calls) {
            seen.insert({c.start, c.size});
            byBlock[static_cast<uint32_t>((c.start - kBase) / kStep)].insert(c.thread);
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(byBlock.size(), row.sizes.size());
        if (row.passes == 1)
            for (const auto& [block, threads] : byBlock) EXPECT_EQ(threads.size(), 1u) << "block " << block;
        EXPECT_EQ(runner->threads.size(), runner->spread);
        if (row.passes == 1) EXPECT_TRUE(std::is_sorted(o.progress.begin(), o.progress.end()));
        ASSERT_FALSE(o.progress.empty());
        EXPECT_EQ(o.progress.back(), 100);
        const std::string total = ": Total physical memory tested " + std::to_string(totalKB) + "KB";
        EXPECT_EQ(std::count_if(o.status.begin(), o.status.end(),
                                [&](const std::string& t) { return t.size() > total.size() &&
                                                                   t.compare(t.size() - total.size(), total.size(), total) == 0; }),
                  row.passes)
            << total;
    }
}

// A stop request while every worker is in a kernel, with "Sub Block" off:
// each worker ends after the sub-block it is testing (a kernel call of at
// most 128 KB, well within the two seconds a stop may take), no block or
// pass follows, and the launch ends aborted.
TEST_F(SharedWalk, AStopRequestEndsEveryWorkerAfterItsSubBlock) {
    constexpr uint32_t kWorkers = 4;
    LayOut(std::vector<uint64_t>(8, 1024 * 1024));
    state().patternWorkerLimit = kWorkers;
    auto test = MakeMember(Member::Noise, device_);
    PatternRunState& s = test->RunState();
    s.passes = 3;
    auto runner = std::make_shared<Recording>();
    runner->spread = kWorkers;
    std::atomic<size_t> stoppedAt{0};
    runner->onCall = [&](size_t n) {
        if (n == kWorkers) {
            stoppedAt = n;
            test->Terminate();
        }
    };
    test->SetKernelRunner(runner);
    RunOutcome o = Launch(*test);
    EXPECT_EQ(stoppedAt.load(), kWorkers);
    EXPECT_LE(runner->calls.size(), 2 * kWorkers);
    EXPECT_GE(o.aborted, 1u);
    EXPECT_TRUE(o.errors.empty());
    EXPECT_EQ(s.passes.load(), 0u);
}

// A stop request while the first worker surveys the memory: the survey's
// walk ends at the next region, and no block is tested.
TEST_F(SharedWalk, AStopRequestEndsTheSurvey) {
    struct StoppingSpace : ScriptedSpace {
        std::function<void()> onLock;
        bool LockPages(uint64_t address, uint64_t size) override {
            if (onLock) onLock();
            return ScriptedSpace::LockPages(address, size);
        }
    };
    auto space = std::make_shared<StoppingSpace>();
    InstallMemorySpace(space);
    space->lay_out(std::vector<uint64_t>(8, 256 * 1024));
    state().patternWorkerLimit = 4;
    auto test = MakeMember(Member::Noise, device_);
    space->onLock = [&] {
        if (space->locks.size() == 2) test->Terminate();
    };
    auto runner = std::make_shared<Recording>();
    test->SetKernelRunner(runner);
    RunOutcome o = Launch(*test);
    EXPECT_LE(space->locks.size(), 4u);
    EXPECT_TRUE(runner->calls.empty());
    EXPECT_GE(o.aborted, 1u);
    EXPECT_TRUE(o.errors.empty());
}

}  // namespace
}  // namespace memtest
