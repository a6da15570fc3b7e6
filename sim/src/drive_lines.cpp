// The ATA and diskette lines (ata-drive, ata-channel, ata-attribute,
// ata-fault, floppy) and the drive bay beside the SCSI adapters.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// "<channel>:<position>", both 0 or 1.
void ata_slot(const std::string& s, uint8_t* channel, uint8_t* position) {
    // The text before the colon is the channel and the rest is the position, so "1:0" is the first
    // drive on the second channel.
    const size_t colon = s.find(':');
    if (colon == std::string::npos) fail("bad ATA slot '" + s + "' (channel:position, 0 or 1 each)");
    *channel = static_cast<uint8_t>(number(s.substr(0, colon), 1, "channel"));
    *position = static_cast<uint8_t>(number(s.substr(colon + 1), 1, "position"));
}

// Returns a reference into the drive vector, which holds only until another drive is added;
// callers finish with it within their own line. There is no return after fail because fail does
// not come back.
AtaDriveDesc& ata_at(Description& d, const std::string& where) {
    uint8_t c, p;
    ata_slot(where, &c, &p);
    for (auto& a : d.drives.ata)
        if (a.channel == c && a.position == p) return a;
    fail("no ATA drive " + where + " declared before this line");
}

// The drive is built in a local and appended at the end, so a line that fails leaves the drive
// list as it was.
void ata_drive_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 5 || !t[2].quoted || !t[3].quoted || !t[4].quoted)
        fail("usage: ata-drive <channel:position> \"model\" \"serial\" \"firmware\" [key=value...]");
    AtaDriveDesc a;
    ata_slot(t[1].text, &a.channel, &a.position);
    // Channel and position together identify a drive, both for ata_at and for the numbering in the
    // bay, so a slot may be used once only.
    for (const auto& o : d.drives.ata)
        if (o.channel == a.channel && o.position == a.position) fail("ATA drive " + t[1].text + " declared twice");
    a.model = t[2].text;
    a.serial = t[3].text;
    a.firmware = t[4].text;
    // These are the widths of the text fields in ATA IDENTIFY data: 20, 10 and 4 words of two
    // characters.
    if (a.model.size() > 40 || a.serial.size() > 20 || a.firmware.size() > 8)
        fail("model, serial and firmware hold at most 40, 20 and 8 characters");
    auto at = attributes(t, 5, {"sectors", "udma", "udma-selected", "smart", "self-test", "buffer", "removable",
                                "short-minutes", "extended-minutes"});
    // The limit is the largest 48-bit value, the width of an extended ATA sector address.
    if (at.count("sectors")) a.sectors = number(at["sectors"], 0xFFFFFFFFFFFFull, "sector count");
    // Tested even without sectors=. The fault lines use sectors - 1 as the highest address, which
    // would wrap for an empty drive.
    if (a.sectors == 0) fail("a drive has at least one sector");
    if (at.count("udma")) a.udma_modes = static_cast<uint8_t>(number(at["udma"], 0xFF, "Ultra DMA modes"));
    if (at.count("udma-selected")) a.udma_selected = static_cast<uint8_t>(number(at["udma-selected"], 0xFF, "Ultra DMA mode"));
    if (at.count("smart")) a.smart = yes_no(at["smart"]);
    if (at.count("self-test")) a.self_test = yes_no(at["self-test"]);
    if (at.count("buffer")) a.buffer_commands = yes_no(at["buffer"]);
    if (at.count("removable")) a.removable = yes_no(at["removable"]);
    if (at.count("short-minutes")) a.short_test_minutes = static_cast<uint32_t>(number(at["short-minutes"], 255, "minutes"));
    if (at.count("extended-minutes")) a.extended_test_minutes = static_cast<uint32_t>(number(at["extended-minutes"], 65535, "minutes"));
    d.drives.ata.push_back(a);
}

void ata_channel_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() != 3) fail("usage: ata-channel <0|1> driver=<name>");
    const uint8_t channel = static_cast<uint8_t>(number(t[1].text, 1, "IDE channel"));
    auto at = attributes(t, 2, {"driver"});
    if (!at.count("driver") || at["driver"].empty() || at["driver"].size() > 11)
        fail("driver=<name> of at most 11 characters");
    // A later line for the same channel replaces the name. The channel needs no drive yet, but
    // DriveBay lists its port only once it has one. A name that starts with "megaide", in either
    // case, also makes the channel take "$XIDE$" commands.
    d.drives.channel_drivers[channel] = at["driver"];
}

