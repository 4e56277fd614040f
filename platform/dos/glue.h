// The routines that cross between assembly and C++ on the DOS side, with
// the calling convention each side relies on.
//
// The C++ code is compiled with -mregparm=3 (arguments in EAX, EDX, ECX)
// and -mrtd (the callee pops its stack arguments). Each assembly routine is
// declared with the convention it uses, so that a change of the compiler
// flags cannot change how it is called: DOS_ASSEMBLY_CALL for arguments on
// the stack in 4-byte slots that the caller pops (cdecl, no register
// arguments), DOS_REGISTER_CALL for up to two arguments in EAX and EDX and
// nothing on the stack. Both return with a plain RETL. What every
// routine keeps for its caller: EBX, ESI, EDI, EBP, ESP, DS = ES = SS = CS
// and DF = 0 (tests/dos/gluetest.cpp checks each of them).
#pragma once

#include <stdint.h>

#include "platform/machine.h"

#define DOS_ASSEMBLY_CALL __attribute__((cdecl, regparm(0)))
#define DOS_REGISTER_CALL __attribute__((cdecl, regparm(2)))

extern "C" {

// interrupt.S: loads the ten images of `regs`, issues INT `number` (only
// the low byte counts) and stores the ten registers back. Register
// arguments: the one caller (call_interrupt) has both in registers already.
DOS_REGISTER_CALL void dos_interrupt_glue(uint8_t number, RegisterBlock* regs);

// break_entry.S: the INT 23h handler DOS calls on Ctrl-C and Ctrl-Break. It
// calls dos_break_handler without arguments (the C++ handler takes none,
// so the register convention does not matter) and never returns to it.
void dos_break_entry();
extern void (*dos_break_handler)();
}
// startup.S calls the program's entry (the linker binds program_main to
// it) without arguments and relies on nothing it keeps, so the entry is
// declared plainly (extern "C" void NAME()).

// The type every caller of dos_interrupt_glue sees; a test holds the
// declaration against it.
using DosInterruptGlue = DOS_REGISTER_CALL void (*)(uint8_t, RegisterBlock*);
static_assert(__is_same(decltype(&dos_interrupt_glue), DosInterruptGlue),
              "dos_interrupt_glue takes its arguments in EAX and EDX");
