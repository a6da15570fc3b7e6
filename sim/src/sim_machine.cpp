#include "sim/sim_machine.h"

#include <unistd.h>

#include <filesystem>

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/scsi_cdrom.h"

namespace sim {

namespace {

uint32_t low_addr_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

SimMachine::SimMachine(const Description& d) : d_(d) {}

std::unique_ptr<SimMachine> SimMachine::load(const std::string& path, std::string* error) {
    Description d;
    if (!load_description(path, &d, error)) return nullptr;
    return build(d, error);
}

std::unique_ptr<SimMachine> SimMachine::build(const Description& d, std::string* error) {
    std::unique_ptr<SimMachine> m(new SimMachine(d));
    m->mem_ = std::make_unique<PhysMemory>(d.memory);
    if (m->mem_->size() == 0) {
        if (error) *error = d.file + ": cannot reserve " + std::to_string(d.memory) + " bytes of machine memory";
        return nullptr;
    }
    for (const MemoryFault& f : d.memory_faults) {
        const uint32_t n = f.kind == MemoryFault::Kind::Alias ? f.size : 4;
        const bool other = f.kind != MemoryFault::Kind::Stuck;
        if (!m->mem_->contains(f.address, n) || (other && !m->mem_->contains(f.other, n))) {
            char text[96];
            std::snprintf(text, sizeof text, ": the memory fault at %Xh lies outside the machine's memory",
                          f.address);
            if (error) *error = d.file + text;
            return nullptr;
        }
    }
    m->mem_->set_faults(d.memory_faults);

    for (unsigned i = 0; i < d.processors; ++i) m->cpus_.push_back(std::make_unique<ProcessorModel>(d.cpus[i]));

    CmosRtc::Config cc;
    cc.bank2 = d.cmos_bank2;
    cc.binary = d.rtc_binary;
    cc.hour12 = d.rtc_12h;
    cc.start_set = d.rtc_start_set;
    cc.start = d.rtc_start;
    cc.uip = d.rtc_uip_stuck ? CmosRtc::Uip::Stuck : CmosRtc::Uip::Off;
    cc.initial = d.cmos;
    cc.stuck = d.cmos_stuck;
    cc.unwritable = d.cmos_unwritable;
    m->cmos_ = std::make_unique<CmosRtc>(cc);
    SpeakerTimer::Config tc;
    tc.refresh = d.refresh == 1   ? SpeakerTimer::Refresh::StuckLow
                 : d.refresh == 2 ? SpeakerTimer::Refresh::StuckHigh
                                  : SpeakerTimer::Refresh::Toggling;
    tc.high_ns = d.refresh_high_ns;
    tc.low_ns = d.refresh_low_ns;
    m->timer_ = std::make_unique<SpeakerTimer>(tc);
    m->ports_.claim(0x42, 2, m->timer_.get());
    m->ports_.claim(0x61, 1, m->timer_.get());
    m->ports_.claim(0x70, 2, m->cmos_.get());
    if (d.cmos_bank2) m->ports_.claim(0x72, 2, m->cmos_.get());

    m->scsi_ = std::make_unique<ScsiBus>(d.scsi, m->mu_);
    DriveDescription drives = d.drives;
    for (const ScsiAdapterDesc& a : d.scsi.adapters)
        drives.scsi_drivers.emplace(a.number, a.array ? "aacsim" : "symsim");
    m->bay_ = std::make_unique<DriveBay>(drives, m->scsi_.get(), static_cast<unsigned>(d.scsi.adapters.size()), m->mu_);
    m->ports_.claim(0x3F2, 1, m->bay_.get());
    // The LPT ports before the sound fixture, whose plug takes over the
    // first port's registers where it is described.
    std::vector<LptPort*> lpts;
    for (const LptDesc& p : d.lpt.ports) {
        m->lpts_.push_back(std::make_unique<LptPort>(p));
        m->ports_.claim(p.base, 8, m->lpts_.back().get());
        m->ports_.claim(static_cast<uint16_t>(p.base + plat::kLptEcpFifo), 3, m->lpts_.back().get());
        lpts.push_back(m->lpts_.back().get());
    }
    m->parallel_ = std::make_unique<SimParallel>(*m, lpts);
    m->power_ = std::make_unique<SimPower>(d.power);
    if (!d.power.printers.empty()) {
        const std::string folder = !d.power.print_jobs.empty()
                                       ? d.power.print_jobs
                                       : (std::filesystem::temp_directory_path() /
                                          ("vsl-sim-print-" + std::to_string(::getpid()))).string();
        m->printing_ = std::make_unique<SimPrinting>(d.power.printers, folder);
    }
    if (d.lpt.board) {
        m->lpt_board_ = std::make_unique<LptBoardPorts>(d.lpt.cable);
        for (uint16_t port : {0xFA31, 0xFA39, 0x65, 0x102}) m->ports_.claim(port, 1, m->lpt_board_.get());
    }
    m->codec_ = std::make_unique<SoundCodec>(d.sound);
    if (d.sound.present && d.sound.relay.present) m->ports_.claim(0x1292, 2, m->codec_.get());
    if (d.sound.present && d.sound.plux872) m->ports_.claim(0x378, 3, m->codec_.get());
    if (d.sound.present) {
        // Every optical drive's analogue output reaches the CD source.
        std::vector<const CdRomTarget*> drives;
        for (const ScsiUnitDesc& u : d.scsi.units)
            if (auto* cd = dynamic_cast<const CdRomTarget*>(m->scsi_->unit({u.adapter, u.bus, u.target, u.lun}, u.behind_array)))
                drives.push_back(cd);
        if (!drives.empty())
            m->codec_->set_cd_source([drives, &mu = m->mu_] {
                std::lock_guard g(mu);
                std::vector<CdPlayback> plays;
                CdPlayback p;
                for (const CdRomTarget* cd : drives)
                    if (cd->playback(&p)) plays.push_back(p);
                return plays;
            });
    }
    if (d.display.present) m->display_ = std::make_unique<DisplayModel>(d.display);

    m->scratch_ = std::make_unique<ScratchPorts>(0x80);
    m->ports_.claim(0x80, 16, m->scratch_.get());

    for (const PciFunctionDesc& f : d.pci) {
        PciFunction& fn = m->pci_.add(f.bus, f.dev, f.fn, f.config);
        for (const auto& b : f.bars) fn.set_bar(b.index, b.io, b.address, b.size);
        for (const Ohci1394Desc& o : d.ohci1394) {
            if (o.bus != f.bus || o.dev != f.dev || o.fn != f.fn) continue;
            if (o.prefetchable) fn.poke(0x10, 1, fn.read(0x10, 1) | 0x08);
            auto ohci = std::make_unique<Ohci1394>(o, fn.read(0x10, 4) & ~0xFu);
            const std::vector<uint8_t> ids = ohci->self_id_buffer();
            m->mem_->write(o.self_id_buffer, ids.data(), ids.size());
            m->ohci_.push_back(std::move(ohci));
        }
    }
    m->mech1_ = std::make_unique<PciConfigMechanism1>(m->pci_);
    m->ports_.claim(0xCF8, 8, m->mech1_.get());

    for (const SuperIoDesc& c : d.superio) {
        SimMachine* raw = m.get();
        // A VIA chip opens while its south bridge's byte 85h has bit 1 set.
        auto bridge_open = [raw] {
            for (PciFunction* f : raw->pci_.functions())
                if (f->read(0, 4) == 0x06861106u) return (f->read(0x84, 4) >> 8 & 0x02) != 0;
            return false;
        };
        m->superio_.push_back(std::make_unique<SuperIoChip>(c, bridge_open));
        for (uint16_t p : m->superio_.back()->ports()) m->ports_.claim(p, 1, m->superio_.back().get());
    }

    if (d.eisa_ports) {
        m->eisa_ = std::make_unique<EisaIdPorts>(d.eisa_id, d.cpu_step);
        m->ports_.claim(0xC80, 4, m->eisa_.get());
        m->ports_.claim(0x808, 2, m->eisa_.get());
        m->ports_.claim(0x820, 1, m->eisa_.get());
    }
    if (d.acpi_pm) {
        m->acpi_ = std::make_unique<AcpiPm>(*d.acpi_pm);
        m->ports_.claim(*d.acpi_pm, 12, m->acpi_.get());
    }
    if (d.chipset) {
        m->chipset_ports_ = std::make_unique<ChipsetPorts>();
        for (uint16_t p : ChipsetPorts::kPorts) m->ports_.claim(p, 1, m->chipset_ports_.get());
        m->chipset_block_ = std::make_unique<ChipsetBlock>();
        m->chipset_errors_ = std::make_unique<ChipsetErrors>(m->pci_);
        for (char k : d.chipset_kinds) m->chipset_errors_->configure(k);
        m->pci_.set_hook(m->chipset_errors_.get());
    }

    m->gdt_ = std::make_unique<DescriptorTable>(d.gdt_free);
    // Selector 40h reaches the BIOS data area: its base is where that area
    // lives in this process.
    auto bda = DescriptorTable::make(low_addr_of(m->mem_->at(0x400, 0x100)), 0xFFFF, 0x93, 0x00);
    m->gdt_->set(0x40, bda.data());

    if (!build_rom(d, *m->mem_, &m->layout_, error)) return nullptr;
    for (const auto& [at, bytes] : d.arrays.rom_bytes) m->mem_->write(at, bytes.data(), bytes.size());
    m->arrays_ = std::make_unique<ArrayControllers>(m->d_.arrays, *m->mem_, m->ports_);
    for (size_t n = 0; n < m->d_.fc_loops.size(); ++n) {
        std::vector<ArrayController*> on_loop;
        for (size_t i = 0; i < m->arrays_->count(); ++i) {
            const ArrayControllerDesc& cd = m->arrays_->controller(i).desc();
            if (cd.exchange == ArrayControllerDesc::Exchange::fibre && cd.loop == n) on_loop.push_back(&m->arrays_->controller(i));
        }
        m->fc_loops_.push_back(std::make_unique<FcLoop>(m->d_.fc_loops[n], on_loop));
    }
    m->fc_chips_ = std::make_unique<FcChips>(m->d_.fc_chips, *m->mem_, m->ports_);
    for (size_t n = 0; n < m->fc_chips_->count(); ++n) {
        const int loop = m->d_.fc_chips[n].loop;
        if (loop >= 0 && size_t(loop) < m->fc_loops_.size())
            m->fc_ports_.push_back(std::make_unique<FcLoopPort>(m->fc_chips_->chip(n), *m->fc_loops_[size_t(loop)], m->mu_));
    }

    m->rom_ = std::make_unique<RomServices>(*m, m->d_);
    RomServices* rom = m->rom_.get();
    m->bind16(RomLayout::kDummyInt, [rom](plat::BiosRegs& r) { rom->unexpected(r); });
    m->bind16(RomLayout::kInt15, [rom](plat::BiosRegs& r) { rom->int15(r); });
    m->bind16(RomLayout::kInt1A, [rom](plat::BiosRegs& r) { rom->int1a(r); });
    if (m->layout_.bios32_entry) {
        m->bind32(m->layout_.bios32_entry, [rom](plat::BiosRegs& r) { rom->bios32_directory(r); });
        for (const auto& [id, entry] : m->layout_.services) {
            if (id == "$PCI") m->bind32(entry, [rom](plat::BiosRegs& r) { rom->pci_bios(r, false); });
            else if (id == "$CRU") m->bind32(entry, [rom](plat::BiosRegs& r) { rom->cru(r); });
            else m->bind32(entry, [rom](plat::BiosRegs& r) { rom->config_service(r, false); });
        }
    }
    if (m->layout_.pnp_entry)
        m->bind_pnp(m->layout_.pnp_entry, [rom](const uint8_t* a, size_t n) { return rom->pnp(a, n); });

    if (d.input.kbc.present) {
        m->kbc_ = std::make_unique<Kbc8042>(d.input);
        m->ports_.claim(0x60, 1, m->kbc_.get());
        m->ports_.claim(0x64, 1, m->kbc_.get());
    }
    if (d.input.gameport) {
        m->gameport_ = std::make_unique<GamePort>(d.input);
        m->ports_.claim(*d.input.gameport, 1, m->gameport_.get());
    }
    m->input_ = std::make_unique<SimInput>(d.input, m->kbc_.get(), m->mem_.get(), m->mu_);
    m->comm_ = std::make_unique<SimComm>(d.comm, m->ports_, m->mu_);
    if (!d.net.nics.empty() || !d.net.echo_server.empty()) m->net_ = std::make_unique<SimNetwork>(d.net);
    for (const NicDesc& n : d.net.nics) {
        if (!n.io_base) continue;
        m->nic_wake_ports_.push_back(std::make_unique<NicWakePort>(n.wake_status));
        m->ports_.claim(uint16_t(n.io_base + 0x1B), 1, m->nic_wake_ports_.back().get());
        if (!n.chip_3c90) continue;
        m->nic_ports_.push_back(std::make_unique<Nic3c90Ports>(n.io_base, n.window1_status));
        m->ports_.claim(n.io_base, 16, m->nic_ports_.back().get());
    }
    return m;
}

bool SimMachine::port_read(uint16_t port, unsigned width, uint32_t* value) {
    if (width != 1 && width != 2 && width != 4) return false;
    std::lock_guard g(mu_);
    *value = ports_.in(port, width);
    return true;
}

bool SimMachine::port_write(uint16_t port, unsigned width, uint32_t value) {
    if (width != 1 && width != 2 && width != 4) return false;
    std::lock_guard g(mu_);
    ports_.out(port, width, value);
    return true;
}

uint8_t* SimMachine::device_memory(uint32_t phys, size_t len) {
    if (uint8_t* r = chipset_block_ ? chipset_block_->at(phys, len) : nullptr) return r;
    for (auto& o : ohci_)
        if (uint8_t* r = o->at(phys, len)) return r;
    return nullptr;
}

bool SimMachine::mem_read(uint32_t phys, void* buf, size_t len) {
    std::lock_guard g(mu_);
    if (uint8_t* r = device_memory(phys, len)) {
        std::memcpy(buf, r, len);
        return true;
    }
    if (arrays_->window_read(phys, buf, len)) return true;
    return mem_->read(phys, buf, len);
}

bool SimMachine::mem_write(uint32_t phys, const void* buf, size_t len) {
    std::lock_guard g(mu_);
    if (uint8_t* r = device_memory(phys, len)) {
        std::memcpy(r, buf, len);
        return true;
    }
    if (arrays_->window_write(phys, buf, len)) return true;
    return mem_->write(phys, buf, len);
}

void* SimMachine::mem_map(uint32_t phys, size_t len) {
    std::lock_guard g(mu_);
    uint8_t* p = len ? device_memory(phys, len) : nullptr;
    if (!p && len) p = mem_->at(phys, len);
    if (!p) {
        plat::debug_output("sim: mapping outside the machine's memory refused\n");
        return nullptr;
    }
    ++maps_[reinterpret_cast<uintptr_t>(p)];
    return p;
}

void SimMachine::mem_unmap(void* addr, size_t) {
    std::lock_guard g(mu_);
    auto it = maps_.find(reinterpret_cast<uintptr_t>(addr));
    if (it == maps_.end()) return;
    if (--it->second == 0) maps_.erase(it);
}

size_t SimMachine::live_maps() {
    std::lock_guard g(mu_);
    size_t n = 0;
    for (auto& [a, c] : maps_) n += c;
    return n;
}

bool SimMachine::mem_physical_of(const void* addr, uint32_t* phys) {
    std::lock_guard g(mu_);
    return mem_->physical_of(addr, phys);
}

bool SimMachine::mem_allocate(size_t len, uint32_t* phys) {
    std::lock_guard g(mu_);
    return mem_->allocate(len, phys);
}

bool SimMachine::ram_for_tests(uint32_t* start, uint32_t* end) {
    constexpr uint32_t kFirmwareAreas = 0x100000, kPage = 0x1000;
    std::lock_guard g(mu_);
    const uint32_t top = mem_->allocation_floor() & ~(kPage - 1);
    if (top <= kFirmwareAreas) return false;
    *start = kFirmwareAreas;
    *end = top;
    return true;
}

bool SimMachine::mem_faulty(uint32_t phys, size_t len) {
    std::lock_guard g(mu_);
    return mem_->faulty(phys, len);
}

bool SimMachine::pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t* value) {
    std::lock_guard g(mu_);
    return pci_.read(bus, dev, fn, offset, width, value);
}

bool SimMachine::pci_write(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t value) {
    std::lock_guard g(mu_);
    return pci_.write(bus, dev, fn, offset, width, value);
}

bool SimMachine::cmos_read(unsigned index, uint8_t* value) {
    std::lock_guard g(mu_);
    return cmos_->read(index, value);
}

bool SimMachine::cmos_write(unsigned index, uint8_t value) {
    std::lock_guard g(mu_);
    return cmos_->write(index, value);
}

uint32_t SimMachine::gdt_allocate(uint16_t* selector) {
    std::lock_guard g(mu_);
    return gdt_->allocate(selector);
}

uint32_t SimMachine::gdt_release(uint16_t selector) {
    std::lock_guard g(mu_);
    return gdt_->release(selector);
}

uint32_t SimMachine::gdt_get(uint16_t selector, uint8_t descriptor[8]) {
    std::lock_guard g(mu_);
    return gdt_->get(selector, descriptor);
}

uint32_t SimMachine::gdt_set(uint16_t selector, const uint8_t descriptor[8]) {
    std::lock_guard g(mu_);
    return gdt_->set(selector, descriptor);
}

void SimMachine::bind32(uint32_t entry, Handler h) {
    std::lock_guard g(mu_);
    calls32_[entry] = std::move(h);
}

void SimMachine::bind16(uint32_t entry, Handler h) {
    std::lock_guard g(mu_);
    calls16_[entry] = std::move(h);
}

void SimMachine::bind_pnp(uint32_t entry, PnpHandler h) {
    std::lock_guard g(mu_);
    calls_pnp_[entry] = std::move(h);
}

bool SimMachine::bios_call32(uint32_t entry, plat::BiosRegs& regs) {
    std::lock_guard g(mu_);
    auto it = calls32_.find(entry);
    if (it == calls32_.end()) return false;
    it->second(regs);
    return true;
}

bool SimMachine::bios_call16(uint32_t entry, plat::BiosRegs& regs) {
    std::lock_guard g(mu_);
    auto it = calls16_.find(entry);
    if (it == calls16_.end()) return false;
    it->second(regs);
    return true;
}

bool SimMachine::bios_call_pnp(uint32_t entry, const uint8_t* args, size_t len, uint16_t* ax) {
    std::lock_guard g(mu_);
    auto it = calls_pnp_.find(entry);
    if (it == calls_pnp_.end() || (!args && len)) return false;
    uint16_t result = it->second(args, len);
    if (ax) *ax = result;
    return true;
}

}  // namespace sim

