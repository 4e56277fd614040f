/*
 * Software interrupts with a register block.
 *
 *   extern "C" void dos_interrupt_glue(uint32_t number, RegisterBlock* regs);
 *
 * RegisterBlock is ten words: ax bx cx dx bp si di ds es flags.
 *
 * The interrupt number is only known at run time, so the glue reaches
 * INT n through a table of 256 three-byte stubs "int n ; ret" (768 bytes):
 * stub n is at dos_int_stubs + 3 * n. The stubs are written as bytes
 * because the assembler turns "int $3" into the one-byte INT 3 opcode.
 *
 * Every register is loaded from the block, flags last (with IF = 1,
 * TF = 0, DF = 0, whatever the image says), and the stub is entered by a
 * near RET that pops its address; the stub's own RET comes back to the
 * glue. Afterwards all ten registers, flags included as the handler left
 * them, are pushed and copied back. The handler may have changed BP, DS
 * and ES (and any 32-bit register), so the block's address is taken from
 * the stack (SS:SP survive an interrupt) and DS = ES = CS is set again
 * before the copy; the C++ code relies on DS = ES and DF = 0.
 *
 * Calling convention (declared in glue.h): 4-byte return address,
 * arguments in 4-byte stack slots that the caller pops, EBX ESI EDI EBP
 * preserved, return with RETL.
 */
    .code16
    .text

    .section .text.dos_interrupt_glue, "ax", @progbits
    .globl dos_interrupt_glue
dos_interrupt_glue:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    /* 16(%esp) return address, 20(%esp) number, 24(%esp) block */
    movl    24(%esp), %ebx
    pushw   %bx                 /* the block's offset, for after the call */
    movzbw  22(%esp), %ax       /* number (20 + the word just pushed) */
    movw    %ax, %cx
    addw    %ax, %ax
    addw    %cx, %ax            /* 3 * number */
    addw    $dos_int_stubs, %ax
    pushw   $.Lreturned         /* where the stub's RET comes back */
    pushw   %ax                 /* popped by the RET below: the stub */

    movw    18(%bx), %ax        /* flags image: IF = 1, TF = 0, DF = 0 */
    andw    $0xFAFF, %ax        /* clear TF (bit 8) and DF (bit 10) */
    orw     $0x0200, %ax        /* set IF (bit 9) */
    pushw   %ax
    pushw   14(%bx)             /* DS image, loaded just before the flags */
    movw    0(%bx), %ax
    movw    4(%bx), %cx
    movw    6(%bx), %dx
    movw    8(%bx), %bp
    movw    10(%bx), %si
    movw    12(%bx), %di
    movw    16(%bx), %es
    movw    2(%bx), %bx
    popw    %ds
    popf
    ret                         /* near return into stub n */

.Lreturned:
    /* Push in reverse so that SP points at ax bx cx dx bp si di ds es flags. */
    pushf
    pushw   %es
    pushw   %ds
    pushw   %di
    pushw   %si
    pushw   %bp
    pushw   %dx
    pushw   %cx
    pushw   %bx
    pushw   %ax
    cld
    movw    %cs, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %sp, %si            /* SS = DS in the tiny model */
    movw    %sp, %bp
    movw    20(%bp), %di        /* the block's offset pushed first */
    movw    $10, %cx
    rep movsw
    addw    $22, %sp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl

    /* int n ; ret  for n = 0 .. 255 */
    .section .text.dos_int_stubs, "ax", @progbits
    .globl dos_int_stubs
dos_int_stubs:
    .set    n, 0
    .rept   256
    .byte   0xCD, n, 0xC3
    .set    n, n + 1
    .endr

    .section .note.GNU-stack, "", @progbits
