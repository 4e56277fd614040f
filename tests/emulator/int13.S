/*
 * Issues one INT 13h with the registers of the table at 0200h and keeps
 * what came back at 0220h, so a test can compare both sides:
 *   0200h  AX BX CX DX SI DI BP DS ES (words), then the carry to enter
 *          with (byte: 0 clear, else set)
 *   0220h  AX BX CX DX SI DI BP DS ES FLAGS (words) as returned, then
 *          the carry as JC saw it, the byte at ES:0000 and the byte at
 *          DS:0000 (bytes), read through the returned segments.
 * The carry is set up by NEG, so the interrupt starts from flags the
 * processor still has to compute. Exit code: the carry JC saw.
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

    mov al, [in_carry]
    neg al                          /* CF = (in_carry != 0) */
    mov ax, [in_ax]
    mov bx, [in_bx]
    mov cx, [in_cx]
    mov dx, [in_dx]
    mov si, [in_si]
    mov di, [in_di]
    mov bp, [in_bp]
    mov es, [in_es]
    mov ds, [in_ds]
    int 0x13
    jc 1f
    mov byte ptr cs:[out_jc], 0
    jmp 2f
1:  mov byte ptr cs:[out_jc], 1
2:  pushf
    mov cs:[out_ax], ax
    mov cs:[out_bx], bx
    mov cs:[out_cx], cx
    mov cs:[out_dx], dx
    mov cs:[out_si], si
    mov cs:[out_di], di
    mov cs:[out_bp], bp
    mov cs:[out_ds], ds
    mov cs:[out_es], es
    pop word ptr cs:[out_flags]
    mov al, es:[0]
    mov cs:[out_es_byte], al
    mov al, ds:[0]
    mov cs:[out_ds_byte], al
    mov al, cs:[out_jc]
    mov ah, 0x4C
    int 0x21

    .org 0x200
in_ax: .word 0
in_bx: .word 0
in_cx: .word 0
in_dx: .word 0
in_si: .word 0
in_di: .word 0
in_bp: .word 0
in_ds: .word 0
in_es: .word 0
in_carry: .byte 0

    .org 0x220
out_ax: .word 0
out_bx: .word 0
out_cx: .word 0
out_dx: .word 0
out_si: .word 0
out_di: .word 0
out_bp: .word 0
out_ds: .word 0
out_es: .word 0
out_flags: .word 0
out_jc: .byte 0xFF
out_es_byte: .byte 0
out_ds_byte: .byte 0
    MZ_END
