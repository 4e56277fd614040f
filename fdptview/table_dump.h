// The fixed-disk parameter table viewer: the tables that the BIOS
// publishes through INT 41h (first hard disk, often an array of four) and
// INT 46h (second hard disk), read in place and dumped as text.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

constexpr uint8_t VECTOR_FIRST_DISK = 0x41;
constexpr uint8_t VECTOR_SECOND_DISK = 0x46;

// The whole report: the consistency messages, then the tables behind both
// vectors.
void view_tables();

// `count` consecutive 16-byte tables behind `vector`, named from entry
// `name_base` of the drive names on.
void dump_vector(uint8_t vector, uint8_t count, uint8_t name_base);

void show_table(FarPtr table, uint8_t index, uint8_t name_base);

// A table in the translated form: signature A0h-AFh and a zero checksum
// over its 16 bytes.
bool is_translated(FarPtr table);
