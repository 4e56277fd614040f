// Line writers shared by the sections of a drive's report: trace lines
// that carry a value, and the trimmed character fields (host bus,
// interface type, ATA model, serial number, firmware revision).
#pragma once

#include <stdint.h>

#include "common/text.h"

// The trace line `label`, `value`, `suffix` (run_state/trace.h).
void trace_value(const char* label, const Text& value, const char* suffix);
// The trace line `label` and `value` in decimal.
void trace_decimal(const char* label, uint16_t value);

// `label`, then the `n` bytes of `field` with the padding at both ends
// dropped as trim_field drops it, into the current write statement.
void out_trimmed(const char* label, const char* field, uint8_t n);
