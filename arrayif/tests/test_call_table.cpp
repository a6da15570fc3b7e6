// The call table and the registries: what a client sees through the table
// from its first call on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/modules.h"
#include "slots.h"

namespace {

using namespace krab;

// Checks the call table and the client and controller registries behind it. Each test loads the
// library afresh and unloads it afterwards, so ids start again at 1 and the literal handles below
// hold. Tests build records with host() and context(), register the client before its controllers,
// and then look at results, at fields written back into the records, or at the registry's own
// copies. The last test binds the built module by name instead of using the fixture.
class CallTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(load()); }
    void TearDown() override { unload(); }
};

// extraLength counts bytes that follow the record in memory. A caller passing a nonzero value must
// supply a block that really has them.
HostContext host(uint16_t extra = 0) {
    HostContext h{};
    h.signature = kHostSignature;
    h.version = kRecordVersion;
    h.extraLength = extra;
    return h;
}

// Leaves handle at 0, meaning not yet registered, and active at 0, so contexts made here count as
// inactive unless a test changes that.
ControllerContext context(uint16_t client, uint8_t slot = 3) {
    ControllerContext c{};
    c.signature = kControllerSignature;
    c.version = kRecordVersion;
    c.clientId = client;
    c.slot = slot;
    c.interfaceKind = kKindEisaMailbox;
    c.busType = kBusEisa;
    return c;
}

TEST_F(CallTable, OnlyVersions256And512WithATableGetTheNinetyEntries) {
    struct Case {
        int32_t version;
        bool table;
        int32_t result;
    };
    for (const Case& c : {Case{256, true, 1}, Case{512, true, 1}, Case{300, true, 0}, Case{512, false, 0}}) {
        KrabCallTable t;
        // The fill pattern shows whether a refused call wrote anything: slot 0 must still read
        // 0xEEEEEEEE after version 300.
        std::memset(&t, 0xEE, sizeof t);
        EXPECT_EQ(load_call_table(c.version, c.table ? &t : nullptr), c.result) << c.version;
        if (c.result == 0) {
            EXPECT_EQ(+t.slot[0], 0xEEEEEEEEu);
            continue;
        }
        // Compares whole tables, so the caller gets the same cell values the library holds, not
        // entries made for each call.
        EXPECT_EQ(std::memcmp(&t, library_table(), sizeof t), 0);
        for (uint32_t s = 0; s < kCallTableSlots; ++s) EXPECT_NE(krab_entry<void (*)()>(t, s), nullptr) << s;
    }
}

