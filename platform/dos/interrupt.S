/*
 * Software interrupts with a register block.
 *
 *   dos_interrupt_glue(uint8_t number, RegisterBlock* regs)   (glue.h)
 *
 * RegisterBlock is ten words: ax bx cx dx bp si di ds es flags.
 *
 * The interrupt number is only known at run time, and INT takes it as an
 * immediate operand: the glue writes the number into the operand of its
 * one INT instruction, then reaches that instruction by a near jump. A
 * 386 may already hold the old operand in its prefetch queue; any jump
 * empties the queue, so the INT always runs with the number just written.
 * (Emulators that translate code in blocks end a block at the jump, so the
 * write and the INT never lie in the same translated block either.)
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

    .section .text.dos_interrupt_glue, "awx", @progbits
    .globl dos_interrupt_glue
dos_interrupt_glue:
    pushal
    /* AL = the number (the rest of EAX is not looked at), DX = the
     * block's offset */
    movb    %al, .Lnumber       /* DS = CS: the operand of the INT below */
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
    jmp     .Lissue             /* empties the prefetch queue */
.Lissue:
    .byte   0xCD                /* INT imm8, written as bytes: the */
.Lnumber:                       /* assembler would make INT 3 the one- */
    .byte   0x00                /* byte opcode CCh */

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

    /* In .bss, not beside the code: the INT operand is the only byte of
     * code the glue writes. */
    .section .bss.dos_interrupt_glue, "aw", @nobits
    .balign 2
.Lblock:
    .skip   2

    .section .note.GNU-stack, "", @progbits