namespace sim {

uint32_t SimMachine::active_processor_mask() {
    uint32_t mask = 0;
    for (unsigned i = 0; i < cpus_.size() && i < 32; ++i)
        if (cpus_[i]->active()) mask |= 1u << i;
    return mask;
}

bool SimMachine::set_thread_affinity(uint32_t mask) {
    std::lock_guard g(mu_);
    if ((mask & active_processor_mask()) == 0) return false;
    affinity_[std::this_thread::get_id()] = mask & active_processor_mask();
    return true;
}

unsigned SimMachine::current_processor() {
    std::lock_guard g(mu_);
    auto it = affinity_.find(std::this_thread::get_id());
    if (it == affinity_.end()) return 0;
    return static_cast<unsigned>(__builtin_ctz(it->second));
}

uint32_t SimMachine::msr_read(unsigned processor, uint32_t index, uint64_t* value) {
    std::lock_guard g(mu_);
    if (processor >= cpus_.size()) return plat::kStatusUnsuccessful;
    return cpus_[processor]->msr_read(index, value, plat::tick_count64());
}

uint32_t SimMachine::msr_write(unsigned processor, uint32_t index, uint64_t value) {
    std::lock_guard g(mu_);
    if (processor >= cpus_.size()) return plat::kStatusUnsuccessful;
    return cpus_[processor]->msr_write(index, value);
}

uint32_t SimMachine::control_read(unsigned processor, unsigned reg, uint32_t* value) {
    std::lock_guard g(mu_);
    if (processor >= cpus_.size()) return plat::kStatusUnsuccessful;
    return cpus_[processor]->control_read(reg, value);
}

uint32_t SimMachine::control_write(unsigned processor, unsigned reg, uint32_t value) {
    std::lock_guard g(mu_);
    if (processor >= cpus_.size()) return plat::kStatusUnsuccessful;
    return cpus_[processor]->control_write(reg, value);
}

uint32_t SimMachine::cache_flush(unsigned processor) {
    std::lock_guard g(mu_);
    if (processor >= cpus_.size()) return plat::kStatusUnsuccessful;
    return cpus_[processor]->cache_flush();
}

uint32_t SimMachine::speed_counters(unsigned processor, uint64_t* cycles, uint64_t* time100ns) {
    std::lock_guard g(mu_);
    if (processor >= cpus_.size()) return plat::kStatusUnsuccessful;
    cpus_[processor]->speed_counters(plat::tick_count64(), cycles, time100ns);
    return plat::kStatusSuccess;
}

double SimMachine::fpu(plat::FpuOp op, double x, double y) {
    const FpuDesc& f = d_.fpu;
    if (op == plat::FpuOp::Divide)
        for (const FpuDesc::Quotient& q : f.divide)
            if (q.dividend == x && q.divisor == y) return q.quotient;
    double r = plat::x87_arith(op, x, y);
    const int bit = f.flip_bit[static_cast<int>(op)];
    if (bit >= 0) {
        uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        bits ^= 1ull << bit;
        std::memcpy(&r, &bits, sizeof r);
    }
    return r;
}

}  // namespace sim
