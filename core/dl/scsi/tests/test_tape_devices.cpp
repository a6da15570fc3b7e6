// The tape drive, medium changer and tape controller devices on simulated
// machines: discovery with their inventory, the tape write-read-compare
// test on a good and a faulty tape, and the changer's inventory and move
// tests with the operator's choices scripted.
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dl_param_area.h"
#include "front_end_double.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "scsi_changer_move.h"
#include "scsi_firmware_upgrade.h"
#include "scsi_fixture.h"
#include "scsi_force_inventory.h"
#include "scsi_korv_upgrade.h"
#include "scsi_library.h"
#include "scsi_seq_read.h"
#include "scsi_tape_buffer.h"
#include "scsi_tape_device.h"
#include "scsi_tape_upgrade.h"
#include "scsi_tape_wrc.h"
#include "scsi_unit_ready.h"
#include "sim/scsi_tape.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace {

const char kTapeDevicesMachine[] = R"(name test
memory 2M
scsi-adapter 0
scsi-unit 0:0:3:0 tape "VASTEL" "VS-DAT72" "1.20" "TD72000012"
scsi-unit 0:0:6:0 changer "VASTEL" "VS-LIB8" "2.00" "LB80000013" storage=8 ports=1 tapes=2 drive-ids=TD72000012
scsi-adapter 1
scsi-unit 1:0:3:0 tape "VASTEL" "KORV" "4.10" "KV41000014" type=0x0c tape-controller=yes attached=0
)";

class TapeDevices : public scsitest::ScsiFixture {
protected:
    void Identify(const std::string& extra = "", const std::string& machine_text = kTapeDevicesMachine) {
        use_machine_lines(machine_text + extra);
        ASSERT_TRUE(identify());
    }
    template <class T>
    T* One() {
        const std::vector<T*> found = devices_of<T>();
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : found.back();
    }
    // 1 passed, -1 aborted, 0 failed.
    int Run(DiagnosticTest& test, int32_t yes_no = -1, int answers = 2) {
        fwtest::FrontEndDouble front;
        for (int i = 0; i < answers && yes_no >= 0; ++i) front.script(WM_DL_PROMPT_YES_NO, yes_no);
        const Outcome out = launch(test, front);
        questions_ = out.questions;
        return out.passed ? 1 : out.aborted ? -1 : 0;
    }
    // The number and the items of the last error posted.
    uint32_t ErrorNumber() {
        const auto e = errors();
        return e.empty() ? 0 : e.back()->GetErrorNumber();
    }
    uint32_t ErrorItem(const char* name) {
        const auto e = errors();
        return e.empty() ? 0xDEADBEEF : item(e.back(), name);
    }
    sim::TapeTarget& Tape() { return *dynamic_cast<sim::TapeTarget*>(sim_->scsi().unit({0, 0, 3, 0})); }
    sim::ChangerTarget& Library() { return *dynamic_cast<sim::ChangerTarget*>(sim_->scsi().unit({0, 0, 6, 0})); }
    size_t TapeCommands() {
        size_t n = 0;
        for (const auto& s : sim_->scsi().sent()) n += s.address.target == 3 && s.address.adapter == 0;
        return n;
    }

    size_t questions_ = 0;
};

TEST_F(TapeDevices, DiscoveryMakesTheTapeTheChangerAndTheController) {
    Identify();
    TapeDevice* tape = One<TapeDevice>();
    MediaChangerDevice* changer = One<MediaChangerDevice>();
    KORVDevice* korv = One<KORVDevice>();
    ASSERT_TRUE(tape && changer && korv);
    EXPECT_STREQ(GetMsgEx(tape->GetTitleHandle()), "Tape Drive 1");
    EXPECT_STREQ(tape->GetKeyword(), "TAPE1");
    EXPECT_EQ(tape->GetErrorFamily(), 67);
    EXPECT_NE(test_of<TestUnitRdy>(tape), nullptr);
    EXPECT_NE(test_of<SeqReadTest>(tape), nullptr);
    EXPECT_NE(test_of<TapeWRCTest>(tape), nullptr);

    EXPECT_STREQ(changer->GetKeyword(), "CHANGER1");
    EXPECT_EQ(changer->GetErrorFamily(), 69);
    EXPECT_EQ(changer->TransportElement(), 1);
    EXPECT_EQ(changer->TotalSlots(), 8);
    EXPECT_EQ(changer->TotalTapes(), 2);
    EXPECT_EQ(changer->TotalDrives(), 1);
    EXPECT_EQ(changer->TotalLoadPorts(), 1);
    EXPECT_STREQ(changer->Slots()[1].tag, "VT0002");
    EXPECT_EQ(changer->Slots()[2].full, 0);
    EXPECT_STREQ(changer->Drives()[0].identifier, "TD72000012");
    EXPECT_EQ(changer->Drives()[0].target, 3);  // the drive's own unit, found by its serial
    EXPECT_NE(test_of<ForceInventory>(changer), nullptr);
    EXPECT_NE(test_of<ChangerMoveMedia>(changer), nullptr);

    EXPECT_STREQ(GetMsgEx(korv->GetDescriptionHandle()), "VASTEL KORV");
    EXPECT_STREQ(korv->GetKeyword(), "KORV1");
    EXPECT_EQ(korv->GetErrorFamily(), 70);
    BuildBuffersEx();
    const std::string inventory = GetDataBufferEx(4, 0) ? GetDataBufferEx(4, 0) : "";
    for (const char* line : {"VASTEL VS-DAT72 Tape Drive", "Data Compression", "Library Ready Drives", "Total Tapes",
                             "VASTEL KORV", "Devices Attached"})
        EXPECT_NE(inventory.find(line), std::string::npos) << line;
}

