// Trace lines: in debug mode every step is announced before it runs and the
// output is committed, so that a log on disk survives a hang.
#pragma once

#include <stdint.h>

// A trace line is written piece by piece. In debug mode trace_start writes
// "Debug -> " and `label` and returns true; the caller writes the rest of
// the line with the out_* functions (common/text_output.h) and ends it with
// trace_end, which ends the line and commits the output. Outside debug mode
// trace_start writes nothing and returns false, and the caller writes
// nothing either:
//     if (trace_start("Count = ")) { out_udec(count); trace_end(); }
bool trace_start(const char* label);
void trace_end();

// The trace line `text`.
void trace(const char* text);
// The trace line that announces a check: `name`, then " Check...".
void trace_check(const char* name);
// The trace line `label` and `value` in decimal.
void trace_decimal(const char* label, uint16_t value);

// Flushes standard output and asks DOS to commit its handle (INT 21h
// AH=68h). Whatever DOS answers, the run goes on.
void commit_output();
