// Identification on simulated machines: which ports become devices, their
// inventory lines, records and configuration items, and the ports the
// module leaves alone (a modem's, the console's, another program's).
#include "ser_fixture.h"
#include "ser_lookup.h"

namespace sertest {
namespace {

// These tests build a simulated machine from lines of text, run the module's identification on it
// and read the outcome in three places: the devices the library holds, the saved configuration
// items and the communication page. The order matters throughout: settings, the factory switch and
// registry keys go in before identify(), which is what reads them. A test that tries several
// machines in a loop calls TearDown and SetUp at the end of each pass, so the next machine starts
// on a fresh fixture and the framework's own closing TearDown still has a SetUp to match.
class SerLibrary : public SerFixture {};

// Six ports are described, COM1 to COM6 in table order, and the last two sit at bases outside the
// accepted four. A rejected port has to be missing everywhere: no device, not in the count of 4,
// no line on the page.
TEST_F(SerLibrary, OnlyTheFourLegacyBasesAreAccepted) {
    struct Case {
        uint16_t base;
        bool accepted;
    };
    const Case cases[] = {{0x3F8, true}, {0x2F8, true}, {0x3E8, true}, {0x2E8, true}, {0x3F0, false}, {0x220, false}};
    std::string lines;
    unsigned n = 1;
    for (const Case& c : cases) {
        // Gives lines such as "com 1 0x3F8"; the running number is the COM number, so the position
        // in the table decides which port a base belongs to.
        char line[64];
        std::snprintf(line, sizeof line, "com %u 0x%X\n", n++, c.base);
        lines += line;
    }
    use_reference_with(lines);
    identify();
    EXPECT_TRUE(identified_);
    // The count starts again so that entry and COM number pair up as they did when the lines were
    // built: 0x2E8 is the fourth entry and therefore COM4.
    n = 1;
    for (const Case& c : cases) {
        SerialPort* port = library_->FindPort(int32_t(n));
        EXPECT_EQ(port != nullptr, c.accepted) << "COM" << n;
        // A rejected base has no port object, so the address is compared only where one was found.
        if (port) EXPECT_EQ(port->GetBaseAddress(), c.base);
        ++n;
    }
    EXPECT_EQ(cfg("Serial", "Number Of Ports"), "4");
    const std::string page = communication_page();
    EXPECT_NE(page.find("COM 1 (Address 0x03F8)"), std::string::npos) << page;
    EXPECT_NE(page.find("COM 4 (Address 0x02E8)"), std::string::npos) << page;
    EXPECT_EQ(page.find("0x03F0"), std::string::npos) << page;
    // The heading goes with the first port's lines only.
    EXPECT_EQ(page.find("COM Ports"), page.rfind("COM Ports")) << page;
}

// The infrared test is absent because the factory prompts are off here; the three others come with
// an ordinary free port.
TEST_F(SerLibrary, APortGetsItsTestsAndTheFamilyEleven) {
    use_reference_with("com 1 0x3F8 plug=loopback\n");
    identify();
    const auto all = ports();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].title, "Serial Port1");
    EXPECT_EQ(all[0].keyword, "COMM1");
    EXPECT_EQ(all[0].port->GetErrorFamily(), kSerErrorFamily);
    EXPECT_TRUE(test_of<RegisterTest>(all[0].port));
    EXPECT_TRUE(test_of<InternalLoopbackTest>(all[0].port));
    EXPECT_TRUE(test_of<ExternalLoopbackTest>(all[0].port));
    EXPECT_FALSE(test_of<InfraredTest>(all[0].port));
}

// The three outputs differ on purpose: a modem's port keeps its line on the page but has no device
// and is left out of the count.
TEST_F(SerLibrary, AModemGetsInventoryLinesButNoDeviceAndIsNotCounted) {
    use_reference_with("com 1 0x3F8\ncom 2 0x2F8 plug=modem\n");
    identify();
    EXPECT_TRUE(library_->FindPort(1));
    EXPECT_FALSE(library_->FindPort(2));
    EXPECT_EQ(cfg("Serial", "Number Of Ports"), "1");
    EXPECT_NE(communication_page().find("COM 2 (Address 0x02F8)"), std::string::npos);
    // The whole list is compared, so identification may send the modem this one command and
    // nothing more.
    EXPECT_EQ(sim_->serial().modem_commands(2), std::vector<std::string>{"ATQ0V1E0"});
}

