/*
 * Tells the processor from FLAGS bits 12-15 in 8086 code, the way DOS
 * programs check for a 386: an 8086/186 keeps the bits set, a 286 in real
 * mode keeps them clear, a 386 lets real-mode code change IOPL and NT.
 * Then, as the byte at 0200h says, runs one more instruction:
 *   0 none, 1 PUSH imm8 (286), 2 MOV EAX,imm32 (386)
 * Exit code: 86, 28 (286) or 38 (386 or later).
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

    pushf
    pop bx
    mov ax, bx
    and ax, 0x0FFF
    push ax
    popf
    pushf
    pop ax
    and ax, 0xF000
    cmp ax, 0xF000
    je 1f
    mov ax, bx
    or ax, 0x7000
    push ax
    popf
    pushf
    pop ax
    test ax, 0x7000
    jz 2f
    mov dl, 38
    jmp 3f
1:  mov dl, 86
    jmp 3f
2:  mov dl, 28
3:  push bx
    popf
    mov al, [extra]
    cmp al, 1
    je 4f
    cmp al, 2
    je 5f
    jmp 6f
4:  push 0x12
    pop cx
    jmp 6f
5:  mov eax, 0x12345678
6:  mov al, dl
    mov ah, 0x4C
    int 0x21

    .org 0x200
extra: .byte 0
    MZ_END
