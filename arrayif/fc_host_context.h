// The library's side of a Fibre Channel host adapter: the host context a
// kind-5 controller holds, its share of the manager record, the events the
// manager reports and what they do to the registered contexts, the event
// counters, and the two shared timers that keep every manager serviced.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "alarm.h"
#include "contract/array_records.h"
#include "fcm/fcm.h"

namespace krab {

// Prefixes of the text form of the port names of the maker's own host bus
// adapters.
inline constexpr const char* kMakerPortNamePrefixes[2] = {"21000000", "5000004B"};

inline constexpr uint32_t kFcCounters = 16;
inline constexpr uint32_t kTickPeriodMs = 2000, kInterruptPeriodMs = 500;
// How long after the last login the start keeps polling the chip.
inline constexpr uint32_t kSettleMs = 2000;

// --- the manager record's shares -------------------------------------------------
class QCountAndFCMNGR_ROOT : public CSignature {
public:
    explicit QCountAndFCMNGR_ROOT(fcm::FCMNGR_ROOT* record) : record(record) {}
    fcm::FCMNGR_ROOT* record;
    uint16_t count = 1;
};

// A share of a record: the last share to go takes the manager offline and
// frees the record.
class QRefCountedFCMNGR_ROOT : public CSignature {
public:
    QRefCountedFCMNGR_ROOT() = default;
    QRefCountedFCMNGR_ROOT(const QRefCountedFCMNGR_ROOT& other);
    QRefCountedFCMNGR_ROOT& operator=(const QRefCountedFCMNGR_ROOT&) = delete;
    ~QRefCountedFCMNGR_ROOT() override;
    // Drops the share held so far and takes the first share of `record`.
    void attach(fcm::FCMNGR_ROOT* record);
    fcm::FCMNGR_ROOT* record() const { return shared_ ? shared_->record : nullptr; }
    uint16_t count() const { return shared_ ? shared_->count : 0; }

private:
    void release();
    QCountAndFCMNGR_ROOT* shared_ = nullptr;
};

// A manager record in the low arena (its address travels in 4-byte
// holders), zero-filled; freed with its main block.
fcm::FCMNGR_ROOT* new_fc_record();
void free_fc_record(fcm::FCMNGR_ROOT* record);
// The record a target holder names, or null when it names none that lives.
fcm::FCMNGR_ROOT* held_record(uint32_t holder);
// A 4-byte holder in the low arena with that content, and its end; only
// holders made here are freed.
void* make_fc_holder(uint32_t content);
void free_fc_holder(void* holder);

// --- names -----------------------------------------------------------------------
class FcWWN {
public:
    FcWWN(const uint8_t* node, const uint8_t* port);
    FcWWN(const FcWWN& other) : FcWWN(other.node(), other.port()) {}
    FcWWN& operator=(const FcWWN&) = delete;
    virtual ~FcWWN() = default;
    const uint8_t* node() const { return node_.get(); }
    const uint8_t* port() const { return port_.get(); }
    bool operator==(const FcWWN& other) const;
    // The port name as 16 upper-case hexadecimal digits.
    std::string text() const;

private:
    std::unique_ptr<uint8_t[]> node_, port_;
};

// The port name of 8 bytes as its text form.
std::string port_name_text(const uint8_t* port);

// --- counters ----------------------------------------------------------------------
class QBaseCounter {
public:
    virtual ~QBaseCounter() = default;
};

// Each counter number counts, per record, the events of its kind the
// manager reported: making one for a record adds 1. Copies count nothing.
template <uint32_t N>
class QCounter : public QBaseCounter {
public:
    explicit QCounter(const fcm::FCMNGR_ROOT* record);
    QCounter(const QCounter&) = default;
};

// The count of counter n for the record; 0 outside 0 to 15 or for none.
uint32_t fc_count(uint32_t n, const fcm::FCMNGR_ROOT* record);
void fc_count_add(uint32_t n, const fcm::FCMNGR_ROOT* record);

// --- events ------------------------------------------------------------------------
class FcHostContext;

class QFcEvent : public CSignature {
public:
    explicit QFcEvent(fcm::FCMNGR_ROOT* record) : record_(record) {}
    int32_t IsValid() const override { return CSignature::IsValid() && record_ ? 1 : 0; }
    // Applies the event to the context; nonzero when it was taken.
    virtual int32_t Process(ControllerContext& context) = 0;
    fcm::FCMNGR_ROOT* Record() const { return record_; }

protected:
    // The host of a context that may take this event: one holding its record.
    FcHostContext* host_for(const ControllerContext& context) const;

private:
    fcm::FCMNGR_ROOT* record_;
};

class QFcALPAEvent : public QFcEvent {
public:
    QFcALPAEvent(fcm::FCMNGR_ROOT* record, uint32_t address) : QFcEvent(record), address_(address) {}
    int32_t IsValid() const override { return QFcEvent::IsValid() && address_ < 0xF0 ? 1 : 0; }
    uint32_t address() const { return address_; }

private:
    uint32_t address_;
};

class QFcLoginEvent : public QFcALPAEvent {
public:
    QFcLoginEvent(fcm::FCMNGR_ROOT* record, uint32_t address, const FcWWN& names, int32_t login_type)
        : QFcALPAEvent(record, address), counter_(record), names_(names), login_type_(login_type) {}
    int32_t Process(ControllerContext& context) override;
    const FcWWN& names() const { return names_; }
    int32_t login_type() const { return login_type_; }

private:
    QCounter<0> counter_;
    FcWWN names_;
    int32_t login_type_;
};

class QFcResetLoginEvent : public QFcEvent {
public:
    explicit QFcResetLoginEvent(fcm::FCMNGR_ROOT* record) : QFcEvent(record), counter_(record) {}
    int32_t Process(ControllerContext& context) override;

private:
    QCounter<1> counter_;
};

class QFcMYALPAEvent : public QFcALPAEvent {
public:
    QFcMYALPAEvent(fcm::FCMNGR_ROOT* record, uint32_t address) : QFcALPAEvent(record, address), counter_(record) {}
    int32_t Process(ControllerContext& context) override;

private:
    QCounter<2> counter_;
};

class QFcDeactivateEvent : public QFcALPAEvent {
public:
    QFcDeactivateEvent(fcm::FCMNGR_ROOT* record, uint32_t address, const FcWWN& names)
        : QFcALPAEvent(record, address), counter_(record), names_(names) {}
    int32_t Process(ControllerContext& context) override;

private:
    QCounter<3> counter_;
    FcWWN names_;
};

// Makes the event of a manager's report, or counts the code; null when the
// code makes no event.
class QFcEventFactory : public CSignature {
public:
    std::unique_ptr<QFcEvent> make(int32_t code, uint32_t value, fcm::FCMNGR_ROOT* record, const void* datum1,
                                   const void* datum2) const;
};

// The manager's event sink: the event goes to the registered contexts in
// registration order until one takes it.
void deliver_fc_event(int32_t code, uint32_t value, fcm::FCMNGR_ROOT* record, const void* datum1, const void* datum2);

// --- the host context ------------------------------------------------------------
class FcTickTimer;
class FcHwInterruptTimer;

// Lives in the low arena: a controller context holds its 32-bit address.
class FcHostContext {
public:
    FcHostContext();
    FcHostContext(const FcHostContext& other);
    FcHostContext& operator=(const FcHostContext&) = delete;
    virtual ~FcHostContext();
    static void* operator new(size_t bytes);
    static void operator delete(void* p);

