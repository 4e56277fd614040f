/*
 * Holds the drive state that probes fill and reads consult.
 */
#include "geomchk/bios_disk/ext_info.h"

ExtInfo ext_info;
bool ext_in_use = false;

// Leaves ext_in_use unchanged; check_drive resets it separately.
void clear_ext_info() {
    auto* bytes = reinterpret_cast<uint8_t*>(&ext_info);
    for (uint16_t i = 0; i < EXT_INFO_SIZE; ++i) bytes[i] = 0;
}