// Eleven blocks of pattern and stamp from the start of the tape, read back
// equal; a bad block fails the read at its position, a failing write names
// its position counted from "StartBlock".
TEST_F(TapeDevices, TheWriteReadCompareFindsTheTapesFaults) {
    Identify();
    TapeWRCTest* wrc = test_of<TapeWRCTest>(One<TapeDevice>());
    ASSERT_NE(wrc, nullptr);
    EXPECT_EQ(Run(*wrc, kAnswerYes), 1);
    ASSERT_EQ(Tape().records().size(), 11u);
    EXPECT_EQ(Tape().records()[10][511], 0xAA);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Tape().records()[10].data()), 7), "QX ZVX ");
    EXPECT_EQ(std::memcmp(Tape().records()[0].data(), wrc->GetMediaStamp().data(), wrc->GetMediaStamp().size()), 0);

    auto& desc = const_cast<sim::ScsiUnitDesc&>(Tape().desc());
    desc.bad_blocks = {5};
    EXPECT_EQ(Run(*wrc, kAnswerYes), 0);
    EXPECT_EQ(ErrorNumber(), 672403u);
    EXPECT_EQ(ErrorItem("Block"), 5u);

    desc.bad_blocks.clear();
    desc.write_faults = {3};
    set_spin(wrc->StartBlockControl(), 100);
    EXPECT_EQ(Run(*wrc, kAnswerYes), 0);
    EXPECT_EQ(ErrorNumber(), 672402u);
    EXPECT_EQ(ErrorItem("Block"), 103u);
}

// A drive in variable-block mode is written in 512-byte fixed blocks and
// left in variable mode again.
TEST_F(TapeDevices, ADriveInVariableModeIsWrittenInFixedBlocksAndPutBack) {
    std::string machine = kTapeDevicesMachine;
    machine.insert(machine.find("\"TD72000012\"\n") + 12, " tape-block=0");
    Identify("", machine);
    ASSERT_EQ(Tape().block_length(), 0u);
    EXPECT_EQ(Run(*test_of<TapeWRCTest>(One<TapeDevice>()), kAnswerYes), 1);
    ASSERT_EQ(Tape().records().size(), 11u);
    EXPECT_EQ(Tape().records()[0].size(), 512u);
    EXPECT_EQ(Tape().block_length(), 0u);
}

// Declining the consent ends the test aborted, with nothing sent to the tape.
TEST_F(TapeDevices, DecliningTheWriteReadCompareAbortsIt) {
    Identify();
    TapeWRCTest* wrc = test_of<TapeWRCTest>(One<TapeDevice>());
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*wrc, kAnswerNo), -1);
    EXPECT_EQ(questions_, 1u);
    EXPECT_EQ(TapeCommands(), 0u);
    EXPECT_EQ(errors_.Count(), 0u);
}

