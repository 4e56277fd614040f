// The DOS services (INT 21h) that the programs use.
#include <cstdio>
#include <stdexcept>

#include "testbed/pc_state.h"
#include "testbed/scenario_keys.h"

namespace testbed {

namespace {

constexpr uint16_t STDOUT = 1;
constexpr uint16_t STDERR = 2;
constexpr uint16_t ERROR_INVALID_FUNCTION = 1;
constexpr uint16_t ERROR_INVALID_HANDLE = 6;
constexpr uint16_t ERROR_INSUFFICIENT_MEMORY = 8;
// IOCTL device information: bit 7 set = character device; bits 0 and 1
// mark the console input and output device.
constexpr uint16_t CONSOLE_DEVICE_INFO = 0x80D3;
// A disk file on drive C: (drive number 2 in bits 0-5, bit 7 clear).
constexpr uint16_t FILE_DEVICE_INFO = 0x0002;
constexpr uint8_t BREAK_VECTOR = 0x23;  // Ctrl-C and Ctrl-Break

uint8_t ah_of(const CpuRegisters& r) { return static_cast<uint8_t>(r.ax >> 8); }

void succeed(CpuRegisters& r) { r.flags = static_cast<uint16_t>(r.flags & ~CPU_CARRY); }
// A failure is carry set with the error code in AX. The other registers stay as they are, so
// allocate can add the largest block in BX afterwards.
void fail(CpuRegisters& r, uint16_t error) {
    r.flags = static_cast<uint16_t>(r.flags | CPU_CARRY);
    r.ax = error;
}

// The offset wraps at 64 KiB and stays in the segment: two bytes from offset FFFFh are those at
// FFFFh and 0000h. A count of 0 gives an empty string.
std::string bytes_at(SimulatedPc::State& s, uint16_t segment, uint16_t offset, uint16_t count) {
    std::string out;
    out.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        out += static_cast<char>(s.memory[linear_address(segment, static_cast<uint16_t>(offset + i))]);
    }
    return out;
}

// AH=40h write to a handle. Standard output may carry a scripted fault:
// DOS accepts the bytes before the fault offset and then either reports
// fewer bytes written (a full disk) or sets carry with an error code.
void write_handle(SimulatedPc::State& s, CpuRegisters& r, std::string& note) {
    std::string data = bytes_at(s, r.ds, r.dx, r.cx);
    // Standard error takes the whole write; the scripted fault applies to standard output alone.
    if (r.bx == STDERR) {
        s.stderr_bytes += data;
        succeed(r);
        r.ax = r.cx;
        return;
    }
    if (r.bx != STDOUT) {
        fail(r, ERROR_INVALID_HANDLE);
        return;
    }
    size_t accepted = data.size();
    // The fault offset counts from the start of all standard output, not of this write. With the
    // fault at 100 and 90 bytes already out, a write of 20 has 10 accepted; the next one has 0. A
    // write that ends exactly at the offset still passes whole.
    if (s.write_fault) {
        uint64_t at = s.stdout_bytes.size();
        if (at + data.size() > s.write_fault->offset) {
            accepted = s.write_fault->offset > at ? static_cast<size_t>(s.write_fault->offset - at) : 0;
        }
    }
    s.stdout_bytes += data.substr(0, accepted);
    // Console output counts as committed at once. Output redirected to a file gets there only
    // through commit, so the two strings differ until the program commits.
    if (!s.stdout_redirected) s.committed_stdout = s.stdout_bytes;
    note = "wrote " + std::to_string(accepted) + " of " + std::to_string(data.size());
    // Fewer bytes than asked can be accepted only when a fault is set, so write_fault holds a
    // value here. A short write goes on to report success, and the caller sees it only by
    // comparing AX with CX.
    if (accepted < data.size() && !s.write_fault->short_write) {
        fail(r, s.write_fault->error);
        return;
    }
    succeed(r);
    r.ax = static_cast<uint16_t>(accepted);
}

void device_info(SimulatedPc::State& s, CpuRegisters& r) {
    // AL selects the IOCTL subfunction, and only 00h, get device information, is answered.
    if (static_cast<uint8_t>(r.ax) != 0x00) {
        fail(r, ERROR_INVALID_FUNCTION);
        return;
    }
    if (r.bx == STDOUT) {
        r.dx = s.stdout_redirected ? FILE_DEVICE_INFO : CONSOLE_DEVICE_INFO;
    } else if (r.bx == STDERR) {
        r.dx = s.stderr_redirected ? FILE_DEVICE_INFO : CONSOLE_DEVICE_INFO;
    } else if (r.bx == 0) {
        // Handle 0 is reported as the console whatever the scenario says, because only handles 1
        // and 2 can be redirected.
        r.dx = CONSOLE_DEVICE_INFO;
    } else {
        fail(r, ERROR_INVALID_HANDLE);
        return;
    }
    r.ax = r.dx;
    succeed(r);
}

uint16_t largest_free(const SimulatedPc::State& s) {
    // The comparison keeps the unsigned subtraction from wrapping to a huge size once the next
    // segment has reached the top of memory.
    return s.next_free_segment < s.memory_top ? static_cast<uint16_t>(s.memory_top - s.next_free_segment) : 0;
}

void allocate(SimulatedPc::State& s, CpuRegisters& r, std::string& note) {
    uint16_t paragraphs = r.bx;
    note = "asks " + std::to_string(paragraphs) + " paragraphs";
    // Scripted answers come first, one for each call in scenario order, and leave
    // next_free_segment alone. When they run out, blocks are handed out upwards from
    // next_free_segment.
    if (s.next_allocation < s.allocations.size()) {
        const AllocationAnswer& a = s.allocations[s.next_allocation++];
        if (a.segment) {
            succeed(r);
            r.ax = *a.segment;
        } else {
            fail(r, a.error);
            r.bx = a.largest;
        }
        return;
    }
    if (paragraphs > largest_free(s)) {
        fail(r, ERROR_INSUFFICIENT_MEMORY);
        // Reports one paragraph less than is free, the room for a control block. With 1000h free,
        // a request for FFFFh gets BX = 0FFFh, and taking exactly that moves next_free_segment to
        // memory_top.
        r.bx = largest_free(s) > 0 ? static_cast<uint16_t>(largest_free(s) - 1) : 0;
        return;
    }
    succeed(r);
    r.ax = s.next_free_segment;
    // The next block follows this one and its memory control block.
    uint32_t next = static_cast<uint32_t>(s.next_free_segment) + paragraphs + 1;
    // The sum is kept in 32 bits and held at FFFFh: a next block at 10000h would otherwise become
    // segment 0000h and hand out low memory.
    s.next_free_segment = static_cast<uint16_t>(next > 0xFFFF ? 0xFFFF : next);
}

void commit(SimulatedPc::State& s, CpuRegisters& r, std::string& note) {
    // The scripted error applies to each commit, whatever the handle, and committed_stdout keeps
    // its earlier contents.
    if (s.commit_error) {
        fail(r, *s.commit_error);
        return;
    }
    if (r.bx == STDOUT) {
        s.committed_stdout = s.stdout_bytes;
        note = "committed " + std::to_string(s.committed_stdout.size());
    }
    succeed(r);
}

// AH=25h: the vector AL becomes DS:DX.
void set_vector(SimulatedPc::State& s, CpuRegisters& r, std::string& note) {
    const uint8_t vector = static_cast<uint8_t>(r.ax & 0xFF);
    // A vector takes four bytes, the offset before the segment and each low byte first. Vector 23h
    // starts at 8Ch.
    const uint32_t at = 4u * vector;
    s.memory[at] = static_cast<uint8_t>(r.dx);
    s.memory[at + 1] = static_cast<uint8_t>(r.dx >> 8);
    s.memory[at + 2] = static_cast<uint8_t>(r.ds);
    s.memory[at + 3] = static_cast<uint8_t>(r.ds >> 8);
    if (vector == BREAK_VECTOR) s.break_vector_set = true;
    char text[32];
    std::snprintf(text, sizeof text, "vector %02Xh set", vector);
    note = text;
}

void time_of_day(SimulatedPc::State& s, CpuRegisters& r) {
    // The hour goes in CH, the minute in CL, seconds in DH and hundredths in DL. Carry is left as
    // it came in, so a caller that presets it cannot read it as a status here.
    r.cx = static_cast<uint16_t>((s.hours << 8) | s.minutes);
    r.dx = static_cast<uint16_t>((s.seconds << 8) | s.hundredths);
    r.ax = static_cast<uint16_t>(r.ax & 0xFF00);
}

}  // namespace

