// In-process inventory tests: a library with the module's strings, the
// engine's item store, byte fixtures for the firmware tables and SPD
// images, and readers of the items written.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dl_library.h"
#include "memory_inventory.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace invtest {

using Bytes = std::vector<uint8_t>;

// Stores the low byte first, as SMBIOS words are laid out: 0203h becomes 03 02.
inline void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// SMBIOS structures; string fields hold string numbers.
inline Bytes Type5(uint8_t errorDetecting, uint8_t slots) {
    // The area after the slot count at 0Eh holds one two-byte handle per slot, left at zero here.
    // With 4 slots the structure is 23 bytes long.
    Bytes b(0x0F + 2 * slots, 0);
    // Byte 1, the length, stays zero in these builders; FixtureSources::Add fills it in from the
    // final size.
    b[0] = 5;
    b[4] = errorDetecting;
    b[0x0E] = slots;
    return b;
}
inline Bytes Type6(uint8_t socketString, uint8_t speedNs, uint16_t memoryType, uint8_t installed,
                   uint8_t enabled = 0) {
    Bytes b(0x0C, 0);
    b[0] = 6;
    b[4] = socketString;
    b[6] = speedNs;
    put16(b, 7, memoryType);
    b[9] = installed;
    // An enabled size of 0 means "same as installed", so a test that passes 0 gets two equal size
    // bytes.
    b[0x0A] = enabled ? enabled : installed;
    return b;
}
inline Bytes Type16(uint16_t handle, uint16_t devices, uint8_t location = 0x03, uint8_t use = 0x03,
                    uint8_t correction = 0x03) {
    Bytes b(0x0F, 0);
    b[0] = 16;
    put16(b, 2, handle);
    b[4] = location;
    b[5] = use;
    b[6] = correction;
    put16(b, 0x0D, devices);
    return b;
}
struct Device {
    // The handle of the type 16 structure the device belongs to; a test must pass the same value
    // to Type16 for the two to be linked.
    uint16_t array = 0x10;
    uint16_t sizeMB = 128;
    uint8_t form = 0x09;
    uint8_t locator = 1;  // string number
    uint8_t memoryType = 0x12;
    uint16_t detail = 0x0080;
    uint16_t speed = 266;
    uint16_t totalWidth = 64;
    uint16_t dataWidth = 64;
};
inline Bytes Type17(const Device& d) {
    Bytes b(0x1B, 0);
    b[0] = 17;
    put16(b, 4, d.array);
    put16(b, 8, d.totalWidth);
    put16(b, 0x0A, d.dataWidth);
    put16(b, 0x0C, d.sizeMB);
    b[0x0E] = d.form;
    b[0x10] = d.locator;
    b[0x12] = d.memoryType;
    put16(b, 0x13, d.detail);
    put16(b, 0x15, d.speed);
    return b;
}
inline Bytes Cut(Bytes b, size_t length) {
    // Cut before passing the structure to Add, which then records the shortened length. A length
    // above the current size appends zeros instead.
    b.resize(length);
    return b;
}

// An SPD image of `size` bytes: memory type, rows, columns, width and the
// RAMBUS speed byte, with a good checksum over bytes 0-62.
struct SpdSpec {
    uint8_t type = 0x07;
    uint8_t rows = 13, columns = 10, width = 8;
    uint8_t byte15 = 0;
    size_t size = 256;
};
inline Bytes SpdImage(const SpdSpec& s) {
    // Bytes from 64 on stay FFh and the first 64 start at zero, so fields not set below add
    // nothing to the checksum. The size must be at least 19, because bytes up to 18 are written
    // without a check.
    Bytes b(s.size, 0xFF);
    for (size_t i = 0; i < 64 && i < b.size(); ++i) b[i] = 0;
    b[0] = 0x80;
    // Declares a 256-byte EEPROM whatever the image's real size, so a smaller size gives an image
    // cut short of what it claims.
    b[1] = 0x08;
    b[2] = s.type;
    b[3] = s.rows;
    b[4] = s.columns;
    b[5] = 1;
    b[13] = s.width;
    b[15] = s.byte15;
    // Bits 2 and 3 are set, for which CasLatencyPosition returns 3.
    b[18] = 0x0C;
    // An image of 63 bytes or fewer has no place for the checksum and goes without one.
    if (b.size() > 63) {
        uint8_t sum = 0;
        for (int i = 0; i < 63; ++i) sum = static_cast<uint8_t>(sum + b[i]);
        b[63] = sum;
    }
    return b;
}

