/*
 * A known number of instructions, with N the word at 0200h:
 *   mov cx, [loops] ; jcxz               2
 *   nop ; N times loop                   1 + N   (none when N = 0)
 *   mov si ; mov di ; mov cx             3
 *   rep movsb                            1
 *   mov ax ; int 21h                     2
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

    mov cx, [loops]
    jcxz 2f
    nop
1:  loop 1b
2:  mov si, offset source
    mov di, offset target
    mov cx, 10
    rep movsb
    EXIT 0

    .org 0x200
loops: .word 1000
source: .ascii "0123456789"
target: .space 10
    MZ_END