    fcm::FCMNGR_ROOT* record() const { return share_.record(); }
    QRefCountedFCMNGR_ROOT& share() { return share_; }
    // Logged-in targets, newest first.
    std::list<QFcLoginEvent>& logins() { return logins_; }
    std::list<QFcLoginEvent>& snapshot() { return snapshot_; }
    uint32_t last_login() const { return last_login_; }
    void set_last_login(uint32_t ticks) { last_login_ = ticks; }

    // The manager's start for the controller (slot 43's work); true when it
    // runs and both shared timers exist.
    bool start(const ControllerContext& controller);
    // Target enumeration (slot 44): 1 when a target went into `out`.
    int32_t next_target(ControllerContext& out, int32_t index);
    // A fresh INQUIRY of 40 bytes to a loop address; true with the data in
    // the library's INQUIRY buffer.
    bool inquiry(uint32_t address);

    // Whether `p` is a host context that lives.
    static bool alive(const void* p);

private:
    QRefCountedFCMNGR_ROOT share_;
    std::list<QFcLoginEvent> logins_;
    std::list<QFcLoginEvent> snapshot_;
    uint32_t last_login_ = 0;
    FcTickTimer* tick_;
    FcHwInterruptTimer* interrupt_;
};

// The host that serves a registered controller: a kind-5 controller's own,
// for kind 4 that of the first kind-5 controller with the record its holder
// names; null otherwise.
FcHostContext* serving_host(const ControllerContext& controller);

// The shared timers (tests drive them).
class FcTickTimer : public WinAlarm {
public:
    FcTickTimer() : WinAlarm(kTickPeriodMs) {}
    int32_t OnTimer() override;
    WinAlarm* Clone() const override { return new FcTickTimer(*this); }
};
class FcHwInterruptTimer : public WinAlarm {
public:
    FcHwInterruptTimer() : WinAlarm(kInterruptPeriodMs) {}
    int32_t OnTimer() override;
    WinAlarm* Clone() const override { return new FcHwInterruptTimer(*this); }
};
// Host contexts, target holders and manager records that live now.
struct FcObjects {
    size_t hosts, holders, records;
};
FcObjects fc_objects();

FcTickTimer* fc_tick_timer();
FcHwInterruptTimer* fc_interrupt_timer();

}  // namespace krab
