// What GEOMCHK hands the BIOS, and how it notices a handler that writes
// more, or elsewhere, than it was asked to.
//
// Every buffer a BIOS call fills has room past the bytes asked for and
// guard bytes after that room, all preset with GUARD_FILL; after the call
// they are compared, and a change is a handler fault. The BIOS fills the
// one transfer buffer below (the AH=48h record, the AH=25h data, a probe
// sector of up to 512 bytes); the caller copies what it needs out of it.
// The room is TRANSFER_ROOM bytes past the largest request, more past a
// smaller one: a handler that moves one 512-byte sector more than asked
// (or a whole 512-byte sector where the drive reported a smaller size)
// writes only into the room, and its one fault is the overrun.
// The AH=42h disk address packet has margins before and after it and is
// addressed so that a handler that writes a word at packet-segment:(LBA+2)
// (MEMDISK does on a failed read) hits the margin after it.
//
// The DOS build places the transfer block right below the stack's unused
// bottom, away from every object the program relies on; a larger overrun
// runs into stack space the program never reaches. The settings are
// checked after every INT 13h call (run_state/settings.h).
//
// A fault is noted when it is found and its warning line is written by
// report_handler_faults, once per kind, function and drive:
//   *** INT 13h AH=48h wrote past the 74-byte buffer
//   *** INT 13h AH=42h wrote outside its disk address packet
//   *** INT 13h AH=25h changed the program's settings (repaired)
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "geomchk/bios_disk/sector_reads.h"
#include "platform/machine.h"

// The largest request the transfer buffer takes: the 512 bytes of AH=25h,
// a probe sector of 512 bytes.
constexpr uint16_t TRANSFER_ASKED_MAX = 512;
// Room past the bytes asked for, at the least: one 512-byte sector.
constexpr uint16_t TRANSFER_ROOM = 512;
constexpr uint16_t TRANSFER_BUFFER_BYTES = TRANSFER_ASKED_MAX + TRANSFER_ROOM;
constexpr uint16_t GUARD_BYTES = 16;
constexpr uint8_t GUARD_FILL = 0xE7;
constexpr uint16_t PACKET_MARGIN = 32;

struct TransferBlock {
    uint8_t buffer[TRANSFER_BUFFER_BYTES];
    uint8_t guard[GUARD_BYTES];
    uint8_t packet_before[PACKET_MARGIN];
    DiskAddressPacket packet;
    uint8_t packet_after[PACKET_MARGIN];
};

extern TransferBlock transfer_block;

// Presets everything of the transfer buffer past `asked` bytes (at most
// TRANSFER_ASKED_MAX), and its guard, with GUARD_FILL.
void arm_transfer(uint16_t asked);
// True when the handler changed a byte past `asked` (the preset of
// arm_transfer).
bool transfer_overrun(uint16_t asked);
// The real-mode address of the transfer buffer, for the next call only.
// The whole block is visible to the call, so that what a handler writes
// past the buffer lands in the block on every side of the seam. Inline:
// every search probe asks for it.
__attribute__((always_inline)) inline FarPtr transfer_address() {
    return far_offset(far_address(&transfer_block, sizeof transfer_block), offsetof(TransferBlock, buffer));
}

// Guard bytes of any other buffer: the `count` bytes from `guard`.
void arm_guard(uint8_t* guard, uint16_t count);
bool guard_changed(const uint8_t* guard, uint16_t count);
// GUARD_BYTES guard bytes in far memory (after the read-test buffer).
void arm_far_guard(FarPtr guard);
bool far_guard_changed(FarPtr guard);

// transfer_block.packet with its margins (and itself) preset, to be
// filled in: one fill over the three, which lie side by side.
DiskAddressPacket& preset_packet();
// The address to hand the BIOS for transfer_block.packet, for the next
// call only: the same memory, with the segment chosen so that
// packet-segment:(LBA + 2) lies in the margin after it.
FarPtr packet_address(uint16_t lba_low);
// True when the handler changed a margin of the packet.
bool packet_margin_changed();

// INT 13h through service_call (platform/service_call.h), with the checks
// that follow every call: the settings are verified and, when the handler
// changed them, repaired from their copy (or, past repair, the run ends
// after the warning).
void bios_disk_call(RegisterBlock& regs);

enum class HandlerFault : uint8_t {
    overrun,       // wrote past the buffer
    packet_write,  // wrote outside the disk address packet
    settings,      // changed the settings; repaired from their copy
};

// "*** INT 13h AH=XXh", the start of every warning line about a call of
// INT 13h function `function`; the caller writes the rest of the line.
void out_handler_warning_start(uint8_t function);

// Notes a fault of INT 13h function `function`; `asked` is the size of the
// buffer (overrun only).
void note_handler_fault(HandlerFault fault, uint8_t function, uint32_t asked);
// Writes the warning line of each fault noted since the last report, one
// per kind and function for the drive under check. While lines are held
// (a partly written line) it writes nothing.
void report_handler_faults();
void hold_fault_lines(bool hold);
// Forgets which warnings the previous drive had; at the start of each
// drive's check.
void begin_drive_faults();
