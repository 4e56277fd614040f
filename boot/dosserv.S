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
 *   2. reads the FAT and the root directory of the boot volume (FAT12, one
 *      sector at a time, three tries each, from the hidden sectors of the
 *      BPB on: 0 on the floppy, the partition's start on a hard disk) and
 *      the run list RUNLIST.TXT. A floppy is read by CHS (INT 13h AH=02h)
 *      with the BPB's geometry; drive 80h and up (a hard disk, a USB
 *      stick) with AH=42h when AH=41h reports the extended disk access
 *      subset, else by CHS with the geometry of AH=08h;
 *   3. for each line "NAME.EXT arguments" of the run list loads the EXE
 *      (MZ header, no relocations: others are refused) above a program
 *      segment prefix (PSP) at PSP_SEG, with the rest of the line as its
 *      command tail, gives it the memory its header asks for, runs it with
 *      the INT 13h front in the vector (see int13_front), and prints the
 *      exit code and the INT 13h functions the program called; then the
 *      next line;
 *   4. prints the status of the whole run and halts; with ".poweroff" in
 *      the run list it instead writes the status to the isa-debug-exit port
 *      F4h (QEMU ends with exit status 2 x status + 1) and sends
 *      "Shutdown" to port 8900h (Bochs ends).
 *
 * Run list lines: blank lines and lines starting with ";" are skipped;
 * ".poweroff", ".more" (a pause on the screen every 23 lines) and
 * ".menu N" (a boot menu, see menu) are options; every other line names a
 * program in the root directory.
 *
 * Everything this program prints, and everything a program writes to
 * handles 0-2, goes to the screen (INT 10h AH=0Eh), to COM1 and to port
 * E9h (the debug console of QEMU and Bochs). Around each program:
 *     ">>> " + the run-list line + CR LF                 before it
 *     CR LF + "<<< Exit code: N" + CR LF                 after it, or
 *     CR LF + "<<< CPU exception NNh at SSSS:OOOO" + CR LF, or
 *     CR LF + "<<< Not run: reason" + CR LF              when it was not run
 *     "<<< INT 13h functions: 08 15 41 (12 calls)" + CR LF   then always:
 *         the functions (AH) the program called through the INT 13h
 *         vector, two hex digits each, ascending, and the number of
 *         calls; "<<< INT 13h functions: none" + CR LF for no call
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
 * (reset), 02h and 42h (read), 08h (parameters) and 41h (extensions check). These calls of the services
 * themselves never pass the front: it is in the vector only from the jump
 * into a program until the program ends (AH=4Ch, AH=00h, INT 20h or a CPU
 * exception), and the BIOS's vector is put back before anything else.
 * INT 40h (the diskette handler a fixed-disk BIOS may pass floppy calls
 * on to) is not watched: what counts is what the program asks for.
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
    /* --- vectors; the BIOS's INT 13h is kept for the front */
    cli
    movl    0x13 * 4, %eax
    movl    %eax, int13_bios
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
    movl    BPB + 0x1C, %eax        /* hidden sectors: where the volume starts */
    movl    %eax, hidden
    movb    boot_drive, %dl
    testb   %dl, %dl
    jns     1f
    movb    $0x41, %ah              /* booted as a hard disk: extended reads? */
    movw    $0x55AA, %bx
    int     $0x13
    jc      2f
    cmpw    $0xAA55, %bx
    jne     2f
    testb   $1, %cl
    jz      2f
    movb    $1, use_ext             /* yes: no geometry needed */
    jmp     1f
2:  movb    $0x08, %ah              /* no: CHS with its own geometry */
    movb    boot_drive, %dl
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
    cmpb    $0, use_ext
    jne     1f
    cmpw    $0, spt
    je      boot_failed
    cmpw    $0, heads
    je      boot_failed
1:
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

    call    menu                    /* with ".menu N": which entry to run */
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
    movw    $word_poweroff, %di     /* options: the whole word, any case */
    call    option_is
    jne     1f
    movb    $1, poweroff
1:  movw    $word_more, %di
    call    option_is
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
    movw    %si, %dx                /* find the end of the line: NUL, CR or LF */
1:  movw    %dx, %bx
    movb    (%bx), %al
    testb   %al, %al
    jz      2f
    cmpb    $13, %al
    je      2f
    cmpb    $10, %al
    je      2f
    incw    %dx
    jmp     1b
2:  incb    entry_no                /* the menu's choice only, or all */
    movb    selected, %al
    testb   %al, %al
    jz      3f
    cmpb    entry_no, %al
    je      3f
    movw    %dx, %si
    jmp     next_line
3:  pushw   %dx
    call    run_line
    popw    %si
    jmp     next_line

list_done:
    movw    $msg_done, %si
    call    print
    movzbl  status, %eax
    call    print_dec
    call    print_crlf
    cmpb    $0, poweroff
    je      1f
    call    drain_uart
    movb    status, %al
    outb    %al, $0xF4              /* QEMU isa-debug-exit */
    movw    $0x8900, %dx            /* Bochs shutdown port */
    movw    $msg_shutdown, %si
2:  lodsb
    testb   %al, %al
    jz      halt_forever
    outb    %al, %dx
    jmp     2b
1:  movw    $msg_halted, %si
    call    print
halt_forever:
    sti                             /* Ctrl+Alt+Del still reaches the BIOS */
    hlt
    jmp     halt_forever

/*
 * option_is: ZF set when the text at SI is the lower-case word at DI (in
 * any case) followed by a blank or the end of the line. Keeps SI.
 */
