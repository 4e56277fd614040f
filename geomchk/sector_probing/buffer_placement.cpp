/*
 * Reserves DOS memory in 16-byte paragraphs and chooses the start segment by its low eight bits,
 * which are zero exactly on a 4 KiB boundary. Both allocators request slack beforehand, so the
 * moved start still has size bytes behind it. The block's own segment is not kept.
 */
#include "geomchk/sector_probing/buffer_placement.h"

#include "platform/service_call.h"

namespace {

constexpr int32_t PAGE_BYTES = 4096;
constexpr int32_t PARAGRAPH_BYTES = 16;
constexpr int32_t PARAGRAPH_MASK = PARAGRAPH_BYTES - 1;
// Slack that lets the start move up to the next 4 KiB boundary: 255
// paragraphs.
constexpr int32_t PAGE_SLACK_BYTES = PAGE_BYTES - PARAGRAPH_BYTES;
constexpr uint32_t PARAGRAPH_LIMIT = 0x10000;
constexpr uint16_t PAGE_SEGMENT_MASK = 0x00FF;  // segment bits below a 4 KiB boundary
constexpr uint16_t PAGE_SEGMENT_STEP = 0x0100;
constexpr uint16_t MISALIGN_OFFSET = 8;

int32_t round_up_to_paragraph(int32_t size) {
    if ((size & PARAGRAPH_MASK) != 0) size = (size & ~PARAGRAPH_MASK) + PARAGRAPH_BYTES;
    return size;
}

// INT 21h AH=48h; the segment of the block, or 0 when DOS refuses.
uint16_t dos_allocate(uint16_t paragraphs) {
    RegisterBlock regs = service_request(DOS_ALLOCATE);
    regs.bx = paragraphs;
    service_call(INT_DOS, regs);
    if (carry_set(regs)) return 0;
    return regs.ax;
}

}  // namespace

FarPtr alloc_buffer_aligned(int32_t size) {
    if (size <= 0) return NO_BUFFER;
    size = size < PAGE_BYTES ? PAGE_BYTES : round_up_to_paragraph(size);
    uint32_t paragraphs = static_cast<uint32_t>(size + PAGE_SLACK_BYTES) >> 4;
    // BX carries the count in 16 bits, so a larger one would be cut to a small request.
    if (paragraphs >= PARAGRAPH_LIMIT) return NO_BUFFER;
    uint16_t segment = dos_allocate(static_cast<uint16_t>(paragraphs));
    if (segment == 0) return NO_BUFFER;
    if ((segment & PAGE_SEGMENT_MASK) != 0) {
        // Segment 1234h becomes 1300h, skipping 204 paragraphs; xx01h skips the full 255 of slack.
        segment = static_cast<uint16_t>((segment & ~PAGE_SEGMENT_MASK) + PAGE_SEGMENT_STEP);
    }
    return make_far(segment, 0);
}

FarPtr alloc_buffer_unaligned(int32_t size, bool misalign) {
    if (size <= 0) return NO_BUFFER;
    size = round_up_to_paragraph(size);
    // The extra paragraph covers either the 8-byte offset or the one-segment step below, never
    // both.
    uint32_t paragraphs = (static_cast<uint32_t>(size) >> 4) + 1;
    if (paragraphs >= PARAGRAPH_LIMIT) return NO_BUFFER;
    uint16_t segment = dos_allocate(static_cast<uint16_t>(paragraphs));
    if (segment == 0) return NO_BUFFER;
    if (misalign) return make_far(segment, MISALIGN_OFFSET);
    // 2000h becomes 2001h, just off the boundary.
    if ((segment & PAGE_SEGMENT_MASK) == 0) segment = static_cast<uint16_t>(segment + 1);
    return make_far(segment, 0);
}
