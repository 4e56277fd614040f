// The help text of GEOMCHK.
#pragma once

void write_help_text();
