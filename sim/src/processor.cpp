/*
 * Models one processor's machine-check registers, CR0, CR4 and clock. The constructor fills msrs_
 * from the description, and a register absent from that map fails to read or write. The time stamp
 * counter is worked out from the elapsed milliseconds instead. Bank registers lie four to a bank,
 * so the status of bank 2 is at kMsrMcBankBase + 9.
 */
#include "sim/processor.h"

#include "platform/hardware.h"

namespace sim {

namespace {
constexpr unsigned kBankStatus = 1;
}  // namespace

ProcessorModel::ProcessorModel(const ProcessorDesc& d) : d_(d), cr0_(d.cr0), cr4_(d.cr4) {
    // Five banks with the control register present give 105h.
    msrs_[kMsrMcgCap] = d.mca_banks | (d.mcg_ctl ? 0x100u : 0u);
    msrs_[kMsrMcgStatus] = 0;
    if (d.mcg_ctl) msrs_[kMsrMcgCtl] = 0;
    for (uint32_t i = 0; i < 4u * d.mca_banks; ++i) msrs_[kMsrMcBankBase + i] = 0;
    // This must follow the zeroing loop, or the described statuses would be lost. Entries for
    // banks the processor lacks are dropped.
    for (const auto& [bank, status] : d.mca_status)
        if (bank < d.mca_banks) msrs_[kMsrMcBankBase + 4u * bank + kBankStatus] = status;
}

uint32_t ProcessorModel::msr_read(uint32_t index, uint64_t* value, uint64_t ticks_ms) const {
    // Checked first, so a fault listed for the time stamp counter also takes effect.
    if (d_.msr_faults.count(index)) return plat::kStatusUnsuccessful;
    if (index == kMsrTimeStampCounter) {
        uint64_t time = 0;
        speed_counters(ticks_ms, value, &time);
        return plat::kStatusSuccess;
    }
    auto it = msrs_.find(index);
    if (it == msrs_.end()) return plat::kStatusUnsuccessful;
    *value = it->second;
    return plat::kStatusSuccess;
}

uint32_t ProcessorModel::msr_write(uint32_t index, uint64_t value) {
    if (d_.msr_faults.count(index) || index == kMsrMcgCap) return plat::kStatusUnsuccessful;
    auto it = msrs_.find(index);
    if (it == msrs_.end()) return plat::kStatusUnsuccessful;
    // A bank's status register can be cleared but not set: any value except zero is refused.
    // set_bank_status() bypasses this rule.
    if (is_bank_register(index) && (index - kMsrMcBankBase) % 4 == kBankStatus && value != 0)
        return plat::kStatusUnsuccessful;
    it->second = value;
    return plat::kStatusSuccess;
}

uint32_t ProcessorModel::control_read(unsigned reg, uint32_t* value) const {
    if (reg != plat::kCr0 && reg != plat::kCr4) return plat::kStatusUnsuccessful;
    *value = reg == plat::kCr0 ? cr0_ : cr4_;
    return plat::kStatusSuccess;
}

uint32_t ProcessorModel::control_write(unsigned reg, uint32_t value) {
    if (reg != plat::kCr0 && reg != plat::kCr4) return plat::kStatusUnsuccessful;
    (reg == plat::kCr0 ? cr0_ : cr4_) = value;
    return plat::kStatusSuccess;
}

uint32_t ProcessorModel::cache_flush() {
    ++flushes_;
    // The described fill errors appear only when the flush comes with the cache disabled in CR0,
    // and they replace the status the bank held.
    if (cr0_ & kCr0CacheDisable)
        for (const auto& [bank, status] : d_.mca_fill_error)
            if (bank < d_.mca_banks) msrs_[kMsrMcBankBase + 4u * bank + kBankStatus] = status;
    return plat::kStatusSuccess;
}

// At 500 MHz, 2 ms give 1,000,000 cycles and 20,000 units of 100 ns.
void ProcessorModel::speed_counters(uint64_t ticks_ms, uint64_t* cycles, uint64_t* time100ns) const {
    *cycles = ticks_ms * d_.clock_mhz * 1000u;
    *time100ns = ticks_ms * 10000u;
}

void ProcessorModel::set_bank_status(unsigned bank, uint64_t status) {
    if (bank < d_.mca_banks) msrs_[kMsrMcBankBase + 4u * bank + kBankStatus] = status;
}

// A bank without registers reads as 0 here, where msr_read() would report failure.
uint64_t ProcessorModel::bank_status(unsigned bank) const {
    auto it = msrs_.find(kMsrMcBankBase + 4u * bank + kBankStatus);
    return it == msrs_.end() ? 0 : it->second;
}

uint64_t ProcessorModel::bank_control(unsigned bank) const {
    auto it = msrs_.find(kMsrMcBankBase + 4u * bank);
    return it == msrs_.end() ? 0 : it->second;
}

}  // namespace sim
