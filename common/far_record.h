// BIOS tables read in place in real-mode memory through their record
// layout: a packed struct fixes the offsets (with static_asserts beside
// it), and a field is read at its offset with its width, so that the
// record itself is never copied.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/machine.h"

// Where a field of 1 or 2 bytes lies in its record; made by FIELD_PLACE,
// so that tables of report rows can name fields.
struct FieldPlace {
    uint8_t offset;
    uint8_t size;
};
#define FIELD_PLACE(Record, field) \
    FieldPlace { offsetof(Record, field), sizeof(Record::field) }

// The field's value, widened to 16 bits. The offset wraps within the
// record's segment, and so does the high byte of a word at FFFFh.
inline uint16_t far_field(FarPtr record, FieldPlace place) {
    FarPtr at = far_offset(record, place.offset);
    return place.size == 1 ? far_read8(at) : far_read16(at);
}
