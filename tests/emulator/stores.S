/*
 * Asks DOS for a 16-paragraph block (INT 21h AH=48h) and stores the byte
 * 5Ah at the segment:offset held at 0180h:0182h; a segment of FFFFh
 * stands for the block DOS returned. Ends with exit code 0.
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

    mov ah, 0x48
    mov bx, 16
    int 0x21
    mov cx, [target_segment]
    cmp cx, 0xFFFF
    jne 1f
    mov cx, ax
1:
    mov bx, [target_offset]
    mov es, cx
    mov byte ptr es:[bx], 0x5A
    EXIT 0

    .org 0x180
target_segment: .word 0
target_offset: .word 0
    MZ_END
