#include "geomchk/sector_probing/read_test.h"

void lba0_read_test(uint8_t) {}
