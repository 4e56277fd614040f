// The run-wide option values, set by run while it parses the command line
// and allocates the read-test buffer, read-only after that. A BIOS handler
// that writes where it should not must not change them: run seals them
// before the drive walk, and every INT 13h call checks them afterwards.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

constexpr uint16_t READ_COUNT_DEFAULT = 128;
constexpr uint16_t READ_COUNT_MAX = 512;
constexpr uint16_t SECTOR_BYTES = 512;

struct Settings {
    bool ext_disabled;    // /E: the INT 13h extensions are not queried
    bool hidden_search;   // /S: search past the reported end for hidden sectors
    bool linear_search;   // /SL: that search is linear instead of dichotomy
    bool debug_mode;      // /D: trace lines, output committed after each
    bool ata_identify;    // /A: the ATA IDENTIFY call is made
    bool read_test;       // /R: the LBA-0 read test runs for each drive
    uint16_t read_count;  // sectors of the read test: 1 to 512 once /R was seen
    FarPtr read_buffer;   // the read-test buffer from DOS, kept to the end
};

extern Settings settings;

// Keeps a complemented copy of the settings and their checksum, apart
// from them.
void seal_settings();
// Ends the checks (a new run starts unsealed).
void unseal_settings();

enum class SettingsCheck : uint8_t {
    intact,    // unchanged, or not sealed
    repaired,  // one of the two copies had changed; both hold the sealed values again
    lost,      // both changed: the sealed values are gone
};
SettingsCheck check_settings();