option_is:
    pushw   %si
1:  movb    (%di), %ah
    testb   %ah, %ah
    jz      2f
    lodsb
    orb     $0x20, %al
    incw    %di
    cmpb    %ah, %al
    je      1b
    jmp     3f
2:  cmpb    $' ', (%si)             /* the word must end here */
    ja      3f
    cmpb    %al, %al                /* ZF = 1 */
3:  popw    %si
    ret

/*
 * menu: the boot menu of a run list with ".menu N" (N seconds, 0-99).
 * It shows the program lines as entries 1-9 (at most nine; later lines run
 * only with A) and "A" for all of them, and waits up to N seconds for a
 * key: 1-9 runs that entry alone, A all of them; other keys are ignored.
 * After N seconds without a key entry 1 runs. With N = 0 and no key typed
 * by the time the run list has been read it shows nothing and the whole
 * list runs, as without ".menu"; a key typed by then opens the menu, which
 * then waits for its choice without a time-out (the typed key counts as
 * the choice when it is one). Sets selected (0 = all).
 */
menu:
    movb    $0, selected
    call    menu_scan
    cmpb    $0xFF, menu_seconds
    je      9f
    movw    prog_count, %ax
    testw   %ax, %ax
    jz      9f
    cmpw    $9, %ax
    jbe     1f
    movw    $9, %ax
1:  movb    %al, menu_entries
    cmpb    $0, menu_seconds
    jne     2f
    movb    $0x01, %ah              /* N = 0: only a key typed already */
    int     $0x16
    jz      9f
2:  movw    $msg_menu, %si
    call    print
    call    menu_list
    movw    $msg_menu_all, %si
    call    print
    movw    $msg_menu_choose, %si
    call    print
    movb    menu_entries, %al
    addb    $'0', %al
    call    putc
    movw    $msg_menu_or_all, %si
    call    print
    cmpb    $0, menu_seconds
    je      3f
    movw    $msg_menu_default, %si
    call    print
    movzbl  menu_seconds, %eax
    call    print_dec
    movw    $msg_menu_seconds, %si
    call    print
3:  movw    $msg_menu_colon, %si
    call    print
    /* ticks to wait: N x 18.2 */
    movzbl  menu_seconds, %eax
    imull   $182, %eax
    addl    $9, %eax
    xorl    %edx, %edx
    movl    $10, %ecx
    divl    %ecx
    movl    %eax, %ecx              /* ECX = ticks left */
    movw    0x46C, %bx              /* BIOS tick count, low word */
4:  movb    $0x01, %ah
    int     $0x16
    jnz     6f
    sti
    hlt                             /* until the next tick or key */
    jecxz   4b                      /* N = 0: no time-out */
    movw    0x46C, %ax
    cmpw    %ax, %bx
    je      4b
    movw    %ax, %bx
    decl    %ecx
    jnz     4b
    movb    $'1', %al               /* time-out: entry 1 */
    jmp     7f
6:  xorb    %ah, %ah
    int     $0x16                   /* the key, AL = its character */
    cmpb    $'1', %al
    jb      8f
    movb    menu_entries, %ah
    addb    $'0', %ah
    cmpb    %ah, %al
    ja      8f
7:  call    putc
    call    print_crlf
    cmpb    $'A', %al
    je      9f
    subb    $'0', %al
    movb    %al, selected
    ret
8:  orb     $0x20, %al
    cmpb    $'a', %al
    jne     4b                      /* not an entry's key: wait on */
    movb    $'A', %al
    jmp     7b
9:  ret

/*
 * menu_scan: menu_seconds := N of the run list's ".menu N" (FFh: none; no
 * number: 0; above 99: 99), prog_count := its program lines.
 */
menu_scan:
    movb    $0xFF, menu_seconds
    movw    $0, prog_count
    movw    $LIST_BUF, %si
1:  lodsb
    testb   %al, %al
    jz      9f
    cmpb    $' ', %al
    jbe     1b
    cmpb    $';', %al
    je      6f
    cmpb    $'.', %al
    je      2f
    incw    prog_count
    jmp     6f
2:  movw    $word_menu, %di
    call    option_is
    jne     6f
    pushw   %si
    addw    $4, %si                 /* past "menu" */
    xorw    %bx, %bx
3:  lodsb
    cmpb    $' ', %al
    je      3b
    cmpb    $9, %al
    je      3b
4:  subb    $'0', %al
    cmpb    $9, %al
    ja      5f
    imulw   $10, %bx
    movzbw  %al, %ax
    addw    %ax, %bx
    cmpw    $99, %bx
    jbe     3f
    movw    $99, %bx
3:  lodsb
    jmp     4b
5:  movb    %bl, menu_seconds
    popw    %si
6:  lodsb                           /* to the end of the line */
    testb   %al, %al
    jz      9f
    cmpb    $10, %al
    jne     6b
    jmp     1b
9:  ret

/* menu_list: "  N  " and the line, for the first menu_entries program lines. */
menu_list:
    movw    $LIST_BUF, %si
    xorb    %cl, %cl                /* entries shown */
1:  cmpb    menu_entries, %cl
    jae     9f
    lodsb
    testb   %al, %al
    jz      9f
    cmpb    $' ', %al
    jbe     1b
    cmpb    $';', %al
    je      6f
    cmpb    $'.', %al
    je      6f
    decw    %si
    incb    %cl
    pushw   %si
    movw    $msg_menu_indent, %si
    call    print
    movb    %cl, %al
    addb    $'0', %al
    call    putc
    movw    $msg_menu_gap, %si
    call    print
    popw    %si
    movw    %si, %bx                /* the line: up to NUL, CR or LF */