// A tape whose fixed block length no 512-byte transfer can carry fails the
// first write cleanly.
TEST_F(TapeDevices, ATapeWithAnImpossibleBlockLengthFailsTheWrite) {
    Identify();
    TapeWRCTest* wrc = test_of<TapeWRCTest>(One<TapeDevice>());
    unsigned char select[12] = {0, 0, 0x10, 8, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    One<TapeDevice>()->Drive()->ExecuteASPICommand(std::array<unsigned char, 6>{0x15, 0x10, 0, 0, 12, 0}.data(), 6,
                                                   nullptr, true, select, sizeof select, kSrbFlagsOut, 30);
    ASSERT_EQ(Tape().block_length(), 0xFFFFFFu);
    EXPECT_EQ(Run(*wrc, kAnswerYes), 0);
    EXPECT_EQ(ErrorNumber(), 672402u);
    EXPECT_EQ(ErrorItem("Block"), 0u);
}

TEST_F(TapeDevices, TheInventoryTestInitialisesTheElements) {
    Identify();
    ForceInventory* inventory = test_of<ForceInventory>(One<MediaChangerDevice>());
    EXPECT_EQ(Run(*inventory), 1);
    bool sent = false;
    for (const auto& s : sim_->scsi().sent()) sent |= s.cdb[0] == 0x07;
    EXPECT_TRUE(sent);
    auto& faults = const_cast<sim::ScsiUnitDesc&>(Library().desc()).sense;
    faults.push_back({0x07, 0x04, 0x3B, 0x00});
    EXPECT_EQ(Run(*inventory), 0);
    EXPECT_EQ(ErrorNumber(), 693002u);
    // A library without the command: its element status is the inventory.
    faults = {{0x07, 0x05, 0x20, 0x00}};
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*inventory), 1);
    sent = false;
    for (const auto& s : sim_->scsi().sent()) sent |= s.cdb[0] == 0xB8;
    EXPECT_TRUE(sent);
    faults.push_back({0xB8, 0x05, 0x20, 0x00});
    EXPECT_EQ(Run(*inventory), 0);
    EXPECT_EQ(ErrorNumber(), 693002u);
}

// Slot to drive and back with "Return Media": two warnings, the move in, the
// wait for the drive, its unload and the move back.
TEST_F(TapeDevices, TheChangerMovesACartridgeToTheDriveAndBack) {
    Identify();
    ChangerMoveMedia* move = test_of<ChangerMoveMedia>(One<MediaChangerDevice>());
    std::vector<std::string> offered_sources, offered_destinations;
    scsimod::MoveChoice choice;
    library_->State().SetMoveDialog([&](const std::vector<std::string>& s, const std::vector<std::string>& d) {
        offered_sources = s;
        offered_destinations = d;
        return choice;
    });
    choice.exit = false;
    choice.source = "Slot1 (1001h) VT0002";
    choice.destination = "Drive0 (0100h) TD72000012";
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*move, kAnswerYes), 1);
    EXPECT_EQ(questions_, 2u);
    EXPECT_EQ(offered_sources, (std::vector<std::string>{"Slot0 (1000h) VT0001", "Slot1 (1001h) VT0002"}));
    ASSERT_EQ(offered_destinations.size(), 8u);
    EXPECT_EQ(offered_destinations[0], "Drive0 (0100h) TD72000012");
    EXPECT_EQ(offered_destinations[1], "Port0 (0010h)       ");  // a blank volume tag
    std::vector<std::vector<uint8_t>> moves;
    bool unloaded = false;
    for (const auto& s : sim_->scsi().sent()) {
        if (s.cdb[0] == 0xA5) moves.push_back(s.cdb);
        unloaded |= s.cdb[0] == 0x1B && s.address.target == 3 && (s.cdb[4] & 1) == 0;
    }
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], (std::vector<uint8_t>{0xA5, 0, 0, 0, 0x10, 0x01, 0x01, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(moves[1], (std::vector<uint8_t>{0xA5, 0, 0, 0, 0x01, 0x00, 0x10, 0x01, 0, 0, 0, 0}));
    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(Library().element(0x1001)->full);
    EXPECT_FALSE(Library().element(0x0100)->full);

    // "Leave Media": the cartridge stays in the destination.
    choice.return_media = false;
    choice.destination = "Slot5 (1005h) ";
    EXPECT_EQ(Run(*move), 1);
    EXPECT_TRUE(Library().element(0x1005)->full);
    EXPECT_FALSE(Library().element(0x1001)->full);
}

// A library that names its drives only when asked, by T10 vendor id
// (vendor, product, blank-padded serial): the drive's own unit is found by
// the serial, and a move into the drive and back unloads that unit.
TEST_F(TapeDevices, DrivesNamedByT10VendorIdsAreFoundByTheirSerial) {
    std::string machine = kTapeDevicesMachine;
    machine.insert(machine.find("drive-ids="), "drive-id-form=t10 ");
    Identify("", machine);
    MediaChangerDevice* changer = One<MediaChangerDevice>();
    EXPECT_STREQ(changer->Drives()[0].identifier, "TD72000012");
    EXPECT_TRUE(changer->Drives()[0].unit_found);
    EXPECT_EQ(changer->Drives()[0].target, 3);
    bool asked = false;
    for (const auto& s : sim_->scsi().sent()) asked |= s.cdb[0] == 0xB8 && (s.cdb[1] & 0x0F) == 4 && (s.cdb[6] & 1);
    EXPECT_TRUE(asked);
    scsimod::MoveChoice choice{false, "Slot0 (1000h) VT0001", "Drive0 (0100h) TD72000012", true};
    library_->State().SetMoveDialog([&](const auto&, const auto&) { return choice; });
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*test_of<ChangerMoveMedia>(changer), kAnswerYes), 1);
    bool unloaded = false;
    for (const auto& s : sim_->scsi().sent()) unloaded |= s.cdb[0] == 0x1B && s.address.target == 3;
    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(Library().element(0x1000)->full);
}

