#include "geomchk/run_state/settings.h"

// Apart from its sealed copy (settings_seal.cpp), so that one stray write
// is unlikely to reach both.
Settings settings;
