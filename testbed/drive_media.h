// The media of a drive in the disk model: its real size and what the
// handler does with reads (AH=02h CHS, AH=42h extended), including reads
// past the real end. Scenario key of a drive entry: "media"
// (testbed/README.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testbed/simulated_pc.h"

namespace testbed {

struct DriveModel;

// What the handler does with a sector at or past the real end.
enum class PastEnd {
    error,      // the read stops there: carry set, AH = past_end_status
    data,       // success, the sector's data arrives as if it existed
    untouched,  // success, the buffer is left as it was
    stale,      // success, the buffer gets a copy of the last sector transferred
    fixed,      // success, every byte of the sector is past_end_fill
};

// A change of the handler's answer past the end during a run: once the
// sector `lba` has been read, sectors past the end are answered with
// `past_end` instead.
struct PastEndSwitch {
    uint64_t lba = 0;
    PastEnd past_end = PastEnd::error;
};

// Reads of more than `max` sectors: carry with `status`; with `transfer`
// the sectors are transferred all the same.
struct CountLimit {
    uint32_t max = 0;
    uint8_t status = 0x01;
    bool transfer = false;
};

struct LbaRange {
    uint64_t first = 0;
    uint64_t last = 0;
};

// A word the handler writes on a failed extended read, in the packet's
// segment at offset `at` (plus the low 16 bits of the LBA when
// `lba_relative`): MEMDISK zeroes packet-segment:(LBA + 2).
struct StrayWord {
    uint16_t at = 2;
    bool lba_relative = true;
    uint16_t value = 0;
};

struct DriveMediaModel {
    uint64_t real_sectors = 0;     // LBAs 0 .. real_sectors - 1 exist
    uint32_t sector_size = 512;    // bytes transferred per sector
    PastEnd past_end = PastEnd::error;
    uint8_t past_end_status = 0x01;
    uint8_t past_end_fill = 0x00;             // the bytes of PastEnd::fixed
    std::optional<uint64_t> past_end_stop;    // from this LBA on every read fails with past_end_status
    std::optional<PastEndSwitch> past_end_switch;
    std::vector<LbaRange> blank;              // sectors whose bytes are all zero
    std::optional<LbaRange> stale_noise;      // bytes of a stale copy that change from read to read
    uint8_t bad_chs_status = 0x01;  // sector 0, sector above the last, head above the last
    std::optional<uint32_t> chs_cylinders;  // AH=02h refuses cylinders from this one on (bad_chs_status)
    std::vector<LbaRange> untouched;  // reported as read, never transferred
    std::optional<CountLimit> chs_limit;
    std::optional<CountLimit> ext_limit;
    bool wrap_offset = false;  // the transfer address wraps inside the buffer's segment
    uint8_t wrap_bit = 0;      // 1 to 63: an LBA of 2^wrap_bit or more is read modulo 2^wrap_bit; 0: no wrap
    bool dma_boundary = false;        // AH=02h refuses a buffer across a 64 KiB boundary (09h)
    bool ext_count_low_byte = false;  // AH=42h uses only the low byte of the packet's count
    std::optional<StrayWord> stray_word;

    // Run state.
    std::vector<uint8_t> last_transferred;  // for PastEnd::stale; empty before the first transfer
    uint64_t reads = 0;                     // AH=02h and 42h calls answered for this drive
    bool switched = false;                  // past_end_switch has taken effect
};

// Reads the "media" key of one `bios.drives` entry. Call after the
// geometry of `drive` is set: the real size defaults to its product.
void load_drive_media(DriveModel& drive, const nlohmann::json& entry);

// Answers AH=02h and 42h for a listed drive. Returns false for any other
// function.
bool drive_media_interrupt(SimulatedPc::State& s, DriveModel& drive, CpuRegisters& regs, std::string& note);

// The 512 (sector_size) bytes a sector holds: "LBA=" and the LBA in 12
// hexadecimal digits, then zeros, as on the marked images of the real-BIOS
// measurements.
std::vector<uint8_t> sector_content(uint64_t lba, uint32_t sector_size);

// What sector `lba` of the media holds: sector_content, or zeros where it
// lies in a `blank` range.
std::vector<uint8_t> media_content(const DriveMediaModel& m, uint64_t lba);

}  // namespace testbed