void dos_interrupt(SimulatedPc::State& s, CpuRegisters& r, std::string& note) {
    switch (ah_of(r)) {
        case 0x40: write_handle(s, r, note); break;
        case 0x25: set_vector(s, r, note); break;
        case 0x44: device_info(s, r); break;
        case 0x48: allocate(s, r, note); break;
        // Free (AH=49h) and resize (AH=4Ah) only report success. next_free_segment does not move,
        // so a freed block is not handed out again.
        case 0x49: succeed(r); break;
        case 0x4A: succeed(r); break;
        case 0x68: commit(s, r, note); break;
        case 0x2C: time_of_day(s, r); break;
        case 0x4C:
            // Ending the program is signalled through stop_reason and not through the registers;
            // only AL counts as the exit code.
            s.exit_code = static_cast<uint8_t>(r.ax);
            s.stop_reason = StopReason::exited;
            s.stop_message = "exit code " + std::to_string(s.exit_code);
            break;
        default:
            note = "function not provided";
            fail(r, ERROR_INVALID_FUNCTION);
            break;
    }
}

// Each key is optional, and one left out keeps what the state already holds. A wrong value throws
// part way, with the settings before it already stored.
void load_dos_scenario(SimulatedPc::State& s, const nlohmann::json& dos) {
    check_keys(dos, DOS_KEYS, "dos");
    if (dos.contains("stdout")) {
        std::string kind = dos.at("stdout").get<std::string>();
        if (kind != "console" && kind != "file") throw std::runtime_error("dos.stdout is console or file");
        s.stdout_redirected = kind == "file";
    }
    if (dos.contains("stderr")) {
        std::string kind = dos.at("stderr").get<std::string>();
        if (kind != "console" && kind != "file") throw std::runtime_error("dos.stderr is console or file");
        s.stderr_redirected = kind == "file";
    }
    if (dos.contains("ctrl_break")) {
        const auto& b = dos.at("ctrl_break");
        check_keys(b, CTRL_BREAK_KEYS, "dos.ctrl_break");
        s.ctrl_break_call = json_u64(b.at("call"), "dos.ctrl_break.call");
        // Calls are numbered from 1, so a 0 would name no call.
        if (*s.ctrl_break_call == 0) throw std::runtime_error("dos.ctrl_break.call counts from 1");
    }
    if (dos.contains("write_fault")) {
        const auto& f = dos.at("write_fault");
        check_keys(f, WRITE_FAULT_KEYS, "dos.write_fault");
        WriteFault fault;
        fault.offset = json_number(f.at("offset"), "write_fault.offset");
        fault.short_write = f.value("short", false);
        fault.error = f.contains("error") ? static_cast<uint16_t>(json_number(f.at("error"), "write_fault.error")) : 0;
        // Without either key the fault would set carry with error code 0, which tells the program
        // nothing.
        if (!fault.short_write && !f.contains("error")) throw std::runtime_error("write_fault needs error or short");
        s.write_fault = fault;
    }
    if (dos.contains("commit_error")) s.commit_error = static_cast<uint16_t>(json_number(dos.at("commit_error"), "commit_error"));
    if (dos.contains("allocations")) {
        for (auto& a : dos.at("allocations")) {
            check_keys(a, ALLOCATION_KEYS, "dos.allocations entry");
            AllocationAnswer answer;
            // The segment decides the kind of answer: with one the allocation succeeds and
            // allocate ignores the error and the largest size; without one it fails with them.
            if (a.contains("segment")) answer.segment = static_cast<uint16_t>(json_number(a.at("segment"), "segment"));
            if (a.contains("error")) answer.error = static_cast<uint16_t>(json_number(a.at("error"), "error"));
            if (a.contains("largest")) answer.largest = static_cast<uint16_t>(json_number(a.at("largest"), "largest"));
            s.allocations.push_back(answer);
        }
    }
    if (dos.contains("time")) {
        const auto& t = dos.at("time");
        check_keys(t, TIME_KEYS, "dos.time");
        s.hours = static_cast<uint8_t>(t.value("hours", s.hours));
        s.minutes = static_cast<uint8_t>(t.value("minutes", s.minutes));
        s.seconds = static_cast<uint8_t>(t.value("seconds", s.seconds));
        s.hundredths = static_cast<uint8_t>(t.value("hundredths", s.hundredths));
    }
}

}  // namespace testbed
