/*
 * ONLYEXIT.EXE: ends at once with exit code 0, in the EXE layout of the
 * test programs (tests/emulator/mz.inc). The main job's benchmark boots it
 * to measure what a run costs before any program work.
 */
    .include "mz.inc"
    MZ_HEADER 0x1000
    EXIT 0
    MZ_END
