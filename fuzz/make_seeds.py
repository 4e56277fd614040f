#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is built from the input layouts described at the top of
geomchk_input.h (the seeds of geomchk_bios, which geomchk_exe shares),
geomchk_tail.cpp and fdptview_memory.cpp, and is meant to reach one path of
interest at once: the extensions with DPTE and device path, the
hidden-sector search (dichotomy and linear), the LBA-0 read test, the
fuzzed answers of the hook, DOS refusing memory, the heap running out, every
hostile handler key, and for FDPTVIEW translated tables, wrapping offsets
and the HMA.

Run it again after a change of an input layout: python3 fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# --- geomchk_bios -----------------------------------------------------------
E, S, L, D, A, R, REDIRECT, LOWER = (1 << i for i in range(8))
U, P = 1, 2
KEEP = b"\x00"  # control byte: the disk model's answer


def options(a, b=0, count=0, drive_from=0, drive_to=0):
    return bytes([a, b]) + struct.pack("<H", count) + bytes([drive_from, drive_to])


def count_form(n):
    return n << 2


def drive_form(n):
    return n << 4


HOSTILE_KEYS = 0x10  # machine byte: each drive takes a block of hostile keys
# Machine byte: keys of the whole machine, their bytes after the drives.
KEYBOARD_AND_CLOCK, DOS_CTRL_BREAK, STDERR_FILE = 0x20, 0x40, 0x80
KEYSTROKES = ["esc", "ctrl-c", "ctrl-break", "enter"]


def machine(*drives, counts=None, hostile=False, keys=0):
    m = len(drives) | (HOSTILE_KEYS if hostile else 0) | keys
    out = b""
    if counts is not None:
        m |= 4
        out = bytes(counts)
    return bytes([m]) + out + b"".join(drives)


