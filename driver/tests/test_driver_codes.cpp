// The driver's device, dispatch and the codes that touch ports, memory, PCI
// configuration space, CMOS and the clock, on a machine the tests control.
#include "driver_fixture.h"

using namespace vslzvx;
using vsltest::DriverTest;
using vsltest::Reply;
using vsltest::FakeMachine;

namespace {

// 998 is ERROR_NOACCESS. The tests see it where a request is long enough but asks for something
// the driver or the machine cannot do, such as a width of 3 or an address past the end of memory.
constexpr uint32_t kNoAccess = 998;           // access violation
// The answer to a buffer that is too short and to an unknown control code.
constexpr uint32_t kBadParameter = 87;    // invalid parameter

TEST_F(DriverTest, StartsWithItsDeviceAndLinkAndAnswersVersion100) {
    start();
    std::string target;
    EXPECT_EQ(plat::query_dos_device("Vslzvx", &target), plat::kErrSuccess);
    EXPECT_EQ(target, kDeviceName);
    EXPECT_TRUE(traced("VslZvx"));
    EXPECT_TRUE(traced("DriverOpen"));

    uint8_t buf[8] = {};
    // No input is needed, and the output has to hold the whole 32-bit number; the second call
    // offers 3 bytes and gets nothing back.
    Reply r = io(IOCTL_VSLZVX_GET_VERSION, buf, 0, 4);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.returned, 4u);
    uint32_t version;
    std::memcpy(&version, buf, 4);
    EXPECT_EQ(version, 100u);

    r = io(IOCTL_VSLZVX_GET_VERSION, buf, 0, 3);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kBadParameter);
    EXPECT_EQ(r.returned, 0u);

    // Stopping the service takes the device and its link away.
    stop();
    // The name must be gone as well as the device, since a leftover link would point at a device
    // that no longer exists.
    EXPECT_NE(plat::query_dos_device("Vslzvx", &target), plat::kErrSuccess);
    EXPECT_EQ(plat::device_open(kUserPath, 0, 0, 3, 0), plat::kInvalidHandle);
}

// A failed start unloads the library, so nothing of the driver may stay
// behind: no device whose dispatch lives in the unloaded code, no selectors.
TEST_F(DriverTest, AStartWhoseLinkIsTakenLeavesNothingBehind) {
    // A do-nothing device whose only purpose is to occupy names.
    struct Other : plat::DeviceDriver {
        uint32_t device_control(plat::IoControl&) override { return plat::kNtSuccess; }
    };
    ASSERT_EQ(plat::device_create("\\Device\\Other0", std::make_shared<Other>()), plat::kNtSuccess);
    // Takes the driver's link name before the service starts, so the start has to fail at creating
    // the link and undo what it had already set up.
    ASSERT_EQ(plat::symlink_create(kLinkName, "\\Device\\Other0"), plat::kNtSuccess);
    EXPECT_EQ(start_service(), plat::kErrAlreadyExists);
    // A device name can be created again only after its first owner has gone, so success here
    // shows that the failed start removed the driver's device.
    EXPECT_EQ(plat::device_create(kDeviceName, std::make_shared<Other>()), plat::kNtSuccess)
        << "the driver's device is gone";
    EXPECT_TRUE(fake.allocated.empty());
    EXPECT_EQ(fake.live_maps, 0);
}

TEST_F(DriverTest, OnlyAnAdministratorOpensTheDevice) {
    // Only the service is started here, because the test opens the device itself under an
    // administrator check of its choosing.
    ASSERT_EQ(start_service(), plat::kErrSuccess);
    plat::set_device_admin_check([] { return false; });
    EXPECT_EQ(plat::device_open(kUserPath, 0xC0000000u, 0, 3, 0), plat::kInvalidHandle);
    // Read directly after the failed open, before another call can replace the error.
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);
    // The same open with nothing but the check changed, which pins the earlier refusal on that
    // check.
    plat::set_device_admin_check([] { return true; });
    plat::Handle h = plat::device_open(kUserPath, 0xC0000000u, 0, 3, 0);
    EXPECT_NE(h, plat::kInvalidHandle);
    plat::device_close(h);
}

