// A machine that hands every access to another one; tests derive from it and
// override only the accesses they watch or change.
#pragma once
#include <memory>
#include <string>

#include "platform/hardware.h"

namespace vsltest {

// Passes calls on to the machine it owns with the same arguments and hands the results back
// unchanged, keeping no other state. The inner machine does not know the wrapper: an override is
// seen by callers that hold the wrapper, not by calls the inner machine makes on itself. An
// override that also wants the real access calls the ForwardingMachine method of the same name. If
// plat::Machine gains a virtual method with a default body, it has to be forwarded here too, or
// the wrapper answers with that default.
class ForwardingMachine : public plat::Machine {
public:
    // Takes ownership; inner must not be null, since the methods use it without a check.
    explicit ForwardingMachine(std::unique_ptr<plat::Machine> inner) : m_(std::move(inner)) {}
    std::string name() const override { return m_->name(); }
    bool port_read(uint16_t p, unsigned w, uint32_t* v) override { return m_->port_read(p, w, v); }
    bool port_write(uint16_t p, unsigned w, uint32_t v) override { return m_->port_write(p, w, v); }
    bool mem_read(uint32_t a, void* b, size_t n) override { return m_->mem_read(a, b, n); }
    bool mem_write(uint32_t a, const void* b, size_t n) override { return m_->mem_write(a, b, n); }
    // The address comes from the inner machine and goes back to it in mem_unmap, so a test that
    // overrides one of the two must keep the pair matched.
    void* mem_map(uint32_t a, size_t n) override { return m_->mem_map(a, n); }
    void mem_unmap(void* a, size_t n) override { m_->mem_unmap(a, n); }
    bool mem_physical_of(const void* a, uint32_t* p) override { return m_->mem_physical_of(a, p); }
    bool mem_allocate(size_t n, uint32_t* p) override { return m_->mem_allocate(n, p); }
    uint64_t ram_size() override { return m_->ram_size(); }
    bool ram_for_tests(uint32_t* s, uint32_t* e) override { return m_->ram_for_tests(s, e); }
    bool mem_faulty(uint32_t a, size_t n) override { return m_->mem_faulty(a, n); }
    bool firewire_controllers(std::vector<uint16_t>* l) override { return m_->firewire_controllers(l); }
    // The caller owns the window, but the inner machine made it: accesses through it do not pass
    // the wrapper's port or memory methods, so a test that watches them has to wrap the window
    // too.
    std::unique_ptr<plat::RegisterWindow> pci_register_window(uint16_t l, unsigned bar, std::string* why) override {
        return m_->pci_register_window(l, bar, why);
    }
    bool pci_read(unsigned b, unsigned d, unsigned f, unsigned o, unsigned w, uint32_t* v) override {
        return m_->pci_read(b, d, f, o, w, v);
    }
    bool pci_write(unsigned b, unsigned d, unsigned f, unsigned o, unsigned w, uint32_t v) override {
        return m_->pci_write(b, d, f, o, w, v);
    }
    bool cmos_read(unsigned i, uint8_t* v) override { return m_->cmos_read(i, v); }
    bool cmos_write(unsigned i, uint8_t v) override { return m_->cmos_write(i, v); }
    unsigned processor_count() override { return m_->processor_count(); }
    uint32_t gdt_allocate(uint16_t* s) override { return m_->gdt_allocate(s); }
    uint32_t gdt_release(uint16_t s) override { return m_->gdt_release(s); }
    uint32_t gdt_get(uint16_t s, uint8_t d[8]) override { return m_->gdt_get(s, d); }
    uint32_t gdt_set(uint16_t s, const uint8_t d[8]) override { return m_->gdt_set(s, d); }
    // The registers are passed by reference, so an override that needs the values from before the
    // call copies them before it forwards.
    bool bios_call32(uint32_t e, plat::BiosRegs& r) override { return m_->bios_call32(e, r); }
    bool bios_call16(uint32_t e, plat::BiosRegs& r) override { return m_->bios_call16(e, r); }
    bool bios_call_pnp(uint32_t e, const uint8_t* a, size_t n, uint16_t* ax) override {
        return m_->bios_call_pnp(e, a, n, ax);
    }
    uint32_t active_processor_mask() override { return m_->active_processor_mask(); }
    bool set_thread_affinity(uint32_t mask) override { return m_->set_thread_affinity(mask); }
    unsigned current_processor() override { return m_->current_processor(); }
    uint32_t msr_read(unsigned p, uint32_t i, uint64_t* v) override { return m_->msr_read(p, i, v); }
    uint32_t msr_write(unsigned p, uint32_t i, uint64_t v) override { return m_->msr_write(p, i, v); }
    uint32_t control_read(unsigned p, unsigned r, uint32_t* v) override { return m_->control_read(p, r, v); }
    uint32_t control_write(unsigned p, unsigned r, uint32_t v) override { return m_->control_write(p, r, v); }
    uint32_t cache_flush(unsigned p) override { return m_->cache_flush(p); }
    uint32_t speed_counters(unsigned p, uint64_t* c, uint64_t* t) override { return m_->speed_counters(p, c, t); }
    double fpu(plat::FpuOp op, double x, double y) override { return m_->fpu(op, x, y); }
    // Back ends are handed on as they come, null included; calls on one go straight to it, not
    // through this wrapper.
    plat::StorageBackend* storage() override { return m_->storage(); }
    plat::DiskBackend* disks() override { return m_->disks(); }
    plat::SoundBackend* sound() override { return m_->sound(); }
    plat::DeviceSource device_source() const override { return m_->device_source(); }
    bool models_chipset() const override { return m_->models_chipset(); }
    // Wrapping changes no permission: around the host machine, the answer is still the host's.
    bool writes_allowed() const override { return m_->writes_allowed(); }
    bool may_shut_down() const override { return m_->may_shut_down(); }
    bool on_host_desktop() const override { return m_->on_host_desktop(); }
    bool user_is_administrator() const override { return m_->user_is_administrator(); }
    std::string user_limits() const override { return m_->user_limits(); }

private:
    // Private, so derived classes reach the inner machine through the methods above; as a base
    // class member it outlives the members of derived classes.
    std::unique_ptr<plat::Machine> m_;
};

}  // namespace vsltest
