// The simulated PC: 1 MiB of real-mode memory (plus the HMA), the BIOS data
// area and BIOS tables a scenario places in it, a BIOS INT 13h disk model and
// the DOS services the programs use. It knows nothing of the programs or of
// the platform seam: a runner hands it software interrupts with a register
// image and it answers them, logging every call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace testbed {

// 1 MiB plus the 64 KiB - 16 bytes that FFFF:xxxx reaches (the HMA).
constexpr uint32_t MEMORY_SIZE = 0x110000;

// The processor registers an interrupt sees and returns, in the order
// ax bx cx dx bp si di ds es flags.
struct CpuRegisters {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
};

constexpr uint16_t CPU_CARRY = 0x0001;
constexpr uint16_t CPU_INTERRUPT_ENABLE = 0x0200;

inline uint32_t linear_address(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 4) + offset;
}

// Why the machine stopped running the program.
enum class StopReason {
    running,   // not stopped
    exited,    // INT 21h AH=4Ch
    hung,      // a scenario made a BIOS or DOS call never return
    fault,     // a runner reported a CPU fault or ran out of its bounds
    stray_write,  // the host runner saw a service write into the program's
                  // segment outside the objects it was given
};

// "running", "exited", "hung", "fault" or "stray_write".
const char* stop_reason_name(StopReason reason);

// The call-log note of a call carried out after the program's INT 23h
// handler returned (SimulatedPc::interrupt_after_break).
inline constexpr const char* CARRIED_OUT_AFTER_BREAK = "carried out after INT 23h";

class SimulatedPc {
public:
    // Builds the machine a scenario describes (keys: testbed/README.md).
    explicit SimulatedPc(const nlohmann::json& scenario);
    static std::unique_ptr<SimulatedPc> from_file(const std::string& path);
    ~SimulatedPc();

    SimulatedPc(const SimulatedPc&) = delete;
    SimulatedPc& operator=(const SimulatedPc&) = delete;

    // Linear memory, MEMORY_SIZE bytes; runners may map it directly.
    uint8_t* memory();
    // Swaps the machine's memory with `other` (MEMORY_SIZE bytes): from
    // then on the machine works on the buffer `other` held, as it holds it,
    // and `other` holds the machine's old buffer. For a runner whose
    // emulator keeps one buffer mapped from run to run.
    void exchange_memory(std::vector<uint8_t>& other);
    uint8_t read8(uint32_t linear) const;
    void write8(uint32_t linear, uint8_t value);

    // The program's PSP segment; the program's own segment (tiny model: code,
    // data and stack) is the same. The scenario may move it.
    uint16_t psp_segment() const;
    // First paragraph above the program's memory block: a runner checks
    // that the program fits below it; DOS allocations start there.
    uint16_t program_block_end() const;

    // Writes the command tail (length byte at PSP:80h, text, CR).
    void set_command_tail(const std::string& tail);
    // Standard output is a file (true) or the console (false). A scenario
    // may set it; a runner's --redirect overrides.
    void set_stdout_redirected(bool redirected);
    bool stdout_redirected() const;

    // Answers one software interrupt as BIOS and DOS would. `regs` holds the
    // registers at the `int` instruction and receives those at return.
    // After the call, stop_reason() tells whether the program may go on.
    void interrupt(uint8_t number, CpuRegisters& regs);

    // Called after the machine answered a BIOS or DOS call and before the
    // registers go back to the program: `entry` holds the registers of the
    // call, `regs` the answer, which the hook may change (as may it change
    // memory). For fuzzers and tests that need answers no scenario gives.
    using AnswerHook = std::function<void(uint8_t number, const CpuRegisters& entry, CpuRegisters& regs)>;
    void set_answer_hook(AnswerHook hook);

    // Stops the run as a fault once `calls` BIOS and DOS calls have been
    // answered (0: no limit), for callers that must bound a run whose
    // length depends on the program's options.
    void set_call_limit(uint64_t calls);
    uint64_t call_limit() const;

    // A runner reports a condition that ends the run (CPU fault, bounds).
    void stop(StopReason reason, const std::string& why);
    StopReason stop_reason() const;
    const std::string& stop_message() const;
    uint8_t exit_code() const;  // valid when stop_reason() == exited

    // The memory blocks INT 21h AH=48h handed out, as linear [first, end).
    struct Block {
        uint32_t first;
        uint32_t end;
    };
    const std::vector<Block>& dos_blocks() const;

    // Everything DOS accepted on handle 1, in order (console or file).
    const std::string& stdout_bytes() const;
    // Redirected output: the part of the file that a commit (AH=68h) has
    // made durable. For the console it equals stdout_bytes().
    const std::string& committed_stdout() const;
    // Everything written to handle 2.
    const std::string& stderr_bytes() const;
    // Everything written to the screen through the BIOS (INT 10h AH=0Eh),
    // which never reaches a DOS handle.
    const std::string& screen_bytes() const;

    // True once after an INT 21h call that the machine did not carry out
    // because DOS found Ctrl-Break pending there (a scenario's
    // dos.ctrl_break) and the program has an INT 23h handler of its own:
    // the runner then calls that handler as DOS calls INT 23h, and when it
    // returns (IRET) issues the same call again. The registers of the call
    // are left as they came.
    bool take_break();
    // interrupt() for the call that take_break reported, once the program's
    // handler returned: logged with the note CARRIED_OUT_AFTER_BREAK. (The
    // emulated runner needs none: the IRET issues the INT again.)
    void interrupt_after_break(uint8_t number, CpuRegisters& regs);
    // One line per BIOS and DOS call, in order.
    const std::vector<std::string>& call_log() const;
    std::string call_log_text() const;

    // The machine's inner state, for the service files of the test bed.
    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace testbed
