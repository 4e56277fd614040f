/*
 * DOS services of the GEOMCHK boot disk: runs DOS EXE programs straight on
 * the BIOS, with no DOS.
 *
 * The boot sector loads this program to 0000:0600 and enters it with
 * CS = DS = ES = SS = 0 and DL = the boot drive. It
 *   1. checks for an 80386 (it uses 32-bit registers, and so do the
 *      programs it runs), sets up COM1 (when the BIOS data area has one)
 *      and hooks INT 20h, INT 21h and the CPU exceptions 00h (divide error)
 *      and 06h (invalid opcode);
 *   2. reads the FAT and the root directory of the boot disk (FAT12, one
 *      sector at a time with INT 13h AH=02h, three tries each; drive 80h
 *      and up, a disk image on a USB stick, gets its geometry from INT 13h
 *      AH=08h) and the run list RUNLIST.TXT;
 *   3. for each line "NAME.EXT arguments" of the run list loads the EXE
 *      (MZ header, no relocations: others are refused) above a program
 *      segment prefix (PSP) at PSP_SEG, with the rest of the line as its
 *      command tail, gives it the memory its header asks for, runs it, and
 *      prints the exit code; then the next line;
 *   4. prints the status of the whole run and halts; with ".poweroff" in
 *      the run list it instead writes the status to the isa-debug-exit port
 *      F4h (QEMU ends with exit status 2 x status + 1) and sends
 *      "Shutdown" to port 8900h (Bochs ends).
 *
 * Run list lines: blank lines and lines starting with ";" are skipped;
 * ".poweroff" and ".more" (a pause on the screen every 23 lines) are
 * options; every other line names a program in the root directory.
 *
 * Everything this program prints, and everything a program writes to
 * handles 0-2, goes to the screen (INT 10h AH=0Eh), to COM1 and to port
 * E9h (the debug console of QEMU and Bochs). Around each program:
 *     ">>> " + the run-list line + CR LF                 before it
 *     CR LF + "<<< Exit code: N" + CR LF                 after it, or
 *     CR LF + "<<< CPU exception NNh at SSSS:OOOO" + CR LF, or
 *     CR LF + "<<< Not run: reason" + CR LF              when it was not run
 * and at the end "<<< Done, status S" + CR LF, where S is 0 when every
 * program ran and exited with 0, 1 when one exited with another code, 2
 * when one was not run or crashed. A failure before the run list is read
 * prints "<<< Boot failed: reason" and halts.
 *
 * INT 21h functions (every other one returns carry set, AX = 1):
 *   40h  write CX bytes at DS:DX to handle BX (0-2; others: AX = 6)
 *   4400h device information: handles 0-2 are the console, DX = 80D3h
 *   48h  allocate BX paragraphs  }  first fit over a chain of DOS memory
 *   49h  free the block at ES    }  control blocks ("M"/"Z", owner, size)
 *   4Ah  resize the block at ES  }  from the program's own block to the top
 *                                   of conventional memory (BDA 40:13)
 *        errors 7 (chain destroyed), 8 (BX = largest), 9 (not a block)
 *   68h  commit a handle: nothing to do, carry clear
 *   2Ch  time of day from the BIOS tick count (INT 1Ah AH=00h)
 *   4Ch  end the program with exit code AL; 00h and INT 20h: exit code 0
 *
 * Nothing here writes to a disk: the only INT 13h functions used are 00h
 * (reset), 02h (read) and 08h (parameters).
 */
    .code16
    .text
    .globl _start

    .set    PSP_SEG, 0x0800         /* program segment prefix: 0000:8000 */
    .set    FAT_BUF, 0x2000         /* first FAT, at most 12 sectors */
    .set    FAT_MAX_SECTORS, 12
    .set    DIR_BUF, 0x3800         /* root directory, at most 16 sectors */
    .set    DIR_MAX_SECTORS, 16
    .set    LIST_BUF, 0x5800        /* RUNLIST.TXT, at most LIST_MAX bytes */
    .set    LIST_MAX, 2047
    .set    BOUNCE, 0x6000          /* every sector read lands here */
    .set    HDR_SEG, 0x0620         /* 0000:6200, the first 32 bytes of an EXE */
    .set    HDR, 0x6200
    .set    STACK_TOP, 0x7C00

    .set    BPB, 0x7C00
    .set    MORE_LINES, 23

_start:
    jmp     start
    .ascii  "GS"                    /* checked by the boot sector */

start:
    movb    %dl, boot_drive
    /* --- 80386 check, in 8086 code: FLAGS bits 12-15 (see the EXE start-up) */
    pushf
    popw    %bx
    movw    %bx, %ax
    andw    $0x0FFF, %ax
    pushw   %ax
    popf
    pushf
    popw    %ax
    andw    $0xF000, %ax
    cmpw    $0xF000, %ax
    je      not_386
    movw    %bx, %ax
    orw     $0x7000, %ax
    pushw   %ax
    popf
    pushf
    popw    %ax
    pushw   %bx
    popf
    testw   $0x7000, %ax
    jnz     is_386
