/*
 * SVCTEST: checks the INT 21h services and the program loading of the
 * boot disk's DOS services (boot/dosserv.S) from the inside.
 *
 * Built by svctest-build.sh in two forms from this one source:
 *   TINY=1  the programs' own layout: header of 32 bytes, CS = SS = FFF0h
 *           relative (the PSP), IP = 100h, code linked at 100h;
 *   TINY=0  a classic layout: header of 544 bytes (it spans two sectors),
 *           CS = 0000h relative with the code linked at 0, SS = the
 *           paragraph after the image, SP = STACK_BYTES.
 * The image also carries DATA_BYTES of a known pattern, so that loading
 * spans many clusters of the floppy.
 *
 * Command tail, first word:
 *   (none or other)  every check below: one "PASS name" or "FAIL name:
 *                    detail" line each, then "SVCTEST: N failed"; exit
 *                    code N (at most 255)
 *   /X<decimal>      exit at once with that exit code (AH=4Ch)
 *   /I               end through INT 20h
 *   /Z               end through INT 21h AH=00h
 *   /0               divide by zero (CPU exception 00h)
 *   /U               an invalid opcode (CPU exception 06h)
 *   /B               the checks of the services' INT 13h front (see
 *                    mode_bios): "PASS"/"FAIL" lines, "SVCTEST: N
 *                    failed", exit code N; it calls INT 13h AH=08h and
 *                    AH=15h only, 6 times through the vector
 *   /C               one INT 13h AH=08h call for drive 80h, then the mode
 *                    that follows (/C/0: the call, then exception 00h)
 *   /K               one INT 13h AH=01h call (status of the last
 *                    operation, reads nothing) for drive 80h, then the
 *                    mode that follows
 * In every mode the first line is "TAIL [" + the command tail + "] " +
 * its length in decimal. No mode calls an INT 13h function that writes.
 */
    .code16
    .text
    .globl _start

    .set    DATA_BYTES, 40960

_start:
    /* DS = ES = the PSP here; keep it, then DS = CS */
    movw    %ds, %cs:psp
    movw    %ss, %cs:entry_ss
    movw    %sp, %cs:entry_sp
    movw    %es, %cs:entry_es
    pushw   %cs
    popw    %ds
    cld

    /* the tail line */
    movw    $msg_tail, %si
    call    print
    movw    psp, %es
    movzbw  %es:0x80, %cx
    movw    %cx, tail_len
    movw    $0x81, %dx
    pushw   %ds
    movw    %es, %ax
    movw    %ax, %ds
    movw    $0x4000, %ax
    movw    $1, %bx
    int     $0x21
    popw    %ds
    movw    $msg_tail_end, %si
    call    print
    movw    tail_len, %ax
    call    print_dec
    call    crlf

    /* the mode: first non-blank of the tail */
    movw    $0x81, %si
next_mode:
    movb    %es:(%si), %al
    incw    %si
    cmpb    $' ', %al
    je      next_mode
    cmpb    $'/', %al
    jne     checks
    movb    %es:(%si), %al
    incw    %si
    orb     $0x20, %al
    cmpb    $'x', %al
    je      mode_exit
    cmpb    $'i', %al
    je      mode_int20
    cmpb    $'0', %al
    je      mode_div0
    cmpb    $'u', %al
    je      mode_ud
    cmpb    $'z', %al
    je      mode_dos00
    cmpb    $'b', %al
    je      mode_bios
    cmpb    $'c', %al
    je      mode_call08
    cmpb    $'k', %al
    je      mode_call01
    jmp     checks

mode_call08:
    movw    $0x0800, %ax            /* drive parameters */
    jmp     1f
mode_call01:
    movw    $0x0100, %ax            /* status of the last operation */
1:  pushw   %es
    pushw   %si
    movb    $0x80, %dl
    int     $0x13
    popw    %si
    popw    %es
    jmp     next_mode

mode_dos00:
    xorb    %ah, %ah
    int     $0x21
    jmp     .

mode_exit:
    xorw    %bx, %bx
2:  movb    %es:(%si), %al
    incw    %si
    subb    $'0', %al
    cmpb    $9, %al
    ja      3f
    imulw   $10, %bx, %bx
    movzbw  %al, %ax
    addw    %ax, %bx
    jmp     2b
