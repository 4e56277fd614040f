/*
 * Never ends: counts its rounds in the word at 0200h (two instructions a
 * round: INC, JMP).
 */
    .include "mz.inc"
    MZ_HEADER 0x1000

1:  inc word ptr [rounds]
    jmp 1b

    .org 0x200
rounds: .word 0
    MZ_END