2:  movb    (%bx), %al
    testb   %al, %al
    jz      3f
    cmpb    $13, %al
    je      3f
    cmpb    $10, %al
    je      3f
    incw    %bx
    jmp     2b
3:  pushw   %cx
    movw    %bx, %cx
    subw    %si, %cx
    call    print_n
    call    print_crlf
    popw    %cx
    movw    %bx, %si
6:  lodsb
    testb   %al, %al
    jz      9f
    cmpb    $10, %al
    jne     6b
    jmp     1b
9:  ret

/* boot_failed: SI = reason. Prints it and halts. */
boot_failed:
    pushw   %si
    movw    $msg_boot_failed, %si
    call    print
    popw    %si
    call    print
    call    print_crlf
    jmp     halt_forever

/*
 * run_line: one program line of the run list, SI = its first character,
 * DX = its end. Prints the ">>> " line, loads and runs the program and
 * prints how it ended.
 */
run_line:
    pushw   %si
    movw    $msg_start, %si
    call    print
    popw    %si
    movw    %dx, %cx
    subw    %si, %cx
    call    print_n
    call    print_crlf

    call    parse_name
    movw    $msg_bad_name, %di
    jc      not_run
    movw    %si, tail_ptr
    movw    %dx, %cx
    subw    %si, %cx
    movw    %cx, tail_len
    movw    $msg_tail_long, %di
    cmpw    $126, %cx
    ja      not_run

    movw    $name_buf, %si
    call    find_file
    movw    $msg_not_found, %di
    jc      not_run
    movw    0x1A(%bx), %ax
    movw    %ax, prog_cluster
    movl    0x1C(%bx), %ecx
    movl    %ecx, prog_size
    movw    $msg_not_exe, %di
    cmpl    $32, %ecx
    jb      not_run

    /* the first 32 bytes: the MZ header */
    movl    $32, cf_left
    movl    $0, cf_skip
    movw    $HDR_SEG, cf_dest
    call    copy_file
    movw    $msg_read_error, %di
    jc      not_run
    movw    $msg_not_exe, %di
    cmpw    $0x5A4D, HDR            /* "MZ" */
    je      1f
    cmpw    $0x4D5A, HDR            /* "ZM" */
    jne     not_run
1:  movw    $msg_relocs, %di
    cmpw    $0, HDR + 0x06
    jne     not_run

    /* file bytes = pages x 512, less the unused part of the last page */
    movzwl  HDR + 0x04, %eax
    shll    $9, %eax
    movzwl  HDR + 0x02, %ecx
    andw    $0x1FF, %cx
    jcxz    2f
    subl    $512, %eax
    addl    %ecx, %eax
2:  movw    $msg_short, %di
    cmpl    prog_size, %eax
    ja      not_run
    movzwl  HDR + 0x08, %ecx        /* header paragraphs */
    shll    $4, %ecx
    movl    %ecx, cf_skip
    movw    $msg_not_exe, %di
    subl    %ecx, %eax              /* load module bytes */
    jbe     not_run
    movl    %eax, cf_left
    addl    $15, %eax
    shrl    $4, %eax
    addl    $0x10, %eax             /* + the PSP: paragraphs before the extra */

    /* memory: PSP_SEG up to the top of conventional memory */
    movw    0x413, %cx              /* KiB */
    shlw    $6, %cx
    subw    $PSP_SEG, %cx
    movzwl  %cx, %ecx               /* ECX = paragraphs to be had */
    movzwl  HDR + 0x0A, %ebx        /* minimum allocation */
    addl    %eax, %ebx
    cmpl    %ecx, %ebx
    movw    $msg_no_memory, %di
    ja      not_run
    movzwl  HDR + 0x0C, %ebx        /* maximum allocation */
    addl    %eax, %ebx
    cmpl    %ecx, %ebx
    jbe     3f
    movl    %ecx, %ebx
3:
    /* the memory control blocks: the program's, then the free rest */
    movw    $PSP_SEG - 1, %ax
    movw    %ax, arena
    movw    %ax, %es
    movb    $'Z', %es:0
    movw    $PSP_SEG, %es:1
    movw    %bx, %es:3
    movw    $PSP_SEG, %ax
    addw    %bx, %ax
    movw    %ax, prog_end
    cmpw    %cx, %bx
    je      4f
    movb    $'M', %es:0
    movw    %ax, %es
    movb    $'Z', %es:0
    movw    $0, %es:1
    subw    %bx, %cx
    decw    %cx
    movw    %cx, %es:3
