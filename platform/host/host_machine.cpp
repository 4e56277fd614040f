// The seam backed by the simulated PC.
//
// The program's own objects live in host memory. A BIOS or DOS service
// sees one through far_address: the object is given a place in the
// program's segment of the simulated memory, copied there before the next
// interrupt and copied back after it, so the service can read and fill it
// as it would in real mode.
#include "platform/host/host_machine.h"

#include <cstring>
#include <vector>

#include "platform/disk_write_guard.h"
#include "platform/heap_arena.h"
#include "platform/machine.h"
#include "testbed/simulated_pc.h"

namespace {

constexpr uint16_t FIRST_OBJECT_OFFSET = 0x0100;  // past the PSP
constexpr uint16_t HOST_HEAP_SIZE = 16384;
constexpr uint16_t DOS_TERMINATE = 0x4C00;
constexpr uint16_t PROCESSOR_FLAGS = 0x0202;  // IF set, as a DOS program finds them

struct SharedObject {
    uint8_t* host;
    uint16_t size;
    uint16_t offset;
};

testbed::SimulatedPc* machine = nullptr;
std::vector<SharedObject> shared_objects;
uint32_t next_object_offset = FIRST_OBJECT_OFFSET;
alignas(16) uint8_t heap_memory[HOST_HEAP_SIZE];

uint32_t linear(FarPtr p) { return testbed::linear_address(p.segment, p.offset); }

void copy_objects_in() {
    uint8_t* mem = machine->memory();
    uint16_t seg = machine->psp_segment();
    for (const SharedObject& o : shared_objects) {
        std::memcpy(mem + testbed::linear_address(seg, o.offset), o.host, o.size);
    }
}

void copy_objects_out() {
    uint8_t* mem = machine->memory();
    uint16_t seg = machine->psp_segment();
    for (const SharedObject& o : shared_objects) {
        // Only what the service changed is copied back, so constant data
        // handed to a service (text for DOS to write) is never written.
        const uint8_t* seen = mem + testbed::linear_address(seg, o.offset);
        if (std::memcmp(o.host, seen, o.size) != 0) std::memcpy(o.host, seen, o.size);
    }
    shared_objects.clear();
    next_object_offset = FIRST_OBJECT_OFFSET;
}

}  // namespace

uint16_t preset_flags() { return PROCESSOR_FLAGS | FLAG_CARRY; }

void call_interrupt(uint8_t number, RegisterBlock& regs) {
    if (is_disk_write_or_format(number, regs)) {
        // Never reaches the machine, as on the DOS side.
        refuse_interrupt(regs);
        return;
    }
    copy_objects_in();
    testbed::CpuRegisters cpu;
    cpu.ax = regs.ax;
    cpu.bx = regs.bx;
    cpu.cx = regs.cx;
    cpu.dx = regs.dx;
    cpu.bp = regs.bp;
    cpu.si = regs.si;
    cpu.di = regs.di;
    cpu.ds = regs.ds;
    cpu.es = regs.es;
    cpu.flags = regs.flags;
    machine->interrupt(number, cpu);
    copy_objects_out();
    regs.ax = cpu.ax;
    regs.bx = cpu.bx;
    regs.cx = cpu.cx;
    regs.dx = cpu.dx;
    regs.bp = cpu.bp;
    regs.si = cpu.si;
    regs.di = cpu.di;
    regs.ds = cpu.ds;
    regs.es = cpu.es;
    regs.flags = cpu.flags;
    if (machine->stop_reason() != testbed::StopReason::running) throw host::ProgramStopped{};
}

uint8_t far_read8(FarPtr p) { return machine->read8(linear(p)); }

uint16_t far_read16(FarPtr p) {
    uint8_t low = far_read8(p);
    uint8_t high = far_read8(far_offset(p, 1));
    return static_cast<uint16_t>(low | (high << 8));
}

void far_write8(FarPtr p, uint8_t value) { machine->write8(linear(p), value); }

void far_write_block(FarPtr destination, const void* source, uint16_t count) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    for (uint16_t i = 0; i < count; ++i) far_write8(far_offset(destination, i), bytes[i]);
}

bool far_matches_block(FarPtr block, const void* expected, uint16_t count) {
    const auto* bytes = static_cast<const uint8_t*>(expected);
    for (uint16_t i = 0; i < count; ++i) {
        if (far_read8(far_offset(block, i)) != bytes[i]) return false;
    }
    return true;
}

FarPtr far_address(void* object, uint16_t size) {
    auto* bytes = static_cast<uint8_t*>(object);
    for (const SharedObject& o : shared_objects) {
        if (o.host == bytes && o.size >= size) return make_far(machine->psp_segment(), o.offset);
    }
    if (next_object_offset + size > 0x10000) {
        // The program's segment is full of shared objects: a program that
        // asks for this much between two interrupts is broken.
        machine->stop(testbed::StopReason::fault, "far_address: program segment exhausted");
        throw host::ProgramStopped{};
    }
    SharedObject o{bytes, size, static_cast<uint16_t>(next_object_offset)};
    next_object_offset += size;
    shared_objects.push_back(o);
    return make_far(machine->psp_segment(), o.offset);
}

uint16_t psp_segment() { return machine->psp_segment(); }

void* heap_alloc(uint16_t size) { return heap_arena_alloc(size); }
void heap_free(void* block) { heap_arena_free(block); }

void program_exit(uint8_t code) {
    RegisterBlock regs;
    clear_registers(regs);
    regs.ax = static_cast<uint16_t>(DOS_TERMINATE | code);
    regs.flags = preset_flags();
    call_interrupt(0x21, regs);
    // DOS never returns from AH=4Ch; the machine has stopped.
    throw host::ProgramStopped{};
}

namespace host {

uint8_t run_program(testbed::SimulatedPc& pc, void (*entry)()) {
    machine = &pc;
    shared_objects.clear();
    next_object_offset = FIRST_OBJECT_OFFSET;
    heap_arena_init(heap_memory, HOST_HEAP_SIZE);
    try {
        entry();
        program_exit(0);
    } catch (const ProgramStopped&) {
    }
    machine = nullptr;
    return pc.stop_reason() == testbed::StopReason::exited ? pc.exit_code() : 0;
}

}  // namespace host
