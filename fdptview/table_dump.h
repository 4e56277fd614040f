// The fixed-disk parameter table viewer: the tables that the BIOS
// publishes through INT 41h (first hard disk, often an array of four) and
// INT 46h (second hard disk), read in place and dumped as text.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint8_t VECTOR_FIRST_DISK = 0x41;
constexpr uint8_t VECTOR_SECOND_DISK = 0x46;

// The fixed-disk parameter table, in its standard form or in the
// translated form (signature A0h-AFh) that also carries the physical
// geometry. Only the fields the viewer reads are named.
struct __attribute__((packed)) FixedDiskParameterTable {
    uint16_t logical_cylinders;
    uint8_t logical_heads;
    uint8_t signature;
    uint8_t physical_sectors;
    uint8_t unread_5_to_8[4];
    uint16_t physical_cylinders;
    uint8_t physical_heads;
    uint8_t unread_12_to_13[2];
    uint8_t logical_sectors;
    uint8_t checksum;
};
static_assert(sizeof(FixedDiskParameterTable) == 16, "a parameter table is 16 bytes");
static_assert(offsetof(FixedDiskParameterTable, logical_heads) == 2, "logical heads at 2");
static_assert(offsetof(FixedDiskParameterTable, signature) == 3, "signature at 3");
static_assert(offsetof(FixedDiskParameterTable, physical_sectors) == 4, "physical sectors at 4");
static_assert(offsetof(FixedDiskParameterTable, physical_cylinders) == 9, "physical cylinders at 9");
static_assert(offsetof(FixedDiskParameterTable, physical_heads) == 11, "physical heads at 11");
static_assert(offsetof(FixedDiskParameterTable, logical_sectors) == 14, "logical sectors at 14");
static_assert(offsetof(FixedDiskParameterTable, checksum) == 15, "checksum at 15");

// The whole report: the consistency messages, then the tables behind both
// vectors (four behind INT 41h, one behind INT 46h).
void view_tables();
