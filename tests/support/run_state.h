// GEOMCHK's run-wide state back to that of a fresh start, for host tests
// that run parts of the program again in one process (under DOS every
// global starts zero).
#pragma once

#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/drive_report/ata_identify.h"
#include "geomchk/run_state/settings.h"

namespace testsupport {

inline void reset_run_state() {
    unseal_settings();  // a run of the whole program in this process may have sealed them
    settings = Settings{};
    clear_ext_info();
    ext_in_use = false;
    clear_identify_buffer();
}

}  // namespace testsupport