4:
    /* the PSP */
    movw    $PSP_SEG, %ax
    movw    %ax, %es
    xorw    %di, %di
    xorw    %ax, %ax
    movw    $128, %cx
    rep stosw
    movw    $0x20CD, %es:0          /* INT 20h */
    movw    prog_end, %ax
    movw    %ax, %es:2              /* first segment beyond the program */
    movw    tail_len, %cx
    movb    %cl, %es:0x80
    movw    $0x81, %di
    movw    tail_ptr, %si
    rep movsb
    movb    $13, %es:(%di)
    xorw    %ax, %ax
    movw    %ax, %es

    /* the load module, to PSP + 10h */
    movw    $PSP_SEG + 0x10, cf_dest
    movw    prog_cluster, %ax
    call    copy_file
    movw    $msg_read_error, %di
    jc      not_run

    movw    $PSP_SEG + 0x10, %ax
    movw    HDR + 0x14, %bx
    movw    %bx, prog_entry
    movw    HDR + 0x16, %bx
    addw    %ax, %bx
    movw    %bx, prog_entry + 2
    addw    HDR + 0x0E, %ax
    movw    %ax, prog_ss
    call    launch

    /* back from the program: AL = exit code, AH = 0, or AH = 1 after a CPU exception */
    testb   %ah, %ah
    jnz     5f
    movw    $msg_exit_code, %si
    call    print
    movzbl  %al, %eax
    call    print_dec
    call    print_crlf
    testb   %al, %al
    setnz   %al                     /* status 1 for an exit code other than 0 */
    jmp     set_status
5:  movw    $msg_exception, %si
    call    print
    movb    exc_num, %ah
    movw    $2, %cx
    call    print_hex
    movw    $msg_at, %si
    call    print
    movw    exc_cs, %ax
    movw    $4, %cx
    call    print_hex
    movb    $':', %al
    call    putc
    movw    exc_ip, %ax
    call    print_hex
    call    print_crlf
    movb    $2, %al
    jmp     set_status

/* not_run: DI = reason; the program was not started. */
not_run:
    movw    $msg_not_run, %si
    call    print
    movw    %di, %si
    call    print
    call    print_crlf
    movb    $2, %al
/* set_status: the run's status becomes at least AL; then the INT 13h line. */
set_status:
    cmpb    status, %al
    jbe     print_int13
    movb    %al, status
/*
 * print_int13: the line of the INT 13h functions the program called, and
 * the number of calls; then both are cleared for the next program (so a
 * program that was not run gets "none").
 */
print_int13:
    movw    $msg_int13, %si
    call    print
    xorw    %bx, %bx                /* BL = function = bit number */
1:  btrw    %bx, int13_seen
    jnc     2f
    movb    $' ', %al
    call    putc
    movb    %bl, %ah
    movw    $2, %cx
    call    print_hex
2:  incb    %bl
    jnz     1b
    xorl    %eax, %eax
    xchgl   %eax, int13_calls
    movw    $msg_none, %si
    testl   %eax, %eax
    jz      3f
    movw    $msg_open, %si
    call    print
    call    print_dec
    movw    $msg_calls, %si
    cmpl    $1, %eax
    jne     3f
    movw    $msg_call, %si
3:  call    print
    jmp     print_crlf

/*
 * launch: enters the program loaded at PSP_SEG with SS:SP and CS:IP from
 * its header, DS = ES = the PSP, the other registers 0. Comes back (through
 * terminate) when the program ends.
 */
launch:
    movw    %sp, saved_sp
    cli
    movl    int13_bios, %eax        /* the front passes calls on to the BIOS */
    movl    %eax, int13_next
    movw    $int13_front, 0x13 * 4
    movw    %cs, 0x13 * 4 + 2
    movw    prog_ss, %ss
    movzwl  HDR + 0x10, %esp
    sti
    movw    $PSP_SEG, %ax
    movw    %ax, %ds
    movw    %ax, %es
    xorl    %eax, %eax
    movw    %ax, %fs
    movw    %ax, %gs
    xorl    %ebx, %ebx
    xorl    %ecx, %ecx
    xorl    %edx, %edx
    xorl    %esi, %esi
    xorl    %edi, %edi
    xorl    %ebp, %ebp
    cld
    ljmp    *%cs:prog_entry

/* terminate: AL = exit code, AH = how the program ended; back to the run list. */
terminate:
    cli
    xorw    %bx, %bx
    movw    %bx, %ss
    movzwl  %cs:saved_sp, %esp
    movw    %bx, %ds
    movl    int13_bios, %ecx        /* the BIOS's INT 13h again */
    movl    %ecx, 0x13 * 4
    movw    %bx, %es
    movw    %bx, %fs
    movw    %bx, %gs
    movw    %bx, saved_sp
    sti
    cld
    ret

exc00:
    movb    $0x00, %cs:exc_num
    jmp     exception
exc06:
    movb    $0x06, %cs:exc_num
exception:
    popw    %cs:exc_ip
    popw    %cs:exc_cs
    cmpw    $0, %cs:saved_sp        /* not in a program: the loader itself */
    jne     1f
    xorw    %ax, %ax
    movw    %ax, %ds
    movw    $msg_internal, %si
    jmp     boot_failed
1:  movw    $0x0100, %ax
    jmp     terminate

int20:
    xorw    %ax, %ax
    jmp     terminate

/*
 * INT 13h front: in the vector while a program runs. It notes the
 * function (AH) in the set int13_seen, counts the call and jumps on to the
 * BIOS's handler, with every register and flag as the program passed them
 * and the program's own return frame on the stack: the BIOS returns to the
 * program itself (IRET or RETF 2). The front borrows 4 bytes of the
 * program's stack and leaves them as they were.
 *
 * It starts with the header of IBM's interrupt sharing protocol, so that a
 * program can find the handler behind it: a short jump over the header,
 * the next handler (dword at offset 2), the signature 424Bh (offset 6), a
 * flags byte, a short jump to a far return for a hardware reset (offset
 * 9) and 7 reserved bytes.
 */
int13_reset:
    lret
int13_front:
    .byte   0xEB, 0x10              /* jmp short int13_record */