// A drive whose identifier names no unit: the move goes on without a
// command to the unit at 0:0:0, which is some other device.
TEST_F(TapeDevices, ADriveWithoutItsOwnUnitIsNotSentTo) {
    std::string machine = kTapeDevicesMachine;
    machine.replace(machine.find("drive-ids=TD72000012"), 20, "drive-ids=NOSUCHDRV");
    Identify("scsi-unit 0:0:0:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"VD1\" blocks=300\n", machine);
    MediaChangerDevice* changer = One<MediaChangerDevice>();
    EXPECT_FALSE(changer->Drives()[0].unit_found);
    scsimod::MoveChoice choice{false, "Slot0 (1000h) VT0001", "Drive0 (0100h) NOSUCHDRV", true};
    library_->State().SetMoveDialog([&](const auto&, const auto&) { return choice; });
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*test_of<ChangerMoveMedia>(changer), kAnswerYes), 1);
    EXPECT_EQ(Library().moves(), 2u);
    for (const auto& s : sim_->scsi().sent()) EXPECT_NE(s.address.target, 0) << std::hex << int(s.cdb[0]);
}

TEST_F(TapeDevices, TheMoveTestsFailuresAndAborts) {
    Identify("scsi-fault 0:0:6:0 move=never\n");
    ChangerMoveMedia* move = test_of<ChangerMoveMedia>(One<MediaChangerDevice>());
    scsimod::MoveChoice choice;
    library_->State().SetMoveDialog([&](const auto&, const auto&) { return choice; });
    // "E&xit", and no dialog at all (an unattended run): aborted, nothing moved.
    EXPECT_EQ(Run(*move), -1);
    library_->State().SetMoveDialog(nullptr);
    EXPECT_EQ(Run(*move), -1);
    EXPECT_EQ(Library().moves(), 0u);
    library_->State().SetMoveDialog([&](const auto&, const auto&) { return choice; });
    choice.exit = false;
    choice.source = "Slot0 (1000h) VT0001";
    EXPECT_EQ(Run(*move), 0);  // no destination chosen
    EXPECT_EQ(ErrorNumber(), 692603u);
    // A move that never finishes: the wait for the changer times out.
    choice.destination = "Slot7 (1007h) ";
    EXPECT_EQ(Run(*move), 0);
    EXPECT_EQ(ErrorNumber(), 692601u);
    // The changer stays busy: the next run fails before its dialog.
    EXPECT_EQ(Run(*move), 0);
    EXPECT_EQ(ErrorNumber(), 692631u);
}

TEST(TapeMoveLists, ListTextsGiveTheElementAddressAndName) {
    EXPECT_EQ(scsimod::ElementAddressOf("Slot12 (0110h) VT0012"), 0x0110);
    EXPECT_EQ(scsimod::ElementNameOf("Slot12 (0110h) VT0012"), "Slot12");
    EXPECT_EQ(scsimod::ElementAddressOf("Slot12"), scsimod::kNoElement);
    EXPECT_EQ(scsimod::ElementAddressOf(""), scsimod::kNoElement);
}

// Pages whose descriptor length claims more than the reply holds: the tables
// keep only what lies inside it.
TEST_F(TapeDevices, ElementPagesLongerThanTheirReplyAreCut) {
    Identify("scsi-fault 0:0:6:0 element-length=4000\n");
    MediaChangerDevice* changer = One<MediaChangerDevice>();
    EXPECT_EQ(changer->TotalSlots(), 8);
    EXPECT_EQ(changer->Slots()[0].address, -1);
    EXPECT_EQ(changer->TransportElement(), -1);
    EXPECT_EQ(test_of<ChangerMoveMedia>(changer), nullptr);
}

