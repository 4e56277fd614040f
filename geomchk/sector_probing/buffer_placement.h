// Placement of the read-test buffer in DOS memory (INT 21h AH=48h): on a
// 4 KiB boundary, off every 4 KiB boundary, or 8 bytes into a paragraph.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

// The nil far pointer: no buffer.
constexpr FarPtr NO_BUFFER = {0, 0};
inline bool is_no_buffer(FarPtr p) { return p.segment == 0 && p.offset == 0; }

// A buffer of `size` bytes (at least 4 KiB reserved) starting on a 4 KiB
// boundary, or NO_BUFFER.
FarPtr alloc_buffer_aligned(int32_t size);

// A buffer of `size` bytes whose start is never on a 4 KiB boundary; with
// `misalign` it starts 8 bytes into the block's first paragraph. Or
// NO_BUFFER.
FarPtr alloc_buffer_unaligned(int32_t size, bool misalign);