TEST_F(CallTable, TheEntriesAnswerThroughTheTable) {
    KrabCallTable t{};
    ASSERT_EQ(load_call_table(512, &t), 1);
    EXPECT_EQ(krab_entry<int32_t (*)()>(t, 77)(), 512);
    char version[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(krab_entry<int32_t (*)(char*)>(t, 75)(version), 0);
    // The two bytes after the text must still be 'x'; a caller that wants a C string has to add
    // the zero itself.
    EXPECT_EQ(std::string(version, 6), "0.62xx");  // four bytes, no terminating zero
}

TEST_F(CallTable, OneCounterNumbersClientsAndControllersFromOne) {
    HostContext h = host();
    EXPECT_EQ(register_client(&h), 1);
    ControllerContext c = context(1);
    EXPECT_EQ(add_controller(&c), 2);
    EXPECT_EQ(+c.handle, 2);
    HostContext other = host(4);
    // The four extra bytes must lie directly behind the record, hence one block for both. They
    // also make this host differ from the first, so it gets a new number, 3, instead of sharing 1.
    std::vector<uint8_t> block(sizeof other + 4, 0);
    std::memcpy(block.data(), &other, sizeof other);
    EXPECT_EQ(register_client(reinterpret_cast<HostContext*>(block.data())), 3);
}

TEST_F(CallTable, IdenticalClientsShareOneRegistrationUntilTheLastRelease) {
    HostContext a = host(), b = host();
    ASSERT_EQ(register_client(&a), 1);
    ASSERT_EQ(register_client(&b), 1);
    EXPECT_EQ(+b.refCount, 1);  // the stored count before this registration
    // Two registrations were counted, so this release leaves one and client 1 can still add
    // controllers.
    release_client(1);
    ControllerContext c = context(1);
    EXPECT_NE(add_controller(&c), 0);  // still registered
    // The controller goes before its client's last release, so the failure below comes from the
    // missing client alone.
    remove_controller(c.handle);
    release_client(1);
    ControllerContext late = context(1);
    EXPECT_EQ(add_controller(&late), 0);
    EXPECT_EQ(+late.handle, 0);
}

TEST_F(CallTable, BadRecordsAreRefused) {
    HostContext bad = host();
    bad.version = 0x0100;
    EXPECT_EQ(register_client(&bad), 0);
    HostContext h = host();
    ASSERT_EQ(register_client(&h), 1);
    ControllerContext wrong = context(1);
    wrong.signature = 0x1234;
    EXPECT_EQ(add_controller(&wrong), 0);
    // The record itself is well formed; it is refused because no client 9 was registered.
    ControllerContext stranger = context(9);
    EXPECT_EQ(add_controller(&stranger), 0);
}

TEST_F(CallTable, LookupsByHandleAnswerTheirValueForAnUnknownOne) {
    // 255 marks the unknown handle here, while GetControllerId uses -1 and the kind, bus type and
    // active lookups use 0.
    EXPECT_EQ(slots::GetControllerSlot(7), 255);
    EXPECT_EQ(slots::GetControllerInterface(7), 0);
    EXPECT_EQ(slots::GetControllerBusType(7), 0);
    EXPECT_EQ(slots::GetControllerActive(7), 0);
    EXPECT_EQ(slots::GetControllerId(7), -1);
    EXPECT_EQ(slots::GetFcAddress(7, nullptr), kFailed);
    EXPECT_EQ(slots::IdentifyController(7, nullptr), kInactive);
}

TEST_F(CallTable, AnEisaControllerHasAnEmptyTextAndNoInquiryIdentity) {
    HostContext h = host();
    register_client(&h);
    ControllerContext c = context(1);
    const uint16_t handle = add_controller(&c);
    char text[17] = "garbage";
    EXPECT_EQ(slots::GetControllerText(handle, text), 0);
    EXPECT_STREQ(text, "");
    char vendor[8];
    EXPECT_EQ(slots::GetInquiryVendor(handle, vendor), kFailed);
}

// The reset fixes which contexts a pass delivers. Of slots 1, 2 and 3, slot 1 is active and
// skipped; slot 4 is added after the reset and waits for another one, leaving 2 and 3.
TEST_F(CallTable, TheInactiveCursorDeliversEachInactiveContextOncePerPass) {
    HostContext h = host();
    register_client(&h);
    ControllerContext active = context(1, 1), idle = context(1, 2), last = context(1, 3);
    active.active = 1;
    add_controller(&active);
    add_controller(&idle);
    add_controller(&last);
    ASSERT_EQ(slots::ResetInactiveControllers(), 0);
    ControllerContext late = context(1, 4);
    add_controller(&late);  // not seen by this pass
    std::vector<uint8_t> seen;
    // Four turns are more than the two contexts expected, so a cursor that repeated itself would
    // show up in the list instead of looping forever.
    for (int i = 0; i < 4; ++i) {
        ControllerContext out{};
        // Starts at -1 so that a call which never writes *found counts as a delivery and spoils
        // the list, not as a clean end.
        int32_t found = -1;
        EXPECT_EQ(slots::NextInactiveController(&out, &found), 0);
        if (!found) break;
        seen.push_back(out.slot);
    }
    EXPECT_EQ(seen, (std::vector<uint8_t>{2, 3}));
}

// For a Fibre Channel array, boardId is the low address of a 4-byte holder. The registry and each
// copy it hands out need their own holder, or freeing one would leave the others pointing at
// released memory.
TEST_F(CallTable, CopiesOfATargetsContextNeverShareItsHolder) {
    auto* table = static_cast<KrabCallTable*>(plat::low_alloc(sizeof(KrabCallTable)));
    ASSERT_EQ(load_call_table(512, table), 1);
    HostContext h = host();
    register_client(&h);
    auto* holder = static_cast<uint32_t*>(plat::low_alloc(4));
    *holder = 0x11223344;
    ControllerContext target = context(1);
    target.interfaceKind = kKindFcArray;
    // The context points at the test's holder, and callTable at a table in the low arena, since
    // both fields store low addresses.
    target.boardId = plat::low_addr(holder);
    target.callTable = plat::low_addr(table);
    const uint16_t handle = add_controller(&target);
    const ControllerContext* kept = find_controller(handle);
    ASSERT_NE(+kept->boardId, 0u);
    // A different address with the same contents: the holder was duplicated when the context was
    // added.
    EXPECT_NE(+kept->boardId, +target.boardId);
    EXPECT_EQ(*plat::from_low_addr<uint32_t>(kept->boardId), 0x11223344u);
    reset_inactive();
    ControllerContext out{};
    int32_t found = 0;
    next_inactive(&out, &found);
    ASSERT_EQ(found, 1);
    EXPECT_NE(+out.boardId, +kept->boardId);
    EXPECT_EQ(*plat::from_low_addr<uint32_t>(out.boardId), 0x11223344u);
    // The call table, unlike the holder, is shared by address, so it has to outlive the contexts
    // that name it.
    EXPECT_EQ(+out.callTable, +target.callTable);
    // The delivered copy's holder belongs to the caller and is freed here. Removing the controller
    // deals with the registry's copy, and the test's original is freed separately.
    slots::DeleteFcHandle(0, plat::from_low_addr<void>(out.boardId));
    remove_controller(handle);
    plat::low_free(holder);
    plat::low_free(table);
}

TEST_F(CallTable, TheMatchIsTheFirstContextOfTheSameKindAndSlot) {
    HostContext h = host();
    register_client(&h);
    ControllerContext a = context(1, 5), b = context(1, 5);
    add_controller(&a);
    add_controller(&b);
    ControllerContext probe = context(1, 5);
    // Both contexts fit the probe, and the one added first wins. Changing the kind while keeping
    // slot 5 then finds nothing.
    EXPECT_EQ(match_controller(&probe), +a.handle);
    probe.interfaceKind = kKindPciPorts;
    EXPECT_EQ(match_controller(&probe), 0);
}

TEST_F(CallTable, ASetInterfaceOnARegisteredContextChangesNothing) {
    ControllerContext c = context(1);
    // A nonzero handle is what marks the context as registered; no registry entry is needed for
    // the call to leave it alone.
    c.handle = 9;
    c.interfaceKind = kKindUnknown;
    const ControllerContext before = c;
    set_controller_interface(4, &c, kKindEisaMailbox);
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
}

}  // namespace