TEST_F(DriverTest, UnknownCodesFailAsInvalidParameter) {
    start();
    // The 9x-only codes and codes of other device types take the same path.
    for (uint32_t code : {0x22002Cu, 0x220030u, 0x220034u, 0x22005Cu, 0x220070u, 0x220094u, 0x22009Cu, 0x2200C4u,
                          0x80002150u, 0x80002160u, 0x00220000u + (1u << 14), 0x12345678u}) {
        // Drops the message from the previous round, so the one looked for below belongs to this
        // code.
        clear_trace();
        uint8_t buf[64] = {1, 2, 3};
        Reply r = io(code, buf, sizeof buf, sizeof buf);
        EXPECT_FALSE(r.ok) << std::hex << code;
        EXPECT_EQ(r.error, kBadParameter) << std::hex << code;
        EXPECT_EQ(r.returned, 0u);
        // The text has to match the driver's message letter for letter, spelling included.
        EXPECT_TRUE(traced("Uknown Control Code!")) << std::hex << code;
    }
}

// Each row offers too little input, too little output or both. The driver must refuse before it
// touches the record, return no bytes and leave no mapping behind.
TEST_F(DriverTest, ShortBuffersAreRefusedWithoutReadingPastThem) {
    start();
    struct Case {
        uint32_t code;
        uint32_t in, out;
        uint32_t error;
    };
    // The sizes sit close to the limits: a port record is 12 bytes and gets 11, a clock read
    // returns 8 and is offered 7. When a request record grows or shrinks, its row has to follow.
    const Case cases[] = {
        {IOCTL_VSLZVX_READ_PORT_BYTE, 11, 4, kBadParameter},
        {IOCTL_VSLZVX_WRITE_PORT_LONG, 8, 0, kBadParameter},
        {IOCTL_VSLZVX_PEEK_WORD, 5, 2, kBadParameter},
        {IOCTL_VSLZVX_POKE_BYTE, 4, 0, kBadParameter},
        {IOCTL_VSLZVX_PCI_AVAILABLE, 0, 0, kBadParameter},
        {IOCTL_VSLZVX_PCI_UNIT_SEARCH, 15, 16, kBadParameter},
        {IOCTL_VSLZVX_PCI_READ_LONG, 8, 16, kBadParameter},
        {IOCTL_VSLZVX_PCI_WRITE_BYTE, 0, 16, kBadParameter},
        {IOCTL_VSLZVX_READ_FLAT_CMOS, 2, 1, kBadParameter},
        {IOCTL_VSLZVX_MAP_PHYSICAL, 8, 12, kBadParameter},
        {IOCTL_VSLZVX_PEEK32, 11, 12, kBadParameter},
        {IOCTL_VSLZVX_ALLOCATE_PHYSICAL, 4, 4, kBadParameter},
        {IOCTL_VSLZVX_WAKE_ALARM, 3, 4, kBadParameter},
        {IOCTL_VSLZVX_READ_RTC, 0, 7, kBadParameter},
        {IOCTL_VSLZVX_WRITE_RTC, 7, 8, kBadParameter},
        {IOCTL_VSLMGMT_DO_16P_INT_CALL, 33, 34, kBadParameter},
        {IOCTL_VSLMGMT_DO_PNP_CALL, 3, 3, kBadParameter},
        {IOCTL_VSLMGMT_ALLOC_SELECTOR, 19, 20, kBadParameter},
        {IOCTL_VSLMGMT_FREE_SELECTOR, 12, 0, kBadParameter},
        // The BIOS32 calls answer short blocks with their own status.
        {IOCTL_VSLZVX_BIOS32_CLM, 31, 112, plat::kErrNoSystemResources},
        {IOCTL_VSLZVX_BIOS32_CRU, 112, 31, plat::kErrNoSystemResources},
        {IOCTL_VSLZVX_BIOS32_PCI, 31, 31, plat::kErrNoSystemResources},
    };
    for (const Case& c : cases) {
        // Exactly as many bytes as claimed.
        std::vector<uint8_t> buf(std::max(c.in, c.out), 0x5A);
        // An empty request is sent as a null pointer with both lengths 0, so a driver that read
        // the record before checking its size would fault.
        Reply r = io(c.code, buf.empty() ? nullptr : buf.data(), c.in, c.out);
        EXPECT_FALSE(r.ok) << std::hex << c.code;
        // std::hex stays in force for the rest of the stream, so a failure message prints the two
        // lengths in hexadecimal too.
        EXPECT_EQ(r.error, c.error) << std::hex << c.code << " in " << c.in << " out " << c.out;
        EXPECT_EQ(r.returned, 0u);
    }
    EXPECT_EQ(fake.live_maps, 0);
}