int13_next:
    .word   0, 0
    .word   0x424B
    .byte   0
    .byte   0xEB, int13_reset - (. + 1)   /* jmp short int13_reset */
    .fill   7, 1, 0
int13_record:
    .if     int13_record - int13_front - 0x12
    .error  "the interrupt sharing header must be 12h bytes"
    .endif
    pushf
    pushw   %bx
    movzbw  %ah, %bx
    btsw    %bx, %cs:int13_seen
    incl    %cs:int13_calls
    popw    %bx
    popf
    ljmp    *%cs:int13_next

/*
 * INT 21h. The handler runs on the caller's stack with interrupts enabled
 * and returns through IRET with only the carry flag of the caller's FLAGS
 * changed (set on error, AX = error code).
 */
int21:
    pushw   %bp
    movw    %sp, %bp
    sti
    cld
    call    dos_function
    jc      1f
    andb    $0xFE, 6(%bp)
    popw    %bp
    iret
1:  orb     $0x01, 6(%bp)
    popw    %bp
    iret

dos_function:
    cmpb    $0x40, %ah
    je      dos_write
    cmpw    $0x4400, %ax
    je      dos_device_info
    cmpb    $0x48, %ah
    je      dos_allocate
    cmpb    $0x49, %ah
    je      dos_free
    cmpb    $0x4A, %ah
    je      dos_resize
    cmpb    $0x2C, %ah
    je      dos_time
    cmpb    $0x68, %ah
    je      dos_ok
    cmpb    $0x4C, %ah
    je      dos_exit
    testb   %ah, %ah
    jz      int20
    movw    $1, %ax                 /* invalid function */
    stc
    ret
dos_ok:
    clc
    ret

dos_exit:
    xorb    %ah, %ah
    jmp     terminate

/* AH=40h: handles 0, 1 and 2 are the console. */
dos_write:
    cmpw    $2, %bx
    ja      bad_handle
    pushw   %cx
    pushw   %si
    movw    %dx, %si
    jcxz    2f
1:  lodsb
    call    putc
    loop    1b
2:  popw    %si
    popw    %cx
    movw    %cx, %ax
    clc
    ret
bad_handle:
    movw    $6, %ax
    stc
    ret

/* AX=4400h */
dos_device_info:
    cmpw    $2, %bx
    ja      bad_handle
    movw    $0x80D3, %dx            /* character device, console in and out */
    movw    %dx, %ax
    clc
    ret

/* AH=2Ch: CH:CL = hours:minutes, DH:DL = seconds:hundredths. */
dos_time:
    pushal
    xorb    %ah, %ah
    int     $0x1A                   /* CX:DX = ticks since midnight */
    shll    $16, %ecx
    movw    %dx, %cx
    movl    %ecx, %eax
    movl    $549254, %ecx           /* hundredths = ticks x 65536 x 100 / 1193180 */
    mull    %ecx
    movl    $100000, %ecx
    divl    %ecx
    xorl    %edx, %edx
    movl    $100, %ecx
    divl    %ecx
    movb    %dl, %cs:time_dx
    xorl    %edx, %edx
    movl    $60, %ecx
    divl    %ecx
    movb    %dl, %cs:time_dx + 1
    xorl    %edx, %edx
    divl    %ecx
    movb    %dl, %cs:time_cx
    cmpb    $23, %al
    jbe     1f
    movb    $23, %al
1:  movb    %al, %cs:time_cx + 1
    popal
    movw    %cs:time_cx, %cx
    movw    %cs:time_dx, %dx
    clc
    ret

/*
 * Memory. The arena is a chain of 16-byte control blocks from arena on:
 * byte 0 "M" (more follow) or "Z" (the last), word 1 the owner (0 = free),
 * word 3 the size in paragraphs of the block that follows the control
 * block. Free neighbours are merged when an allocation or a resize walks
 * over them.
 */

/* AH=48h: BX paragraphs -> AX = segment; else AX = 8, BX = largest (or 7). */
dos_allocate:
    pushw   %cx
    pushw   %dx
    pushw   %si
    pushw   %es
    movw    %bx, %dx
    xorw    %si, %si
    movw    %cs:arena, %ax
1:  movw    %ax, %es
    call    mcb_check
    jc      8f
    cmpw    $0, %es:1
    jne     2f
    call    mcb_merge
    movw    %es:3, %cx
    cmpw    %dx, %cx
    jae     5f
    cmpw    %si, %cx
    jbe     2f
    movw    %cx, %si
2:  cmpb    $'Z', %es:0
    je      6f
    addw    %es:3, %ax
    incw    %ax
    jmp     1b
5:  call    mcb_split
    movw    $PSP_SEG, %es:1
    incw    %ax
    clc
    jmp     9f
6:  movw    %si, %bx
    movw    $8, %ax
    stc
    jmp     9f
8:  movw    $7, %ax
    stc
9:  popw    %es
    popw    %si
    popw    %dx
    popw    %cx
    ret

/* AH=49h: free the block at ES. */
dos_free:
    pushw   %es
    movw    %es, %ax
    call    mcb_find
    jc      8f
    movw    $0, %es:1
    popw    %es
    clc
    ret
8:  popw    %es
    movw    $9, %ax
    stc
    ret

/* AH=4Ah: the block at ES becomes BX paragraphs; else AX = 8, BX = largest. */
dos_resize:
    pushw   %es
    pushw   %dx
    pushw   %si
    pushw   %di
    movw    %es, %ax
    call    mcb_find
    jc      8f
    movw    %es:3, %si
    call    mcb_merge
    movw    %bx, %dx
    cmpw    %es:3, %dx
    ja      6f
    call    mcb_split
    clc
    jmp     9f