void ata_attribute_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 3) fail("usage: ata-attribute <channel:position> id=<n> [value=] [worst=] [threshold=] [raw=] [flags=]");
    // Looked up before the keys are parsed, so the drive must already be declared. The attribute
    // is appended to that drive, and a repeated id is not merged with the earlier one.
    AtaDriveDesc& a = ata_at(d, t[1].text);
    auto at = attributes(t, 2, {"id", "value", "worst", "threshold", "raw", "flags"});
    if (!at.count("id")) fail("an attribute needs its id=");
    AtaAttributeDesc x;
    x.id = static_cast<uint8_t>(number(at["id"], 255, "attribute id"));
    if (x.id == 0) fail("attribute id 0 marks an empty slot");
    if (at.count("value")) x.value = static_cast<uint8_t>(number(at["value"], 255, "value"));
    // The worst value follows the current one unless worst= says otherwise, so value has to be set
    // first. With value=90 alone, both are 90.
    x.worst = x.value;
    if (at.count("worst")) x.worst = static_cast<uint8_t>(number(at["worst"], 255, "worst value"));
    if (at.count("threshold")) x.threshold = static_cast<uint8_t>(number(at["threshold"], 255, "threshold"));
    // A raw value holds 48 bits, the six bytes it has in the SMART data.
    if (at.count("raw")) x.raw = number(at["raw"], 0xFFFFFFFFFFFFull, "raw value");
    if (at.count("flags")) x.flags = static_cast<uint16_t>(number(at["flags"], 0xFFFF, "flags"));
    a.attributes.push_back(x);
}

