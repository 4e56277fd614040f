# RDPOST.COM of scripts/run-dosbox.sh: exits with the termination type of
# the program before it (INT 21h AH=4Dh returns it in AH): 0 normal, 1
# Ctrl-C, 2 critical error, 3 stayed resident (RDPRE.COM: the program never
# ran).
    .code16
    .text
    .globl _start
_start:
    mov     $0x4d, %ah
    int     $0x21
    mov     %ah, %al
    mov     $0x4c, %ah
    int     $0x21
