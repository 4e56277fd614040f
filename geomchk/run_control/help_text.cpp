#include "geomchk/run_control/help_text.h"

#include "common/text_output.h"

namespace {

// The /R read test is left out of the help on purpose: it is a tool for
// BIOS developers, not for everyday checks.
const char* const help_text[] = {
    "GEOMCHK.EXE [/?] [/E] [/A] [/S[L]] [/D] [DriveNumber [DriveNumberTo]]",
    "  /? - This Help",
    "  /E - Disable INT 13h Extended Services information",
    "  /A - Enable ATA IDENTIFY Call",
    "  /S - Search for hidden (not reported by INT 13h) sectors",
    "  L - Use linear search for hidden sectors, by default - dichotomy",
    "  /D - Debug Mode",
    "  DriveNumber (0..255) - use this drive number",
    "    \"$\" before number is hex, i.e. $80=128",
};

}  // namespace

void write_help_text() {
    for (const char* line : help_text) out_line(line);
}