// Takes exactly one key per line, so several faults need several lines. They add up on the same
// drive, and sector faults collect in sets, where a repeated address changes nothing.
void ata_fault_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() != 3) fail("usage: ata-fault <channel:position> bad-sector=<lba>|lost-write=<lba>|gate=refuse|self-test=<status>|short-test=<status>|buffer=bad|identify=zeros|garbage|smart-checksum=bad|dead=yes|standby=ignored|access-ms=<n>|spin-up=fails");
    AtaDriveDesc& a = ata_at(d, t[1].text);
    auto at = attributes(t, 2, {"bad-sector", "lost-write", "gate", "self-test", "short-test", "buffer", "identify",
                                "smart-checksum", "dead", "standby", "access-ms", "spin-up"});
    // The highest address depends on the size already given to the drive: with sectors=1000,
    // addresses 0 to 999 are accepted.
    if (at.count("bad-sector")) a.bad_sectors.insert(number(at["bad-sector"], a.sectors - 1, "sector address"));
    if (at.count("lost-write")) a.lost_writes.insert(number(at["lost-write"], a.sectors - 1, "sector address"));
    if (at.count("gate")) {
        // A key with a single possible value still has it checked, so a misspelt word stops the
        // description instead of quietly setting the fault.
        if (lower(at["gate"]) != "refuse") fail("gate=refuse");
        a.gate_refuses = true;
    }
    // The status is limited to 15 because it takes four bits in the SMART self-test log. The short
    // test has its own result, set by short-test=.
    if (at.count("self-test")) a.self_test_result = static_cast<uint8_t>(number(at["self-test"], 15, "self-test status"));
    if (at.count("short-test")) a.short_test_result = static_cast<uint8_t>(number(at["short-test"], 15, "self-test status"));
    if (at.count("buffer")) {
        if (lower(at["buffer"]) != "bad") fail("buffer=bad");
        a.buffer_bad = true;
    }
    if (at.count("identify")) {
        const std::string v = lower(at["identify"]);
        if (v == "zeros") a.identify = AtaDriveDesc::Identify::kZeros;
        else if (v == "garbage") a.identify = AtaDriveDesc::Identify::kGarbage;
        else fail("identify=zeros or identify=garbage");
    }
    if (at.count("smart-checksum")) {
        if (lower(at["smart-checksum"]) != "bad") fail("smart-checksum=bad");
        a.smart_checksum_bad = true;
    }
    // A yes or no rather than a fixed word, so a later line can bring the drive back. A dead drive
    // answers a geometry request in AtaUnit with a timeout.
    if (at.count("dead")) a.dead = yes_no(at["dead"]);
    if (at.count("standby")) {
        if (lower(at["standby"]) != "ignored") fail("standby=ignored");
        a.ignores_standby = true;
    }
    if (at.count("access-ms")) a.access_ms = static_cast<uint32_t>(number(at["access-ms"], 10'000, "access time"));
    if (at.count("spin-up")) {
        if (lower(at["spin-up"]) != "fails") fail("spin-up=fails");
        a.spin_up_fails = true;
    }
}

void floppy_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: floppy <drive 0|1> [medium=yes|no] [size=1.44|720] [write-protected=yes|no] [changed=yes|no] [bad-sector=<lba>] [image-bytes=<n>]");
    FloppyDriveDesc f;
    f.drive = static_cast<uint8_t>(number(t[1].text, 1, "diskette drive"));
    // One entry per drive number, because DriveBay::floppy returns the first match and would never
    // reach a second.
    for (const auto& o : d.drives.floppies)
        if (o.drive == f.drive) fail("diskette drive " + t[1].text + " declared twice");
    auto at = attributes(t, 2, {"medium", "size", "write-protected", "changed", "bad-sector", "image-bytes"});
    if (at.count("medium")) f.medium = yes_no(at["medium"]);
    if (at.count("size")) {
        const std::string v = lower(at["size"]);
        // 80 cylinders of 2 heads with 18 sectors of 512 bytes make 1,474,560; with 9 sectors they
        // make 737,280.
        if (v == "1.44") f.medium_bytes = 1'474'560;
        else if (v == "720") f.medium_bytes = 737'280;
        else fail("size=1.44 or size=720");
    }
    if (at.count("write-protected")) f.write_protected = yes_no(at["write-protected"]);
    if (at.count("changed")) f.changed = yes_no(at["changed"]);
    if (at.count("image-bytes")) {
        // An image of another size than the medium's.
        f.medium_bytes = static_cast<uint32_t>(number(at["image-bytes"], 2'949'120, "image size"));
        // FloppyDrive shortens requests at the end of the image and expects that end to fall on a
        // sector boundary.
        if (f.medium_bytes == 0 || f.medium_bytes % 512) fail("an image holds whole sectors");
    }
    // Comes last because its limit depends on the final size: 2879 for a 1.44 MB image, 1439 for
    // 720 KB, or whatever image-bytes has set.
    if (at.count("bad-sector")) f.bad_sectors.insert(number(at["bad-sector"], f.medium_bytes / 512 - 1, "sector address"));
    d.drives.floppies.push_back(f);
}

constexpr LineParser kLines[] = {
    {"ata-drive", ata_drive_line},
    {"ata-channel", ata_channel_line},
    {"ata-attribute", ata_attribute_line},
    {"ata-fault", ata_fault_line},
    {"floppy", floppy_line},
};

bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    // Works on a copy, so the default driver names added below do not end up in the description
    // itself.
    DriveDescription drives = b.d.drives;
    // emplace leaves an existing entry alone, so a driver name already set for an adapter wins
    // over these defaults.
    for (const ScsiAdapterDesc& a : b.d.scsi.adapters)
        drives.scsi_drivers.emplace(a.number, a.array ? "aacsim" : "symsim");
    // The SCSI model has to exist by now, since the bay asks it how many disk numbers it has
    // claimed; a null pointer makes the ATA numbers start at 0. The bay shares the machine's lock
    // rather than having its own.
    m.bay = std::make_unique<DriveBay>(drives, m.scsi.get(), static_cast<unsigned>(b.d.scsi.adapters.size()),
                                       b.machine.lock());
    // Claims the single port that port_in and port_out of the bay answer. The bay must be built
    // first, as its address is what gets registered.
    m.ports.claim(0x3F2, 1, m.bay.get());
    return true;
}

}  // namespace

constinit const DeviceTable kDriveDevice{kLines, wire};

}  // namespace sim
