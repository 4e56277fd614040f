// The seam backed by the simulated PC.
//
// The program's own objects live in host memory. A BIOS or DOS service
// sees one through far_address: the object is given a place in the
// program's segment of the simulated memory, copied there before the next
// interrupt and copied back after it, so the service can read and fill it
// as it would in real mode.
//
// Since the rest of the program is not in the simulated memory, a service
// that writes into the program's segment outside the objects it was given
// would harm the real EXE and leave the host build untouched. The seam
// compares that memory before and after every interrupt and stops the run
// (StopReason::stray_write) at the first such write, so that the two
// runners never silently disagree. A run also stops as a fault after
// HOST_CALL_BUDGET calls unless the machine sets its own limit: the host
// build's counterpart of the emulated runner's instruction limit.
#include "platform/host/host_machine.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/disk_write_guard.h"
#include "platform/heap_arena.h"
#include "platform/machine.h"
#include "platform/service_call.h"
#include "testbed/simulated_pc.h"

namespace {

constexpr uint16_t FIRST_OBJECT_OFFSET = 0x0100;  // past the PSP
constexpr uint16_t HOST_HEAP_SIZE = 16384;
constexpr uint16_t PROCESSOR_FLAGS = 0x0202;  // IF set, as a DOS program finds them
constexpr uint64_t HOST_CALL_BUDGET = 300000;

struct SharedObject {
    uint8_t* host;
    uint16_t size;
    uint16_t offset;
};

testbed::SimulatedPc* machine = nullptr;
// The program's INT 23h handler (set_break_handler). The host build has no
// code in the simulated memory: DOS is told an address in the PSP, and when
// the machine finds Ctrl-Break pending at a DOS call this side calls the
// handler itself, as DOS would call the vector.
void (*break_handler)() = nullptr;
bool break_handler_running = false;
std::vector<SharedObject> shared_objects;
// The program's segment as the program left it: taken when the run
// starts, kept up to date by the program's own far writes and, after each
// interrupt, for the objects the interrupt was given.
std::vector<uint8_t> segment_before;
uint32_t next_object_offset = FIRST_OBJECT_OFFSET;
alignas(16) uint8_t heap_memory[HOST_HEAP_SIZE];

uint32_t linear(FarPtr p) { return testbed::linear_address(p.segment, p.offset); }

// The program's segment as far as its memory block reaches.
uint32_t segment_bytes() {
    const uint32_t block = static_cast<uint32_t>(machine->program_block_end() - machine->psp_segment()) << 4;
    return block < 0x10000 ? block : 0x10000;
}

void remember_segment() {
    const uint8_t* start = machine->memory() + testbed::linear_address(machine->psp_segment(), 0);
    segment_before.assign(start, start + segment_bytes());
}

void remember_objects() {
    const uint8_t* start = machine->memory() + testbed::linear_address(machine->psp_segment(), 0);
    const uint32_t end = next_object_offset < segment_before.size() ? next_object_offset : segment_before.size();
    if (end > FIRST_OBJECT_OFFSET) std::memcpy(segment_before.data() + FIRST_OBJECT_OFFSET, start + FIRST_OBJECT_OFFSET, end - FIRST_OBJECT_OFFSET);
}

void remember_write(uint32_t linear_address, uint8_t value) {
    const uint32_t base = testbed::linear_address(machine->psp_segment(), 0);
    if (linear_address >= base && linear_address - base < segment_before.size()) segment_before[linear_address - base] = value;
}

// The first offset of the program's segment that the call changed outside
// the objects it was given, or -1. The objects lie side by side from
// FIRST_OBJECT_OFFSET to next_object_offset.
int32_t stray_write_offset() {
    const uint8_t* now = machine->memory() + testbed::linear_address(machine->psp_segment(), 0);
    const uint32_t size = static_cast<uint32_t>(segment_before.size());
    const uint32_t ranges[2][2] = {{0, FIRST_OBJECT_OFFSET}, {next_object_offset, size}};
    for (const auto& range : ranges) {
        const uint32_t end = range[1] < size ? range[1] : size;
        if (range[0] >= end || std::memcmp(now + range[0], segment_before.data() + range[0], end - range[0]) == 0) continue;
        for (uint32_t i = range[0]; i < end; ++i) {
            if (now[i] != segment_before[i]) return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void stop_on_stray_write(uint8_t number, const RegisterBlock& entry) {
    const int32_t offset = stray_write_offset();
    if (offset < 0) return;
    char why[96];
    std::snprintf(why, sizeof why, "INT %02Xh AH=%02Xh wrote outside the buffers it was given, at %04X:%04X", number,
                  high_byte(entry.ax), machine->psp_segment(), static_cast<unsigned>(offset));
    shared_objects.clear();
    next_object_offset = FIRST_OBJECT_OFFSET;
    machine->stop(testbed::StopReason::stray_write, why);
    throw host::ProgramStopped{};
}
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
    const RegisterBlock entry = regs;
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
    while (machine->take_break()) {
        // DOS calls INT 23h instead of carrying out the call (the machine
        // left the registers and the call's objects as they came).
        if (break_handler == nullptr) {
            machine->stop(testbed::StopReason::fault, "Ctrl-Break delivered to a program without an INT 23h handler");
            throw host::ProgramStopped{};
        }
        if (!break_handler_running) {
            // The handler's own calls share the program's segment: the
            // objects of this call are put aside and come back after it.
            remember_objects();
            const std::vector<SharedObject> call_objects = shared_objects;
            const uint32_t call_end = next_object_offset;
            copy_objects_out();
            break_handler_running = true;
            break_handler();
            shared_objects = call_objects;
            next_object_offset = call_end;
            copy_objects_in();
        }
        // The handler returned (IRET), or runs already and its INT 23h
        // returns at once: DOS carries the call out after all.
        machine->interrupt_after_break(number, cpu);
    }
    if (machine->stop_reason() == testbed::StopReason::running) stop_on_stray_write(number, entry);
    remember_objects();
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

void far_write_block(FarPtr destination, const void* source, uint16_t count) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t at = linear(far_offset(destination, i));
        machine->write8(at, bytes[i]);
        remember_write(at, bytes[i]);
    }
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

void set_break_handler(void (*handler)()) {
    break_handler = handler;
    RegisterBlock regs = service_request(DOS_SET_VECTOR);
    set_low_byte(regs.ax, INT_DOS_BREAK);
    regs.ds = machine->psp_segment();
    regs.dx = 0;
    service_call(INT_DOS, regs);
}

void program_exit(uint8_t code) {
    RegisterBlock regs = service_request(DOS_EXIT);
    set_low_byte(regs.ax, code);
    service_call(INT_DOS, regs);
    // DOS never returns from AH=4Ch; the machine has stopped.
    throw host::ProgramStopped{};
}

namespace host {

uint8_t run_program(testbed::SimulatedPc& pc, void (*entry)()) {
    machine = &pc;
    break_handler = nullptr;
    break_handler_running = false;
    shared_objects.clear();
    next_object_offset = FIRST_OBJECT_OFFSET;
    heap_arena_init(heap_memory, HOST_HEAP_SIZE);
    if (pc.call_limit() == 0) pc.set_call_limit(HOST_CALL_BUDGET);
    remember_segment();
    try {
        entry();
        program_exit(0);
    } catch (const ProgramStopped&) {
    }
    machine = nullptr;
    return pc.stop_reason() == testbed::StopReason::exited ? pc.exit_code() : 0;
}

}  // namespace host
