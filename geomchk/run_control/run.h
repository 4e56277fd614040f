// GEOMCHK's run: help, options, settings lines and the drive walk.
#pragma once

// The whole job: ends the program itself after the help text (exit 0) and
// after "No Memory" (exit 1); otherwise returns after the last drive.
void run();
