/*
 * Runs into the processor fault that the byte at 0180h selects; each
 * faulting instruction sits at a fixed offset:
 *   0  0200h  DIV by zero                     (divide error, fault 0)
 *   1  0210h  UD2                             (invalid opcode, fault 6)
 *   2  0220h  INT3                            (breakpoint, trap 3)
 *   3  0230h  INTO with OF set                (overflow, trap 4)
 *   4  0240h  HLT                             (nothing ever wakes it)
 *   5  0250h  read through a 32-bit address beyond the HMA
 * Without a fault it ends with exit code 0.
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

    xor bx, bx
    mov bl, [select]
    shl bx, 1
    jmp [table + bx]
table:
    .word divide, invalid, breakpoint, overflow, halt, outside

    .org 0x180
select: .byte 0

    .org 0x1F0
    EXIT 0

    .org 0x200
divide:
    xor cl, cl
    .org 0x202
    div cl
    EXIT 0

    .org 0x210
invalid:
    ud2

    .org 0x220
breakpoint:
    int3
    EXIT 0

    .org 0x230
overflow:
    mov al, 0x7F
    add al, 1                       /* OF = 1 */
    .org 0x234
    into
    EXIT 0

    .org 0x240
halt:
    hlt
    EXIT 0

    .org 0x250
outside:
    mov ebx, 0x00200000
    mov al, [ebx]
    EXIT 0

    MZ_END