not_386:
    movw    $msg_no_386, %si
1:  lodsb
    testb   %al, %al
    jz      halt_forever
    movb    $0x0E, %ah
    movw    $0x0007, %bx
    int     $0x10
    jmp     1b

is_386:
    /* --- COM1 at 9600 baud 8N1, when the BIOS found one */
    movw    0x400, %dx
    movw    %dx, com_port
    testw   %dx, %dx
    jz      1f
    movw    $0x00E3, %ax
    xorw    %dx, %dx
    int     $0x14
1:
    /* --- vectors */
    cli
    movw    $int21, 0x21 * 4
    movw    %cs, 0x21 * 4 + 2
    movw    $int20, 0x20 * 4
    movw    %cs, 0x20 * 4 + 2
    movw    $exc00, 0x00 * 4
    movw    %cs, 0x00 * 4 + 2
    movw    $exc06, 0x06 * 4
    movw    %cs, 0x06 * 4 + 2
    sti

    movw    $msg_banner, %si
    call    print

    /* --- geometry and layout of the boot disk, from the BPB */
    movw    BPB + 0x18, %ax
    movw    %ax, spt
    movw    BPB + 0x1A, %ax
    movw    %ax, heads
    movb    boot_drive, %dl
    testb   %dl, %dl
    jns     1f
    movb    $0x08, %ah              /* booted as a hard disk: its own geometry */
    int     $0x13
    jc      1f
    andw    $0x3F, %cx
    movw    %cx, spt
    movzbw  %dh, %ax
    incw    %ax
    movw    %ax, heads
1:  xorw    %ax, %ax
    movw    %ax, %es                /* AH=08h may return ES:DI */
    movw    $msg_bad_disk, %si
    cmpw    $0, spt
    je      boot_failed
    cmpw    $0, heads
    je      boot_failed
    cmpw    $512, BPB + 0x0B        /* bytes per sector */
    jne     boot_failed
    movb    BPB + 0x0D, %al         /* sectors per cluster */
    movb    %al, spc
    testb   %al, %al
    jz      boot_failed
    movw    BPB + 0x0E, %ax         /* reserved sectors: the first FAT */
    movw    %ax, %bx
    movw    BPB + 0x16, %cx         /* sectors per FAT */
    cmpw    $FAT_MAX_SECTORS, %cx
    ja      boot_failed
    movzbw  BPB + 0x10, %ax         /* number of FATs */
    mulw    %cx
    addw    %bx, %ax
    movw    %ax, %dx                /* DX = root directory */
    movw    BPB + 0x11, %ax         /* root entries */
    movw    %ax, root_entries
    addw    $15, %ax
    shrw    $4, %ax                 /* 16 entries per sector */
    cmpw    $DIR_MAX_SECTORS, %ax
    ja      boot_failed
    pushw   %ax
    pushw   %dx
    addw    %dx, %ax
    movw    %ax, data_lba

    movw    %bx, %ax                /* read the first FAT */
    movw    $FAT_BUF, %di
    call    read_run
    popw    %ax                     /* and the root directory */
    popw    %cx
    movw    $DIR_BUF, %di
    call    read_run

    /* --- the run list */
    movw    $name_runlist, %si
    call    find_file
    movw    $msg_no_runlist, %si
    jc      boot_failed
    movw    $msg_runlist_size, %si
    cmpw    $0, 0x1E(%bx)
    jne     boot_failed
    movw    0x1C(%bx), %cx
    cmpw    $LIST_MAX, %cx
    ja      boot_failed
    movw    %cx, %di
    movb    $0, LIST_BUF(%di)       /* NUL after the text */
    movzwl  %cx, %ecx
    movl    %ecx, cf_left
    movl    $0, cf_skip
    movw    $LIST_BUF >> 4, cf_dest
    movw    0x1A(%bx), %ax
    call    copy_file
    movw    $msg_read_error, %si
    jc      boot_failed

    movw    $LIST_BUF, %si
next_line:
    lodsb
    testb   %al, %al
    jz      list_done
    cmpb    $' ', %al
    jbe     next_line
    cmpb    $';', %al
    je      skip_line
    cmpb    $'.', %al
    jne     program_line
    movb    (%si), %al
    orb     $0x20, %al
    cmpb    $'p', %al
    jne     1f
    movb    $1, poweroff
1:  cmpb    $'m', %al
    jne     skip_line
    movb    $1, more
skip_line:
    lodsb
    testb   %al, %al
    jz      list_done
    cmpb    $10, %al
    jne     skip_line
    jmp     next_line

program_line:
    decw    %si
    movw    %si, %dx                /* DX = end of the line */
1:  movb    (%bx_dummy_fix), %al
    .set    bx_dummy_fix, 0         /* (placeholder, replaced below) */