3:  movb    %bl, %al
    movb    $0x4C, %ah
    int     $0x21
    jmp     .

mode_int20:
    int     $0x20
    jmp     .

mode_div0:
    xorw    %dx, %dx
    movw    $1, %ax
    xorw    %cx, %cx
    divw    %cx
    jmp     .

mode_ud:
    ud2
    jmp     .

/* ---- the checks ------------------------------------------------------ */

    .macro  CHECK cc, name
    j\cc    101f
    movw    $\name, %si
    call    fail
    jmp     102f
101: movw   $\name, %si
    call    pass
102:
    .endm

checks:
    /* entry registers */
    movw    psp, %ax
    cmpw    %ax, entry_es
    CHECK   e, t_entry_es
    movw    %cs, %bx
    subw    %ax, %bx
.if TINY
    cmpw    $0, %bx                 /* CS = PSP + 10h + FFF0h = PSP */
.else
    cmpw    $0x10, %bx              /* CS = PSP + 10h */
.endif
    CHECK   e, t_entry_cs
    movw    entry_ss, %bx
    subw    %ax, %bx
.if TINY
    cmpw    $0, %bx
.else
    cmpw    $0x10 + image_paragraphs, %bx
.endif
    CHECK   e, t_entry_ss
    cmpw    $STACK_TOP, entry_sp
    CHECK   e, t_entry_sp

    /* the PSP */
    movw    psp, %es
    cmpw    $0x20CD, %es:0
    CHECK   e, t_psp_int20
    movw    tail_len, %bx
    cmpb    $13, %es:0x81(%bx)
    CHECK   e, t_tail_cr
    movw    psp, %ax
    decw    %ax
    movw    %ax, %fs
    movb    %fs:0, %al
    cmpb    $'M', %al
    je      1f
    cmpb    $'Z', %al
1:  CHECK   e, t_mcb_kind
    movw    psp, %ax
    cmpw    %ax, %fs:1
    CHECK   e, t_mcb_owner
    addw    %fs:3, %ax
    movw    %ax, block_end
    cmpw    %ax, %es:2
    CHECK   e, t_psp_end
    /* the stack lies inside the block */
    movzwl  entry_ss, %eax
    shll    $4, %eax
    movzwl  entry_sp, %ecx
    addl    %ecx, %eax
    movzwl  block_end, %ecx
    shll    $4, %ecx
    cmpl    %ecx, %eax
    CHECK   be, t_stack_in_block
    /* min = max allocation: the block is exactly what the header asks for */
    movw    %fs:3, %ax
    cmpw    $BLOCK_PARAGRAPHS, %ax
    CHECK   e, t_block_size

    /* the data block arrived whole */
    movw    $pattern, %si
    xorl    %ecx, %ecx
    xorw    %dx, %dx                /* mismatches */
1:  movl    %ecx, %eax
    imull   $7, %eax, %eax
    movl    %ecx, %ebx
    shrl    $8, %ebx
    addl    %ebx, %eax
    cmpb    %al, (%si)
    je      2f
    incw    %dx
2:  incw    %si
    incl    %ecx
    cmpl    $DATA_BYTES, %ecx
    jb      1b
    testw   %dx, %dx
    CHECK   z, t_data

    /* 4400h: handles 0-2 are character devices, 5 is not open */
    xorw    %bx, %bx
3:  movw    $0x4400, %ax
    xorw    %dx, %dx
    stc
    int     $0x21
    jc      4f
    testb   $0x80, %dl
    jz      4f
    incw    %bx
    cmpw    $3, %bx
    jb      3b
4:  cmpw    $3, %bx
    CHECK   e, t_ioctl_console
    movw    $0x4400, %ax
    movw    $5, %bx
    clc
    int     $0x21
    sbbw    %dx, %dx                /* DX = -1 when carry */
    cmpw    $6, %ax
    jne     5f
    cmpw    $-1, %dx
5:  CHECK   e, t_ioctl_bad_handle

    /* 40h: count 0, handle 2, a closed handle */
    movw    $0x4000, %ax
    movw    $1, %bx
    xorw    %cx, %cx
    movw    $msg_abc, %dx
    stc
    int     $0x21
    jc      6f
    testw   %ax, %ax
