// How a GEOMCHK run ends: its exit codes and the one way out when memory
// runs short. Output failures end the program from common/text_output with
// DOS's own error number.
#pragma once

#include <stdint.h>

constexpr uint8_t EXIT_COMPLETED = 0;         // every report written, whatever the drives said
constexpr uint8_t EXIT_NO_MEMORY = 1;         // DOS cannot give the read-test buffer
constexpr uint8_t EXIT_HEAP_EXHAUSTED = 203;  // the program's own heap cannot hold a block
// Ctrl-C or Ctrl-Break: EXIT_BREAK (255, common/text_output.h), a code no
// other end of the run and no DOS error number gives.

// heap_alloc, or the heap-exhausted exit when the heap cannot hold the
// block: the lines written so far are flushed, then one line goes to
// standard error.
void* heap_alloc_or_exit(uint16_t size);

// The end on Ctrl-C or Ctrl-Break, wherever the run stands: everything
// written so far goes to DOS and is committed (as a trace line is), one
// line goes to standard error, and the program ends with EXIT_BREAK. The
// INT 23h handler of the run, and what a search calls when it reads the
// key itself.
[[noreturn]] void stop_on_break();

// The run's INT 23h handler: stop_on_break, unless the program is ending
// already (its last lines, its exit code stand; DOS then carries out the
// call it found Ctrl-Break at).
void on_ctrl_break();
