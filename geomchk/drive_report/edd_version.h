// The name of the INT 13h extensions version that the presence check
// (AH=41h) returns in AH.
#pragma once

#include <stdint.h>

// "1.x" for 01h, "2.0" for 20h, "2.1" for 21h, "3.0" for 30h; "Unknown"
// for any other byte.
const char* edd_version_name(uint8_t version);
