// The ATA IDENTIFY DEVICE data of a drive, as INT 13h AH=25h returns it,
// and the report line of its model, serial number and firmware revision.
#pragma once

#include <stdint.h>

constexpr uint16_t IDENTIFY_SIZE = 512;

// The 256 little-endian words of the IDENTIFY data; word k at byte 2k.
struct IdentifyBuffer {
    uint8_t bytes[IDENTIFY_SIZE];
};
static_assert(sizeof(IdentifyBuffer) == IDENTIFY_SIZE, "IdentifyBuffer is 512 bytes");

// Refilled for every drive whose IDENTIFY call is made.
extern IdentifyBuffer identify_buffer;

// Sets all 512 bytes to 0.
void clear_identify_buffer();

// Swaps the characters of the serial number, firmware revision and model
// number into reading order (in place) and writes the line
// ATA Model: "...", S/N: "...", Rev: "..."; for data of only 00h or only
// FFh bytes it leaves a trace line instead.
void report_ata_identify();
