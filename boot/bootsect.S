/*
 * Boot sector of the GEOMCHK boot disk (1.44 MB FAT12 floppy).
 *
 * The BIOS loads this sector to 0000:7C00 and jumps to it with DL = the
 * boot drive. mformat writes the FAT12 BIOS parameter block (BPB) over
 * bytes 0Bh-3Dh when it formats the image, so the code starts at 3Eh and
 * takes every disk figure from the BPB.
 *
 * The DOS services program (dosserv.S) lives in the reserved sectors that
 * follow this one (BPB word 0Eh = reserved sectors, this one included). It
 * is read with one INT 13h AH=02h call from cylinder 0, head 0, sector 2
 * on to 0000:0600 and entered there with DL = the boot drive. The reserved
 * sectors must all lie on the first track (the image builder keeps them
 * below the 18 sectors of a 1.44 MB track).
 *
 * Only INT 13h AH=00h (reset) and AH=02h (read) are used; nothing is ever
 * written to a disk.
 */
    .code16
    .text
    .globl _start
_start:
    jmp     start
    nop
    .ascii  "GEOMCHK "              /* 03h OEM name; mformat keeps or rewrites it */
    .fill   0x3E - (. - _start), 1, 0   /* BPB + extended BPB, written by mformat */

    .set    LOADER_BASE, 0x0600
    .set    BPB_RESERVED, 0x7C0E

start:
    cli
    xorw    %ax, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %ss
    movw    $0x7C00, %sp
    sti
    cld
    ljmp    $0, $normalised         /* some BIOSes enter at 07C0:0000 */
normalised:
    movw    $3, %bp                 /* tries */
read_loader:
    movw    BPB_RESERVED, %ax
    decw    %ax                     /* sectors after this one */
    jz      failed
    cmpw    $17, %ax                /* must stay on the first track */
    ja      failed
    movb    $0x02, %ah              /* AH = 02h read, AL = count */
    movw    $LOADER_BASE, %bx       /* ES:BX = 0000:0600 */
    movw    $0x0002, %cx            /* cylinder 0, sector 2 */
    xorb    %dh, %dh                /* head 0; DL = boot drive */
    pushw   %dx
    int     $0x13
    popw    %dx
    jnc     loaded
    xorb    %ah, %ah                /* reset the drive, then try again */
    int     $0x13
    decw    %bp
    jnz     read_loader
failed:
    movw    $message, %si
print:
    lodsb
    testb   %al, %al
    jz      halt
    movb    $0x0E, %ah
    movw    $0x0007, %bx
    int     $0x10
    jmp     print
halt:
    hlt
    jmp     halt

loaded:
    cmpw    $0x5347, LOADER_BASE + 2    /* "GS" after the loader's first jump */
    jne     failed
    ljmp    $0, $LOADER_BASE

message:
    .asciz  "Boot disk: cannot read the DOS services sectors\r\n"

    .fill   510 - (. - _start), 1, 0
    .word   0xAA55