TEST_F(DriverTest, PortCodesTakeTheWidthFromTheRequest) {
    fake.ports[0x1F0] = 0xA1B2C3D4;
    start();
    // From 0xA1B2C3D4 the three widths should give 0xD4, 0xC3D4 and the whole value, although the
    // byte code is used each time.
    for (unsigned width : {1u, 2u, 4u}) {
        uint8_t buf[12];
        PortIoRequest req{0x1F0, width, 0};
        std::memcpy(buf, &req, sizeof req);
        // The byte code with a wider width reads that width.
        Reply r = io(IOCTL_VSLZVX_READ_PORT_BYTE, buf, 12, 4);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.returned, width);
        uint32_t v = 0;  // only `width` bytes come back
        std::memcpy(&v, buf, width);
        // Width 4 is handled separately because shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ(v, width == 4 ? 0xA1B2C3D4u : 0xA1B2C3D4u & ((1u << (8 * width)) - 1));
    }
    // Widths other than 1, 2 and 4 are refused, with the access error and not the parameter error,
    // as the record itself has the right length.
    PortIoRequest bad{0x1F0, 3, 0};
    Reply r = io(IOCTL_VSLZVX_READ_PORT_WORD, &bad, 12, 4);
    EXPECT_EQ(r.error, kNoAccess);

    PortIoRequest w{0x378, 2, 0x12345678};
    r = io(IOCTL_VSLZVX_WRITE_PORT_BYTE, &w, 12, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 0u);
    ASSERT_FALSE(fake.port_writes.empty());
    // The machine logs the value as it receives it, so it was the driver that cut 0x12345678 to
    // the 16 bits of the requested width.
    EXPECT_EQ(fake.port_writes.back(), std::make_tuple(uint16_t(0x378), 2u, 0x5678u));
    w.width = 8;
    EXPECT_EQ(io(IOCTL_VSLZVX_WRITE_PORT_LONG, &w, 12, 0).error, kNoAccess);
}

TEST_F(DriverTest, RealModePeekAndPokeUseSegmentTimesSixteen) {
    const uint8_t bytes[] = {0x34, 0x12};
    // Segment 40h and offset 13h give 0x400 + 0x13 = 0x413.
    fake.put(0x40 * 16 + 0x13, bytes, 2);
    start();
    for (uint32_t code : {IOCTL_VSLZVX_PEEK_WORD, IOCTL_VSLZVX_PEEK_BYTE}) {
        RealModeMemRequest req{0x40, 0x13, 0};
        Reply r = io(code, &req, 6, 2);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.returned, 2u);
        // The result replaces the start of the request, where the segment was. The bytes 34h 12h
        // read as 0x1234 in little-endian order.
        EXPECT_EQ(req.segment, 0x1234) << "both codes read a word";
    }
    // Sent as the utility library sends it: no output buffer.
    RealModeMemRequest poke{0x9000, 0x10, 0xBEEF};
    Reply r = io(IOCTL_VSLZVX_POKE_WORD, &poke, 6, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 0u);
    // 0x9000 * 16 + 0x10 = 0x90010, with the low byte of 0xBEEF first.
    EXPECT_EQ(fake.mem()[0x90010], 0xEF);
    EXPECT_EQ(fake.mem()[0x90011], 0xBE);
    poke = {0x9000, 0x20, 0xABCD};
    ASSERT_TRUE(io(IOCTL_VSLZVX_POKE_BYTE, &poke, 6, 0).ok);
    EXPECT_EQ(fake.mem()[0x90020], 0xCD);
    // The byte code stores only the low byte of 0xABCD. Peeks read a word under either code, but
    // pokes do respect the difference.
    EXPECT_EQ(fake.mem()[0x90021], 0x00);
    EXPECT_EQ(fake.live_maps, 0);
}