// A descriptor length too short for an element's address and flags: no
// descriptor is decoded from its neighbours' bytes.
TEST_F(TapeDevices, ElementDescriptorsTooShortForTheirFieldsAreNotRead) {
    Identify("scsi-fault 0:0:6:0 element-length=2\n");
    MediaChangerDevice* changer = One<MediaChangerDevice>();
    EXPECT_EQ(changer->TotalSlots(), 8);
    EXPECT_EQ(changer->Slots()[0].address, -1);
    EXPECT_EQ(changer->Drives()[0].address, -1);
    EXPECT_EQ(changer->TransportElement(), -1);
}

}  // namespace

namespace {

using scsimod::FirmwareChunk;

std::vector<std::tuple<uint32_t, uint32_t, int>> tape_fw_plan(const std::vector<FirmwareChunk>& chunks) {
    std::vector<std::tuple<uint32_t, uint32_t, int>> out;
    for (const FirmwareChunk& c : chunks) out.emplace_back(c.length, c.offset, c.mode);
    return out;
}

TEST(TapeFirmwareChunks, ImagesAreCutAsTheUnitsTakeThem) {
    using P = std::vector<std::tuple<uint32_t, uint32_t, int>>;
    EXPECT_EQ(tape_fw_plan(scsimod::PlanKORVChunks(16384)), (P{{16384, 0, 5}}));
    EXPECT_EQ(tape_fw_plan(scsimod::PlanKORVChunks(16385)), (P{{16384, 0, 5}, {1, 16384, 7}}));
    EXPECT_EQ(tape_fw_plan(scsimod::PlanKORVChunks(40000)), (P{{16384, 0, 5}, {16384, 16384, 6}, {7232, 32768, 7}}));
    EXPECT_EQ(tape_fw_plan(scsimod::PlanTapeChunks(70000)), (P{{32768, 0, 4}, {32768, 32768, 4}, {4464, 65536, 5}}));
    EXPECT_EQ(tape_fw_plan(scsimod::PlanTapeChunks(32768)), (P{{32768, 0, 4}}));
    EXPECT_TRUE(scsimod::PlanTapeChunks(0).empty());
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(scsimod::KORVChunkBuffer(6, data, 3),
              (std::vector<uint8_t>{0, 15, 0x3B, 6, 0, 0, 0, 0, 0, 0, 15, 0, 1, 2, 3}));
}

}  // namespace

class TapeFirmware : public TapeDevices {
protected:
    void SetFile(const ZVXEditText* control, const std::string& path) {
        library_->LockTestParameterArea();
        auto* r = reinterpret_cast<char*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(r, nullptr);
        std::snprintf(r + kEditTextOffset, 256, "%s", path.c_str());
        library_->UnlockTestParameterArea();
    }
    std::string Image(const char* name, size_t size, char first = 'F') {
        std::string data(size, 'x');
        if (size) data.replace(0, std::min<size_t>(6, size), std::string("9.99  ").substr(0, std::min<size_t>(6, size)));
        if (size) data[0] = first;
        std::ofstream(file(name), std::ios::binary) << data;
        return file(name);
    }
    std::vector<std::vector<uint8_t>> WriteBuffers() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& s : sim_->scsi().sent())
            if (s.cdb[0] == 0x3B) {
                std::vector<uint8_t> v = s.cdb;
                v.insert(v.end(), s.data_out.begin(), s.data_out.begin() + std::min<size_t>(12, s.data_out.size()));
                out.push_back(v);
            }
        return out;
    }
    sim::TapeTarget& Controller() { return *dynamic_cast<sim::TapeTarget*>(sim_->scsi().unit({1, 0, 3, 0})); }
};