// The port carries a modem in both passes, so a probe would leave a trace: a command at the modem
// or a byte in the UART's sent list. Both must stay empty, and since the modem goes unnoticed the
// port is kept as a serial device and counted.
TEST_F(SerLibrary, ThePortsOfTheConsoleAndOfAnotherProgramAreInUseAndNeverProbed) {
    for (const char* holder : {"held=yes", "console=yes"}) {
        SCOPED_TRACE(holder);
        use_reference_with(std::string("com 1 0x3F8 plug=modem ") + holder + "\n");
        identify();
        EXPECT_TRUE(sim_->serial().modem_commands(1).empty());
        EXPECT_TRUE(sim_->serial().uart(1)->sent().empty());
        // One device for the one UART: the port, marked in use, its line
        // ending " in use", with no test that writes it.
        const auto all = ports();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].title, "Serial Port1");
        EXPECT_EQ(all[0].keyword, "COMM1");
        EXPECT_TRUE(all[0].port->IsInUse());
        EXPECT_EQ(all[0].port->GetComNumber(), 1);
        EXPECT_FALSE(test_of<RegisterTest>(all[0].port));
        EXPECT_FALSE(test_of<InternalLoopbackTest>(all[0].port));
        EXPECT_FALSE(test_of<ExternalLoopbackTest>(all[0].port));
        EXPECT_NE(communication_page().find("COM 1 (Address 0x03F8)"), std::string::npos);
        EXPECT_EQ(cfg("Serial", "Number Of Ports"), "1");
        TearDown();
        SetUp();
    }
}

// A port's device is named by its COM number, whatever the ports before it
// are: a modem's, a missing one, one in use. So a remote list made while
// COM2 was free still reaches COM3 by COMM3, and the outputs say which port
// a test ran on.
TEST_F(SerLibrary, PortsAreNamedByTheirComNumberWhateverThePortsBeforeThem) {
    // In the second machine COM2 does not exist, and COM3 must still be COMM3; numbering the
    // devices in the order found would make it COMM2.
    struct Case {
        const char* lines;
        std::vector<std::string> titles, keywords;
    } cases[] = {
        {"com 1 0x3F8 plug=modem\ncom 2 0x2F8\ncom 3 0x3E8\n",
         {"Serial Port2", "Serial Port3"},
         {"COMM2", "COMM3"}},
        {"com 1 0x3F8\ncom 3 0x3E8\n", {"Serial Port1", "Serial Port3"}, {"COMM1", "COMM3"}},
        {"com 1 0x3F8\ncom 2 0x2F8 held=yes\ncom 3 0x3E8\ncom 4 0x2E8 console=yes\n",
         {"Serial Port1", "Serial Port2", "Serial Port3", "Serial Port4"},
         {"COMM1", "COMM2", "COMM3", "COMM4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        use_reference_with(c.lines);
        identify();
        std::vector<std::string> titles, keywords;
        // The comma joins both pushes into the one loop statement, which keeps titles and keywords
        // in step.
        for (const auto& d : ports()) titles.push_back(d.title), keywords.push_back(d.keyword);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(keywords, c.keywords);
        TearDown();
        SetUp();
    }
}

// The reverse of the modem's case: the port named in the settings stays in the count of 2 but has
// neither a device nor a line on the page.
TEST_F(SerLibrary, ADataCollectionPortIsCountedWithoutDeviceOrLines) {
    SaveZVXItemEx("Data Collection", "Port_Type", "1");
    SaveZVXItemEx("Data Collection", "Port_Number", "2");
    use_reference_with("com 1 0x3F8\ncom 2 0x2F8\n");
    identify();
    EXPECT_TRUE(library_->FindPort(1));
    EXPECT_FALSE(library_->FindPort(2));
    EXPECT_EQ(cfg("Serial", "Number Of Ports"), "2");
    EXPECT_EQ(communication_page().find("0x02F8"), std::string::npos);
}

TEST_F(SerLibrary, SkippedPortsCountOnlyWithFactoryPrompts) {
    // Saved once, ahead of the loop; the second pass, the one that needs it, relies on the item
    // still being there after TearDown and SetUp.
    SaveZVXItemEx("Modem", "SkipComPort", "1 3");
    const std::string ports = "com 1 0x3F8\ncom 2 0x2F8\ncom 3 0x3E8\n";
    for (bool factory : {false, true}) {
        SCOPED_TRACE(factory);
        set_factory(factory);
        use_reference_with(ports);
        identify();
        // Without factory prompts the list "1 3" has no effect and all three ports are found; with
        // them only COM2 remains.
        EXPECT_EQ(library_->FindPort(1) != nullptr, !factory);
        EXPECT_TRUE(library_->FindPort(2));
        EXPECT_EQ(library_->FindPort(3) != nullptr, !factory);
        TearDown();
        SetUp();
    }
}

TEST_F(SerLibrary, WithFactoryPromptsEveryPortGetsTheInfraredTest) {
    set_factory(true);
    use_reference_with("com 1 0x3F8\n");
    identify();
    EXPECT_TRUE(test_of<InfraredTest>(library_->FindPort(1)));
}

// Calls the lookup directly, without identification, on one machine under four system profiles.
// The index counts from 0, so 0 is COM1 and 2 is the absent COM3, which gives base 0.
TEST_F(SerLibrary, TheLookupFindsEachFamilysForm) {
    use_reference_with("com 1 0x3F8\ncom 2 0x2F8\n");
    for (const char* os : {"xp", "2000", "nt4", "98"}) {
        SCOPED_TRACE(os);
        plat::OsProfile p;
        ASSERT_TRUE(plat::parse_os_profile(os, &p));
        plat::set_os_profile(p);
        // Neither kind the lookup reports, so a call that left it unwritten would show.
        int32_t kind = -1;
        EXPECT_EQ(GetComPortBase(0, &kind), 0x3F8u);
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(GetComPortBase(1, &kind), 0x2F8u);
        EXPECT_EQ(GetComPortBase(2, &kind), 0u);
    }
}

// Two instances of one card are registered, named for COM5 and COM20. The first alone sets the
// list: eight ports counted up from its number, COM5 to COM12, with nothing taken from COM20.
TEST_F(SerLibrary, TheFirstCardOfAFamilyIsListedFromItsFriendlyName) {
    use_reference_with("com 5 0\ncom 6 0\n");
    const char* root = "SYSTEM\\ControlSet001\\Enum\\DXB";
    for (const char* instance : {"\\DEV1\\0000", "\\DEV1\\0001"}) {
        const std::string path = std::string(root) + instance;
        // These subkeys are made along with the instance key, whose handle is then fetched
        // separately because the friendly name is a value of the instance itself.
        for (const char* sub : {"\\Control", "\\Device Parameters", "\\LogConf"}) {
            plat::HKey key = 0;
            ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, (path + sub).c_str(), &key), 0u);
            plat::reg_close_key(key);
        }
        plat::HKey key = 0;
        plat::reg_create_key(plat::kHkeyLocalMachine, path.c_str(), &key);
        const std::string name = std::strstr(instance, "0000") ? "AccelePort (COM5)" : "AccelePort (COM20)";
        // The size of a registry string counts its terminating zero, hence the one added.
        plat::reg_set_value(key, "FriendlyName", plat::kRegSz, name.c_str(), uint32_t(name.size() + 1));
        plat::reg_close_key(key);
    }
    identify();
    EXPECT_EQ(cfg("PCI Serial Card", "PCI Serial Card"), "Digi AccelePort 8p PCI Adapter");
    EXPECT_EQ(cfg("PCI Serial Port", "PCI Serial Port1"), "COM5");
    EXPECT_EQ(cfg("PCI Serial Port", "PCI Serial Port8"), "COM12");
    std::vector<std::string> titles, keywords;
    for (const auto& d : ports()) titles.push_back(d.title), keywords.push_back(d.keyword);
    // Only the ports that open become devices; a card's port has no UART
    // registers on the port bus, so it gets the line-level test only.
    EXPECT_EQ(titles, (std::vector<std::string>{"PCI Serial Port COM5", "PCI Serial Port COM6"}));
    // A card port's keyword has a space before the number, unlike COMM1 of a port on the legacy
    // bases.
    EXPECT_EQ(keywords, (std::vector<std::string>{"COMM 5", "COMM 6"}));
    SerialPort* card = ports()[0].port;
    EXPECT_EQ(card->GetDescriptionHandle() != 0, true);
    EXPECT_FALSE(test_of<RegisterTest>(card));
    EXPECT_FALSE(test_of<InternalLoopbackTest>(card));
    EXPECT_TRUE(test_of<ExternalLoopbackTest>(card));
}

}  // namespace
}  // namespace sertest