TEST_F(DriverTest, PhysicalPeekPokeMapAndAllocate) {
    const uint32_t value = 0x89ABCDEF;
    fake.put(0x100000, &value, 4);
    start();
    for (unsigned width : {1u, 2u, 4u}) {
        // The value starts as all ones, so the comparison also shows that the bytes above the
        // width are cleared: width 1 must give 0xEF, not 0xFFFFFFEF.
        PhysMemRequest req{0x100000, {0xFFFFFFFF}, {width}};
        Reply r = io(IOCTL_VSLZVX_PEEK32, req);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.returned, 12u);
        EXPECT_EQ(req.value, width == 4 ? value : value & ((1u << (8 * width)) - 1));
    }
    // From here on the requests fail in different ways, a bad width first and then an address that
    // cannot be mapped, and neither may leave a mapping behind.
    PhysMemRequest req{0x100000, {0}, {8}};
    EXPECT_EQ(io(IOCTL_VSLZVX_PEEK32, req).error, kNoAccess);
    req = {FakeMachine::kMemory - 8, {0}, {4}};  // the 16-byte window runs off the end
    EXPECT_EQ(io(IOCTL_VSLZVX_PEEK32, req).error, kNoAccess);
    EXPECT_EQ(fake.live_maps, 0) << "no mapping left behind";

    req = {0x100010, {0xCAFEF00D}, {2}};
    ASSERT_TRUE(io(IOCTL_VSLZVX_POKE32, req).ok);
    // Width 2 stores the low half of 0xCAFEF00D as 0Dh, F0h. The zero in the next byte shows that
    // the upper half was left out.
    EXPECT_EQ(fake.mem()[0x100010], 0x0D);
    EXPECT_EQ(fake.mem()[0x100011], 0xF0);
    EXPECT_EQ(fake.mem()[0x100012], 0x00);
    req = {0x100010, {1}, {3}};
    EXPECT_EQ(io(IOCTL_VSLZVX_POKE32, req).error, kNoAccess);
    EXPECT_EQ(fake.live_maps, 0);

    // A mapping is a process address that reads the machine's memory.
    req = {0x100000, {4096}, {0}};
    Reply r = io(IOCTL_VSLZVX_MAP_PHYSICAL, req);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 12u);
    ASSERT_NE(req.mapped, 0u);
    // The second field carried the length in and carries the mapped address out, so the length is
    // gone once the call has returned.
    EXPECT_EQ(*plat::from_low_addr<uint32_t>(req.mapped), value);
    // The first address past the end of memory, where even a short mapping has to fail.
    req = {FakeMachine::kMemory, {16}, {0}};
    EXPECT_EQ(io(IOCTL_VSLZVX_MAP_PHYSICAL, req).error, kNoAccess);

    req = {0, {256}, {0}};
    ASSERT_TRUE(io(IOCTL_VSLZVX_ALLOCATE_PHYSICAL, req).ok);
    // The machine hands out blocks from 1 MiB upwards, so a smaller address cannot have come from
    // its allocator.
    EXPECT_GE(req.address, 1u << 20);
    // As many bytes as the whole memory can never fit behind that starting point, and the refusal
    // must reach the caller as an error.
    req = {0, {FakeMachine::kMemory}, {0}};
    EXPECT_EQ(io(IOCTL_VSLZVX_ALLOCATE_PHYSICAL, req).error, kNoAccess);
}