6:  movw    %es:3, %di
    movw    %si, %dx
    call    mcb_split
    movw    %di, %bx
    movw    $8, %ax
    stc
    jmp     9f
8:  movw    $9, %ax
    stc
9:  popw    %di
    popw    %si
    popw    %dx
    popw    %es
    ret

/* mcb_check: carry set when ES:0 is not a control block. */
mcb_check:
    cmpb    $'M', %es:0
    je      1f
    cmpb    $'Z', %es:0
    je      1f
    stc
    ret
1:  clc
    ret

/* mcb_find: AX = a block's segment -> ES = its control block; carry if none. */
mcb_find:
    pushw   %bx
    decw    %ax
    movw    %cs:arena, %bx
1:  movw    %bx, %es
    call    mcb_check
    jc      8f
    cmpw    %ax, %bx
    je      7f
    cmpb    $'Z', %es:0
    je      8f
    addw    %es:3, %bx
    incw    %bx
    jmp     1b
7:  incw    %ax
    clc
    popw    %bx
    ret
8:  incw    %ax
    stc
    popw    %bx
    ret

/* mcb_merge: the free blocks right after ES join the block at ES. */
mcb_merge:
    pushw   %ax
    pushw   %bx
    pushw   %fs
1:  cmpb    $'Z', %es:0
    je      9f
    movw    %es, %ax
    addw    %es:3, %ax
    incw    %ax
    movw    %ax, %fs
    cmpw    $0, %fs:1
    jne     9f
    cmpb    $'M', %fs:0
    je      2f
    cmpb    $'Z', %fs:0
    jne     9f
2:  movw    %fs:3, %bx
    incw    %bx
    addw    %bx, %es:3
    movb    %fs:0, %bl
    movb    %bl, %es:0
    jmp     1b
9:  popw    %fs
    popw    %bx
    popw    %ax
    ret

/* mcb_split: the block at ES keeps DX paragraphs; the rest becomes a free block. */
mcb_split:
    pushw   %ax
    pushw   %fs
    movw    %es:3, %ax
    subw    %dx, %ax
    jbe     9f
    decw    %ax
    pushw   %ax
    movw    %es, %ax
    addw    %dx, %ax
    incw    %ax
    movw    %ax, %fs
    popw    %ax
    movw    %ax, %fs:3
    movw    $0, %fs:1
    movb    %es:0, %al
    movb    %al, %fs:0
    movb    $'M', %es:0
    movw    %dx, %es:3
9:  popw    %fs
    popw    %ax
    ret

/*
 * Output. putc sends AL to port E9h, to COM1 (waiting at most 65535 status
 * reads for the transmitter) and to the screen; it keeps every register.
 */
putc:
    pushaw
    outb    %al, $0xE9
    movw    %cs:com_port, %dx
    testw   %dx, %dx
    jz      2f
    movb    %al, %ah
    addw    $5, %dx                 /* line status register */
    movw    $0xFFFF, %cx
1:  inb     %dx, %al
    testb   $0x20, %al              /* transmitter holding register empty */
    loopz   1b
    subw    $5, %dx
    movb    %ah, %al
    outb    %al, %dx
2:  call    screen_putc
    cmpb    $0, %cs:more
    je      3f
    cmpb    $10, %al
    jne     3f
    incb    %cs:more_count
    cmpb    $MORE_LINES, %cs:more_count
    jb      3f
    movb    $0, %cs:more_count
    movw    $msg_more, %si
    call    screen_print
    xorb    %ah, %ah
    int     $0x16                   /* wait for a key */
    movw    $msg_more_erase, %si
    call    screen_print
3:  popaw
    ret

screen_putc:
    pushaw
    movb    $0x0E, %ah
    movw    $0x0007, %bx
    int     $0x10
    popaw
    ret

screen_print:
    movb    %cs:(%si), %al
    incw    %si
    testb   %al, %al
    jz      1f
    call    screen_putc
    jmp     screen_print
1:  ret

/* drain_uart: wait until COM1 has sent everything (line status bit 6). */
drain_uart:
    movw    com_port, %dx
    testw   %dx, %dx
    jz      2f
    addw    $5, %dx
    movw    $0xFFFF, %cx
1:  inb     %dx, %al
    testb   $0x40, %al
    loopz   1b
2:  ret

/* print: the NUL-terminated text at CS:SI. */
print:
    pushw   %ax
    pushw   %si
1:  movb    %cs:(%si), %al
    incw    %si
    testb   %al, %al
    jz      2f
    call    putc
    jmp     1b
2:  popw    %si
    popw    %ax
    ret

/* print_n: CX characters at CS:SI. */
print_n:
    pushaw
    jcxz    2f
1:  movb    %cs:(%si), %al
    incw    %si
    call    putc
    loop    1b
2:  popaw
    ret

print_crlf:
    pushw   %si
    movw    $msg_crlf, %si
    call    print
    popw    %si
    ret

/* print_dec: EAX in decimal. */
print_dec:
    pushal
    xorw    %cx, %cx
    movl    $10, %ebx
1:  xorl    %edx, %edx
    divl    %ebx
    pushw   %dx
    incw    %cx
    testl   %eax, %eax
    jnz     1b
2:  popw    %ax
    addb    $'0', %al
    call    putc
    loop    2b
    popal
    ret

