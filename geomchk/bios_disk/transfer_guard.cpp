#include "geomchk/bios_disk/transfer_guard.h"

#include <stddef.h>

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/run_state/run_exit.h"
#include "geomchk/run_state/settings.h"
#include "platform/dos/runtime.h"
#include "platform/service_call.h"

// The DOS link places this section between the heap and the stack.
__attribute__((section(".bios_transfer"))) TransferBlock transfer_block;

namespace {

constexpr uint16_t STRAY_WORD_DISTANCE = 2;  // the word MEMDISK writes at packet-segment:(LBA + 2)
// Room for every kind a drive can show: an overrun of AH=02h, 25h, 42h or
// 48h, a packet write of AH=42h and a settings change of each of the seven
// INT 13h functions the program calls (02h, 08h, 15h, 25h, 41h, 42h, 48h).
constexpr uint8_t MAX_NOTES = 16;

// A fault and the function that made it, in one word: the kind of
// warning that is written once per drive.
struct FaultNote {
    uint16_t kind;  // function in the low byte, fault in the high byte
    uint32_t asked;
};

uint16_t fault_kind(HandlerFault fault, uint8_t function) {
    return static_cast<uint16_t>(static_cast<uint8_t>(fault) << 8 | function);
}

// The faults of the drive under check in the order found: notes[0] up to
// notes[written] have their lines, the rest up to notes[noted] wait for
// the next report.
FaultNote notes[MAX_NOTES];
uint8_t noted = 0;
uint8_t written = 0;
bool lines_held = false;

void write_fault_line(const FaultNote& note) {
    const HandlerFault fault = static_cast<HandlerFault>(high_byte(note.kind));
    out_str("*** INT 13h AH=");
    out_hex(low_byte(note.kind), 2);
    if (fault == HandlerFault::overrun) {
        out_str("h wrote past the ");
        out_udec(note.asked);
        out_line("-byte buffer");
    } else if (fault == HandlerFault::packet_write) {
        out_line("h wrote outside its disk address packet");
    } else {
        out_line("h changed the program's settings (repaired)");
    }
}

uint32_t linear_of(FarPtr p) { return (static_cast<uint32_t>(p.segment) << 4) + p.offset; }

}  // namespace

void arm_transfer(uint16_t asked) {
    if (asked > TRANSFER_ROOM) asked = TRANSFER_ROOM;
    arm_guard(transfer_block.buffer + asked, static_cast<uint16_t>(TRANSFER_ROOM + GUARD_BYTES - asked));
}

bool transfer_overrun(uint16_t asked) {
    if (asked > TRANSFER_ROOM) asked = TRANSFER_ROOM;
    return guard_changed(transfer_block.buffer + asked, static_cast<uint16_t>(TRANSFER_ROOM + GUARD_BYTES - asked));
}

FarPtr transfer_address() {
    // The whole block is visible to the call, so that what a handler writes
    // past the buffer lands in the block on every side of the seam.
    return far_offset(far_address(&transfer_block, sizeof transfer_block), offsetof(TransferBlock, buffer));
}

// Both run once per BIOS transfer: one string instruction each in the DOS
// program.
void arm_guard(uint8_t* guard, uint16_t count) { dos_runtime::fill_bytes(guard, GUARD_FILL, count); }

bool guard_changed(const uint8_t* guard, uint16_t count) { return !dos_runtime::all_bytes_are(guard, GUARD_FILL, count); }

void arm_far_guard(FarPtr guard, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) far_write8(far_offset(guard, i), GUARD_FILL);
}

bool far_guard_changed(FarPtr guard, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        if (far_read8(far_offset(guard, i)) != GUARD_FILL) return true;
    }
    return false;
}

FarPtr packet_address(uint16_t lba_low) {
    arm_guard(transfer_block.packet_before, PACKET_MARGIN);
    arm_guard(transfer_block.packet_after, PACKET_MARGIN);
    const FarPtr plain =
        far_offset(far_address(&transfer_block, sizeof transfer_block), offsetof(TransferBlock, packet));
    // The same linear address as segment:offset with offset = stray - d,
    // d the distance from the packet to the stray word: 16 to 31 (in the
    // margin after the packet), or -32 to -17 (before it) when the word
    // lies at the very start of the segment. The offset must keep the
    // linear address's low four bits.
    const uint32_t linear = linear_of(plain);
    const uint16_t stray = static_cast<uint16_t>(lba_low + STRAY_WORD_DISTANCE);
    int32_t d = 16 + static_cast<int32_t>((stray - 16u - linear) & 15u);
    if (d > stray) d -= 48;
    const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(stray) - d);
    // A program whose memory starts below 64 KiB cannot always be
    // addressed so; it keeps the plain address.
    if (offset > linear || linear - offset > 0xFFFF0u) return plain;
    return make_far(static_cast<uint16_t>((linear - offset) >> 4), static_cast<uint16_t>(offset));
}

bool packet_margin_changed() {
    return guard_changed(transfer_block.packet_before, PACKET_MARGIN) ||
           guard_changed(transfer_block.packet_after, PACKET_MARGIN);
}

void bios_disk_call(RegisterBlock& regs) {
    const uint8_t function = high_byte(regs.ax);
    service_call(INT_BIOS_DISK, regs);
    switch (check_settings()) {
        case SettingsCheck::intact:
            return;
        case SettingsCheck::repaired:
            note_handler_fault(HandlerFault::settings, function, 0);
            return;
        case SettingsCheck::lost:
            // Nothing the run would do next can be trusted.
            hold_fault_lines(false);
            report_handler_faults();
            out_newline();
            out_str("*** INT 13h AH=");
            out_text(hex2(function));
            out_line("h changed the program's settings past repair: checks stopped");
            end_program(EXIT_COMPLETED);
    }
}

void note_handler_fault(HandlerFault fault, uint8_t function, uint32_t asked) {
    const uint16_t kind = fault_kind(fault, function);
    for (uint8_t i = 0; i < noted; ++i) {
        if (notes[i].kind == kind) return;
    }
    if (noted == MAX_NOTES) return;
    notes[noted++] = FaultNote{kind, asked};
}

void report_handler_faults() {
    if (lines_held) return;
    while (written < noted) write_fault_line(notes[written++]);
}

void hold_fault_lines(bool hold) { lines_held = hold; }

void begin_drive_faults() {
    noted = 0;
    written = 0;
    lines_held = false;
}