// The controller takes a 40,000-byte image as 16,384/5, 16,384/6 and
// 7,232/7, each behind its 12-byte header.
TEST_F(TapeFirmware, TheControllerTakesItsImageInChunks) {
    Identify();
    auto* upgrade = test_of<KORVFirmwareUpgrade>(One<KORVDevice>());
    ASSERT_NE(upgrade, nullptr);
    SetFile(upgrade->FileControl(), Image("korv.dld", 40000, '5'));
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*upgrade, kAnswerYes), 1);
    const auto sent = WriteBuffers();
    ASSERT_EQ(sent.size(), 3u);
    const int modes[] = {5, 6, 7};
    const uint32_t lengths[] = {16396, 16396, 7244};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i][1], 1);
        EXPECT_EQ(uint32_t(sent[i][7] << 8 | sent[i][8]), lengths[i]);
        EXPECT_EQ(sent[i][10 + 3], modes[i]);
    }
    EXPECT_EQ(Controller().firmware(), "5.99  ");

    // Empty, missing and relative names: nothing is sent.
    sim_->scsi().clear_sent();
    SetFile(upgrade->FileControl(), Image("empty.dld", 0));
    EXPECT_EQ(Run(*upgrade, kAnswerYes), 0);
    EXPECT_EQ(ErrorNumber(), 702802u);
    SetFile(upgrade->FileControl(), file("nosuch.dld"));
    EXPECT_EQ(Run(*upgrade, kAnswerYes), 0);
    EXPECT_EQ(ErrorNumber(), 702801u);
    SetFile(upgrade->FileControl(), "korv.dld");
    EXPECT_EQ(Run(*upgrade, kAnswerYes), 0);
    EXPECT_EQ(ErrorNumber(), 702801u);
    // Declined: aborted, nothing sent.
    EXPECT_EQ(Run(*upgrade, kAnswerNo), -1);
    EXPECT_TRUE(WriteBuffers().empty());
}

// A tape drive takes new firmware only without a tape: 70,000 bytes as
// 32,768@0/4, 32,768@32,768/4, 4,464@65,536/5. A refused chunk fails the
// upgrade and says the unit may need recovery.
TEST_F(TapeFirmware, TheTapeDriveTakesItsImageWithoutATape) {
    Identify();
    auto* upgrade = test_of<TapeFirmwareUpgrade>(One<TapeDevice>());
    ASSERT_NE(upgrade, nullptr);
    SetFile(upgrade->FileControl(), Image("tape.cpl", 70000, '2'));
    EXPECT_EQ(Run(*upgrade, kAnswerYes), 0);  // a tape is loaded
    EXPECT_EQ(ErrorNumber(), 672931u);
    EXPECT_TRUE(WriteBuffers().empty());

    One<TapeDevice>()->Unload(nullptr);
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*upgrade, kAnswerYes), 1);
    const auto sent = WriteBuffers();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 10),
              (std::vector<uint8_t>{0x3B, 4, 0, 0, 0, 0, 0, 0x80, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(sent[1].begin(), sent[1].begin() + 10),
              (std::vector<uint8_t>{0x3B, 4, 0, 0, 0x80, 0, 0, 0x80, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(sent[2].begin(), sent[2].begin() + 10),
              (std::vector<uint8_t>{0x3B, 5, 0, 0x01, 0, 0, 0, 0x11, 0x70, 0}));
    EXPECT_EQ(Tape().firmware(), "2.99");

    const_cast<sim::ScsiUnitDesc&>(Tape().desc()).sense.push_back({0x3B, 0x04, 0x44, 0x00});
    EXPECT_EQ(Run(*upgrade, kAnswerYes), 0);
    EXPECT_EQ(ErrorNumber(), 672903u);
}

// The buffer check runs with or without a tape; a drive still becoming
// ready fails with 31; nothing chosen makes 16 rounds of one kilobyte.
TEST_F(TapeDevices, TheBufferTestWritesAndReadsTheDrivesBuffer) {
    Identify();
    BufferTest* buffer = test_of<BufferTest>(One<TapeDevice>());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Amount(), 8192u);
    auto rounds = [&] {
        size_t n = 0;
        for (const auto& s : sim_->scsi().sent()) n += s.cdb[0] == 0x3B && s.cdb[1] == 2 && s.cdb[8] == 0 && s.cdb[7] == 4;
        return n;
    };
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*buffer), 1);
    EXPECT_EQ(rounds(), 8u);
    set_selected(buffer->SizeItem(3), 0);
    EXPECT_EQ(buffer->Amount(), 16384u);
    One<TapeDevice>()->Unload(nullptr);
    sim_->scsi().clear_sent();
    EXPECT_EQ(Run(*buffer), 1);
    EXPECT_EQ(rounds(), 16u);
    const_cast<sim::ScsiUnitDesc&>(Tape().desc()).sense.push_back({0x00, 0x02, 0x04, 0x01});
    EXPECT_EQ(Run(*buffer), 0);
    EXPECT_EQ(ErrorNumber(), 673231u);
}