6:  CHECK   z, t_write_zero
    movw    $0x4000, %ax
    movw    $2, %bx
    movw    $msg_abc_end - msg_abc, %cx
    movw    $msg_abc, %dx
    stc
    int     $0x21
    jc      7f
    cmpw    $msg_abc_end - msg_abc, %ax
7:  CHECK   e, t_write_stderr
    movw    $0x4000, %ax
    movw    $7, %bx
    movw    $1, %cx
    movw    $msg_abc, %dx
    clc
    int     $0x21
    sbbw    %dx, %dx
    cmpw    $6, %ax
    jne     8f
    cmpw    $-1, %dx
8:  CHECK   e, t_write_bad_handle

    /* 68h: commit */
    movb    $0x68, %ah
    movw    $1, %bx
    stc
    int     $0x21
    CHECK   nc, t_commit

    /* an unknown function: carry, AX = 1 */
    movw    $0x3000, %ax
    clc
    int     $0x21
    sbbw    %dx, %dx
    cmpw    $1, %ax
    jne     9f
    cmpw    $-1, %dx
9:  CHECK   e, t_unknown_function

    /* registers and flags: 32-bit halves, segments, DF and IF survive */
    movl    $0x12345678, %ebx
    movw    $1, %bx
    movl    $0x9ABC0000, %ecx
    movl    $0x5A5A0000 + msg_abc, %edx
    movl    $0x11112222, %esi
    movl    $0x33334444, %edi
    movl    $0x55556666, %ebp
    movw    psp, %ax
    movw    %ax, %es
    movw    $0x7777, %ax
    movw    %ax, %fs
    movw    $0x4000, %ax
    std
    int     $0x21
    pushf
    cld
    popw    %ax
    xorw    %cx, %cx                /* bad marks */
    testw   $0x0400, %ax
    jnz     1f
    incw    %cx
1:  testw   $0x0200, %ax
    jnz     1f
    incw    %cx
1:  cmpl    $0x12340001, %ebx
    je      1f
    incw    %cx
1:  cmpl    $0x5A5A0000 + msg_abc, %edx
    je      1f
    incw    %cx
1:  cmpl    $0x11112222, %esi
    je      1f
    incw    %cx
1:  cmpl    $0x33334444, %edi
    je      1f
    incw    %cx
1:  cmpl    $0x55556666, %ebp
    je      1f
    incw    %cx
1:  movw    %es, %ax
    cmpw    psp, %ax
    je      1f
    incw    %cx
1:  movw    %fs, %ax
    cmpw    $0x7777, %ax
    je      1f
    incw    %cx
1:  movw    %ds, %ax
    movw    %cs, %bx
    cmpw    %bx, %ax
    je      1f
    incw    %cx
1:  testw   %cx, %cx
    CHECK   z, t_registers_kept

    /* 2Ch: a valid time that moves on */
    call    get_time
    cmpb    $23, %ch
    ja      1f
    cmpb    $59, %cl
    ja      1f
    cmpb    $59, %dh
    ja      1f
    cmpb    $99, %dl
1:  CHECK   be, t_time_valid
    movw    %dx, %si
    movl    $2000000, %edi
2:  call    get_time
    cmpw    %si, %dx
    jne     3f
    decl    %edi
    jnz     2b
3:  testl   %edi, %edi
    CHECK   nz, t_time_moves

    /* memory */
    movw    $0xFFFF, %bx
    call    alloc
    jnc     1f                      /* must fail */
    cmpw    $8, %ax
    jne     1f
    movw    %bx, largest
    testw   %bx, %bx
    jz      1f
    cmpw    %ax, %ax
    jmp     2f
1:  cmpw    $0, %sp                 /* ZF = 0 */
2:  CHECK   e, t_alloc_too_much

    movw    largest, %bx
    call    alloc
    jc      1f
    movw    %ax, block_a
    movw    block_end, %dx          /* first fit: right after the program */
    incw    %dx
    cmpw    %dx, %ax
    jne     1f
    movw    %ax, %es                /* its first and last bytes can be used */
    movb    $0xA5, %es:0
    addw    largest, %ax
    decw    %ax
    movw    %ax, %es
    movb    $0x5A, %es:15
    movw    block_a, %es
    cmpb    $0xA5, %es:0
1:  CHECK   e, t_alloc_largest

    movw    $1, %bx
    call    alloc
    jnc     1f
    cmpw    $8, %ax
    jne     1f
    testw   %bx, %bx
    jmp     2f
