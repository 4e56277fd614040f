// The input of the GEOMCHK fuzz targets over BIOS answers: geomchk_bios
// (the host build) and geomchk_exe (the real GEOMCHK.EXE under the
// emulator) read the same bytes into the same machine and answers.
//
// The input is read front to back:
//   1. the options of the run (which of /E /S /SL /D /A /R, the /R letters
//      and count, the drive numbers, console or redirected output);
//   2. the machine byte: the number of drives (bits 0-1), then what follows
//      it: the floppy and hard disk counts (bit 2), and each drive's hostile
//      handler keys (bits 3 and 4). Bits 5-7 are keys of the whole machine,
//      whose bytes follow the drives: bit 5 a BIOS clock that moves on with
//      the disk reads and one keystroke after some reads (Esc, Ctrl-C,
//      Ctrl-Break or Enter), bit 6 a Ctrl-Break that DOS finds at one of the
//      run's DOS calls, bit 7 standard error redirected;
//   3. up to three drives of the simulated PC's disk model, each from ten
//      bytes: its geometry, extensions, DPTE, device path, drive type,
//      IDENTIFY data and media; then, with bit 3, one byte of hostile keys
//      (an overrun of up to 112 bytes past the buffer of AH=25h, 48h, 02h
//      or 42h, MEMDISK's stray word on a failed AH=42h); then, with bit 4,
//      a block of hostile keys: a key byte whose bits name the keys that
//      follow, in this order:
//        bit 2  a media sector size unlike the size the drive reports
//               (128 to 640 bytes, or 1);
//        bit 0  one to four overruns, each of any function, size and fill;
//        bit 1  MEMDISK's stray word, at 2 to 17 and of any value;
//        bit 3  past_end_switch: at LBA 0, 1, the last real sector or past
//               the end, to any past-end answer;
//        bit 4  stale_noise over a range of the stale copy;
//        bit 5  past_end_stop, up to 255 sectors past the real end;
//        bit 6  past the end, every byte one fill ("fixed");
//        bit 7  a second key byte follows: bit 0, a handler that keeps
//               only the low 1 to 40 bits of the LBA (wrap_bit);
//   4. the answers: every INT 13h call takes a control byte (and what it
//      asks for) that keeps the model's answer, replaces registers and
//      flags, or writes ExtInfo bytes at DS:SI (AH=48h), DPTE bytes at the
//      returned pointer, IDENTIFY bytes at ES:BX (AH=25h), or a read's
//      transfer (all of it, part of it, nothing: AH=02h at ES:BX, AH=42h at
//      the buffer of its packet at DS:SI). Every DOS memory request (INT
//      21h AH=48h) takes one too.
//
// Once the input is used up every further BIOS call fails (carry, AH=01h),
// so a run stays bounded; reads that succeed are bounded as well, because
// a linear search over a BIOS that reads everything would go on for 2^31
// probes.
//
// What a handler writes stays within what any program survives: past a
// buffer at most into the room and guard bytes GEOMCHK keeps after it, and
// a media moves more per sector than the drive reports only without the
// read test. A handler that writes further lands
// in the program's own memory, which no program survives.
//
// Text fields that the report prints as the BIOS gave them (host bus and
// interface type of the device path, the IDENTIFY strings) have CR and LF
// bytes replaced unless the input asks for raw fields: the program passes
// such bytes through unchanged, so with raw fields the line-end check does
// not apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/harness.h"
#include "testbed/simulated_pc.h"

namespace fuzz {

struct GeomchkOptions {
    bool ext_disabled, search, linear, debug, identify, read_test, redirected, lower_case;
    bool unaligned, misalign, raw_text;
    bool may_break;  // a keystroke or DOS may end the run as Ctrl-Break does
    uint8_t count_form, drive_form;
    uint16_t count;
    uint8_t drive_from, drive_to;
};

// Calls a run may make beyond one per input byte: after the input is used
// up, every drive of a 256-drive walk still costs AH=41h and AH=08h.
constexpr size_t BIOS_CALL_SLACK = 600;
// DOS calls (writes, commits of trace lines) per BIOS call, generously.
constexpr size_t CALLS_PER_BIOS_CALL = 100;

// The machine of one input, ready to run: the command tail written, the
// call limit set and the answers of the rest of the input hooked in.
struct GeomchkMachine {
    GeomchkOptions options;
    std::string tail;
    std::string description;  // the BIOS part of the scenario, for messages
    std::unique_ptr<testbed::SimulatedPc> pc;
};

GeomchkMachine geomchk_machine(const uint8_t* data, size_t size);

}  // namespace fuzz
