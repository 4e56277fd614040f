/*
 * Runs the routine at 0200h (MOV AL,5 ; RET) twice with an INT 21h AH=30h
 * between; a handler in the test rewrites the routine's immediate from
 * host code, as a BIOS writing into a buffer would. Keeps the two results
 * at 0210h and 0211h, then exits with code 0.
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

    call routine
    mov [first], al
    mov ah, 0x30
    int 0x21
    call routine
    mov [second], al
    EXIT 0

    .org 0x200
routine:
    mov al, 5
    ret

    .org 0x210
first: .byte 0
second: .byte 0
    MZ_END
