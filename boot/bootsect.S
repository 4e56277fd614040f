/*
 * Boot sector of the GEOMCHK boot disk: the first sector of the 1.44 MB
 * FAT12 floppy image, or of the FAT12 partition of the hard-disk (USB
 * stick) image, where the master boot record (mbr.S) loads it.
 *
 * The BIOS (or the MBR) loads this sector to 0000:7C00 and jumps to it
 * with DL = the boot drive. mformat writes the BIOS parameter block (BPB)
 * and extended BPB over bytes 0Bh-3Dh when it formats the image, so the
 * code starts at 3Eh and takes every disk figure from the BPB.
 *
 * The DOS services program (dosserv.S) lives in the reserved sectors that
 * follow this one (BPB word 0Eh = reserved sectors, this one included,
 * at most 18). They are read one sector at a time, from the sector after
 * this one on (BPB dword 1Ch, the hidden sectors before the volume, + 1:
 * 1 on the floppy), to 0000:0600 and entered there with DL = the boot
 * drive. A floppy is read by CHS with the BPB's geometry. A hard disk
 * (DL 80h and up) is read with INT 13h AH=42h when AH=41h reports the
 * extended disk access subset, otherwise by CHS with the geometry of
 * AH=08h. Three tries for each sector, with a reset between them.
 *
 * Only INT 13h AH=00h (reset), 02h and 42h (read), 08h and 41h (questions)
 * are used; nothing is ever written to a disk. The code is 8086 code: the
 * DOS services check the processor and say so on an older one.
 */
    .code16
    .arch   i8086                   /* the assembler refuses anything newer */
    .text
    .include "disk_geometry.inc"
    .globl _start
_start:
    jmp     start
    nop
    .ascii  "GEOMCHK "              /* 03h OEM name; mformat keeps or rewrites it */
    .fill   0x3E - (. - _start), 1, 0   /* BPB + extended BPB, written by mformat */

    .set    LOADER_BASE, 0x0600
    .set    BPB_RESERVED, 0x7C0E
    .set    BPB_SPT, 0x7C18
    .set    BPB_HEADS, 0x7C1A
    .set    BPB_HIDDEN, 0x7C1C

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
    movb    %dl, drive
    movw    BPB_SPT, %ax
    movw    %ax, spt
    movw    BPB_HEADS, %ax
    movw    %ax, heads
    testb   %dl, %dl
    jns     geometry_done
    /* a hard disk: the extensions, or the BIOS's geometry */
    ask_extensions drive, use_ext, spt, heads, geometry_done
geometry_done:
    xorw    %ax, %ax
    movw    %ax, %es                /* AH=08h may return ES:DI */
    movw    BPB_RESERVED, %cx
    decw    %cx                     /* sectors after this one */
    jz      failed
    cmpw    $17, %cx
    ja      failed
    movw    BPB_HIDDEN, %ax
    movw    BPB_HIDDEN + 2, %dx
    addw    $1, %ax
    adcw    $0, %dx
    movw    $LOADER_BASE, %bx
1:  call    read_one
    jc      failed
    addw    $512, %bx
    addw    $1, %ax
    adcw    $0, %dx
    loop    1b
    cmpw    $0x5347, LOADER_BASE + 2    /* "GS" after the loader's first jump */
    jne     failed
    movb    drive, %dl
    ljmp    $0, $LOADER_BASE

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

/*
 * read_one: the sector at LBA DX:AX of the boot drive to 0000:BX; carry set
 * when three tries failed. Keeps AX, BX, CX, DX.
 */
read_one:
    pushw   %ax
    pushw   %bx
    pushw   %cx
    pushw   %dx
    movw    $3, %bp
retry:
    movw    %sp, %si                /* the sector and buffer, as they came */
    movw    (%si), %dx
    movw    4(%si), %bx
    movw    6(%si), %ax
    cmpb    $0, use_ext
    je      by_chs
    xorw    %di, %di
    pushw   %di                     /* disk address packet: LBA bits 32-63 */
    pushw   %di
    pushw   %dx                     /* LBA bits 0-31 */
    pushw   %ax
    pushw   %di                     /* buffer 0000:BX */
    pushw   %bx
    incw    %di
    pushw   %di                     /* one sector */
    movw    $0x10, %di
    pushw   %di                     /* packet size */
    movw    %sp, %si
    movb    $0x42, %ah
    movb    drive, %dl
    int     $0x13
    sbbw    %di, %di                /* DI = FFFFh on carry */
    addw    $16, %sp                /* drops the packet */
    testw   %di, %di
    jz      done
    jmp     reset
by_chs:
    lba_to_chs spt, heads, drive, no_chs
    movw    $0x0201, %ax
    int     $0x13
    jnc     done
reset:
    xorb    %ah, %ah
    movb    drive, %dl
    int     $0x13
    decw    %bp
    jnz     retry
no_chs:
    stc
done:
    popw    %dx
    popw    %cx
    popw    %bx
    popw    %ax
    ret

message:
    .asciz  "Boot disk: cannot read the DOS services sectors\r\n"
drive:      .byte 0
use_ext:    .byte 0
spt:        .word 0
heads:      .word 0

    .fill   510 - (. - _start), 1, 0
    .word   0xAA55
