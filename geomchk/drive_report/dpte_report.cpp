#include "geomchk/drive_report/dpte_report.h"

#include "common/far_record.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/drive_report/report_lines.h"

namespace {

// How a line shows its field: in hexadecimal with "h" behind, in binary
// with "b" behind, in decimal, or as the name of a bit field.
enum Shown : uint8_t { HEX, BINARY, DECIMAL, NAMED_YES_NO, NAMED_DEVICE, NAMED_CHS_TYPE };

// The names of the values of a bit field, value 0 first, one after the
// other with a NUL after each, and the mask of the field's width; for each
// NAMED_ kind.
struct __attribute__((packed)) FieldNames {
    const char* names;
    uint8_t mask;
};
const FieldNames FIELD_NAMES[] = {
    {"No\0Yes", 0x1},
    {"Master\0Slave", 0x1},  // bit 4 of the device register
    {"Bit-shift\0LBA assisted\0Reserved(2)\0Vendor specific", 0x3},  // bits 9-10 of the flags
};

struct DpteLine {
    uint8_t offset;  // of the field in the table
    Shown shown;
    // HEX and BINARY: how many digits; NAMED_: the field's first bit.
    uint8_t digits_or_bit;
};

constexpr DpteLine hex(FieldPlace field) { return DpteLine{field.offset, HEX, static_cast<uint8_t>(HEX_DIGITS_PER_BYTE * field.size)}; }
constexpr DpteLine binary(FieldPlace field) {
    return DpteLine{field.offset, BINARY, static_cast<uint8_t>(BINARY_DIGITS_PER_BYTE * field.size)};
}
// Both decimal fields are single bytes.
constexpr DpteLine decimal(FieldPlace field) { return DpteLine{field.offset, DECIMAL, 0}; }
constexpr DpteLine named(FieldPlace field, uint8_t first_bit, Shown names) { return DpteLine{field.offset, names, first_bit}; }

constexpr FieldPlace FLAGS = FIELD_PLACE(Dpte, flags);
constexpr FieldPlace DEVICE_REGISTER = FIELD_PLACE(Dpte, device_register);

// The block below its "DPTE Info:" title: one entry per line, and the
// labels of the lines in the same order, one after the other.
constexpr DpteLine DPTE_LINES[] = {
    hex(FIELD_PLACE(Dpte, io_port)),
    hex(FIELD_PLACE(Dpte, control_port)),
    binary(DEVICE_REGISTER),
    named(DEVICE_REGISTER, 4, NAMED_DEVICE),
    named(DEVICE_REGISTER, 6, NAMED_YES_NO),
    decimal(FIELD_PLACE(Dpte, irq_number)),
    decimal(FIELD_PLACE(Dpte, multiple_block_count)),
    hex(FIELD_PLACE(Dpte, dma_mode)),
    hex(FIELD_PLACE(Dpte, pio_mode)),
    binary(FLAGS),
    named(FLAGS, 0, NAMED_YES_NO),
    named(FLAGS, 1, NAMED_YES_NO),
    named(FLAGS, 2, NAMED_YES_NO),
    named(FLAGS, 3, NAMED_YES_NO),
    named(FLAGS, 4, NAMED_YES_NO),
    named(FLAGS, 5, NAMED_YES_NO),
    named(FLAGS, 6, NAMED_YES_NO),
    named(FLAGS, 7, NAMED_YES_NO),
    named(FLAGS, 8, NAMED_YES_NO),
    named(FLAGS, 9, NAMED_CHS_TYPE),  // printed whatever bit 3 says
    named(FLAGS, 11, NAMED_YES_NO),
    named(FLAGS, 12, NAMED_YES_NO),
    named(FLAGS, 13, NAMED_YES_NO),
    hex(FIELD_PLACE(Dpte, version)),
};
constexpr char DPTE_LABELS[] =
    "  I/O Port: \0"
    "  Control Port: \0"
    "  Device Register: \0"
    "    Device(4): \0"
    "    LBA(6): \0"
    "  IRQ Number: \0"
    "  MULTIPLE Block Count: \0"
    "  DMA Mode(High Nibble)/ISA Channel(Low Nibble): \0"
    "  PIO Mode: \0"
    "  Flags: \0"
    "    PIO>0 [and PIO field Valid](0): \0"
    "    MW DMA [and DMA field Valid](1): \0"
    "    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): \0"
    "    CHS Translation [Conventional Interface](3): \0"
    "    LBA Translation [Extended Interface](4): \0"
    "    Removeable Media(5): \0"
    "    ATAPI Device(6): \0"
    "    Host 32-bit wide data tranfers(7): \0"
    "    ATAPI Ready for PACKET Command Interrupt(8): \0"
    "    CHS Translation Type [when CHS Translation is Yes] (9,10): \0"
    "    Ultra DMA [and DMA field Valid](11): \0"
    "    HPA Active(12): \0"
    "    48-bit LBA(13): \0"
    "  Version: ";

// Each label ends with a NUL, the last one with the array's own.
static_assert(string_count(DPTE_LABELS, sizeof(DPTE_LABELS)) == sizeof(DPTE_LINES) / sizeof(DPTE_LINES[0]), "one label per DPTE line");

// `value` holds the word at the field's offset: for a one-byte field its
// low byte is the field, and the digits shown are only those of the field.
void write_value(const DpteLine& line, uint16_t value) {
    switch (line.shown) {
        case HEX:
            out_hex(value, line.digits_or_bit);
            out_line("h");
            return;
        case BINARY:
            out_bin(value, line.digits_or_bit);
            out_line("b");
            return;
        case DECIMAL:
            out_udec(low_byte(value));
            break;
        default: {
            const FieldNames& field = FIELD_NAMES[line.shown - NAMED_YES_NO];
            const char* name = field.names;
            for (uint8_t k = (value >> line.digits_or_bit) & field.mask; k > 0; --k) name = next_string(name);
            out_str(name);
            break;
        }
    }
    out_newline();
}

}  // namespace

void report_dpte() {
    out_line("DPTE Info:");
    const char* label = DPTE_LABELS;
    for (const DpteLine& line : DPTE_LINES) {
        out_str(label);
        label = next_string(label);
        // The last field, the version, is a byte below the checksum: the
        // word read stays inside the table.
        write_value(line, far_read16(far_offset(ext_info.DPTE, line.offset)));
    }
}
