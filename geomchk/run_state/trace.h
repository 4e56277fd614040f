// Trace lines: in debug mode every step is announced before it runs and the
// output is committed, so that a log on disk survives a hang.
#pragma once

#include "common/text.h"

// Writes "Debug -> " and the text as one line, then commits the output; in
// debug mode only. Outside debug mode it does nothing at all.
void trace(const Text& text);
void trace(const char* text);

// Flushes standard output and asks DOS to commit its handle (INT 21h
// AH=68h). Whatever DOS answers, the run goes on.
void commit_output();