// Four functions spread over three buses, three of them with the same vendor and device id. They
// are listed in bus, device, function order, the order in which a search should meet them.
class PciTest : public DriverTest {
protected:
    PciTest() {
        fake.add_pci(0, 0, 0, 0x8086, 0x1237, 0x060000);
        // Function 1 is present although function 0 of the same device is not, so a scan that
        // skipped a device with an empty function 0 would miss it.
        fake.add_pci(0, 3, 1, 0x1000, 0x0012, 0x010000);  // SCSI, function 1 of a device
        fake.add_pci(2, 5, 0, 0x1000, 0x0012, 0x010011);  // same class, other prog-if and byte 3
        // Device 31 and function 7 are the highest numbers there are, so this entry is found only
        // if the scan runs to the end of both ranges. Its sub-class is 01h where the other two
        // have 00h.
        fake.add_pci(7, 31, 7, 0x1000, 0x0012, 0x0101FF);
    }
    // Sends one search and returns the record as the driver left it. The index counts matches from
    // 0, so raising it walks through them.
    PciConfigRequest search(uint32_t code, uint16_t vendor, uint16_t device, uint32_t cls, uint16_t index) {
        PciConfigRequest req{};
        req.class_code = cls;
        req.vendor_id = vendor;
        req.device_id = device;
        req.index = index;
        // Starts from a status that is neither found nor not found, so the value checked later
        // must have been written by the driver.
        req.search_status = kPciNotSupported;
        Reply r = io(code, req);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.returned, 16u);
        return req;
    }
};

TEST_F(PciTest, UnitSearchFindsTheNthMatchInBusDeviceFunctionOrder) {
    start();
    struct Case {
        uint16_t index;
        uint8_t status;
        uint16_t match;
    };
    const Case cases[] = {
        {0, kPciSuccessful, pci_location(0, 3, 1)},
        {1, kPciSuccessful, pci_location(2, 5, 0)},
        {2, kPciSuccessful, pci_location(7, 31, 7)},
        {3, kPciDeviceNotFound, 0},
    };
    for (const Case& c : cases) {
        PciConfigRequest req = search(IOCTL_VSLZVX_PCI_UNIT_SEARCH, 0x1000, 0x0012, 0, c.index);
        EXPECT_EQ(req.search_status, c.status) << c.index;
        // The location means something only when a match was found; the 0 in the last row is a
        // filler and is not compared.
        if (c.status == kPciSuccessful) {
            EXPECT_EQ(req.match, c.match) << c.index;
        }
    }
    EXPECT_EQ(search(IOCTL_VSLZVX_PCI_UNIT_SEARCH, 0x1234, 0x5678, 0, 0).search_status, kPciDeviceNotFound);
}

TEST_F(PciTest, ClassSearchComparesOnlyBaseAndSubClass) {
    start();
    // Prog-if and byte 3 of the wanted class are not compared either.
    for (uint32_t wanted : {0x010000u, 0xFF0100AAu}) {
        // The wanted class has its base class in byte 2 and its sub-class in byte 1. 0xFF0100AA
        // therefore asks for base 01h, sub-class 00h, the same as 0x010000.
        PciConfigRequest a = search(IOCTL_VSLZVX_PCI_CLASS_SEARCH, 0, 0, wanted, 0);
        PciConfigRequest b = search(IOCTL_VSLZVX_PCI_CLASS_SEARCH, 0, 0, wanted, 1);
        PciConfigRequest c = search(IOCTL_VSLZVX_PCI_CLASS_SEARCH, 0, 0, wanted, 2);
        EXPECT_EQ(a.search_status, kPciSuccessful);
        EXPECT_EQ(a.match, pci_location(0, 3, 1));
        EXPECT_EQ(b.match, pci_location(2, 5, 0));
        // The third function with base class 01h has sub-class 01h, so it does not count as
        // another match.
        EXPECT_EQ(c.search_status, kPciDeviceNotFound);
    }
    // Prog-if 00h is asked for and the function has FFh, yet it matches, because base and
    // sub-class agree.
    EXPECT_EQ(search(IOCTL_VSLZVX_PCI_CLASS_SEARCH, 0, 0, 0x010100, 0).match, pci_location(7, 31, 7));
}

