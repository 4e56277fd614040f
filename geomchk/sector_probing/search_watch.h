// A search you can watch and stop.
//
// A search on a disk whose handler lies can run for days. After each of
// its probes the search asks the watch here, which looks at the BIOS tick
// count (40:6C, about 18.2 ticks a second) and does its work only when the
// count has moved on: then it looks at the keyboard, and once the search
// has run for WATCH_QUIET_TICKS it shows, at most every
// WATCH_REFRESH_TICKS, a progress line on the screen (drive, the LBA just
// probed and the reads so far), rewritten in place.
//
// The progress line is written through the BIOS (INT 10h teletype), never
// through DOS: it cannot reach standard output, a file standard output is
// redirected to, nor any copy DOS makes of what the program writes. It is
// shown only while standard error is the console (a person is watching),
// and is wiped (spaces, the cursor back to column 0) before any report
// line is written while it stands and when the search ends.
//
// Keys: Esc stops the search (the caller ends it at the last readable
// position found so far); Ctrl-C or Ctrl-Break ends the run as the
// Ctrl-Break handler does (stop_on_break); any other key is taken and
// dropped.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

constexpr uint16_t WATCH_QUIET_TICKS = 36;   // about 2 seconds without progress line
constexpr uint16_t WATCH_REFRESH_TICKS = 5;  // about 3.6 progress lines a second at most

// At the start of a drive's search.
void watch_begin(uint8_t drive);

// What the probe loop looks at after each probe, at a cost of one count
// and one compare: the reads so far and the tick count seen last. When
// the tick count has moved on it calls watch_tick.
struct WatchCount {
    uint32_t reads;
    uint16_t seen;
};
extern WatchCount watch_count;
constexpr uint16_t BDA_SEGMENT = 0x0040;
constexpr uint16_t BDA_TICK_COUNT = 0x006C;  // low word of the doubleword
__attribute__((always_inline)) inline uint16_t bios_tick_count() {
    return far_read16(make_far(BDA_SEGMENT, BDA_TICK_COUNT));
}
// The keyboard and the progress line, when the tick count has moved on
// (`now`) after the probe of `lba`: true when the user asked to stop the
// search.
bool watch_tick(int64_t lba, uint16_t now);

// Wipes the progress line if it stands (before a report line, at the end
// of the search); the next progress line comes at the next refresh.
void watch_pause();