1:  cmpw    $0, %sp
2:  CHECK   e, t_alloc_none_left

    movw    block_a, %es
    call    free
    CHECK   nc, t_free
    movw    $0xFFFF, %bx
    call    alloc
    cmpw    largest, %bx
    CHECK   e, t_free_gives_back

    /* three blocks, first fit into the hole of the middle one */
    movw    $0x10, %bx
    call    alloc
    movw    %ax, block_a
    movw    $0x20, %bx
    call    alloc
    movw    %ax, block_b
    movw    $0x30, %bx
    call    alloc
    movw    %ax, block_c
    movw    block_a, %ax
    addw    $0x11, %ax
    cmpw    block_b, %ax
    jne     1f
    addw    $0x21, %ax
    cmpw    block_c, %ax
1:  CHECK   e, t_alloc_in_order
    movw    block_b, %es
    call    free
    movw    $0x08, %bx
    call    alloc
    cmpw    block_b, %ax
    CHECK   e, t_alloc_first_fit
    movw    %ax, %es
    call    free

    /* resize: grow into the free neighbour, fail past the top, shrink */
    movw    block_a, %es
    movw    $0x18, %bx              /* into the 20h + 1 freed behind it */
    call    resize
    jc      1f
    movw    block_a, %ax
    decw    %ax
    movw    %ax, %fs
    cmpw    $0x18, %fs:3
1:  CHECK   e, t_resize_grow
    movw    block_a, %es
    movw    $0xFFFF, %bx
    call    resize
    jnc     1f
    cmpw    $8, %ax
    jne     1f
    movw    %bx, %dx                /* the largest it could be */
    movw    block_a, %ax
    decw    %ax
    movw    %ax, %fs
    cmpw    $0x18, %fs:3            /* unchanged */
    jne     1f
    cmpw    $0x31, %dx              /* its own 10h, then the 21h of the hole */
    jmp     2f
1:  cmpw    $0, %sp
2:  CHECK   e, t_resize_too_much
    movw    block_a, %es
    movw    $1, %bx
    call    resize
    jc      1f
    movw    block_a, %ax
    decw    %ax
    movw    %ax, %fs
    cmpw    $1, %fs:3
1:  CHECK   e, t_resize_shrink
    movw    psp, %es
    movw    $BLOCK_PARAGRAPHS, %bx
    call    resize
    CHECK   nc, t_resize_program

    movw    $0x1234, %ax            /* not a block */
    movw    %ax, %es
    call    free
    jnc     1f
    cmpw    $9, %ax
1:  CHECK   e, t_free_bad_block
    movw    $0x1234, %ax
    movw    %ax, %es
    movw    $1, %bx
    call    resize
    jnc     1f
    cmpw    $9, %ax
1:  CHECK   e, t_resize_bad_block

    movw    block_a, %es
    call    free
    movw    block_c, %es
    call    free
    movw    $0xFFFF, %bx
    call    alloc
    cmpw    largest, %bx
    CHECK   e, t_no_leak

    /* summary; exit code = failures */
summary:
    movw    $msg_summary, %si
    call    print
    movw    failures, %ax
    call    print_dec
    movw    $msg_failed, %si
    call    print
    movw    failures, %ax
    cmpw    $255, %ax
    jbe     1f
    movw    $255, %ax
1:  movb    $0x4C, %ah
    int     $0x21
    jmp     .

/* ---- /B: the INT 13h front ------------------------------------------- */
/*
 * While this program runs, the INT 13h vector holds the services' front,
 * which carries the header of IBM's interrupt sharing protocol: EB 10
 * (a short jump over it), the next handler at offset 2, the signature
 * 424Bh at offset 6. The checks:
 *   - the header is there and names a handler other than the front;
 *   - AH=08h and AH=15h for drives 80h and 00h, each issued twice with the
 *     same registers and FLAGS: through the vector (the front), and
 *     straight to the handler behind it (PUSHF, CLI, far CALL: the frame an
 *     INT builds). Every register (32-bit) and FLAGS must come back the
 *     same both ways;
 *   - with this program's probe put behind the front (the header's next
 *     handler changed for the time of the call): the probe must see every
 *     register as loaded, FLAGS as loaded less IF and TF (as INT leaves
 *     them), the caller's own IRET frame (return address, FLAGS) at the
 *     caller's SP less 6; and every register and FLAGS the probe answers
 *     with (through IRET) must reach the program.
 * The header is put back at the end.
 */
    /* register block: EAX EBX ECX EDX ESI EDI EBP, DS ES FS GS, FLAGS */
    .set    RB_SEGS, 28
    .set    RB_FLAGS, 36
    .set    RB_SIZE, 38
    .set    EFLAGS_IF_TF, 0x0300

