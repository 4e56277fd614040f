#include "geomchk/sector_probing/hidden_search.h"

#include "geomchk/bios_disk/ext_info.h"

int64_t find_real_size(uint8_t) { return ext_info.total_sectors; }
