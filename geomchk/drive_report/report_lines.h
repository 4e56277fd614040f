// Trace lines shared by the sections of a drive's report: those that
// carry a value.
#pragma once

#include <stdint.h>

#include "common/text.h"

// The trace line `label`, `value`, `suffix` (run_state/trace.h).
void trace_value(const char* label, const Text& value, const char* suffix);
// The trace line `label` and `value` in decimal.
void trace_decimal(const char* label, uint16_t value);