mode_bios:
    pushw   %ds
    popw    %es
    xorw    %ax, %ax
    movw    %ax, %fs
    movw    %fs:0x13 * 4, %bx
    movw    %fs:0x13 * 4 + 2, %ax
    movw    %bx, front
    movw    %ax, front + 2
    movw    %ax, %fs
    cmpw    $0x10EB, %fs:(%bx)
    jne     1f
    cmpw    $0x424B, %fs:6(%bx)
1:  CHECK   e, b_header
    cmpw    $0, failures
    jne     summary
    movl    %fs:2(%bx), %eax
    movl    %eax, next_handler
    testl   %eax, %eax
    jz      1f
    cmpl    front, %eax
1:  CHECK   ne, b_chain
    cmpw    $0, failures
    jne     summary

    /* the BIOS's answers, through the front and straight (BP walks the
       tables; they are in DS, not in SS) */
    movw    $bios_cases, %bp
2:  movzwl  %ds:(%bp), %eax
    orl     $0xA5A50000, %eax
    movzwl  %ds:2(%bp), %edx
    orl     $0x3C3C0000, %edx
    movw    $0x0A97, %cx            /* CF PF AF SF IF OF; DF clear for the BIOS */
    call    fill_in
    movw    $path_vector, cb_path
    call    bios_call
    movw    $rb_result, %si
    movw    $rb_front, %di
    call    copy_block
    movw    $path_direct, cb_path
    call    bios_call
    movw    $rb_result, %si
    movw    $rb_front, %di
    movw    $RB_SIZE, %cx
    repe cmpsb
    movw    %ds:4(%bp), %si
    call    verdict
    addw    $6, %bp
    cmpw    $bios_cases_end, %bp
    jb      2b

    /* the probe behind the front */
    movw    %cs, %fs:4(%bx)
    movw    $probe, %fs:2(%bx)
    movw    $probe_cases, %bp
3:  movzwl  %ds:(%bp), %eax
    orl     $0x5A5A0000, %eax
    movl    $0x96960080, %edx
    movw    %ds:2(%bp), %cx
    call    fill_in
    movw    $rb_in, %si             /* the answer: every bit turned over */
    movw    $rb_answer, %di
    call    copy_block
    movw    $rb_answer, %di
    movw    $RB_FLAGS / 2, %cx
4:  notw    (%di)
    addw    $2, %di
    loop    4b
    movw    %ds:4(%bp), %ax
    movw    %ax, rb_answer + RB_FLAGS
    movw    $path_vector, cb_path
    call    bios_call
    /* what the probe saw */
    movw    $rb_in, %si
    movw    $rb_seen, %di
    movw    $RB_FLAGS, %cx
    repe cmpsb
    jne     5f
    movw    rb_in + RB_FLAGS, %ax
    cmpw    %ax, frame + 4
    jne     5f
    andw    $~EFLAGS_IF_TF, %ax
    cmpw    %ax, rb_seen + RB_FLAGS
    jne     5f
    cmpw    $vector_return, frame
    jne     5f
    movw    %cs, %ax
    cmpw    %ax, frame + 2
    jne     5f
    movw    cb_sp, %ax
    subw    $6, %ax
    cmpw    %ax, probe_sp
5:  movw    %ds:6(%bp), %si
    call    verdict
    /* what came back */
    movw    $rb_answer, %si
    movw    $rb_result, %di
    movw    $RB_SIZE, %cx
    repe cmpsb
    movw    %ds:8(%bp), %si
    call    verdict
    addw    $10, %bp
    cmpw    $probe_cases_end, %bp
    jb      3b
    movl    next_handler, %eax
    movl    %eax, %fs:2(%bx)
    jmp     summary

/* verdict: ZF set -> "PASS name", else "FAIL name"; SI = name. */
verdict:
    jne     1f
    jmp     pass
1:  jmp     fail

