// Controller enumeration: a table of controller filters, iterators that walk
// the controllers matching them, one bus walker per bus (EISA slots, PCI
// functions, the targets behind a Fibre Channel host) and the setup action
// each filter row runs for a controller it matched.
#pragma once
#include <cstdint>
#include <memory>

#include "array_state.h"
#include "contract/array_records.h"

namespace darray {

class DeviceSetup;

#pragma pack(push, 1)
struct DeviceFilter {
    uint32_t eisaIdentity;   // -1 never matches
    uint32_t pciClass;       // -1: not in PCI walks
    uint16_t pciVendor;      // 0xFFFF any
    uint16_t pciDevice;
    uint32_t pciIdentity;    // -1 any
    uint8_t deviceType;      // 0xFF any
    char inquiryVendor[8];   // "FFFF..." any
    char inquiryProduct[16];
    DeviceSetup* setup;
};
#pragma pack(pop)

inline constexpr uint32_t kFilterRows = 6;
inline constexpr uint32_t kLocalRows = 5;    // rows 0-4: the local buses
inline constexpr uint32_t kRemoteRow = 5;    // behind a Fibre Channel host
// The module's filter table, setup pointers empty.
const DeviceFilter* FilterTable();

// The call table's entries the walk uses, by name.
struct KrabCalls {
    explicit KrabCalls(const krab::KrabCallTable& table) : table(&table) {}
    const krab::KrabCallTable* table;
    int32_t initEisa(uint16_t client, krab::ControllerContext* c, uint8_t slot) const;
    void setInterface(uint16_t client, krab::ControllerContext* c, uint32_t kind) const;
    int32_t addContext(krab::ControllerContext* c) const;
    int32_t attachFcHost(uint16_t client, uint16_t host) const;
    int32_t fcHostRequest(uint16_t client, uint16_t host, krab::ControllerContext* c, uint8_t index) const;
    int32_t findPci(uint16_t client, krab::ControllerContext* c, uint32_t index, uint32_t cls, uint32_t id) const;
};

// --- contexts: the copy rule ---------------------------------------------------
// A context with the blank values, naming the call table.
void BlankContext(krab::ControllerContext* c, const krab::KrabCallTable& table);
// Releases the Fibre Channel object a context holds (through its own table).
void ReleaseFcObject(krab::ControllerContext* c);
// Overwrites `to` with `from`, giving the copy Fibre Channel objects of its own.
void CopyContext(krab::ControllerContext* to, const krab::ControllerContext& from);
// Releases, marks inactive and frees.
void DiscardContext(krab::ControllerContext* c);

// --- setup actions ---------------------------------------------------------------
class DeviceSetup {
public:
    virtual ~DeviceSetup() = default;
    virtual void Setup(uint16_t handle) = 0;
};

// --- walkers -------------------------------------------------------------------------
class DeviceXtor {
public:
    DeviceXtor(uint16_t client, const DeviceFilter* filters, uint8_t count, const krab::KrabCallTable* table);
    virtual ~DeviceXtor();
    // The next matching controller in the context; false at the bus's end.
    virtual bool Next(krab::ControllerContext* c, uint8_t* index) = 0;
    virtual DeviceXtor* Clone() const = 0;

protected:
    void Reset(krab::ControllerContext* c) const;
    uint16_t client_;
    const DeviceFilter* filters_;
    uint8_t count_;
    const krab::KrabCallTable* table_;
};

class NullDeviceXtor : public DeviceXtor {
public:
    NullDeviceXtor() : DeviceXtor(0, nullptr, 0, nullptr) {}
    bool Next(krab::ControllerContext*, uint8_t*) override { return false; }
    DeviceXtor* Clone() const override { return new NullDeviceXtor(); }
};

class EisaDeviceXtor : public DeviceXtor {
public:
    using DeviceXtor::DeviceXtor;
    bool Next(krab::ControllerContext* c, uint8_t* index) override;
    DeviceXtor* Clone() const override { return new EisaDeviceXtor(*this); }

private:
    uint8_t slot_ = 0;
};

class PciDeviceXtor : public DeviceXtor {
public:
    using DeviceXtor::DeviceXtor;
    bool Next(krab::ControllerContext* c, uint8_t* index) override;
    DeviceXtor* Clone() const override { return new PciDeviceXtor(*this); }

private:
    uint8_t row_ = 0;
    uint32_t pciIndex_ = 0;
};

class FcDeviceXtor : public DeviceXtor {
public:
    FcDeviceXtor(uint16_t client, const DeviceFilter* filters, uint8_t count, const krab::KrabCallTable* table,
                 uint16_t host)
        : DeviceXtor(client, filters, count, table), host_(host) {}
    bool Next(krab::ControllerContext* c, uint8_t* index) override;
    DeviceXtor* Clone() const override { return new FcDeviceXtor(*this); }

private:
    uint8_t target_ = 0;
    uint16_t host_;
    uint8_t more_ = 1;
};

// Whether a context of a PCI walk, or of a Fibre Channel walk, matches a row.
bool PciMatches(const krab::ControllerContext& c, const DeviceFilter& row);
bool FcMatches(const krab::ControllerContext& c, const DeviceFilter& row);

// --- iterators -------------------------------------------------------------------------
struct KrabDevice {
    uint16_t handle = 0;
    DeviceSetup* setup = nullptr;
};

class DeviceIterator {
public:
    // The end marker.
    DeviceIterator();
    DeviceIterator(const DeviceFilter* filters, uint8_t count, const krab::KrabCallTable* table, uint16_t client);
    DeviceIterator(const DeviceIterator& other);
    DeviceIterator& operator=(const DeviceIterator&) = delete;
    virtual ~DeviceIterator();

