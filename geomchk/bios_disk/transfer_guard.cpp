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
constexpr uint8_t MAX_NOTES = 8;

struct FaultNote {
    HandlerFault fault;
    uint8_t function;
    uint32_t asked;
};

FaultNote pending[MAX_NOTES];
uint8_t pending_count = 0;
FaultNote reported[MAX_NOTES];  // for the drive under check
uint8_t reported_count = 0;
bool lines_held = false;

bool same_kind(const FaultNote& a, HandlerFault fault, uint8_t function) {
    return a.fault == fault && a.function == function;
}

bool listed(const FaultNote* notes, uint8_t count, HandlerFault fault, uint8_t function) {
    for (uint8_t i = 0; i < count; ++i) {
        if (same_kind(notes[i], fault, function)) return true;
    }
    return false;
}

void write_fault_line(const FaultNote& note) {
    out_str("*** INT 13h AH=");
    out_text(hex2(note.function));
    switch (note.fault) {
        case HandlerFault::overrun:
            out_str("h wrote past the ");
            out_text(udec_text(note.asked));
            out_line("-byte buffer");
            break;
        case HandlerFault::packet_write:
            out_line("h wrote outside its disk address packet");
            break;
        case HandlerFault::settings:
            out_line("h changed the program's settings (repaired)");
            break;
    }
}

}  // namespace

void arm_transfer(uint16_t asked) {
    if (asked > TRANSFER_ROOM) asked = TRANSFER_ROOM;
    arm_guard(transfer_block.buffer + asked, static_cast<uint16_t>(TRANSFER_ROOM + GUARD_BYTES - asked));
}

bool transfer_overrun(uint16_t asked) {
    if (asked > TRANSFER_ROOM) asked = TRANSFER_ROOM;
    return guard_changed(transfer_block.buffer + asked, static_cast<uint16_t>(TRANSFER_ROOM + GUARD_BYTES - asked));
}

// Both run once per BIOS transfer: one string instruction each in the DOS
// program.
void arm_guard(uint8_t* guard, uint16_t count) { dos_runtime::fill_bytes(guard, GUARD_FILL, count); }

bool guard_changed(const uint8_t* guard, uint16_t count) { return !dos_runtime::all_bytes_are(guard, GUARD_FILL, count); }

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
            out_str("*** INT 13h AH=");
            out_hex(function, 2);
            out_line("h changed the program's settings past repair: checks stopped");
            end_program(EXIT_COMPLETED);
    }
}

void note_handler_fault(HandlerFault fault, uint8_t function, uint32_t asked) {
    if (listed(reported, reported_count, fault, function) || listed(pending, pending_count, fault, function)) return;
    if (pending_count == MAX_NOTES) return;
    pending[pending_count++] = FaultNote{fault, function, asked};
}

void report_handler_faults() {
    // Checked first: it runs after every probe, nearly always with nothing to write.
    if (lines_held || pending_count == 0) return;
    for (uint8_t i = 0; i < pending_count; ++i) {
        write_fault_line(pending[i]);
        if (reported_count < MAX_NOTES) reported[reported_count++] = pending[i];
    }
    pending_count = 0;
}

void hold_fault_lines(bool hold) { lines_held = hold; }

void begin_drive_faults() {
    pending_count = 0;
    reported_count = 0;
    lines_held = false;
}