namespace sertest {
namespace {

// Two devices of the class Infrared are put in the registry under different hardware ids. They
// share the title form, so the number in the keyword is what tells them apart.
TEST_F(SerLibrary, InfraredDevicesOfTheSetupClassGetKeywordsOfTheirOwn) {
    use_reference_with("");
    for (const char* id : {"ACPI\\SMCF010\\0", "ACPI\\NSC6001\\0"}) {
        plat::HKey key = 0;
        const std::string path = std::string("SYSTEM\\CurrentControlSet\\Enum\\") + id;
        ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, path.c_str(), &key), 0u);
        // Character 5 is the first one after "ACPI\", so the descriptions end in S and N and
        // differ from each other.
        const std::string desc = std::string("IrDA port ") + id[5];
        // Nine bytes: the eight letters of the class name and the terminating zero.
        plat::reg_set_value(key, "Class", plat::kRegSz, "Infrared", 9);
        plat::reg_set_value(key, "DeviceDesc", plat::kRegSz, desc.c_str(), uint32_t(desc.size() + 1));
        plat::reg_close_key(key);
    }
    identify();
    std::vector<std::string> keywords;
    for (const auto& d : ports()) keywords.push_back(d.keyword);
    // Two sections of the remote file, not one written twice.
    EXPECT_EQ(keywords, (std::vector<std::string>{"INFRA1", "INFRA2"}));
    EXPECT_EQ(ports()[0].title, "Infrared Port");
    EXPECT_FALSE(cfg("Infrared Port", "Infrared Port").empty());
}

}  // namespace
}  // namespace sertest
