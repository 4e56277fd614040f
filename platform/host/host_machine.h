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
// Resets the program's heap first.
uint8_t run_program(testbed::SimulatedPc& pc, void (*entry)());

}  // namespace host
