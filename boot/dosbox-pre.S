# RDPRE.COM of scripts/run-dosbox.sh: proves that DOSBox attached the disk
# images with the geometry given, and marks the start of the run.
#
# For each drive 80h+i (i < DRIVES) it asks INT 13h AH=08h and compares CX
# with CXi and DH with DHi (--defsym, from the runner). Its exit code is the
# number of drives, from 80h on, that answered as expected. It ends by INT
# 21h AH=31h (stay resident) so that DOS's termination type (AH=4Dh) reads 3
# until the real program has ended by itself: DOSBox keeps the previous
# errorlevel when it cannot load a program, so the exit code alone would not
# show that the program never ran. Reads nothing from any disk.
    .code16
    .text
    .globl _start
_start:
    .macro expect_drive index, cx, dh
    mov     $0x08, %ah
    mov     $(0x80 + \index), %dl
    int     $0x13
    mov     $\index, %al            # drives that matched so far
    jc      done
    cmp     $\cx, %cx
    jne     done
    cmp     $\dh, %dh
    jne     done
    .endm

    .if DRIVES >= 1
    expect_drive 0, CX0, DH0
    .endif
    .if DRIVES >= 2
    expect_drive 1, CX1, DH1
    .endif
    .if DRIVES > 2
    .error "at most two drives"
    .endif
    mov     $DRIVES, %al
done:
    mov     $0x31, %ah
    mov     $0x10, %dx              # keep 100h bytes: the PSP and this code
    int     $0x21
