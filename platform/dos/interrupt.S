/*
 * Software interrupts with a register block.
 *
 *   dos_interrupt_glue(uint32_t number, RegisterBlock* regs)   (glue.h)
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
 * TF = 0, DF = 0, whatever the image says). Afterwards all ten registers,
 * flags included as the handler left them, are pushed and copied back.
 * The handler may have changed BP, DS and ES (and any 32-bit register), so
 * the block's address is taken from the stack (SS:SP survive an interrupt)
 * and DS = ES = CS is set again before the copy; the C++ code relies on
 * DS = ES and DF = 0.
 *
 * Calling convention (declared in glue.h): 4-byte return address,
 * arguments in 4-byte stack slots that the caller pops, EBX ESI EDI EBP
 * preserved, return with RETL. Not reentrant: nothing that an interrupt
 * handler runs calls it.
 */
    .code16
    .text

    .section .text.dos_interrupt_glue, "awx", @progbits
    .globl dos_interrupt_glue
dos_interrupt_glue:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    /* 16(%esp) return address, 20(%esp) number, 24(%esp) block */
    movb    20(%esp), %al
    movb    %al, .Lnumber       /* DS = CS: the operand of the INT below */
    movl    24(%esp), %ebx
    pushw   %bx                 /* the block's offset, for after the call */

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
    jmp     .Lissue             /* empties the prefetch queue */
.Lissue:
    .byte   0xCD                /* INT imm8, written as bytes: the */
.Lnumber:                       /* assembler would make INT 3 the one- */
    .byte   0x00                /* byte opcode CCh */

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

    .section .note.GNU-stack, "", @progbits
