// A simulated PC built from a machine description: the models on its port
// bus, its PCI bus, memory with the firmware's tables, the descriptor table
// and the ROM's services, behind the platform's Machine interface.
//
// Every call takes the machine's lock, so calls from several threads see
// one model state; a ROM handler runs under the same lock.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/hardware.h"
#include "sim/acpi_pm.h"
#include "sim/array_controller.h"
#include "sim/fc_attach.h"
#include "sim/fc_loop.h"
#include "sim/chipset.h"
#include "sim/cmos_rtc.h"
#include "sim/timer.h"
#include "sim/descriptor_table.h"
#include "sim/drive_bay.h"
#include "sim/display_model.h"
#include "sim/description.h"
#include "sim/eisa_id.h"
#include "sim/input_models.h"
#include "sim/nic_model.h"
#include "sim/ohci1394.h"
#include "sim/pci.h"
#include "sim/phys_memory.h"
#include "sim/processor.h"
#include "sim/port_bus.h"
#include "sim/rom_image.h"
#include "sim/rom_services.h"
#include "sim/lpt.h"
#include "sim/battery.h"
#include "sim/printers.h"
#include "sim/scratch_ports.h"
#include "sim/scsi_bus.h"
#include "sim/sound_codec.h"
#include "sim/superio.h"
#include "sim/uart.h"

namespace sim {

// The models of a machine, each made by its device's wiring step
// (src/device_tables.h). A model declared before another outlives it.
struct MachineModels {
    std::unique_ptr<PhysMemory> mem;
    PortBus ports;
    std::unique_ptr<CmosRtc> cmos;
    std::unique_ptr<SpeakerTimer> timer;
    PciBus pci;
    std::unique_ptr<PciConfigMechanism1> mech1;
    std::unique_ptr<ScratchPorts> scratch;
    std::unique_ptr<EisaIdPorts> eisa;
    std::unique_ptr<AcpiPm> acpi;
    std::unique_ptr<ChipsetPorts> chipset_ports;
    std::unique_ptr<ChipsetBlock> chipset_block;
    std::vector<std::unique_ptr<Ohci1394>> ohci;
    std::unique_ptr<ChipsetErrors> chipset_errors;
    std::vector<std::unique_ptr<SuperIoChip>> superio;
    std::unique_ptr<DescriptorTable> gdt;
    std::unique_ptr<SimComm> comm;
    std::unique_ptr<RomServices> rom;
    std::unique_ptr<ScsiBus> scsi;
    std::unique_ptr<DriveBay> bay;
    std::unique_ptr<SoundCodec> codec;
    std::vector<std::unique_ptr<LptPort>> lpts;
    std::unique_ptr<LptBoardPorts> lpt_board;
    std::unique_ptr<SimParallel> parallel;
    std::unique_ptr<SimPower> power;
    std::unique_ptr<SimPrinting> printing;
    std::unique_ptr<DisplayModel> display;
    std::unique_ptr<Kbc8042> kbc;
    std::unique_ptr<GamePort> gameport;
    std::unique_ptr<SimInput> input;
    std::unique_ptr<ArrayControllers> arrays;
    std::vector<std::unique_ptr<FcLoop>> fc_loops;
    std::unique_ptr<FcChips> fc_chips;
    std::vector<std::unique_ptr<FcLoopPort>> fc_ports;  // chips attached to loops
    std::unique_ptr<SimNetwork> net;
    std::vector<std::unique_ptr<Nic3c90Ports>> nic_ports;
    std::vector<std::unique_ptr<NicWakePort>> nic_wake_ports;
    RomLayout layout;
    std::vector<std::unique_ptr<ProcessorModel>> cpus;
};

class SimMachine : public plat::Machine {
public:
    // Null with *error set ("file:line: reason" or "file: reason").
    static std::unique_ptr<SimMachine> build(const Description& d, std::string* error);
    static std::unique_ptr<SimMachine> load(const std::string& path, std::string* error);

