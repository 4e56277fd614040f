/*
 * Calling-convention probe of GLUETEST.
 *
 *   uint32_t convention_probe(uint32_t routine, uint32_t count,
 *                             uint32_t first, uint32_t second)
 *
 * Calls the near routine at offset `routine` the way glue.h says the
 * assembly routines are called: `count` (0 to 2) arguments pushed as
 * 4-byte slots, last first, a 4-byte return address, the caller pops the
 * arguments; whatever the count, EAX holds `first` and EDX `second` at the
 * call (a DOS_REGISTER_CALL routine is probed with count 0). Before the
 * call EBX, ESI, EDI and EBP hold patterns with non-zero high words and DF
 * is clear. Returns a bit per broken promise:
 *   bit 0  ESP after the return is not ESP at the call (it popped, or
 *          left something on the stack)
 *   bit 1-4  EBX, ESI, EDI, EBP changed
 *   bit 5  DF set on return
 *   bit 6-8  DS, ES, SS not equal to CS on return
 * The probe itself is called the same way (cdecl, no register arguments).
 *
 * Two routines that break the convention on purpose show that the probe
 * notices: bad_pops_arguments returns with RETL 8, bad_clobbers returns
 * with EBX and ESI changed, DF set and ES = 0.
 */
    .code16
    .text

    .section .text.convention_probe, "ax", @progbits
    .globl convention_probe
convention_probe:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    /* 16 return, 20 routine, 24 count, 28 first, 32 second */
    movl    20(%esp), %eax
    movl    %eax, probe_routine
    movl    24(%esp), %ecx
    movl    %ecx, probe_count
    movl    28(%esp), %eax      /* first, also in EAX at the call */
    movl    32(%esp), %edx      /* second, also in EDX at the call */
    cmpl    $2, %ecx
    jb      1f
    pushl   %edx                /* second */
1:  cmpl    $1, %ecx
    jb      2f
    pushl   %eax                /* first */
2:  movl    %esp, probe_esp
    movl    $0xB1B2B3B4, %ebx
    movl    $0x51525354, %esi
    movl    $0xD1D2D3D4, %edi
    movl    $0xE1E2E3E4, %ebp
    cld
    calll   *probe_routine

    /* DS may be broken: every memory access below goes through CS. */
    xorl    %eax, %eax
    cmpl    %cs:probe_esp, %esp
    je      3f
    orb     $0x01, %al
3:  cmpl    $0xB1B2B3B4, %ebx
    je      4f
    orb     $0x02, %al
4:  cmpl    $0x51525354, %esi
    je      5f
    orb     $0x04, %al
5:  cmpl    $0xD1D2D3D4, %edi
    je      6f
    orb     $0x08, %al
6:  cmpl    $0xE1E2E3E4, %ebp
    je      7f
    orb     $0x10, %al
7:  pushf
    popw    %dx
    testw   $0x0400, %dx
    jz      8f
    orb     $0x20, %al
8:  movw    %cs, %cx
    movw    %ds, %dx
    cmpw    %cx, %dx
    je      9f
    orb     $0x40, %al
9:  movw    %es, %dx
    cmpw    %cx, %dx
    je      10f
    orb     $0x80, %al
10: movw    %ss, %dx
    cmpw    %cx, %dx
    je      11f
    orw     $0x0100, %ax
11: /* Put back what a broken routine left: segments, DF, the stack. */
    movw    %cx, %ss            /* SS = CS; the next instruction runs before */
    movl    %cs:probe_esp, %esp /* an interrupt can come */
    movw    %cx, %ds
    movw    %cx, %es
    cld
    movl    probe_count, %ecx
    shll    $2, %ecx
    addl    %ecx, %esp          /* the caller pops the arguments */
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl

    .section .text.bad_pops_arguments, "ax", @progbits
    .globl bad_pops_arguments
bad_pops_arguments:
    retl    $8

    .section .text.bad_clobbers, "ax", @progbits
    .globl bad_clobbers
bad_clobbers:
    movl    $1, %ebx
    movl    $2, %esi
    pushw   $0
    popw    %es
    std
    retl

    .section .bss.convention_probe, "aw", @nobits
probe_esp:
    .long   0
probe_count:
    .long   0
probe_routine:
    .long   0

    .section .note.GNU-stack, "", @progbits
