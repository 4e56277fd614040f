// The host side of the seam: runs a program's host build against a
// simulated PC. Tests and pcsim attach a machine, run the program's entry
// and read the outcome from the machine.
#pragma once

#include <cstdint>

namespace testbed {
class SimulatedPc;
}

namespace host {

// Thrown out of the program when the machine stops (program exit, a
// hang, a fault); caught by run_program.
struct ProgramStopped {};

// Runs `entry` on `pc` until it returns or the machine stops. Returns the
// exit code (0 when the entry returned, as DOS start-up code would exit).
// Resets the program's heap first. Without a call limit of its own the
// machine gets HOST_CALL_BUDGET (300,000 calls, about what the emulated
// runner's default instruction limit allows the probe loop) for the run; a service
// that writes into the program's segment outside the objects it was given
// stops the run as StopReason::stray_write.
uint8_t run_program(testbed::SimulatedPc& pc, void (*entry)());

}  // namespace host