def machine_keys(keyboard=None, dos_break=None):
    """The bytes of the machine's keys, after the drives (and their hostile
    blocks): a clock of `reads_per_tick` and a keystroke after `after_reads`
    (a multiple of 8), then the DOS call at which DOS finds Ctrl-Break."""
    out = b""
    if keyboard is not None:
        reads_per_tick, after_reads, key = keyboard
        out += bytes([reads_per_tick - 1, after_reads // 8, KEYSTROKES.index(key)])
    if dos_break is not None:
        out += bytes([dos_break - 2])
    return out


# The key byte of a drive's block of hostile keys, and each key's bytes.
K_OVERRUNS, K_STRAY, K_MEDIA_SIZE, K_SWITCH, K_NOISE, K_STOP, K_FIXED, K_MORE = (1 << i for i in range(8))
K2_WRAP = 0x01  # the second key byte: a handler that keeps the low bits of the LBA
F25, F48, F02, F42 = range(4)
FILL_00, FILL_FF, FILL_GUARD, FILL_INPUT = (n << 2 for n in range(4))
MEDIA_SIZES = [128, 256, 500, 512, 520, 576, 640, 1]
PAST_END_MODES = ["error", "data", "untouched", "stale", "fixed"]


def hostile(overruns=(), stray=None, media_size=None, switch=None, noise=None, stop=None, fixed=None, wrap=None):
    """A drive's block of hostile keys; the keys follow in the order the
    target reads them: media size, overruns, stray word, switch, noise,
    stop, fixed, then the second key byte and its wrap bit."""
    keys, out = 0, b""
    if media_size is not None:
        keys |= K_MEDIA_SIZE
        out += bytes([MEDIA_SIZES.index(media_size)])
    if overruns:
        keys |= K_OVERRUNS
        out += bytes([len(overruns) - 1])
        for function, size, fill, *value in overruns:
            out += bytes([function | fill, size]) + bytes(value)
    if stray is not None:
        keys |= K_STRAY
        at, value = stray
        out += bytes([at - 2]) + struct.pack("<H", value)
    if switch is not None:
        keys |= K_SWITCH
        where, mode = switch
        out += bytes([where, PAST_END_MODES.index(mode)])
    if noise is not None:
        keys |= K_NOISE
        first, span = noise
        out += bytes([first // 2, span])
    if stop is not None:
        keys |= K_STOP
        out += bytes([stop])
    if fixed is not None:
        keys |= K_FIXED
        out += bytes([fixed])
    if wrap is not None:
        keys |= K_MORE
        out += bytes([K2_WRAP, wrap - 1])
    return bytes([keys]) + out


def drive(number_index=2, cylinders=1024, heads=16, sectors=63, ext=True, dpte=True, path=True,
          drive_type=True, identify=True, past_end=0, untouched=False, bitmap=0, sector_size=0,
          total=0, delta=0, dpte_place=0, dpte_bad=False, path_len=0, path_bad=False,
          info_size_1e=False, flags=0x02):
    d5 = (ext << 0) | (dpte << 1) | (path << 2) | (drive_type << 3) | (identify << 4) | (past_end << 5) | (untouched << 7)
    d6 = bitmap | (sector_size << 3) | (total << 6)
    d8 = dpte_place | (dpte_bad << 3) | (path_len << 4) | (path_bad << 6) | (info_size_1e << 7)
    return bytes([number_index]) + struct.pack("<H", cylinders) + bytes(
        [heads - 1, sectors, d5, d6, delta & 0xFF, d8, flags])


def keep(n):
    return KEEP * n


def ext_info_block():
    """74 bytes of an EDD 3.0 answer: geometry, total, DPTE pointer, path."""
    b = bytearray(74)
    struct.pack_into("<HHiiiqH", b, 0, 74, 0x0002, 1024, 16, 63, 1032192, 512)
    struct.pack_into("<HH", b, 26, 0xE400, 0xF000)
    struct.pack_into("<HB", b, 30, 0xBEDD, 44)
    b[36:40] = b"PCI "
    b[40:48] = b"ATA     "
    return bytes(b)


def bios_seeds():
    seeds = {}
    # Extensions with DPTE and device path, IDENTIFY, debug mode, drive walk.
    seeds["ext_dpte_path_debug"] = options(D | A) + machine(drive()) + keep(64)
    # The same redirected, with the SeaBIOS-like size word of 1Eh.
    seeds["ext_path_size_1e_redirected"] = options(D | REDIRECT) + machine(drive(info_size_1e=True)) + keep(64)
    # Hidden sectors past the reported end, dichotomy search.
    seeds["search_dichotomy_hidden"] = options(S, drive_form(3), 0, 0x80) + machine(
        drive(delta=100, past_end=0)) + keep(200)
    # Linear search over CHS reads, extensions disabled.
    seeds["search_linear_chs"] = options(E | S | L | D, drive_form(1), 0, 0x80) + machine(
        drive(ext=False, cylinders=300, heads=4, sectors=17, delta=20)) + keep(120)
    # A total 16 sectors short of the largest LBA and reads that all succeed:
    # both searches run out of positions.
    seeds["search_dichotomy_near_lba_max"] = options(S, drive_form(3), 0, 0x80) + machine(
        drive(total=2, past_end=1)) + keep(60)
    seeds["search_linear_near_lba_max"] = options(S | L, drive_form(3), 0, 0x80) + machine(
        drive(total=2, past_end=1)) + keep(60)
    # A handler that answers reads past the end with success and no data.
    seeds["search_untouched_past_end"] = options(S | D, drive_form(3), 0, 0x80) + machine(
        drive(past_end=2)) + keep(120)
    # LBA-0 read test with untouched sectors, aligned buffer.
    seeds["read_test_untouched"] = options(R | D, count_form(1), 16) + machine(drive(untouched=True)) + keep(64)
    # Unaligned and misaligned buffer, hexadecimal count, CHS read.
    seeds["read_test_unaligned_misaligned"] = options(R | E, U | P | count_form(2), 0x40) + machine(
        drive(ext=False, untouched=True)) + keep(64)
    # Answers from the input: presence check, a full ExtInfo with Key,
    # checksum fixed, a DPTE written at its pointer with a valid checksum.
    fuzzed = options(D | S | R, count_form(1) | drive_form(3), 8, 0x80) + machine(drive(ext=False, delta=5))
    fuzzed += KEEP                                                          # DOS AH=48h: the model's block
    fuzzed += bytes([0x03, 0x30]) + struct.pack("<H", 0x0007)               # AH=41h: success, 30h, 0007h
    fuzzed += bytes([0x03 | 0x40, 74]) + ext_info_block()                   # AH=48h: 74 bytes
    fuzzed += bytes([0x02 | 0x08 | 0x10 | 0x20])                            # Key/Len 44, path sum, DPTE
    fuzzed += bytes([0xF0, 0x01, 0xF6, 0x03, 0xE0, 0xCB, 0x0E, 0x10, 0, 0, 0x18, 0x02, 0, 0, 0x11, 0])
    fuzzed += keep(40)
    seeds["hook_ext_info_dpte"] = fuzzed
    # IDENTIFY from the input: a fill of blanks, then the text fields.
    ident = bytearray(94)
    ident[20:40] = b"SNRE0987654321      "
    ident[46:54] = b"FW10    "
    ident[54:94] = b"MODEL FROM THE FUZZ INPUT               "
    for i in range(20, 94, 2):
        ident[i], ident[i + 1] = ident[i + 1], ident[i]
    seeds["hook_identify"] = options(A | D, drive_form(3), 0, 0x80) + machine(drive(identify=False)) + keep(2) + \
        bytes([0x03, 0x01, 0x20]) + struct.pack("<H", 94) + bytes(ident) + keep(8)
    # Reads from the input: partial transfers of the read test.
    seeds["hook_read_partial"] = options(R, count_form(1) | drive_form(3), 32, 0x80) + machine(drive()) + keep(
        3) + bytes([0x03, 0x02, 20]) + keep(4)
    # DOS refuses the read-test buffer: "No Memory", exit code 1.
    seeds["dos_refuses_buffer"] = options(R | D) + machine(drive()) + bytes([0x02, 0x08]) + struct.pack("<H", 100)
    # DOS hands out a block at FFF0h: the misaligned buffer reaches the HMA.
    seeds["dos_buffer_near_hma"] = options(R, U | P | count_form(1) | drive_form(3), 1, 0x80) + machine(
        drive()) + bytes([0x03]) + struct.pack("<H", 0xFFF0) + keep(16)
    # Raw text fields: a host bus with CR LF in it reaches the output as it is.
    raw = bytearray(ext_info_block())
    raw[36:40] = b"P\r\nI"
    seeds["raw_text_fields"] = options(D, 0x80 | drive_form(3), 0, 0x80) + machine(drive(ext=False)) + \
        bytes([0x03, 0x30]) + struct.pack("<H", 0x0007) + bytes([0x03 | 0x40, 74]) + bytes(raw) + bytes([0x08]) + keep(8)
    # Sector size 8192: the two search buffers overflow the heap (exit 203).
    seeds["heap_overflow_sector_8192"] = options(S, drive_form(3), 0, 0x80) + machine(drive(sector_size=7)) + keep(16)
    # Every drive number, answers running out early.
    seeds["walk_all_drives"] = options(E, drive_form(6), 0, 0, 255) + machine(drive()) + keep(4)
    # Floppy and hard disk counts from the machine, two drives.
    seeds["two_drives_counts"] = options(A | S) + machine(drive(number_index=0, ext=False, cylinders=80, heads=2,
                                                                 sectors=18, identify=False),
                                                           drive(number_index=2), counts=(1, 1)) + keep(80)
    # Hostile handler keys. Every function overrun at once, of different
    # sizes and fills (the guard fill itself goes unseen).
    seeds["hostile_overruns_each_function"] = options(A | S | D, drive_form(3), 0, 0x80) + machine(
        drive(delta=4), hostile=True) + hostile(overruns=[(F25, 100, FILL_GUARD), (F48, 200, FILL_FF),
                                                          (F02, 64, FILL_00), (F42, 120, FILL_INPUT, 0x5A)]) + keep(80)
    # MEMDISK's stray word a few bytes off and of another value, on the
    # failed reads past the end.
    seeds["hostile_stray_word_shifted"] = options(S | D, drive_form(3), 0, 0x80) + machine(
        drive(delta=3), hostile=True) + hostile(stray=(7, 0xBEEF)) + keep(80)
    # A media that moves 576 bytes a sector where the drive reports 512.
    seeds["hostile_media_sector_larger"] = options(S | D, drive_form(3), 0, 0x80) + machine(
        drive(delta=2), hostile=True) + hostile(media_size=576) + keep(80)
    # Reported 520, the media moves 512 bytes a sector: with the read test.
    seeds["hostile_media_sector_smaller_read_test"] = options(R | D, count_form(1), 8) + machine(
        drive(sector_size=6), hostile=True) + hostile(media_size=512) + keep(40)
    # Stale copies with noise, switching to data once LBA 0 has been read,
    # and the reads stopping 40 sectors past the end.
    seeds["hostile_stale_switch_noise_stop"] = options(S | D, drive_form(3), 0, 0x80) + machine(
        drive(delta=-8, past_end=3), hostile=True) + hostile(switch=(0, "data"), noise=(360, 150), stop=40) + keep(120)
    # Past the end every byte AAh, a linear search.
    seeds["hostile_past_end_fixed"] = options(S | L, drive_form(3), 0, 0x80) + machine(
        drive(delta=-4), hostile=True) + hostile(fixed=0xAA, stop=20) + keep(120)
    # A handler that keeps 10 bits of the LBA, past the end with data: the
    # search reads on through 2^10, the wrap test finds it.
    seeds["hostile_wrap_at_2_10"] = options(S | D, drive_form(3), 0, 0x80) + machine(
        drive(cylinders=1, heads=16, sectors=63, past_end=1), hostile=True) + hostile(wrap=10) + keep(120)
    # A linear walk whose clock moves on every read, and Esc after 64 reads.
    seeds["keys_esc_during_search"] = options(S | L, drive_form(3), 0, 0x80) + machine(
        drive(delta=100), keys=KEYBOARD_AND_CLOCK) + machine_keys(keyboard=(1, 64, "esc")) + keep(200)
    # Ctrl-Break that DOS finds at its fifth call of a redirected debug run,
    # standard error a file.
    seeds["keys_ctrl_break_from_dos"] = options(S | D | REDIRECT, drive_form(3), 0, 0x80) + machine(
        drive(delta=3), keys=DOS_CTRL_BREAK | STDERR_FILE) + machine_keys(dos_break=5) + keep(80)
    return seeds


# --- geomchk_tail -----------------------------------------------------------
def tail_seeds():
    seeds = {}

    def tail(text, how=0, length=None):
        data = bytes([how]) + (bytes([length]) if how & 1 else b"") + text
        return data

    seeds["all_options"] = tail(b" /D /S /A /R16 /E")
    seeds["options_lower_unaligned"] = tail(b" /d /sl /a /rup16 $80 $81", how=2)
    seeds["help"] = tail(b" /D /?")
    seeds["help_h"] = tail(b"\t/h")
    seeds["not_help"] = tail(b" -? /?X")
    seeds["drive_slots"] = tail(b" x 129 130 131")
    seeds["drive_range_reversed"] = tail(b" $81 $80 /S")
    seeds["read_counts"] = tail(b" /R-1 /R0 /R1000 /RP8 /R$40 /SL")
    seeds["numbers_edge"] = tail(b" +2147483647 -2147483648 $FFFFFFFF")
    seeds["full_127"] = tail(b" /D /S /A /R /E".ljust(116) + b" $80 $81 x1")
    seeds["length_byte_255"] = tail(b" /S $80", how=1, length=255)
    seeds["length_byte_short"] = tail(b" /A $80 $81", how=1, length=4)
    seeds["control_separators"] = tail(b"\x01/S\x1f$80\x00$81\x7f")
    return {k: v[:128] for k, v in seeds.items()}


# --- fdptview_memory --------------------------------------------------------
def fdpt(cylinders, heads, sectors, signature=0, physical_cylinders=0, physical_heads=0, physical_sectors=0):
    t = bytearray(16)
    struct.pack_into("<HBBB", t, 0, cylinders, heads, signature, physical_sectors)
    struct.pack_into("<HB", t, 9, physical_cylinders, physical_heads)
    t[14] = sectors
    return bytes(t)


def vector(segment, offset):
    return struct.pack("<HH", offset, segment)


def fdpt_seeds():
    seeds = {}
    translated = fdpt(1024, 255, 63, 0xA0, 16383, 16, 63)
    standard = fdpt(615, 4, 17)
    all_sums = 0x1F << 3
    # SeaBIOS: the tables in the EBDA, 46h right after the first of 41h.
    seeds["ebda_translated_consecutive"] = bytes([1 | all_sums]) + vector(0x9FC0, 0x003D) + vector(0, 0) + \
        translated * 4 + translated
    # DOSBox: ROM tables, the standard form, equal vectors.
    seeds["rom_standard_equal"] = bytes([2]) + vector(0xF000, 0xE401) + vector(0, 0) + standard * 5
    # Offsets that wrap inside the segment.
    seeds["offset_wraps"] = bytes([0 | all_sums]) + vector(0xF000, 0xFFF8) + vector(0xF000, 0xFFFC) + \
        translated * 5
    # Segment FFFFh: the tables lie in the HMA.
    seeds["hma_tables"] = bytes([4 | all_sums]) + vector(0xFFFF, 0xFFF0) + vector(0xFFFF, 0x0010) + \
        translated * 4 + standard
    # A vector that points into the vector table itself.
    seeds["into_vector_table"] = bytes([0]) + vector(0x0000, 0x0100) + vector(0x0000, 0x0114) + standard * 5
    # Tables inside the program's own segment, plus a patch elsewhere.
    seeds["program_segment_and_patch"] = bytes([1 | all_sums]) + vector(0x1000, 0x0100) + vector(0, 0) + \
        translated * 5 + vector(0xF000, 0xE400) + bytes([16]) + standard
    return seeds


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("geomchk_bios", bios_seeds())
    write("geomchk_tail", tail_seeds())
    write("fdptview_memory", fdpt_seeds())
