/*
 * Interrupt handlers that SEAMTEST hooks into spare vectors for the length
 * of the run. Each is entered by INT with the registers call_interrupt
 * loaded and answers in a way that shows whether every register image made
 * it to the handler and back. Frame on entry: [SP] IP, [SP+2] CS,
 * [SP+4] FLAGS at the INT instruction.
 */
    .code16
    .text

/* Rotates every register image one place and flips carry:
 *   AX <- BX <- CX <- DX <- SI <- DI <- BP <- AX, DS <-> ES, CF <- !CF. */
    .section .text.seam_rotate_handler, "ax", @progbits
    .globl seam_rotate_handler
seam_rotate_handler:
    pushw   %bp
    movw    %sp, %bp
    xorw    $0x0001, 6(%bp)     /* carry of the flags IRET restores */
    popw    %bp
    xchgw   %ax, %bx
    xchgw   %bx, %cx
    xchgw   %cx, %dx
    xchgw   %dx, %si
    xchgw   %si, %di
    xchgw   %di, %bp
    pushw   %ds
    pushw   %es
    popw    %ds
    popw    %es
    iret

/* AX = the FLAGS at the INT instruction; carry left alone; BP = B00Bh,
 * DS = 0000h and ES = FFFFh on return. */
    .section .text.seam_flags_handler, "ax", @progbits
    .globl seam_flags_handler
seam_flags_handler:
    pushw   %bp
    movw    %sp, %bp
    movw    6(%bp), %ax
    popw    %bp
    movw    $0xB00B, %bp
    pushw   $0
    popw    %ds
    pushw   $0xFFFF
    popw    %es
    iret

/* Returns with DF = 1 and carry clear, as a careless handler might. */
    .section .text.seam_direction_handler, "ax", @progbits
    .globl seam_direction_handler
seam_direction_handler:
    pushw   %bp
    movw    %sp, %bp
    orw     $0x0400, 6(%bp)
    andw    $0xFFFE, 6(%bp)
    popw    %bp
    iret

/* Leaves the low words as they came and sets the high word of every
 * 32-bit register to DEADh, as 386 code in a BIOS may. */
    .section .text.seam_clobber_handler, "ax", @progbits
    .globl seam_clobber_handler
seam_clobber_handler:
    rorl    $16, %eax
    movw    $0xDEAD, %ax
    rorl    $16, %eax
    rorl    $16, %ebx
    movw    $0xDEAD, %bx
    rorl    $16, %ebx
    rorl    $16, %ecx
    movw    $0xDEAD, %cx
    rorl    $16, %ecx
    rorl    $16, %edx
    movw    $0xDEAD, %dx
    rorl    $16, %edx
    rorl    $16, %esi
    movw    $0xDEAD, %si
    rorl    $16, %esi
    rorl    $16, %edi
    movw    $0xDEAD, %di
    rorl    $16, %edi
    rorl    $16, %ebp
    movw    $0xDEAD, %bp
    rorl    $16, %ebp
    iret

    .section .note.GNU-stack, "", @progbits