    std::string name() const override { return "sim:" + d_.file; }
    bool port_read(uint16_t port, unsigned width, uint32_t* value) override;
    bool port_write(uint16_t port, unsigned width, uint32_t value) override;
    bool mem_read(uint32_t phys, void* buf, size_t len) override;
    bool mem_write(uint32_t phys, const void* buf, size_t len) override;
    void* mem_map(uint32_t phys, size_t len) override;
    void mem_unmap(void* addr, size_t len) override;
    bool mem_physical_of(const void* addr, uint32_t* phys) override;
    bool mem_allocate(size_t len, uint32_t* phys) override;
    uint64_t ram_size() override { return models_.mem->size(); }
    bool ram_for_tests(uint32_t* start, uint32_t* end) override;
    bool mem_faulty(uint32_t phys, size_t len) override;
    bool pci_read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t* value) override;
    bool pci_write(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t value) override;
    bool cmos_read(unsigned index, uint8_t* value) override;
    bool cmos_write(unsigned index, uint8_t value) override;
    unsigned processor_count() override { return d_.processors; }
    uint32_t gdt_allocate(uint16_t* selector) override;
    uint32_t gdt_release(uint16_t selector) override;
    uint32_t gdt_get(uint16_t selector, uint8_t descriptor[8]) override;
    uint32_t gdt_set(uint16_t selector, const uint8_t descriptor[8]) override;
    bool bios_call32(uint32_t entry, plat::BiosRegs& regs) override;
    bool bios_call16(uint32_t entry, plat::BiosRegs& regs) override;
    bool bios_call_pnp(uint32_t entry, const uint8_t* args, size_t len, uint16_t* ax) override;
    // Processors are simulated: a thread's affinity is recorded, not given
    // to the host, and decides which model a driver call reaches.
    uint32_t active_processor_mask() override;
    bool set_thread_affinity(uint32_t mask) override;
    unsigned current_processor() override;
    uint32_t msr_read(unsigned processor, uint32_t index, uint64_t* value) override;
    uint32_t msr_write(unsigned processor, uint32_t index, uint64_t value) override;
    uint32_t control_read(unsigned processor, unsigned reg, uint32_t* value) override;
    uint32_t control_write(unsigned processor, unsigned reg, uint32_t value) override;
    uint32_t cache_flush(unsigned processor) override;
    uint32_t speed_counters(unsigned processor, uint64_t* cycles, uint64_t* time100ns) override;
    // The host's x87 unit with the description's faults.
    double fpu(plat::FpuOp op, double x, double y) override;
    plat::StorageBackend* storage() override { return models_.scsi.get(); }
    plat::DiskBackend* disks() override { return models_.bay.get(); }
    // The sound codec; null without one.
    plat::SoundBackend* sound() override { return d_.sound.present ? models_.codec.get() : nullptr; }
    plat::DisplayBackend* display() override { return models_.display.get(); }
    plat::InputBackend* input() override { return models_.input.get(); }
    // Its LPT ports; null without any.
    plat::ParallelBackend* parallel() override { return models_.lpts.empty() ? nullptr : models_.parallel.get(); }
    plat::CommBackend* comm() override { return models_.comm.get(); }
    // The adapters of its nic lines; null without any.
    plat::NetworkBackend* network() override { return models_.net.get(); }
    // The AC adapter and the batteries (none: on AC without a system battery).
    plat::PowerBackend* power() override { return models_.power.get(); }
    // The described printers; null without any.
    plat::PrintBackend* printing() override { return models_.printing.get(); }
    SimPrinting* sim_printing() { return models_.printing.get(); }
    // Everything of the machine is a model of its description: its devices
    // are listed from it, and a test's writes reach only the models.
    plat::DeviceSource device_source() const override { return plat::DeviceSource::machine; }
    bool models_chipset() const override { return true; }
    bool ports_are_models() const override { return true; }
    bool user_is_administrator() const override { return true; }  // the model is all the user's