/* fill_in: rb_in gets EAX, EDX, FLAGS = CX and fixed patterns elsewhere. */
fill_in:
    movl    %eax, rb_in
    movl    $0x11112222, rb_in + 4
    movl    $0x3333FFFF, rb_in + 8  /* CX = FFFFh, as AH=15h is often called */
    movl    %edx, rb_in + 12
    movl    $0x44445555, rb_in + 16
    movl    $0x66660000, rb_in + 20
    movl    $0x77778888, rb_in + 24
    movw    %ds, rb_in + RB_SEGS
    movw    %ds, rb_in + RB_SEGS + 2
    movw    $0x1234, rb_in + RB_SEGS + 4
    movw    $0x5678, rb_in + RB_SEGS + 6
    movw    %cx, rb_in + RB_FLAGS
    ret

/* copy_block: RB_SIZE bytes from DS:SI to ES:DI (ES = DS). */
copy_block:
    movw    $RB_SIZE, %cx
    rep movsb
    ret

/*
 * bios_call: every register and FLAGS from rb_in, then INT 13h along
 * cb_path (path_vector: INT 13h; path_direct: to next_handler as an INT
 * would), then every register and FLAGS into rb_result. Keeps the
 * caller's registers.
 */
bios_call:
    pushal
    pushw   %ds
    pushw   %es
    pushw   %fs
    pushw   %gs
    movl    %cs:rb_in, %eax
    movl    %cs:rb_in + 4, %ebx
    movl    %cs:rb_in + 8, %ecx
    movl    %cs:rb_in + 12, %edx
    movl    %cs:rb_in + 16, %esi
    movl    %cs:rb_in + 20, %edi
    movl    %cs:rb_in + 24, %ebp
    movw    %cs:rb_in + RB_SEGS, %ds
    movw    %cs:rb_in + RB_SEGS + 2, %es
    movw    %cs:rb_in + RB_SEGS + 4, %fs
    movw    %cs:rb_in + RB_SEGS + 6, %gs
    pushw   %cs:rb_in + RB_FLAGS
    popf
    movw    %sp, %cs:cb_sp
    jmpw    *%cs:cb_path
path_vector:
    int     $0x13
vector_return:
    jmp     1f
path_direct:
    pushf
    cli
    lcall   *%cs:next_handler
1:  pushf
    popw    %cs:rb_result + RB_FLAGS
    movl    %eax, %cs:rb_result
    movl    %ebx, %cs:rb_result + 4
    movl    %ecx, %cs:rb_result + 8
    movl    %edx, %cs:rb_result + 12
    movl    %esi, %cs:rb_result + 16
    movl    %edi, %cs:rb_result + 20
    movl    %ebp, %cs:rb_result + 24
    movw    %ds, %cs:rb_result + RB_SEGS
    movw    %es, %cs:rb_result + RB_SEGS + 2
    movw    %fs, %cs:rb_result + RB_SEGS + 4
    movw    %gs, %cs:rb_result + RB_SEGS + 6
    cld
    popw    %gs
    popw    %fs
    popw    %es
    popw    %ds
    popal
    ret

/*
 * probe: a handler behind the front. Notes every register, FLAGS, SP and
 * the IRET frame it was given, and returns rb_answer's registers and
 * FLAGS through IRET.
 */
probe:
    pushf
    popw    %cs:rb_seen + RB_FLAGS
    movl    %eax, %cs:rb_seen
    movl    %ebx, %cs:rb_seen + 4
    movl    %ecx, %cs:rb_seen + 8
    movl    %edx, %cs:rb_seen + 12
    movl    %esi, %cs:rb_seen + 16
    movl    %edi, %cs:rb_seen + 20
    movl    %ebp, %cs:rb_seen + 24
    movw    %ds, %cs:rb_seen + RB_SEGS
    movw    %es, %cs:rb_seen + RB_SEGS + 2
    movw    %fs, %cs:rb_seen + RB_SEGS + 4
    movw    %gs, %cs:rb_seen + RB_SEGS + 6
    movw    %sp, %cs:probe_sp
    movw    %sp, %bp
    movw    (%bp), %ax
    movw    %ax, %cs:frame
    movw    2(%bp), %ax
    movw    %ax, %cs:frame + 2
    movw    4(%bp), %ax
    movw    %ax, %cs:frame + 4
    movw    %cs:rb_answer + RB_FLAGS, %ax
    movw    %ax, 4(%bp)
    movl    %cs:rb_answer, %eax
    movl    %cs:rb_answer + 4, %ebx
    movl    %cs:rb_answer + 8, %ecx
    movl    %cs:rb_answer + 12, %edx
    movl    %cs:rb_answer + 16, %esi
    movl    %cs:rb_answer + 20, %edi
    movl    %cs:rb_answer + 24, %ebp
    movw    %cs:rb_answer + RB_SEGS, %ds
    movw    %cs:rb_answer + RB_SEGS + 2, %es
    movw    %cs:rb_answer + RB_SEGS + 4, %fs
    movw    %cs:rb_answer + RB_SEGS + 6, %gs
    iret