    bool AtEnd() const { return current_ == nullptr; }
    void Advance();
    // The current controller, registered with the library when it is new.
    KrabDevice Current();
    bool operator==(const DeviceIterator& o) const { return AtEnd() && o.AtEnd(); }
    const krab::ControllerContext* Context() const { return current_; }

protected:
    virtual bool FetchNext(krab::ControllerContext* c, uint8_t* index) { return walker_->Next(c, index); }

    uint16_t client_ = 0;
    uint8_t count_ = 0;
    std::shared_ptr<DeviceFilter[]> filters_;
    const krab::KrabCallTable* table_ = nullptr;
    krab::ControllerContext* current_ = nullptr;
    uint8_t matched_ = 0;
    std::unique_ptr<DeviceXtor> walker_;
};

// The EISA slots, then the PCI functions.
class LocalDeviceIterator : public DeviceIterator {
public:
    LocalDeviceIterator(const DeviceFilter* filters, uint8_t count, const krab::KrabCallTable* table,
                        uint16_t client);

protected:
    bool FetchNext(krab::ControllerContext* c, uint8_t* index) override;

private:
    uint8_t switched_ = 0;
};

// The array controllers behind one Fibre Channel host.
class RemoteDeviceIterator : public DeviceIterator {
public:
    RemoteDeviceIterator(const DeviceFilter* filters, uint8_t count, uint16_t host, const krab::KrabCallTable* table,
                         uint16_t client);
    // False when the library could not attach the host.
    bool Attached() const { return host_ != 0; }

private:
    uint16_t host_;
};

// A controller of the walk and its place there, which names its logical
// drives: its number in the local walk (EISA slots, then PCI functions,
// from 1), for an array behind a Fibre Channel host the host's. A controller
// that does not answer keeps its place, so the drives of the others keep
// their names.
struct FoundController {
    enum class Role : uint8_t {
        array,     // a controller with logical drives
        host,      // a Fibre Channel host adapter: its arrays follow
        hostDown,  // a host whose manager did not start (a chip that stalls or never leaves reset), where
                   // its arrays would be: they are out of reach, and the library drives it as no host
    };
    uint16_t handle = 0;
    uint16_t place = 0;
    Role role = Role::array;
};
inline constexpr size_t kMaxControllers = 256;

// The controllers of the machine in walk order (kMaxControllers at most),
// through the state's call table as its client: the local ones, then the
// arrays behind each host in turn (or the host, when it did not come up).
int32_t EnumerateControllers(const ArrayState& state, FoundController* found);

}  // namespace darray