// Firmware tables as bytes in the low arena, where the utility library keeps
// its copies too.
class FixtureSources : public MemorySources {
public:
    FixtureSources() = default;
    FixtureSources(const FixtureSources&) = delete;
    FixtureSources& operator=(const FixtureSources&) = delete;
    ~FixtureSources() override { Reset(); }
    // Back to an empty machine with SMBIOS 2.3.
    void Reset() {
        // Frees the memory behind the pointers Add and AddSit returned, so none of them may be
        // used after a reset.
        for (auto& [p, size] : blocks_) plat::low_free(p);
        blocks_.clear();
        structures_.clear();
        sit_.clear();
        spd.clear();
        portWords.clear();
        portBytes.clear();
        outports.clear();
        version = 0x0203;
        evPresent = false;
    }
    uint16_t version = 0x0203;
    // SPD images by module number; a module without an entry fails to read.
    std::map<uint8_t, Bytes> spd;
    // Answers of InportWord by port; a port not listed reads as FFFFh.
    std::map<uint16_t, uint16_t> portWords;
    std::vector<uint16_t> portBytes;  // answers of InportByte, in turn
    std::vector<std::pair<uint16_t, uint8_t>> outports;
    uint16_t pciWord = 0;
    bool evPresent = false;
    uint8_t evFlags = 0;
    bool nt4 = false, nt = true;
    // Module, offset and count of the ReadSpd calls in order, failed ones included.
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t>> spdReads;

    // The structure's length byte is the size of `formatted`.
    const uint8_t* Add(Bytes formatted, const std::vector<std::string>& strings = {}) {
        // The length is taken before the strings are appended, since SMBIOS counts just the
        // formatted area. It must fit in one byte, so 255 bytes is the limit.
        formatted[1] = static_cast<uint8_t>(formatted.size());
        Bytes all = formatted;
        for (const auto& s : strings) {
            all.insert(all.end(), s.begin(), s.end());
            all.push_back(0);
        }
        // An SMBIOS string set ends with two zero bytes. The last string supplies the first of
        // them itself; with no strings it has to be added here.
        if (strings.empty()) all.push_back(0);
        all.push_back(0);
        uint8_t* p = Keep(all);
        structures_.push_back(p);
        return p;
    }
    // A table record: type, data length, data.
    const uint8_t* AddSit(uint8_t type, const Bytes& data) {
        // Unlike an SMBIOS length, this one leaves out the two header bytes: 4 bytes of data give
        // length 4 in a 6-byte record.
        Bytes all{type, static_cast<uint8_t>(data.size())};
        all.insert(all.end(), data.begin(), data.end());
        uint8_t* p = Keep(all);
        sit_.push_back(p);
        return p;
    }

    uint16_t SmbiosVersion() override { return version; }
    const uint8_t* FirstSmbios(uint8_t type) override { return Find(type, 0); }
    const uint8_t* NextSmbios(uint8_t type, const uint8_t* s) override {
        // The search resumes behind the given structure in the order of the Add calls; a pointer
        // that is not in the list gives null.
        for (size_t i = 0; i < structures_.size(); ++i)
            if (structures_[i] == s) return Find(type, i + 1);
        return nullptr;
    }
    const char* SmbiosString(const uint8_t* s, uint8_t number) override {
        // The lookup needs the pointer Add returned, not one into the middle of a structure,
        // because the block size stored under it bounds the walk below.
        auto it = blocks_.find(const_cast<uint8_t*>(s));
        if (number == 0 || it == blocks_.end()) return "";
        // The strings begin right after the formatted area. With "DIMM0" and "DIMM1", number 2 is
        // reached by skipping 6 bytes, the first text and its zero.
        const uint8_t* p = s + s[1];
        const uint8_t* end = s + it->second;
        for (uint8_t n = 1; p < end && *p; ++n) {
            if (n == number) return reinterpret_cast<const char*>(p);
            p += std::strlen(reinterpret_cast<const char*>(p)) + 1;
        }
        return "";
    }
    const uint8_t* SitRecord(uint8_t type) override {
        // Type 255 stands for the second record of type 129, so the first match only lowers the
        // count to 1 and the next one is returned.
        int wanted = type == 255 ? 2 : 1;
        if (type == 255) type = 129;
        for (const uint8_t* r : sit_)
            if (r[0] == type && --wanted == 0) return r;
        return nullptr;
    }
    bool ReadSpd(uint8_t* buffer, uint8_t module, uint16_t offset, uint16_t count) override {
        spdReads.emplace_back(module, offset, count);
        auto it = spd.find(module);
        // Testing the offset first keeps the subtraction from wrapping. In a 64-byte image offset
        // 60 allows 4 bytes, and asking for 5 fails.
        if (it == spd.end() || offset > it->second.size() || count > it->second.size() - offset) return false;
        std::memcpy(buffer, it->second.data() + offset, count);
        return true;
    }
    uint8_t InportByte(uint16_t) override {
        // Each call uses up one prepared answer; once they run out the port reads FFh.
        if (portBytes.empty()) return 0xFF;
        const uint8_t v = static_cast<uint8_t>(portBytes.front());
        portBytes.erase(portBytes.begin());
        return v;
    }
    uint16_t InportWord(uint16_t port) override {
        auto it = portWords.find(port);
        return it == portWords.end() ? 0xFFFF : it->second;
    }
    void OutportByte(uint16_t port, uint8_t value) override { outports.emplace_back(port, value); }
    uint8_t PciReadWord(uint16_t, uint8_t, uint16_t* value) override {
        *value = pciWord;
        return 0;
    }
    uint32_t GetEvString(const char*, char* value) override {
        if (!evPresent) return 1;
        // Byte 8 is the one byte written; the rest of the caller's buffer stays as it was.
        value[8] = static_cast<char>(evFlags);
        return 0;
    }
    bool IsWindowsNt4() override { return nt4; }
    bool IsWindowsNt() override { return nt; }

private:
    uint8_t* Keep(const Bytes& b) {
        auto* p = static_cast<uint8_t*>(plat::low_alloc(b.size()));
        std::memcpy(p, b.data(), b.size());
        // The recorded size serves two purposes: SmbiosString uses it as the end of the block, and
        // Reset walks the same map to free the memory.
        blocks_[p] = b.size();
        return p;
    }
    const uint8_t* Find(uint8_t type, size_t from) {
        for (size_t i = from; i < structures_.size(); ++i)
            if (structures_[i][0] == type) return structures_[i];
        return nullptr;
    }
    std::vector<uint8_t*> structures_;
    std::vector<uint8_t*> sit_;
    std::map<uint8_t*, size_t> blocks_;
};