namespace {

// The deliverable as the drive-array module binds it: by name, three exports.
TEST(Krabw95, ItsExportsAreBoundByName) {
    const plat::Instance lib = plat::module_load("KRABW95.DLL");
    ASSERT_NE(lib, 0u) << plat::module_error();
    auto load_table = reinterpret_cast<krab::LoadCallTableFn>(plat::module_symbol(lib, "LoadCallTable"));
    auto match = reinterpret_cast<krab::GetControllerContextMatchFn>(plat::module_symbol(lib, "GetControllerContextMatch"));
    auto timer = reinterpret_cast<krab::WAlrmTimerProcIntFaceFn>(plat::module_symbol(lib, "WAlrmTimerProcIntFace"));
    ASSERT_TRUE(load_table && match && timer);
    auto* table = static_cast<krab::KrabCallTable*>(plat::low_alloc(sizeof(krab::KrabCallTable)));
    ASSERT_EQ(load_table(512, table), 1);
    EXPECT_EQ(krab::krab_entry<int32_t (*)()>(*table, 77)(), 512);
    krab::HostContext h{};
    h.signature = krab::kHostSignature;
    h.version = krab::kRecordVersion;
    EXPECT_EQ(krab::krab_entry<int32_t (*)(krab::HostContext*)>(*table, 3)(&h), 1);
    krab::ControllerContext probe{};
    // An all-zero probe fits no context, since none has been added, and the match answers 0.
    EXPECT_EQ(match(&probe), 0);
    // No alarm was started, so timer 12345 is unknown and the procedure must simply answer 0.
    EXPECT_EQ(timer(0, 0x113, 12345, 0), 0);
    plat::low_free(table);
    plat::module_free(lib);
}

}  // namespace
