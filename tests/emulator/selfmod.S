/*
 * Rewrites its own code with ordinary stores: 40 times it stores the
 * round's number into the immediate of the routine at 0200h
 * (MOV AL,n ; RET), calls the routine and adds what it returned to the
 * word at 0210h. Between the rewrites it also stores into the data beside
 * the routine, on the same page. Run as rewritten, every round returns its
 * own number, and the sum is 1 + 2 + ... + 40 = 820. Exits with code 0.
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

    mov cx, 1
1:
    mov byte ptr [routine + 1], cl
    mov byte ptr [beside], cl
    call routine
    xor ah, ah
    add [sum], ax
    inc cx
    cmp cx, 40
    jbe 1b
    EXIT 0

    .org 0x200
routine:
    mov al, 0
    ret
beside: .byte 0

    .org 0x210
sum: .word 0
    MZ_END
