// GEOMCHK's run: help, options, settings lines and the drive walk.
#pragma once

#include <stdint.h>

#include "geomchk/run_control/command_line.h"

// The whole job: ends the program itself after the help text (exit 0) and
// after "No Memory" (exit 1); otherwise returns after the last drive.
void run();

// Every step of run after reading the command tail; run_with lets tests
// hand in arguments directly.
void run_with(const Arguments& args);

// Asks the BIOS how many drives of the kind of `base` (00h floppy, 80h
// hard disk) there are and checks each of them strictly.
void enumerate_drives(uint8_t base);