TEST_F(PciTest, PresenceAndConfigurationAccess) {
    start();
    uint8_t present = 0xEE;
    Reply r = io(IOCTL_VSLZVX_PCI_AVAILABLE, &present, 0, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 1u);
    EXPECT_EQ(present, 1);

    PciConfigRequest req{};
    req.location = pci_location(0, 3, 1);
    req.reg = 0;
    req.status = kPciNotSupported;
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_READ_LONG, req).ok);
    // The register at offset 0 has the device id in its upper half and the vendor id in its lower
    // half: 0x0012 and 0x1000.
    EXPECT_EQ(req.data, 0x00121000u);
    EXPECT_EQ(req.status, kPciSuccessful);

    // Widths come from the code; an unaligned word still reads its two bytes.
    req.data = 0;
    req.reg = 1;
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_READ_WORD, req).ok);
    // The first four bytes are 00h, 10h, 12h, 00h, so the word at offset 1 is 0x1210. The machine
    // refuses an offset that is not a multiple of the width, so the driver cannot pass this
    // request on as a single word read.
    EXPECT_EQ(req.data, 0x1210u);

    req = {};
    req.location = pci_location(0, 3, 1);
    req.reg = 0x3C;
    // Only the low byte may be written; the ones above it would show up in the next register if
    // the driver used a wider access.
    req.data = 0xFFFFFF0B;
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_WRITE_BYTE, req).ok);
    EXPECT_EQ((fake.pci[{0, 3, 1}][0x3C]), 0x0B);
    EXPECT_EQ((fake.pci[{0, 3, 1}][0x3D]), 0x00);

    // Beyond the configuration space the transfer moves nothing, and the
    // request still succeeds with status 0.
    req = {};
    req.location = pci_location(0, 3, 1);
    // Lies past the 256 bytes of the space. The pattern in the data field must survive, as nothing
    // may be read into it.
    req.reg = 0x1FC;
    req.data = 0x55AA55AA;
    req.status = kPciNotSupported;
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_READ_LONG, req).ok);
    EXPECT_EQ(req.data, 0x55AA55AAu);
    EXPECT_EQ(req.status, kPciSuccessful);
}

TEST_F(DriverTest, PciPresenceOnAnEmptyBusIsZero) {
    start();
    uint8_t present = 0xEE;
    ASSERT_TRUE(io(IOCTL_VSLZVX_PCI_AVAILABLE, &present, 0, 1).ok);
    EXPECT_EQ(present, 0);
    // 256 buses * 32 devices * 8 functions, one read for each: with nothing present the driver
    // looks everywhere before it answers 0.
    EXPECT_EQ(fake.pci_reads, 65536);
}

TEST_F(DriverTest, FlatCmosReadsAndWritesByIndex) {
    fake.cmos[0x2E] = 0x5C;
    start();
    // The packed record is a 16-bit index followed by the value byte, 3 bytes in all.
    FlatCmosRequest req{0x2E, 0};
    Reply r = io(IOCTL_VSLZVX_READ_FLAT_CMOS, &req, 3, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 1u);
    // The byte read comes back at the very start of the buffer, over the low half of the index and
    // not in the value field.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&req)[0], 0x5C);

    req = {0x40, 0x77};
    r = io(IOCTL_VSLZVX_WRITE_FLAT_CMOS, &req, 3, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 0u);
    EXPECT_EQ(fake.cmos[0x40], 0x77);

    // An index the machine does not have reads as 0, still a success.
    req = {0x1234, 0xFF};
    ASSERT_TRUE(io(IOCTL_VSLZVX_READ_FLAT_CMOS, &req, 3, 1).ok);
    // The machine has 128 bytes and refuses index 0x1234. The 0 shows that the buffer was cleared
    // and does not still hold the 34h of the index.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&req)[0], 0);
}