/* print_hex: the top CX hexadecimal digits of AX. */
print_hex:
    pushaw
1:  rolw    $4, %ax
    pushw   %ax
    andb    $0x0F, %al
    addb    $'0', %al
    cmpb    $'9', %al
    jbe     2f
    addb    $7, %al
2:  call    putc
    popw    %ax
    loop    1b
    popaw
    ret

/*
 * Disk. read_sector reads the sector at LBA AX of the boot volume (the
 * hidden sectors before it are added) into BOUNCE (three tries, with a
 * reset between them): by INT 13h AH=42h when the boot disk has the
 * extended disk access subset, otherwise by CHS (AH=02h) with the
 * geometry found at the start; carry set when all failed or the sector
 * lies past cylinder 1023. Keeps every register.
 */
read_sector:
    pushal
    movzwl  %ax, %esi
    addl    hidden, %esi
    movw    $3, %bp
1:  cmpb    $0, use_ext
    je      3f
    movl    %esi, dap_lba
    movw    $1, dap_count
    pushw   %si
    movw    $dap, %si
    movb    $0x42, %ah
    movb    boot_drive, %dl
    int     $0x13
    popw    %si
    jnc     2f
    jmp     4f
3:  movl    %esi, %eax
    xorl    %edx, %edx
    movzwl  spt, %ecx
    divl    %ecx                    /* EAX = track, EDX = sector - 1 */
    movb    %dl, %cl
    incb    %cl
    xorl    %edx, %edx
    movzwl  heads, %ebx
    divl    %ebx                    /* EAX = cylinder, EDX = head */
    cmpl    $1023, %eax
    ja      5f
    movb    %dl, %dh
    movb    %al, %ch
    shlb    $6, %ah
    orb     %ah, %cl
    movb    boot_drive, %dl
    movw    $BOUNCE, %bx
    movw    $0x0201, %ax
    int     $0x13
    jnc     2f
4:  xorb    %ah, %ah
    movb    boot_drive, %dl
    int     $0x13
    decw    %bp
    jnz     1b
5:  stc
2:  popal
    ret

/* read_run: CX sectors from LBA AX to 0000:DI; a read error ends the boot. */
read_run:
    jcxz    2f
1:  call    read_sector
    jc      3f
    pushw   %cx
    movw    $BOUNCE, %si
    movw    $256, %cx
    rep movsw
    popw    %cx
    incw    %ax
    loop    1b
2:  ret
3:  movw    $msg_read_error, %si
    jmp     boot_failed

/*
 * find_file: the root directory entry whose 11-character name is at SI
 * -> BX; carry set when there is none. Volume labels and folders are
 * passed over.
 */
find_file:
    pushw   %cx
    pushw   %di
    pushw   %si
    movw    $DIR_BUF, %bx
    movw    root_entries, %cx
1:  cmpb    $0, (%bx)
    je      8f
    testb   $0x18, 11(%bx)
    jnz     2f
    pushw   %cx
    pushw   %si
    movw    %bx, %di
    movw    $11, %cx
    repe cmpsb
    popw    %si
    popw    %cx
    je      9f
2:  addw    $32, %bx
    loop    1b
8:  stc
9:  popw    %si
    popw    %di
    popw    %cx
    ret

/*
 * parse_name: the program name at SI (up to DX or a blank) -> name_buf in
 * the directory's form (8 + 3 characters, upper case, blank-padded), SI
 * after the name; carry set for an empty or too long name.
 */
parse_name:
    pushw   %ax
    pushw   %bx
    pushw   %cx
    pushw   %di
    movw    $name_buf, %di
    movw    $11, %cx
    movb    $' ', %al
    rep stosb
    movw    $name_buf, %di
    movw    $name_buf + 8, %bx
1:  cmpw    %dx, %si
    jae     4f
    movb    (%si), %al
    cmpb    $' ', %al
    jbe     4f
    incw    %si
    cmpb    $'.', %al
    jne     2f
    movw    $name_buf + 8, %di
    movw    $name_buf + 11, %bx
    jmp     1b
2:  cmpb    $'a', %al
    jb      3f
    cmpb    $'z', %al
    ja      3f
    subb    $0x20, %al
3:  cmpw    %bx, %di
    jae     8f
    stosb
    jmp     1b
4:  cmpb    $' ', name_buf
    je      8f
    clc
    jmp     9f
8:  stc
9:  popw    %di
    popw    %cx
    popw    %bx
    popw    %ax
    ret

/*
 * copy_file: follows the cluster chain from cluster AX, passes over the
 * first cf_skip bytes and copies the next cf_left bytes to cf_dest:0000
 * (cf_dest moves on by paragraphs). Carry set on a read error or a chain
 * that ends too early.
 */
copy_file:
    movw    %ax, cf_cluster
1:  cmpl    $0, cf_left
    je      7f
    movw    cf_cluster, %ax
    cmpw    $2, %ax
    jb      8f
    cmpw    $0xFF7, %ax
    jae     8f
    subw    $2, %ax
    movzbw  spc, %cx
    mulw    %cx
    addw    data_lba, %ax
    movw    %ax, cf_lba
    movw    %cx, cf_sectors
2:  movw    cf_lba, %ax
    call    read_sector
    jc      8f
    movl    cf_skip, %eax           /* start = min(skip, 512) */
    movl    $512, %ebx
    cmpl    %ebx, %eax
    jb      3f
    movl    %ebx, %eax
