/*
 * Master boot record of the GEOMCHK hard-disk (USB stick) image.
 *
 * The BIOS loads this sector to 0000:7C00 and jumps to it with DL = the
 * boot drive (80h for a hard disk or a USB stick booted as one). It moves
 * itself to 0000:0600, finds the active entry (80h) of the partition table
 * at offset 1BEh, reads the partition's first sector (its LBA from the
 * entry) to 0000:7C00 and jumps there with DL = the boot drive and DS:SI =
 * the entry, as DOS's MBR does. The volume boot sector (bootsect.S) then
 * finds its place on the disk in its own BPB (the hidden sectors).
 *
 * The sector is read with INT 13h AH=42h when AH=41h reports the extended
 * disk access subset, otherwise by CHS with the geometry of AH=08h (three
 * tries, with a reset between them). The partition table is written by
 * scripts/make-boot-image.sh; this code leaves bytes 1B8h-1FFh to it.
 * Only INT 13h AH=00h, 02h, 08h, 41h and 42h are used: nothing is written.
 * 8086 code.
 */
    .code16
    .arch   i8086                   /* the assembler refuses anything newer */
    .text
    .include "disk_geometry.inc"
    .globl _start

    .set    RELOCATED, 0x0600
    .set    VBR, 0x7C00
    .set    TABLE, RELOCATED + 0x1BE

_start:
    cli
    xorw    %ax, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %ss
    movw    $VBR, %sp
    sti
    cld
    movw    $VBR, %si
    movw    $RELOCATED, %di
    movw    $256, %cx
    rep movsw
    ljmp    $0, $RELOCATED + (relocated - _start)

    .set    DRIVE, RELOCATED + (drive - _start)
    .set    USE_EXT, RELOCATED + (use_ext - _start)
    .set    SPT, RELOCATED + (spt - _start)
    .set    HEADS, RELOCATED + (heads - _start)

relocated:
    movb    %dl, DRIVE
    movw    $TABLE, %si
    movw    $4, %cx
1:  cmpb    $0x80, (%si)
    je      found
    addw    $16, %si
    loop    1b
    movw    $RELOCATED + (msg_no_active - _start), %si
    jmp     failed

found:
    pushw   %si
    /* extended reads, or CHS with the BIOS's geometry */
    ask_extensions DRIVE, USE_EXT, SPT, HEADS, 2f
2:  xorw    %ax, %ax
    movw    %ax, %es                /* AH=08h may return ES:DI */
    popw    %si
    movw    $3, %bp
retry:
    movw    8(%si), %ax             /* the partition's first LBA */
    movw    10(%si), %dx
    cmpb    $0, USE_EXT
    je      by_chs
    xorw    %di, %di
    pushw   %di                     /* disk address packet: LBA bits 32-63 */
    pushw   %di
    pushw   %dx                     /* LBA bits 0-31 */
    pushw   %ax
    pushw   %di                     /* buffer 0000:7C00 */
    movw    $VBR, %di
    pushw   %di
    movw    $1, %di
    pushw   %di                     /* one sector */
    movw    $0x10, %di
    pushw   %di                     /* packet size */
    pushw   %si
    movw    %sp, %si
    addw    $2, %si
    movb    $0x42, %ah
    movb    DRIVE, %dl
    int     $0x13
    popw    %si
    sbbw    %di, %di                /* DI = FFFFh on carry */
    addw    $16, %sp                /* drops the packet */
    testw   %di, %di
    jz      loaded
    jmp     reset
by_chs:
    cmpw    $0, SPT
    je      no_chs
    cmpw    $0, HEADS
    je      no_chs
    lba_to_chs SPT, HEADS, DRIVE, no_chs
    movw    $VBR, %bx
    movw    $0x0201, %ax
    int     $0x13
    jnc     loaded
reset:
    xorb    %ah, %ah
    movb    DRIVE, %dl
    int     $0x13
    decw    %bp
    jnz     retry
no_chs:
    movw    $RELOCATED + (msg_read - _start), %si
    jmp     failed

loaded:
    movw    $RELOCATED + (msg_no_vbr - _start), %bx
    cmpw    $0xAA55, VBR + 510
    jne     1f
    movb    DRIVE, %dl
    ljmp    $0, $VBR
1:  movw    %bx, %si

failed:
    lodsb
    testb   %al, %al
    jz      halt
    movb    $0x0E, %ah
    movw    $0x0007, %bx
    int     $0x10
    jmp     failed
halt:
    hlt
    jmp     halt

msg_no_active:  .asciz "MBR: no active partition\r\n"
msg_read:       .asciz "MBR: read error\r\n"
msg_no_vbr:     .asciz "MBR: no boot sector\r\n"
drive:          .byte 0
use_ext:        .byte 0
spt:            .word 0
heads:          .word 0

    .fill   0x1B8 - (. - _start), 1, 0