TEST_F(DriverTest, ClockReadAndWriteRefuseDuringAnUpdate) {
    // Register number and BCD value for 23:59:45 on 31 December 1999; register 32h holds the
    // century.
    const uint8_t regs[][2] = {{0, 0x45}, {2, 0x59}, {4, 0x23}, {7, 0x31}, {8, 0x12}, {9, 0x99}, {0x32, 0x19}};
    for (auto& r : regs) fake.cmos[r[0]] = r[1];
    fake.cmos[0x0A] = 0x80;  // update in progress
    start();

    CmosTime t;
    std::memset(&t, 0xEE, sizeof t);
    Reply r = io(IOCTL_VSLZVX_READ_RTC, t);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kNoAccess);
    EXPECT_EQ(r.returned, 0u);

    // Bit 7 of register A marks an update in progress. 0x26 has it clear, and 0xA6 further down is
    // the same value with it set.
    fake.cmos[0x0A] = 0x26;
    r = io(IOCTL_VSLZVX_READ_RTC, t);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 8u);
    // The fields follow the order of the register list, and the closing 1 marks the time as valid.
    const CmosTime want{0x45, 0x59, 0x23, 0x31, 0x12, 0x99, 0x19, 1};
    EXPECT_EQ(std::memcmp(&t, &want, 8), 0);

    CmosTime set{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x20, 0};
    fake.cmos[0x0A] = 0xA6;
    EXPECT_EQ(io(IOCTL_VSLZVX_WRITE_RTC, set).error, kNoAccess);
    // The seconds are the first register of a write, so the old 45h shows that the flag was
    // checked before anything was stored.
    EXPECT_EQ(fake.cmos[0], 0x45) << "nothing written during an update";
    fake.cmos[0x0A] = 0x26;
    ASSERT_TRUE(io(IOCTL_VSLZVX_WRITE_RTC, set).ok);
    EXPECT_EQ(set.valid, 1);
    // The values differ from each other, so a field written to the wrong register cannot pass.
    for (auto [reg, v] : {std::pair{0, 0x01}, {2, 0x02}, {4, 0x03}, {7, 0x04}, {8, 0x05}, {9, 0x06}, {0x32, 0x20}})
        EXPECT_EQ(fake.cmos[reg], v) << reg;
}

// The clock stands at 23:59:50 and the alarm is 20 seconds away, so it has to carry through the
// minutes and the hours to 00:00:10. The alarm registers 1, 3 and 5 hold that time in BCD.
TEST_F(DriverTest, WakeAlarmProgramsTheAlarmAndOnlyRecordsThePowerOff) {
    fake.cmos[0] = 0x50;
    fake.cmos[2] = 0x59;
    fake.cmos[4] = 0x23;
    fake.cmos[0x0B] = 0x02;
    fake.ports[0xF803] = 0x01;
    start();
    WakeAlarmRequest req{20};
    Reply r = io(IOCTL_VSLZVX_WAKE_ALARM, req);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 4u);
    // The field that carried the delay returns 1 once the alarm is set.
    EXPECT_EQ(req.seconds, 1u);
    EXPECT_EQ(fake.cmos[1], 0x10);
    EXPECT_EQ(fake.cmos[3], 0x00);
    EXPECT_EQ(fake.cmos[5], 0x00);
    // 0x02 | 0x20: the alarm interrupt is enabled and the bit that was already set is kept.
    EXPECT_EQ(fake.cmos[0x0B], 0x22);
    // 0x01 | 0x04: one bit is added to what the port held before, so the driver reads the port
    // before writing it.
    EXPECT_EQ(fake.ports[0xF803], 0x05u);
    EXPECT_TRUE(traced("power-off for the wake alarm recorded"));
    for (auto& [port, width, value] : fake.port_writes) EXPECT_NE(port, 0xF805) << "never switched off";
}

TEST_F(DriverTest, WakeAlarmDuringAnUpdateSetsNothingAndRecordsNoPowerOff) {
    fake.cmos[0x0A] = 0x80;
    start();
    WakeAlarmRequest req{90};
    ASSERT_TRUE(io(IOCTL_VSLZVX_WAKE_ALARM, req).ok);
    // The request succeeds even though no alarm was set. An unchanged delay, in place of the 1
    // seen above, is how the caller can tell.
    EXPECT_EQ(req.seconds, 90u);
    EXPECT_EQ(fake.cmos[0x0B], 0x00);
    EXPECT_FALSE(traced("power-off for the wake alarm recorded"));
    for (auto& [port, width, value] : fake.port_writes) EXPECT_NE(port, 0xF805);
}

TEST_F(DriverTest, OutputIsNeverReportedPastTheCallersBuffer) {
    fake.add_pci(0, 1, 0, 0x1234, 0x5678);
    start();
    // A search asked with a 4-byte output buffer returns 4 bytes.
    uint8_t buf[16] = {};
    PciConfigRequest req{};
    req.vendor_id = 0x1234;
    req.device_id = 0x5678;
    std::memcpy(buf, &req, 16);
    // The input is a full 16-byte record, so the search runs as usual and only the answer is cut
    // to the 4 bytes the caller has room for.
    Reply r = io(IOCTL_VSLZVX_PCI_UNIT_SEARCH, buf, 16, 4);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 4u);
}

}  // namespace
