// ExtInfo: what the program believes about the drive under check, in the
// byte layout of the buffer that INT 13h AH=48h (extended get drive
// parameters, Enhanced Disk Drive layout) fills: 74 bytes, packed,
// little-endian. The BIOS writes straight into it; without the extensions
// the standard-parameters check fills it from AH=08h in the same layout.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/machine.h"

constexpr uint16_t EXT_INFO_SIZE = 74;
constexpr uint16_t DEVICE_PATH_KEY = 0xBEDD;

// Ext_Flags bits.
constexpr uint16_t EXT_FLAG_DMA_TRANSPARENT = 1u << 0;  // D
constexpr uint16_t EXT_FLAG_GEOMETRY_VALID = 1u << 1;   // T
constexpr uint16_t EXT_FLAG_REMOVABLE = 1u << 2;        // R
constexpr uint16_t EXT_FLAG_WRITE_VERIFY = 1u << 3;     // V
constexpr uint16_t EXT_FLAG_CHANGE_LINE = 1u << 4;      // C
constexpr uint16_t EXT_FLAG_LOCKABLE = 1u << 5;         // L
constexpr uint16_t EXT_FLAG_NO_MEDIA = 1u << 6;         // M
constexpr uint16_t EXT_FLAG_FN50_ACCESS = 1u << 7;      // I

struct __attribute__((packed)) ExtInfo {
    uint16_t info_size;
    uint16_t Ext_Flags;
    int32_t cylinders;
    int32_t heads;
    int32_t sectors_per_track;
    int64_t total_sectors;
    uint16_t sector_size;
    FarPtr DPTE;
    uint16_t Key;
    uint8_t Len;
    uint8_t reserved[3];
    char host_bus[4];
    char interface_type[8];
    uint8_t interface_path[8];
    uint8_t device_path[16];  // 8 bytes in the 66-byte form, then path_reserved and path_checksum
    uint8_t path_reserved;
    uint8_t path_checksum;
};

static_assert(sizeof(ExtInfo) == EXT_INFO_SIZE, "ExtInfo is the 74-byte EDD buffer");
static_assert(offsetof(ExtInfo, info_size) == 0, "info_size at 0");
static_assert(offsetof(ExtInfo, Ext_Flags) == 2, "Ext_Flags at 2");
static_assert(offsetof(ExtInfo, cylinders) == 4, "cylinders at 4");
static_assert(offsetof(ExtInfo, heads) == 8, "heads at 8");
static_assert(offsetof(ExtInfo, sectors_per_track) == 12, "sectors_per_track at 12");
static_assert(offsetof(ExtInfo, total_sectors) == 16, "total_sectors at 16");
static_assert(offsetof(ExtInfo, sector_size) == 24, "sector_size at 24");
static_assert(offsetof(ExtInfo, DPTE) == 26, "DPTE at 26 (offset), 28 (segment)");
static_assert(offsetof(ExtInfo, Key) == 30, "Key at 30");
static_assert(offsetof(ExtInfo, Len) == 32, "Len at 32");
static_assert(offsetof(ExtInfo, reserved) == 33, "reserved at 33");
static_assert(offsetof(ExtInfo, host_bus) == 36, "host_bus at 36");
static_assert(offsetof(ExtInfo, interface_type) == 40, "interface_type at 40");
static_assert(offsetof(ExtInfo, interface_path) == 48, "interface_path at 48");
static_assert(offsetof(ExtInfo, device_path) == 56, "device_path at 56");
static_assert(offsetof(ExtInfo, path_reserved) == 72, "path_reserved at 72 (74-byte form)");
static_assert(offsetof(ExtInfo, path_checksum) == 73, "path_checksum at 73 (74-byte form)");

// Offset of Key: the device path information and its checksum start here.
constexpr uint16_t EXT_INFO_KEY_OFFSET = 30;
// Bytes of ExtInfo from Key to the end of the record.
constexpr uint16_t EXT_INFO_PATH_BYTES = EXT_INFO_SIZE - EXT_INFO_KEY_OFFSET;

// The record of the drive under check, refilled for every drive.
extern ExtInfo ext_info;
// True only after a successful extended parameters call for this drive:
// then the sector reads use the extended read.
extern bool ext_in_use;

// Sets all 74 bytes to 0.
void clear_ext_info();