/* AX, DX, the check's name */
bios_cases:
    .word   0x0800, 0x0080, b_same_08_80
    .word   0x1500, 0x0080, b_same_15_80
    .word   0x0800, 0x0000, b_same_08_00
    .word   0x1500, 0x0000, b_same_15_00
bios_cases_end:
/* AX, FLAGS given, FLAGS answered, the two checks' names */
probe_cases:
    .word   0x0800, 0x0E97, 0x0242, b_probe_in_1, b_probe_out_1
    .word   0x1500, 0x0642, 0x0A97, b_probe_in_2, b_probe_out_2
probe_cases_end:

/* ---- helpers --------------------------------------------------------- */

alloc:                              /* BX paragraphs -> AX, CF */
    movb    $0x48, %ah
    clc
    int     $0x21
    ret
free:                               /* ES */
    movb    $0x49, %ah
    clc
    int     $0x21
    ret
resize:                             /* ES, BX */
    movb    $0x4A, %ah
    clc
    int     $0x21
    ret

get_time:
    movb    $0x2C, %ah
    int     $0x21
    ret

pass:
    pushw   %si
    movw    $msg_pass, %si
    call    print
    popw    %si
    call    print
    jmp     crlf
fail:
    incw    failures
    pushw   %si
    movw    $msg_fail, %si
    call    print
    popw    %si
    call    print
crlf:
    movw    $msg_crlf, %si
print:                              /* DS:SI, NUL-terminated */
    pushaw
    movw    %si, %dx
    xorw    %cx, %cx
1:  cmpb    $0, (%si)
    je      2f
    incw    %si
    incw    %cx
    jmp     1b
2:  movw    $0x4000, %ax
    movw    $1, %bx
    int     $0x21
    popaw
    ret

print_dec:                          /* AX */
    pushaw
    movw    $digits_end, %di
    movw    $10, %bx
1:  xorw    %dx, %dx
    divw    %bx
    addb    $'0', %dl
    decw    %di
    movb    %dl, (%di)
    testw   %ax, %ax
    jnz     1b
    movw    %di, %si
    call    print
    popaw
    ret

/* ---- data ------------------------------------------------------------ */
psp:            .word 0
entry_es:       .word 0
entry_ss:       .word 0
entry_sp:       .word 0
tail_len:       .word 0
block_end:      .word 0
largest:        .word 0
block_a:        .word 0
block_b:        .word 0
block_c:        .word 0
failures:       .word 0
front:          .word 0, 0
next_handler:   .word 0, 0
cb_path:        .word 0
cb_sp:          .word 0
probe_sp:       .word 0
frame:          .word 0, 0, 0
rb_in:          .fill RB_SIZE, 1, 0
rb_result:      .fill RB_SIZE, 1, 0
rb_front:       .fill RB_SIZE, 1, 0
rb_seen:        .fill RB_SIZE, 1, 0
rb_answer:      .fill RB_SIZE, 1, 0
digits:         .ascii "00000"
digits_end:     .byte 0

