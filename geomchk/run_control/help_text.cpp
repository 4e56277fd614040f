#include "geomchk/run_control/help_text.h"

#include "common/text_output.h"

namespace {

// The lines one after another, each ended by NUL, and one more NUL (the
// literal's own) after the last: one block of text, no table of pointers.
// The /R read test is left out of the help on purpose: it is a tool for
// BIOS developers, not for everyday checks.
const char help_text[] =
    "GEOMCHK.EXE [/?] [/E] [/A] [/S[L]] [/D] [DriveNumber [DriveNumberTo]]\0"
    "  /? - This Help\0"
    "  /E - Disable INT 13h Extended Services information\0"
    "  /A - Enable ATA IDENTIFY Call\0"
    "  /S - Search for hidden (not reported by INT 13h) sectors\0"
    "  L - Use linear search for hidden sectors, by default - dichotomy\0"
    "  /D - Debug Mode\0"
    "  DriveNumber (0..255) - use this drive number\0"
    "    \"$\" before number is hex, i.e. $80=128\0";

}  // namespace

void write_help_text() {
    for (const char* line = help_text; *line != '\0';) {
        out_line(line);
        while (*line++ != '\0') {
        }
    }
}
