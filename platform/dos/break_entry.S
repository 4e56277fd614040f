/*
 * INT 23h: Ctrl-C and Ctrl-Break.
 *
 * DOS calls INT 23h from inside one of the program's DOS calls when it
 * finds Ctrl-C or Ctrl-Break pending, with the registers as they were at
 * that call and SS:SP on the program's own stack (below the frame of the
 * interrupt glue that made the call). DS and ES may point anywhere then,
 * and DF may be set: the entry makes DS = ES = CS and DF = 0, as the C++
 * code relies on, and calls the handler that set_break_handler stored
 * (machine_dos.cpp). The handler ends the program through DOS and never
 * returns; the glue frame it leaves behind is never returned to.
 *
 * A second Ctrl-Break while the handler runs (DOS sees one at each of the
 * handler's own DOS calls) returns at once with IRET: DOS then carries out
 * the call it interrupted, and the handler goes on.
 */
    .code16

    .section .text.dos_break_entry, "ax", @progbits
    .globl dos_break_entry
dos_break_entry:
    cmpb    $0, %cs:.Lrunning
    jne     1f
    movb    $1, %cs:.Lrunning
    cld
    pushw   %cs
    popw    %ds
    pushw   %cs
    popw    %es
    andl    $0xFFFF, %esp       /* the C++ code takes the high word as 0 */
    calll   *dos_break_handler
1:  iret

    .section .bss.dos_break_entry, "aw", @nobits
.Lrunning:
    .skip   1

    .section .note.GNU-stack, "", @progbits
