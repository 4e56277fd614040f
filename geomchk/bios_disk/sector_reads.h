// Sector reads through INT 13h: the extended read (AH=42h) when the
// extended parameters call succeeded for the drive, otherwise a CHS read
// (AH=02h) addressed from the geometry in ExtInfo.
//
// The reads never retry, never reset the drive and never verify the data.
// They can only read: the function number comes from ChsReadFunction or
// ExtReadFunction, two closed types whose only values are 02h and 42h, so
// no code path can put a write or format function (03h, 05h-07h, 0Bh, 43h
// ...) into AH.
#pragma once

#include <stdint.h>

#include "geomchk/bios_disk/ext_info.h"
#include "platform/machine.h"
#include "platform/service_numbers.h"

// 0: the BIOS returned with carry clear (AH not looked at).
// 1-255: carry set, the BIOS status in AH. 256: carry set with AH = 0.
// READ_NOT_ADDRESSABLE and READ_COUNT_TOO_LARGE are also returned without
// any BIOS call.
using ReadResult = uint16_t;

constexpr ReadResult READ_OK = 0;
// The LBA does not fit the CHS form: upper 32 bits set, bit 31 set, a
// cylinder above 1023, or a geometry without sectors (heads x sectors per
// track = 0) that gives no CHS address at all.
constexpr ReadResult READ_NOT_ADDRESSABLE = 4;
// A CHS read of 256 sectors or more (AL holds 8 bits).
constexpr ReadResult READ_COUNT_TOO_LARGE = 13;
// Carry set with AH = 0: a failure must never read as success.
constexpr ReadResult READ_FAILED_NO_STATUS = 256;

constexpr uint16_t CHS_MAX_COUNT = 255;
constexpr int32_t CHS_MAX_CYLINDER = 1023;

// The one INT 13h function a CHS read may issue: 02h, read sectors. Its
// value can only come from read(); there is no way to build one from a
// number.
class ChsReadFunction {
public:
    static constexpr ChsReadFunction read() { return ChsReadFunction(DISK_READ_SECTORS); }
    constexpr uint8_t ah() const { return ah_; }

private:
    explicit constexpr ChsReadFunction(uint8_t ah) : ah_(ah) {}
    uint8_t ah_;
};

// The one INT 13h function an extended read may issue: 42h, extended read.
class ExtReadFunction {
public:
    static constexpr ExtReadFunction read() { return ExtReadFunction(DISK_EXT_READ); }
    constexpr uint8_t ah() const { return ah_; }

private:
    explicit constexpr ExtReadFunction(uint8_t ah) : ah_(ah) {}
    uint8_t ah_;
};

// The Enhanced Disk Drive disk address packet of the extended read: 16
// bytes, little-endian, handed to the BIOS in DS:SI.
struct __attribute__((packed)) DiskAddressPacket {
    uint8_t packet_size;     // 10h
    uint8_t reserved;        // 0
    uint16_t sector_count;   // the count, sent unchanged
    uint16_t buffer_offset;
    uint16_t buffer_segment;
    uint64_t start_lba;      // the 64-bit LBA, copied unchanged
};
static_assert(sizeof(DiskAddressPacket) == 16, "the disk address packet is 16 bytes");

constexpr uint8_t PACKET_SIZE_FIELD = 0x10;

// Reads `count` sectors from `lba` of BIOS drive `drive` into `buffer`:
// the extended read (any 16-bit count, the 64-bit LBA sent as it is) when
// ext_in_use is set, else a CHS read with the heads and sectors per track
// of ext_info (its cylinders field is not consulted; the only limit is
// cylinder 1023; READ_NOT_ADDRESSABLE for an LBA whose upper 32 bits are
// not all zero). The two reads take their function as ChsReadFunction
// and ExtReadFunction and are private to sector_reads.cpp.
ReadResult read_sectors(uint8_t drive, int64_t lba, uint16_t count, FarPtr buffer);