    // The models, for tests and for the ROM's handlers (callers hold lock()).
    const Description& description() const { return d_; }
    const RomLayout& layout() const { return models_.layout; }
    PhysMemory& memory() { return *models_.mem; }
    PortBus& ports() { return models_.ports; }
    CmosRtc& cmos() { return *models_.cmos; }
    SpeakerTimer& timer() { return *models_.timer; }
    PciBus& pci() { return models_.pci; }
    DescriptorTable& gdt() { return *models_.gdt; }
    ScratchPorts& scratch() { return *models_.scratch; }
    AcpiPm* acpi() { return models_.acpi.get(); }
    // The memory chipset, null unless the description names one.
    ChipsetPorts* chipset_ports() { return models_.chipset_ports.get(); }
    ChipsetBlock* chipset_block() { return models_.chipset_block.get(); }
    // The IEEE 1394 controllers, in description order.
    std::vector<std::unique_ptr<Ohci1394>>& ohci1394() { return models_.ohci; }
    ChipsetErrors* chipset_errors() { return models_.chipset_errors.get(); }
    // The Super I/O chips, in description order.
    std::vector<std::unique_ptr<SuperIoChip>>& superio() { return models_.superio; }
    RomServices& rom() { return *models_.rom; }
    // Processor n (0-based, below processor_count()).
    ProcessorModel& processor(unsigned n) { return *models_.cpus.at(n); }
    ScsiBus& scsi() { return *models_.scsi; }
    DriveBay& drives() { return *models_.bay; }
    SoundCodec& codec() { return *models_.codec; }
    LptPort* lpt(uint16_t base) {
        for (auto& p : models_.lpts)
            if (p->desc().base == base) return p.get();
        return nullptr;
    }
    LptBoardPorts* lpt_board() { return models_.lpt_board.get(); }
    SimParallel* sim_parallel() { return models_.parallel.get(); }
    // The keyboard controller, null unless the description has one.
    Kbc8042* kbc() { return models_.kbc.get(); }
    SimInput& sim_input() { return *models_.input; }
    ArrayControllers& arrays() { return *models_.arrays; }
    // The Fibre Channel loops, by number (null for a number no line named).
    FcLoop* fc_loop(size_t n) { return n < models_.fc_loops.size() ? models_.fc_loops[n].get() : nullptr; }
    FcChips& fc_chips() { return *models_.fc_chips; }
    // The serial ports' UARTs and plugs.
    SimComm& serial() { return *models_.comm; }
    // Null without nic lines.
    SimNetwork* sim_network() { return models_.net.get(); }
    // The "3C90" adapters' ports, in description order.
    std::vector<std::unique_ptr<Nic3c90Ports>>& nic_ports() { return models_.nic_ports; }
    // One per adapter with an I/O base, in description order.
    std::vector<std::unique_ptr<NicWakePort>>& nic_wake_ports() { return models_.nic_wake_ports; }
    std::recursive_mutex& lock() { return mu_; }
    // Mappings handed out and not yet released.
    size_t live_maps();

    // Binds ROM code at a physical address (replacing what was there).
    using Handler = std::function<void(plat::BiosRegs&)>;
    using PnpHandler = std::function<uint16_t(const uint8_t*, size_t)>;
    void bind32(uint32_t entry, Handler h);
    void bind16(uint32_t entry, Handler h);
    void bind_pnp(uint32_t entry, PnpHandler h);

private:
    explicit SimMachine(const Description& d);
    // Device registers claimed at the range, null when it is memory.
    uint8_t* device_memory(uint32_t phys, size_t len);

    std::recursive_mutex mu_;
    Description d_;
    MachineModels models_;
    std::map<uint32_t, Handler> calls32_, calls16_;
    std::map<uint32_t, PnpHandler> calls_pnp_;
    std::map<uintptr_t, size_t> maps_;  // address -> count of live mappings there
    std::map<std::thread::id, uint32_t> affinity_;  // threads bound so far
};

}  // namespace sim