class FixedStatus : public MemoryStatusSource {
public:
    // The total is deliberately no whole number of megabytes: 511 MB and 600 KB round to 512 but
    // truncate to 511, so the two ways of converting can be told apart.
    Figures figures{511 * 1024 * 1024 + 600 * 1024, 200 * 1024 * 1024, 2047u * 1024 * 1024, 2000u * 1024 * 1024};
    bool bound = false;
    Figures Read() override { return figures; }
    bool RamTallyBound() override { return bound; }
    int32_t RamTallyText(Figure figure, char* buffer, const char* unit) override {
        // Returns before touching the buffer, as the interface requires of a failure. The other
        // figures give 1000, 1001 and 1003 from their place in the enumeration.
        if (figure == Figure::TotalVirtual) return 87;  // a failing figure
        std::snprintf(buffer, kRamTallyTextSize, "%10d %s", 1000 + static_cast<int>(figure), unit);
        return 0;
    }
};

constexpr const char* kModule = "MOD_MEM.DLL";

class InventoryTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        // The engine has to be up before the library is made; TearDown goes the other way,
        // deleting the library first.
        ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0);
        const plat::Instance instance = plat::module_register_image(kModule);
        // The manual clock is in place just while the library is constructed and is taken out
        // again right after.
        plat::set_clock(std::make_shared<plat::ManualClock>());
        library_ = new DiagnosticLibrary(kModule, 0, instance, nullptr, nullptr, 1);
        plat::set_clock(nullptr);
        ASSERT_NE(library_, nullptr);
    }
    void TearDown() override {
        delete library_;
        UninitializeEngineDLL();
    }

    // A machine with a BIOS signature that is none of the listed families.
    MachineIdentity identity(uint16_t raw = 0x0A04, uint16_t prod = 0) {
        MachineIdentity id;
        id.RawSystemId = raw;
        // Clears the low five bits, so the default 0A04h gives a system id of 0A00h.
        id.SystemId = static_cast<uint16_t>(raw & 0xFFE0);
        id.ProdType = prod;
        id.BiosSignatureKind = 1;
        return id;
    }
    MemoryInventory& build(const MachineIdentity& id) {
        // Call this after filling sources_ and status_, which the inventory reads through
        // references. A further call replaces the inventory, so a reference from an earlier one is
        // no longer valid.
        inventory_ = std::make_unique<MemoryInventory>(*library_, sources_, status_);
        // BuildMemoryInventory writes only some of the fields, so values of an earlier build would
        // otherwise remain.
        fields_ = MemoryInfoFields{};
        inventory_->BuildMemoryInventory(id, fields_);
        return *inventory_;
    }

    static std::string cfg(const char* key, const char* section = "Memory") {
        char buffer[256] = {};
        // The marker lets a test tell an item that was not saved from one saved with an empty
        // value.
        if (!GetSavedCfgVerificationItemEx(section, key, buffer, sizeof buffer)) return "<none>";
        return buffer;
    }
    static std::string saved(const char* key) {
        char buffer[256] = {};
        if (!GetSavedZVXItemEx("Memory", key, buffer, sizeof buffer)) return "<none>";
        return buffer;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const InventoryRow& r : inventory_->Rows()) out.push_back(r.label);
        return out;
    }
    std::string value_of(const std::string& label) const {
        // With several rows of the same label the first one's value is returned; labels() shows
        // the duplicates.
        for (const InventoryRow& r : inventory_->Rows())
            if (label == r.label) return r.value;
        return "<no row>";
    }
    static std::string memory_buffer() {
        // The buffers must be built before the text is fetched; a null answer becomes an empty
        // string, so tests can search the result directly.
        BuildBuffersEx();
        const char* text = GetDataBufferEx(6, 0);
        return text ? text : "";
    }

    // As a member it is set up before SetUp starts the engine and lasts until TearDown has shut it
    // down.
    vsltest::ScopedEnv locks_{"VSLDIAG_LOCK_DIR", dir()};
    DiagnosticLibrary* library_ = nullptr;
    FixtureSources sources_;
    FixedStatus status_;
    std::unique_ptr<MemoryInventory> inventory_;
    MemoryInfoFields fields_;
};

}  // namespace invtest
