# PROBE.COM: a tiny DOS program for testing the DOSBox runner.
#
# It writes "TAIL[<command tail>]" CR LF, then the bytes 00h 1Ah FFh CR LF
# (so that a lossy copy of standard output shows), and then acts on the
# first word of its command tail:
#   a decimal number  exit with that code (modulo 256)
#   U                 execute an invalid opcode (DOSBox hangs on it)
#   I                 read one byte from standard input, print "STDIN n"
#   D                 for drives 80h and 81h: INT 13h AH=08h (get drive
#                     parameters) and AH=02h (read CHS 0/0/1, one sector),
#                     print "Dnn C=c X=cccc Y=dddd R=r <first 16 bytes>"
#                     (c = carry after AH=08h, cccc/dddd = CX/DX it returned,
#                     r = carry after the read)
#   anything else     exit with code 0
# Reads only: it never writes to a disk.
#
# Build: as --32 probe.S -o probe.o && ld -m elf_i386 -Ttext=0x100 -o probe.elf probe.o
#        && objcopy -O binary probe.elf PROBE.COM

    .code16
    .text
    .globl _start
_start:
    cld
    mov     $t_tail, %dx
    mov     $5, %cx
    call    write
    xor     %ch, %ch
    mov     0x80, %cl               # tail length from the PSP
    mov     $0x81, %dx
    call    write
    mov     $t_bytes, %dx
    mov     $t_bytes_len, %cx
    call    write

    mov     $0x81, %si              # first non-blank of the tail
1:  lodsb
    cmp     $' ', %al
    je      1b
    cmp     $'U', %al
    je      invalid
    cmp     $'I', %al
    je      stdin
    cmp     $'D', %al
    je      disks
    xor     %bx, %bx                # decimal exit code
2:  sub     $'0', %al
    cmp     $9, %al
    ja      exit
    imul    $10, %bx, %bx
    xor     %ah, %ah
    add     %ax, %bx
    lodsb
    jmp     2b
exit:
    mov     %bl, %al
    mov     $0x4c, %ah
    int     $0x21

invalid:
    ud2

stdin:
    xor     %bx, %bx                # handle 0
    mov     $1, %cx
    mov     $buf, %dx
    mov     $0x3f, %ah
    stc
    int     $0x21
    jc      3f
    add     $'0', %al
    mov     %al, t_stdin_n
    mov     $t_stdin, %dx
    mov     $t_stdin_len, %cx
    call    write
    xor     %bx, %bx
    jmp     exit
3:  mov     $99, %bx
    jmp     exit

disks:
    mov     $0x80, %dl
    call    disk
    mov     $0x81, %dl
    call    disk
    xor     %bx, %bx
    jmp     exit

# One drive (DL): parameters, then the first sector.
disk:
    mov     %dl, drive
    mov     $'D', %al
    call    putc
    mov     drive, %al
    call    hex2
    mov     $t_c, %dx
    mov     $3, %cx
    call    write
    mov     drive, %dl
    mov     $0x08, %ah
    xor     %di, %di                # ES:DI = 0 guards against buggy handlers
    push    %ds
    stc
    int     $0x13
    pop     %ds
    push    %ds
    pop     %es
    setc    %al
    mov     %cx, reg_cx
    mov     %dx, reg_dx
    add     $'0', %al
    call    putc
    mov     $t_x, %dx
    mov     $3, %cx
    call    write
    mov     reg_cx, %ax
    call    hex4
    mov     $t_y, %dx
    mov     $3, %cx
    call    write
    mov     reg_dx, %ax
    call    hex4
    movw    $0x2020, sector             # the read must overwrite this
    mov     $0x0201, %ax                # read 1 sector
    mov     $0x0001, %cx                # cylinder 0, sector 1
    xor     %dh, %dh                    # head 0
    mov     drive, %dl
    mov     $sector, %bx
    stc
    int     $0x13
    push    %ds
    pop     %es
    setc    %al
    add     $'0', %al
    mov     %al, t_r_n
    mov     $t_r, %dx
    mov     $t_r_len, %cx
    call    write
    mov     $sector, %dx
    mov     $16, %cx
    call    write
    mov     $t_crlf, %dx
    mov     $2, %cx
    call    write
    ret

# Write CX bytes at DS:DX to standard output.
write:
    mov     $1, %bx
    mov     $0x40, %ah
    int     $0x21
    ret

putc:
    mov     %al, buf
    mov     $buf, %dx
    mov     $1, %cx
    jmp     write

hex4:
    push    %ax
    mov     %ah, %al
    call    hex2
    pop     %ax
hex2:
    push    %ax
    shr     $4, %al
    call    hex1
    pop     %ax
hex1:
    and     $0x0f, %al
    add     $'0', %al
    cmp     $'9', %al
    jbe     4f
    add     $7, %al
4:  jmp     putc

t_tail:     .ascii "TAIL["
t_bytes:    .ascii "]\r\n\x00\x1a\xff\r\n"
            t_bytes_len = . - t_bytes
t_stdin:    .ascii "STDIN "
t_stdin_n:  .ascii "?\r\n"
            t_stdin_len = . - t_stdin
t_c:        .ascii " C="
t_x:        .ascii " X="
t_y:        .ascii " Y="
t_r:        .ascii " R="
t_r_n:      .ascii "? "
            t_r_len = . - t_r
t_crlf:     .ascii "\r\n"
drive:      .byte 0
buf:        .byte 0
reg_cx:     .word 0
reg_dx:     .word 0
sector:     .space 512