3:  subl    %eax, cf_skip
    movw    %ax, %si
    subw    %ax, %bx                /* bytes of this sector past the start */
    movl    cf_left, %eax
    movzwl  %bx, %ecx
    cmpl    %ecx, %eax
    jae     4f
    movl    %eax, %ecx
4:  subl    %ecx, cf_left
    jcxz    5f
    addw    $BOUNCE, %si
    pushw   %es
    movw    cf_dest, %es
    xorw    %di, %di
    pushw   %cx
    rep movsb
    popw    %cx
    popw    %es
    shrw    $4, %cx
    addw    %cx, cf_dest
5:  cmpl    $0, cf_left
    je      7f
    incw    cf_lba
    decw    cf_sectors
    jnz     2b
    movw    cf_cluster, %ax         /* the next cluster, from the FAT */
    movw    %ax, %bx
    shrw    %bx
    addw    %ax, %bx
    movw    FAT_BUF(%bx), %dx
    testb   $1, %al
    jz      6f
    shrw    $4, %dx
6:  andw    $0x0FFF, %dx
    movw    %dx, cf_cluster
    jmp     1b
7:  clc
    ret
8:  stc
    ret

/* ---- data ---------------------------------------------------------- */
boot_drive:     .byte 0
use_ext:        .byte 0                 /* read the boot disk with AH=42h */
spc:            .byte 0
status:         .byte 0
poweroff:       .byte 0
more:           .byte 0
more_count:     .byte 0
menu_seconds:   .byte 0                 /* ".menu N": N; FFh without */
menu_entries:   .byte 0                 /* entries shown, 1-9 */
selected:       .byte 0                 /* the entry to run; 0: all */
entry_no:       .byte 0                 /* program lines met so far */
exc_num:        .byte 0
    .balign 2
spt:            .word 0
heads:          .word 0
root_entries:   .word 0
data_lba:       .word 0
com_port:       .word 0
arena:          .word 0
prog_end:       .word 0
prog_cluster:   .word 0
prog_ss:        .word 0
prog_entry:     .word 0, 0
tail_ptr:       .word 0
tail_len:       .word 0
saved_sp:       .word 0
exc_ip:         .word 0
exc_cs:         .word 0
time_cx:        .word 0
time_dx:        .word 0
cf_cluster:     .word 0
cf_lba:         .word 0
cf_sectors:     .word 0
cf_dest:        .word 0
prog_count:     .word 0                 /* program lines of the run list */
prog_size:      .long 0
hidden:         .long 0                 /* sectors before the boot volume */
dap:            .byte 0x10, 0           /* disk address packet of AH=42h */
dap_count:      .word 1
                .word BOUNCE, 0
dap_lba:        .long 0, 0
int13_bios:     .long 0                 /* the BIOS's INT 13h vector, from the boot */
int13_calls:    .long 0                 /* calls through the front */
int13_seen:     .fill 32, 1, 0          /* bit N: function N was called */
cf_skip:        .long 0
cf_left:        .long 0
name_buf:       .fill 11, 1, ' '
name_runlist:   .ascii "RUNLIST TXT"
word_poweroff:  .asciz "poweroff"
word_more:      .asciz "more"
word_menu:      .asciz "menu"

msg_no_386:     .asciz "<<< Boot failed: this disk needs an 80386 or later processor\r\n"
msg_banner:     .asciz "GEOMCHK boot disk: DOS programs on the BIOS, without DOS\r\n"
msg_boot_failed: .asciz "<<< Boot failed: "
msg_bad_disk:   .asciz "unexpected disk format"
msg_no_runlist: .asciz "RUNLIST.TXT not found"
msg_runlist_size: .asciz "RUNLIST.TXT is larger than 2047 bytes"
msg_read_error: .asciz "disk read error"
msg_internal:   .asciz "CPU exception in the DOS services"
msg_start:      .asciz ">>> "
msg_exit_code:  .asciz "\r\n<<< Exit code: "
msg_exception:  .asciz "\r\n<<< CPU exception "
msg_at:         .asciz "h at "
msg_not_run:    .asciz "\r\n<<< Not run: "
msg_bad_name:   .asciz "bad program name"
msg_tail_long:  .asciz "command tail longer than 126 characters"
msg_not_found:  .asciz "file not found"
msg_not_exe:    .asciz "not an MZ executable"
msg_relocs:     .asciz "the EXE has relocations"
msg_short:      .asciz "the file is shorter than its EXE header says"
msg_no_memory:  .asciz "not enough memory"
msg_done:       .asciz "<<< Done, status "
msg_int13:      .asciz "<<< INT 13h functions:"
msg_none:       .asciz " none"
msg_open:       .asciz " ("
msg_calls:      .asciz " calls)"
msg_call:       .asciz " call)"
msg_halted:     .asciz "Remove the disk and press Ctrl+Alt+Del to restart.\r\n"
msg_menu:       .asciz "Run list:\r\n"
msg_menu_indent: .asciz "  "
msg_menu_gap:   .asciz "  "
msg_menu_all:   .asciz "  A  all of them\r\n"
msg_menu_choose: .asciz "Press 1-"
msg_menu_or_all: .asciz " or A"
msg_menu_default: .asciz " (1 in "
msg_menu_seconds: .asciz " s)"
msg_menu_colon: .asciz ": "
msg_more:       .asciz "-- More --"
msg_more_erase: .asciz "\r          \r"
msg_shutdown:   .asciz "Shutdown"
msg_crlf:       .asciz "\r\n"
    .globl  dosserv_end
dosserv_end:
