/*
 * Tiny-model DOS EXE.
 *
 * Everything lives in one 64 KiB segment whose base is the program segment
 * prefix: CS = DS = ES = SS = PSP, the code starts at offset 100h as in a
 * .COM file. Addresses below are offsets in that segment.
 *
 *   00E0h  MZ header (32 bytes; objcopy -O binary starts the file here, so
 *          the header is file offset 0 and the load module file offset 20h)
 *   0100h  .text (start-up first), .rodata, .data,
 *          padding to whole 512-byte file pages        = the load module
 *          .bss (over the padding)                     cleared by start-up
 *          heap, HEAP_SIZE bytes (--defsym HEAP_SIZE=...)
 *          .bios_transfer: what a program hands the BIOS to fill, so
 *          that a handler writing past it runs into the stack's unused
 *          bottom, not into the program's own data (not cleared)
 *          stack, 16 KiB; SP starts at its top
 *
 * The header has no relocations. DOS loads the load module at PSP+10h:0000
 * and adds that segment to CS and SS; FFF0h there gives back the PSP
 * segment, so CS:IP = PSP:0100h and SS:SP = PSP:top of stack. Minimum and
 * maximum allocation are both exactly the paragraphs of bss + heap + stack
 * beyond the load module, so DOS gives the program exactly that much and
 * the rest of conventional memory stays free for INT 21h AH=48h.
 *
 * The link fails when the image, the heap and the stack do not fit below
 * FFF0h, when a static constructor would be needed (start-up runs none),
 * or when anything lands in a section this layout does not place.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 16384;
SEGMENT_LIMIT = 0xFFF0;
MZ_HEADER_SIZE = 32;

SECTIONS
{
    . = 0x100 - MZ_HEADER_SIZE;
    .mzheader : {
        SHORT(0x5A4D)                           /* 00h "MZ" */
        SHORT(__exe_file_size % 512)            /* 02h bytes in the last page (0 = full) */
        SHORT((__exe_file_size + 511) / 512)    /* 04h 512-byte pages in the file */
        SHORT(0)                                /* 06h relocation entries */
        SHORT(MZ_HEADER_SIZE / 16)              /* 08h header size in paragraphs */
        SHORT(__exe_extra_paragraphs)           /* 0Ah minimum allocation */
        SHORT(__exe_extra_paragraphs)           /* 0Ch maximum allocation */
        SHORT(0xFFF0)                           /* 0Eh SS, relative to the load module */
        SHORT(__stack_top)                      /* 10h SP */
        SHORT(0)                                /* 12h checksum (not used by DOS) */
        SHORT(_start)                           /* 14h IP */
        SHORT(0xFFF0)                           /* 16h CS, relative to the load module */
        SHORT(0x1C)                             /* 18h relocation table offset */
        SHORT(0)                                /* 1Ah overlay number */
        LONG(0)                                 /* 1Ch pad to 32 bytes */
    }

    . = 0x100;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
        *(.data.rel.ro .data.rel.ro.*)
        /* Start-up runs no constructors: these must stay empty. */
        /* Kept from --gc-sections, so that the ASSERT below sees them. */
        __init_begin = .;
        KEEP(*(.preinit_array .init_array .init_array.* .ctors .ctors.*))
        KEEP(*(.fini_array .fini_array.* .dtors .dtors.*))
        __init_end = .;
    }
    .data : {
        *(.data .data.*)
    }
    /* Sections the linker makes for position-independent and dynamic
       code. A GOT is filled in at link time and works at these fixed
       offsets; anything that needs a loader at run time (relocations,
       IFUNC stubs) cannot work in a DOS program. */
    .got : {
        *(.got .got.plt .igot.plt)
    }
    .iplt : {
        *(.iplt .plt)
    }
    .rel.dyn : {
        *(.rel.* .rela.*)
    }
    __data_end = .;

    /* The file is padded to whole 512-byte pages, so that every loader
       agrees on the size of the load module (some ignore the "bytes in the
       last page" word and count whole pages). The padding is loaded over
       the start of .bss, which start-up clears, and costs no memory. */
    __pad_end = __data_end + 1 + ((0x2E0 - ((__data_end + 1) & 0x1FF)) & 0x1FF);
    .pad __data_end : {
        BYTE(0)
        . = __pad_end - __data_end;
    }
    __load_end = .;

    .bss __data_end (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }

    . = MAX(., __load_end);
    . = ALIGN(16);
    __heap_start = .;
    . = . + HEAP_SIZE;
    . = ALIGN(16);
    __heap_end = .;
    .bios_transfer __heap_end (NOLOAD) : {
        *(.bios_transfer)
    }
    . = ALIGN(16);
    __stack_bottom = .;
    . = . + STACK_SIZE;
    __stack_top = .;

    /* The file is the header plus the load module. DOS allocates the load
       module rounded up to whole paragraphs plus the minimum allocation. */
    __exe_load_size = __load_end - 0x100;
    __exe_file_size = MZ_HEADER_SIZE + __exe_load_size;
    __exe_load_paragraphs = (__exe_load_size + 15) / 16;
    __exe_extra_paragraphs = (__stack_top - 0x100) / 16 - __exe_load_paragraphs;

    /DISCARD/ : {
        *(.note .note.*)
        *(.comment)
        *(.eh_frame .eh_frame_hdr .gcc_except_table)
    }
}

ASSERT(SIZEOF(.mzheader) == MZ_HEADER_SIZE, "the MZ header must be 32 bytes")
ASSERT(_start == 0x100, "start-up must be the first code at offset 100h")
ASSERT(__stack_top <= SEGMENT_LIMIT, "image + bss + heap + stack do not fit in the 64 KiB segment (limit FFF0h)")
ASSERT(__exe_extra_paragraphs > 0, "the program needs memory beyond its load module")
ASSERT(SIZEOF(.iplt) == 0, "PLT or IFUNC entries need a loader; DOS has none")
ASSERT(SIZEOF(.rel.dyn) == 0, "run-time relocations need a loader; DOS has none")
ASSERT(__init_end == __init_begin, "static constructors and destructors are not supported")
