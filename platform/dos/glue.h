// The routines that cross between assembly and C++ on the DOS side, with
// the calling convention each side relies on.
//
// The C++ code is compiled with -mregparm=3 (arguments in EAX, EDX, ECX)
// and -mrtd (the callee pops its stack arguments). The assembly routines
// take their arguments on the stack in 4-byte slots and return with a plain
// RETL, so they are declared cdecl with no register arguments; without the
// attribute the compiler would pass them in registers and expect them to
// pop, and the program would run off with a wrong stack. What every
// routine keeps for its caller: EBX, ESI, EDI, EBP, ESP, DS = ES = SS = CS
// and DF = 0 (tests/dos/gluetest.cpp checks each of them).
#pragma once

#include <stdint.h>

#include "platform/machine.h"

#define DOS_ASSEMBLY_CALL __attribute__((cdecl, regparm(0)))

extern "C" {

// interrupt.S: loads the ten images of `regs`, issues INT `number` (only
// the low byte counts) and stores the ten registers back.
DOS_ASSEMBLY_CALL void dos_interrupt_glue(uint32_t number, RegisterBlock* regs);
}
// startup.S calls the program's entry (the linker binds program_main to
// it) without arguments and relies on nothing it keeps, so the entry is
// declared plainly (extern "C" void NAME()).

// The type every caller of dos_interrupt_glue sees; a test holds the
// declaration against it.
using DosInterruptGlue = DOS_ASSEMBLY_CALL void (*)(uint32_t, RegisterBlock*);
static_assert(__is_same(decltype(&dos_interrupt_glue), DosInterruptGlue),
              "dos_interrupt_glue takes its arguments on the stack");