msg_tail:       .asciz "TAIL ["
msg_tail_end:   .asciz "] "
msg_pass:       .asciz "PASS "
msg_fail:       .asciz "FAIL "
msg_crlf:       .asciz "\r\n"
msg_summary:    .asciz "SVCTEST: "
msg_failed:     .asciz " failed\r\n"
msg_abc:        .ascii "[stderr]"
msg_abc_end:
t_entry_es:     .asciz "entry: DS = ES = PSP"
t_entry_cs:     .asciz "entry: CS from the header"
t_entry_ss:     .asciz "entry: SS from the header"
t_entry_sp:     .asciz "entry: SP from the header"
t_psp_int20:    .asciz "PSP:0000 = INT 20h"
t_tail_cr:      .asciz "command tail ends with CR"
t_mcb_kind:     .asciz "memory control block M or Z before the PSP"
t_mcb_owner:    .asciz "memory control block owned by the PSP"
t_psp_end:      .asciz "PSP:0002 = end of the program's block"
t_stack_in_block: .asciz "stack inside the program's block"
t_block_size:   .asciz "block = load module + PSP + allocation of the header"
t_data:         .asciz "all of the load module arrived"
t_ioctl_console: .asciz "AX=4400h: handles 0-2 are character devices"
t_ioctl_bad_handle: .asciz "AX=4400h: handle 5 gives carry, AX = 6"
t_write_zero:   .asciz "AH=40h: 0 bytes, AX = 0"
t_write_stderr: .asciz "AH=40h: handle 2, AX = count"
t_write_bad_handle: .asciz "AH=40h: handle 7 gives carry, AX = 6"
t_commit:       .asciz "AH=68h: carry clear"
t_unknown_function: .asciz "AH=30h (not provided) gives carry, AX = 1"
t_registers_kept: .asciz "INT 21h keeps 32-bit registers, segments, DF and IF"
t_time_valid:   .asciz "AH=2Ch: a valid time of day"
t_time_moves:   .asciz "AH=2Ch: the time moves on"
t_alloc_too_much: .asciz "AH=48h FFFFh: carry, AX = 8, BX = largest"
t_alloc_largest: .asciz "AH=48h largest: right after the program, usable"
t_alloc_none_left: .asciz "AH=48h 1 when all is taken: AX = 8, BX = 0"
t_free:         .asciz "AH=49h: carry clear"
t_free_gives_back: .asciz "AH=49h: the largest block is free again"
t_alloc_in_order: .asciz "AH=48h: three blocks one after the other"
t_alloc_first_fit: .asciz "AH=48h: first fit into a freed block"
t_resize_grow:  .asciz "AH=4Ah: grows into the free block behind it"
t_resize_too_much: .asciz "AH=4Ah too much: AX = 8, BX = largest, unchanged"
t_resize_shrink: .asciz "AH=4Ah: shrinks"
t_resize_program: .asciz "AH=4Ah: the program's own block"
t_free_bad_block: .asciz "AH=49h on a non-block: carry, AX = 9"
t_resize_bad_block: .asciz "AH=4Ah on a non-block: carry, AX = 9"
t_no_leak:      .asciz "all memory free again at the end"
b_header:       .asciz "INT 13h vector: a front with the interrupt sharing header"
b_chain:        .asciz "the front passes calls on to another handler"
b_same_08_80:   .asciz "AH=08h drive 80h: the same registers and FLAGS through the front as straight"
b_same_15_80:   .asciz "AH=15h drive 80h: the same registers and FLAGS through the front as straight"
b_same_08_00:   .asciz "AH=08h drive 00h: the same registers and FLAGS through the front as straight"
b_same_15_00:   .asciz "AH=15h drive 00h: the same registers and FLAGS through the front as straight"
b_probe_in_1:   .asciz "probe, FLAGS 0E97h: the handler behind the front gets every register, FLAGS and the frame"
b_probe_out_1:  .asciz "probe, FLAGS 0E97h: every register and FLAGS of its answer reach the program"
b_probe_in_2:   .asciz "probe, FLAGS 0642h: the handler behind the front gets every register, FLAGS and the frame"
b_probe_out_2:  .asciz "probe, FLAGS 0642h: every register and FLAGS of its answer reach the program"

    .balign 16
pattern:
    .set    i, 0
    .rept   DATA_BYTES
    .byte   (i * 7 + (i >> 8)) & 0xFF
    .set    i, i + 1
    .endr
    .balign 16
image_end:
    .set    image_paragraphs, (image_end - _start) / 16
    .set    STACK_BYTES, 4096
.if TINY
    .set    STACK_TOP, 0x100 + image_paragraphs * 16 + STACK_BYTES
.else
    .set    STACK_TOP, STACK_BYTES
.endif
    .set    BLOCK_PARAGRAPHS, (image_end - _start + STACK_BYTES) / 16 + 0x10
