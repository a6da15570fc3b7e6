// Controller enumeration over a call table of the test's: the walk order,
// the match rules and the context-copy rule.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <tuple>
#include <vector>

#include "array_enum.h"
#include "array_fixture.h"

namespace arraytest {
namespace {

using namespace darray;
using namespace krab;

struct Probe {
    uint32_t index, cls, identity;
};
std::vector<Probe> g_probes;
std::vector<uint16_t> g_setUp;  // handles... of contexts slot 2 was asked for (0: new)
std::vector<std::pair<uint16_t, uint32_t>> g_fcCalls;  // slot, handle
uint16_t g_nextHandle = 10;

int32_t NoEisa(int32_t, ControllerContext*, int32_t) { return 0; }
void SetInterface(int32_t, ControllerContext* c, int32_t) { g_setUp.push_back(c->handle); }
int32_t AddContext(ControllerContext* c) { return c->handle = g_nextHandle++; }
int32_t Attach(int32_t, int32_t) { return 1; }
// The second host's manager does not start.
int32_t AttachFirst(int32_t, int32_t host) { return host == 10; }
// Two host adapters (class 028000h, identity A0ECh) and nothing else.
int32_t FindPci(int32_t, ControllerContext* c, int32_t index, uint32_t cls, uint32_t identity) {
    g_probes.push_back({uint32_t(index), cls, identity});
    if (cls != 0x028000 || index > 1) return 0;
    c->boardId = identity;
    c->interfaceKind = kKindFcHost;
    return 1;
}
// The first host has two array controllers, the second one that the library
// already knows (its copy carries handle 99).
int32_t HostRequest(int32_t, int32_t host, ControllerContext* c, int32_t index) {
    const int32_t targets = host == 10 ? 2 : 1;
    if (index >= targets) return 0;
    auto* bytes = reinterpret_cast<uint8_t*>(c);
    bytes[kCtxDeviceType] = 12;
    std::memcpy(bytes + kCtxInquiryVendor, "VASTEL  ", 8);
    std::memcpy(bytes + kCtxInquiryProduct, "ARRAY CONTROLLER", 16);
    if (host != 10) c->handle = 99;
    return 1;
}

using Role = FoundController::Role;
using Found = std::tuple<uint16_t, uint16_t, Role>;  // handle, place, role
std::vector<Found> Walk(const FoundController* found, size_t n) {
    std::vector<Found> out;
    for (const FoundController& f : std::span(found, n)) out.emplace_back(f.handle, f.place, f.role);
    return out;
}

class ArrayEnumTest : public ArrayModuleTest {
protected:
    void SetUp() override {
        ArrayModuleTest::SetUp();
        g_probes.clear();
        g_setUp.clear();
        g_fcCalls.clear();
        g_nextHandle = 10;
    }
    // The walk over the two hosts of FindPci, attached by the function: the
    // controllers it finds, in order.
    std::vector<Found> WalkTheHosts(int32_t (*attach)(int32_t, int32_t)) {
        if (!Start()) return {};
        Replace(0, &NoEisa);
        Replace(2, &SetInterface);
        Replace(5, &AddContext);
        Replace(43, attach);
        Replace(44, &HostRequest);
        Replace(45, &FindPci);
        FoundController found[kMaxControllers] = {};
        const int32_t n = EnumerateControllers(library_->State(), found);
        return Walk(found, size_t(n));
    }
};

TEST_F(ArrayEnumTest, LocalControllersComeFirstThenTheArraysBehindEachHostInTurn) {
    // Host 10, whose setup registers its arrays 11 and 12 at once, host 13;
    // then the arrays: those of host 10, then host 13's known 99, each at
    // its host's place.
    EXPECT_EQ(WalkTheHosts(&Attach), (std::vector<Found>{{10, 1, Role::host}, {13, 2, Role::host}, {11, 1, Role::array},
                                                         {12, 1, Role::array}, {99, 2, Role::array}}));
    // Slot 2 for both hosts and the two new targets, not for the known one.
    EXPECT_EQ(g_setUp, (std::vector<uint16_t>{0, 0, 0, 0}));
    // The PCI rows in the order 0, 1, 3, 4 (row 2 takes no part), each from index 0.
    std::vector<uint32_t> firsts;
    for (const Probe& p : g_probes)
        if (p.index == 0) firsts.push_back(p.identity);
    EXPECT_EQ(firsts, (std::vector<uint32_t>{maker_id(0x4030), maker_id(0x4031), maker_id(0xA0EC), maker_id(0xA0FC)}));
}

// A host the library cannot attach keeps its place and stands where its
// arrays would be; the arrays of the other host keep theirs.
TEST_F(ArrayEnumTest, AHostThatDoesNotComeUpStandsWhereItsArraysWouldBe) {
    EXPECT_EQ(WalkTheHosts(&AttachFirst), (std::vector<Found>{{10, 1, Role::host}, {13, 2, Role::host},
                                                              {11, 1, Role::array}, {12, 1, Role::array},
                                                              {13, 2, Role::hostDown}}));
}

TEST(ArrayMatchRules, PciRowsMatchByIdsOrIdentity) {
    DeviceFilter any{}, ids{}, idsOnly{};
    any.pciVendor = any.pciDevice = 0xFFFF;
    any.pciIdentity = maker_id(0x4030);
    ids.pciVendor = 0x4B52;
    ids.pciDevice = 0x0010;
    ids.pciIdentity = maker_id(0x4030);
    idsOnly = ids;
    idsOnly.pciIdentity = 0xFFFFFFFFu;
    struct Case {
        const DeviceFilter* row;
        uint16_t vendor, device;
        uint32_t board;
        bool match;
    };
    for (const Case& c : {Case{&any, 1, 2, maker_id(0x4030), true}, Case{&any, 1, 2, maker_id(0x4031), false},
                          Case{&ids, 0x4B52, 0x0010, maker_id(0x4030), true},
                          Case{&ids, 0x4B52, 0x0011, maker_id(0x4030), false},
                          Case{&idsOnly, 0x4B52, 0x0010, 7, true}, Case{&idsOnly, 0x4B52, 0x0011, 7, false}}) {
        ControllerContext ctx{};
        ctx.pciVendorId = c.vendor;
        ctx.pciDeviceId = c.device;
        ctx.boardId = c.board;
        EXPECT_EQ(PciMatches(ctx, *c.row), c.match) << std::hex << c.vendor << ":" << c.device << " " << c.board;
    }
}

TEST(ArrayMatchRules, FibreChannelRowsMatchByTypeAndInquiryTexts) {
    const DeviceFilter& row = FilterTable()[kRemoteRow];
    DeviceFilter anyType = row, anyText = row;
    anyType.deviceType = 0xFF;
    std::memcpy(anyText.inquiryVendor, "FFFF", 4);
    std::memcpy(anyText.inquiryProduct, "FFFF", 4);
    struct Case {
        const DeviceFilter* row;
        uint8_t type;
        const char* product;
        bool match;
    };
    for (const Case& c : {Case{&row, 12, "ARRAY CONTROLLER", true}, Case{&row, 13, "ARRAY CONTROLLER", false},
                          Case{&row, 12, "ARRAY CONTROLLEX", false}, Case{&anyType, 13, "ARRAY CONTROLLER", true},
                          Case{&anyText, 12, "ANYTHING AT ALL!", true}, Case{&anyText, 5, "ANYTHING AT ALL!", false}}) {
        ControllerContext ctx{};
        auto* bytes = reinterpret_cast<uint8_t*>(&ctx);
        bytes[kCtxDeviceType] = c.type;
        std::memcpy(bytes + kCtxInquiryVendor, "VASTEL  ", 8);
        std::memcpy(bytes + kCtxInquiryProduct, c.product, 16);
        EXPECT_EQ(FcMatches(ctx, *c.row), c.match) << int(c.type) << " " << c.product;
    }
}

// The copy rule: every copy of a context holds Fibre Channel objects of its own.
std::vector<std::pair<int, uint32_t>> g_objects;  // slot, object
uint32_t g_made = 0x1000;
void* MakeHost(int32_t, void* from) {
    g_objects.push_back({55, plat::low_addr(from)});
    return plat::from_low_addr<void>(++g_made);
}
void* MakeHandle(int32_t, void* from) {
    g_objects.push_back({56, plat::low_addr(from)});
    return plat::from_low_addr<void>(++g_made);
}
void DropHost(int32_t, void* o) { g_objects.push_back({57, plat::low_addr(o)}); }
void DropHandle(int32_t, void* o) { g_objects.push_back({58, plat::low_addr(o)}); }

TEST_F(ArrayEnumTest, CopiesOfAContextHoldFibreObjectsOfTheirOwn) {
    ASSERT_TRUE(Start());
    Replace(55, &MakeHost);
    Replace(56, &MakeHandle);
    Replace(57, &DropHost);
    Replace(58, &DropHandle);
    struct Case {
        uint32_t kind;
        std::vector<std::pair<int, uint32_t>> calls;
    };
    for (const Case& c : {Case{kKindFcHost, {{55, 0x500}, {57, 0x500}, {57, 0x1001}}},
                          Case{kKindFcArray, {{56, 0x500}, {58, 0x500}, {58, 0x1001}}},
                          Case{kKindPciPorts, {}}}) {
        g_objects.clear();
        g_made = 0x1000;
        auto* a = static_cast<ControllerContext*>(plat::low_alloc(sizeof(ControllerContext)));
        auto* b = static_cast<ControllerContext*>(plat::low_alloc(sizeof(ControllerContext)));
        BlankContext(a, library_->State().CallTable());
        BlankContext(b, library_->State().CallTable());
        a->interfaceKind = c.kind;
        if (c.kind == kKindFcHost) a->fcHost = 0x500;
        else a->boardId = 0x500;  // a target holder on kind 4, a board id otherwise
        CopyContext(b, *a);
        EXPECT_EQ(+b->active, 1);
        DiscardContext(a);
        DiscardContext(b);
        EXPECT_EQ(g_objects, c.calls) << c.kind;
    }
}

}  // namespace
}  // namespace arraytest
