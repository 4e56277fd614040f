# EXIT5.EXE for the DOSBox runner's tests: one instruction that ends with
# exit code 5, behind a 32-byte MZ header that asks for MIN_ALLOC
# paragraphs beyond the load module (--defsym: 1000h fits in DOSBox's
# memory, FFFFh does not, so DOS cannot load it).
# Build: as --32 --defsym MIN_ALLOC=N exit5.S -o exit5.o &&
#        ld -m elf_i386 --oformat binary -Ttext 0 -e 0 -o EXIT5.EXE exit5.o
    .code16
    .text
header:
    .ascii  "MZ"
    .word   (end - header) % 512        # bytes in the last page
    .word   (end - header + 511) / 512  # 512-byte pages
    .word   0                           # relocations
    .word   2                           # header paragraphs
    .word   MIN_ALLOC, MIN_ALLOC        # minimum, maximum allocation
    .word   0, 0x100                    # SS:SP
    .word   0                           # checksum
    .word   0, 0                        # IP, CS
    .word   0x1C, 0                     # relocation table, overlay
    .org    0x20
    mov     $0x4c05, %ax
    int     $0x21
end:
