#include "geomchk/bios_disk/transfer_guard.h"

#include <stddef.h>

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/run_state/run_exit.h"
#include "geomchk/run_state/settings.h"
#include "platform/byte_blocks.h"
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
    out_handler_warning_start(low_byte(note.kind));
    if (fault == HandlerFault::overrun) {
        out_str(" wrote past the ");
        out_udec(note.asked);
        out_line("-byte buffer");
    } else if (fault == HandlerFault::packet_write) {
        out_line(" wrote outside its disk address packet");
    } else {
        out_line(" changed the program's settings (repaired)");
    }
}

}  // namespace

void out_handler_warning_start(uint8_t function) {
    out_str("*** INT 13h AH=");
    out_hex(function, 2);
    out_str("h");
}

void arm_transfer(uint16_t asked) {
    if (asked > TRANSFER_ASKED_MAX) asked = TRANSFER_ASKED_MAX;
    arm_guard(transfer_block.buffer + asked, static_cast<uint16_t>(TRANSFER_BUFFER_BYTES + GUARD_BYTES - asked));
}

bool transfer_overrun(uint16_t asked) {
    if (asked > TRANSFER_ASKED_MAX) asked = TRANSFER_ASKED_MAX;
    return guard_changed(transfer_block.buffer + asked,
                         static_cast<uint16_t>(TRANSFER_BUFFER_BYTES + GUARD_BYTES - asked));
}

// Both run once per BIOS transfer: one string instruction each in the DOS
// program.
void arm_guard(uint8_t* guard, uint16_t count) { byte_blocks::fill_bytes(guard, GUARD_FILL, count); }

bool guard_changed(const uint8_t* guard, uint16_t count) { return !byte_blocks::all_bytes_are(guard, GUARD_FILL, count); }

// Far guards are GUARD_BYTES long (the read-test buffer's): they are
// preset from, and compared with, this block of the fill.
namespace {

struct GuardImage {
    uint8_t bytes[GUARD_BYTES];
};

constexpr GuardImage filled_guard() {
    GuardImage image{};
    for (uint8_t& b : image.bytes) b = GUARD_FILL;
    return image;
}

constexpr GuardImage GUARD_IMAGE = filled_guard();

}  // namespace

void arm_far_guard(FarPtr guard) { far_write_block(guard, GUARD_IMAGE.bytes, GUARD_BYTES); }

bool far_guard_changed(FarPtr guard) { return !far_matches_block(guard, GUARD_IMAGE.bytes, GUARD_BYTES); }

static_assert(offsetof(TransferBlock, packet_after) + PACKET_MARGIN - offsetof(TransferBlock, packet_before) ==
                  2 * PACKET_MARGIN + sizeof(DiskAddressPacket),
              "the packet and its margins lie side by side");

DiskAddressPacket& preset_packet() {
    arm_guard(transfer_block.packet_before, 2 * PACKET_MARGIN + sizeof(DiskAddressPacket));
    return transfer_block.packet;
}

FarPtr packet_address(uint16_t lba_low) {
    const FarPtr plain =
        far_offset(far_address(&transfer_block, sizeof transfer_block), offsetof(TransferBlock, packet));
    // The same linear address as segment:offset with offset = stray - d,
    // d the distance from the packet to the stray word: 16 to 31 (in the
    // margin after the packet), or -32 to -17 (before it) when the word
    // lies at the very start of the segment. The offset keeps the plain
    // offset's low four bits (a segment moves the address by whole
    // paragraphs), so the segment moves by (plain offset - offset) / 16.
    const uint16_t stray = static_cast<uint16_t>(lba_low + STRAY_WORD_DISTANCE);
    uint16_t d = static_cast<uint16_t>(16 + ((stray - 16u - plain.offset) & 15u));
    const uint16_t offset = static_cast<uint16_t>(d > stray ? stray - d + 48 : stray - d);
    const int32_t segment = plain.segment + ((static_cast<int32_t>(plain.offset) - offset) >> 4);
    // A program whose memory starts below 64 KiB cannot always be
    // addressed so; it keeps the plain address.
    if (segment < 0 || segment > 0xFFFF) return plain;
    return make_far(static_cast<uint16_t>(segment), offset);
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
            out_handler_warning_start(function);
            out_line(" changed the program's settings past repair: checks stopped");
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
    // Runs after every probe, nearly always with nothing to write: one
    // compare then.
    if (written == noted || lines_held) return;
    while (written < noted) write_fault_line(notes[written++]);
}

void hold_fault_lines(bool hold) { lines_held = hold; }

void begin_drive_faults() {
    noted = 0;
    written = 0;
    lines_held = false;
}
