// The checksum of a BIOS table read in place (the DPTE, a fixed-disk
// parameter table). Kept apart from byte_checks.cpp because it reads real
// memory through the machine seam, which the pure helpers do not need.
#include "common/byte_checks.h"

uint8_t checksum8_far(FarPtr block, uint16_t size) {
    uint8_t sum = 0;
    for (uint16_t pos = size; pos > 0; --pos) {
        sum = static_cast<uint8_t>(sum + far_read8(far_offset(block, static_cast<uint16_t>(pos - 1))));
    }
    return sum;
}
