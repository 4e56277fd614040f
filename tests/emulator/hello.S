/*
 * Writes one line to standard output and one to standard error through
 * INT 21h AH=40h, keeps the byte counts DOS returned at 0200h and 0202h,
 * and ends with exit code 7.
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

    mov ah, 0x40
    mov bx, 1
    mov cx, out_end - out_text
    mov dx, offset out_text
    int 0x21
    mov [stdout_count], ax
    mov ah, 0x40
    mov bx, 2
    mov cx, err_end - err_text
    mov dx, offset err_text
    int 0x21
    mov [stderr_count], ax
    EXIT 7

out_text:
    .ascii "Hello from the EXE\r\n"
out_end:
err_text:
    .ascii "to standard error\r\n"
err_end:

    .org 0x200
stdout_count: .word 0xFFFF
stderr_count: .word 0xFFFF
    MZ_END
