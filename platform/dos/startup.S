/*
 * Program start-up for the tiny-model DOS EXE (see dos.ld).
 *
 * DOS enters at PSP:0100h with CS = DS = ES = SS = PSP and SP at the top of
 * the 16 KiB stack (all from the MZ header).
 *
 * 1. Processor check, in code that runs on an 8086: the rest of the program
 *    is 386 code (32-bit registers and prefixes). Bits 12-15 of FLAGS tell
 *    the processors apart: an 8086/8088/80186 always reads them back as
 *    1111b, an 80286 in real mode always as 0000b, a 386 or later lets
 *    real-mode code change bits 12-14 (IOPL and NT). Below a 386 the one
 *    line "This program requires an 80386 or later processor." + CR LF
 *    goes to handle 2 (standard error) through INT 21h AH=40h and the
 *    program ends with exit code 2 through INT 21h AH=4Ch.
 * 2. Clear .bss: DOS does not clear the memory it gives a program.
 * 3. Load SS:SP again with the high word of ESP = 0: the compiled code
 *    addresses the stack through ESP.
 * 4. DS = ES = CS, DF = 0; call program_main (the linker binds it to
 *    the program's entry). If it returns, exit with code 0.
 */
    .code16
    .section .text.entry, "ax", @progbits
    .globl _start
_start:
    /* --- 1. 8086-safe processor check --- */
    pushw   %cs
    popw    %ds
    pushf
    popw    %bx                 /* BX = flags as DOS left them */
    movw    %bx, %ax
    andw    $0x0FFF, %ax        /* try to clear bits 12-15 */
    pushw   %ax
    popf
    pushf
    popw    %ax
    andw    $0xF000, %ax
    cmpw    $0xF000, %ax        /* still all set: 8086, 8088 or 80186 */
    je      .Lnot_386
    movw    %bx, %ax
    orw     $0x7000, %ax        /* try to set IOPL and NT */
    pushw   %ax
    popf
    pushf
    popw    %ax
    testw   $0x7000, %ax        /* all clear again: 80286 in real mode */
    jz      .Lnot_386
    pushw   %bx                 /* a 386: give back the original flags */
    popf

    /* --- 2. clear .bss (ES = DS = CS) --- */
    pushw   %cs
    popw    %es
    cld
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb

    /* --- 3. stack: SS = CS, ESP = top of stack with a zero high word --- */
    movw    %cs, %ax
    cli
    movw    %ax, %ss
    movl    $__stack_top, %esp
    sti
    xorl    %ebp, %ebp

    /* --- 4. run the program --- */
    calll   program_main
    movw    $0x4C00, %ax        /* returned: exit code 0 */
    int     $0x21
.Lhang:
    hlt
    jmp     .Lhang

.Lnot_386:
    pushw   %bx                 /* original flags back */
    popf
    movb    $0x40, %ah          /* write to handle 2, DS:DX = message */
    movw    $2, %bx
    movw    $(.Lmessage_end - .Lmessage), %cx
    movw    $.Lmessage, %dx
    int     $0x21
    movw    $0x4C02, %ax        /* exit code 2 */
    int     $0x21
    jmp     .Lhang

    .section .rodata.cpu_message, "a", @progbits
.Lmessage:
    .ascii  "This program requires an 80386 or later processor.\r\n"
.Lmessage_end:

    .section .note.GNU-stack, "", @progbits
