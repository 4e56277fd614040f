/*
 * Software interrupts with a register block.
 *
 *   dos_interrupt_glue(uint8_t number, RegisterBlock* regs)   (glue.h)
 *
 * RegisterBlock is ten words: ax bx cx dx bp si di ds es flags.
 *
 * The interrupt number is only known at run time, and INT takes it as an
 * immediate operand: the glue calls into a table of 256 stubs, "INT n"
 * then a near RET, three bytes each, the stub of n at 3 * n. The code is
 * never written: a program that rewrote the operand of one INT before
 * each call would have every emulator that translates code in blocks
 * translate that INT again at each call (and a 386 would need a jump to
 * empty its prefetch queue between the write and the INT).
 *
 * Every register is loaded from the block, flags last (with IF = 1,
 * TF = 0, DF = 0, whatever the image says). Afterwards the ten registers,
 * flags included as the handler left them, are stored straight into the
 * block. The handler may have changed BP, DS and ES (and any 32-bit
 * register), so the block's offset is kept in memory and reached
 * through CS (which survives an interrupt, as SS:SP do); the
 * stores go through CS as well, and DS = ES = CS is set again after them:
 * the C++ code relies on DS = ES and DF = 0.
 *
 * Calling convention (declared in glue.h): 4-byte return address,
 * the number in EAX and the block's offset in EDX, nothing on the stack,
 * EBX ESI EDI EBP preserved (all eight 32-bit registers are saved and restored in one
 * PUSHAL/POPAL pair), return with RETL. Not reentrant: nothing that an
 * interrupt handler runs calls it.
 */
    .code16
    .text

    .section .text.dos_interrupt_glue, "ax", @progbits
    .globl dos_interrupt_glue
dos_interrupt_glue:
    pushal
    /* AL = the number (the rest of EAX is not looked at), DX = the
     * block's offset */
    movzbl  %al, %eax
    leaw    .Lstubs(%eax,%eax,2), %ax   /* the stubs + 3 * number */
    movw    %ax, .Lstub         /* DS = CS: the stub to call */
    movw    %dx, %bx
    movw    %bx, .Lblock        /* the block's offset, for after the call */

    movw    18(%bx), %ax        /* flags image: IF = 1, TF = 0, DF = 0 */
    andw    $0xFAFF, %ax        /* clear TF (bit 8) and DF (bit 10) */
    orw     $0x0200, %ax        /* set IF (bit 9) */
    pushw   %ax
    movw    0(%bx), %ax
    movw    4(%bx), %cx
    movw    6(%bx), %dx
    movw    8(%bx), %bp
    movw    10(%bx), %si
    movw    16(%bx), %es
    ldsw    12(%bx), %di        /* DI and, from the next word, DS */
    movw    %ss:2(%bx), %bx     /* SS = the old DS in the tiny model */
    popf
    callw   *%cs:.Lstub         /* a 2-byte return address: the stub's RET */

    /* The flags and BX first: they are needed to reach the block. */
    pushf
    pushw   %bx
    movw    %cs:.Lblock, %bx
    movw    %ax, %cs:0(%bx)
    popw    %cs:2(%bx)
    movw    %cx, %cs:4(%bx)
    movw    %dx, %cs:6(%bx)
    movw    %bp, %cs:8(%bx)
    movw    %si, %cs:10(%bx)
    movw    %di, %cs:12(%bx)
    movw    %ds, %cs:14(%bx)
    movw    %es, %cs:16(%bx)
    popw    %cs:18(%bx)
    cld
    movw    %cs, %ax
    movw    %ax, %ds
    movw    %ax, %es
    popal
    retl

    /* INT n as bytes: the assembler would make INT 3 the one-byte opcode
     * CCh, whose stub would no longer be 3 * 3 bytes in. */
.Lstubs:
    .irp high, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    .irp low, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
    .byte   0xCD, \high * 16 + \low, 0xC3
    .endr
    .endr

    .section .bss.dos_interrupt_glue, "aw", @nobits
    .balign 2
.Lblock:
    .skip   2
.Lstub:
    .skip   2

    .section .note.GNU-stack, "", @progbits
