#include "geomchk/drive_report/dpte_report.h"

#include "common/byte_checks.h"
#include "common/far_record.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"

namespace {

// Bit 4 of the device register, and bits 9-10 of the option flags.
const char* const device_names[2] = {"Master", "Slave"};
const char* const chs_translation_names[4] = {"Bit-shift", "LBA assisted", "Reserved(2)", "Vendor specific"};

// How a line shows its field: in hexadecimal with "h" behind (two digits
// per byte), in binary with "b" behind (eight per byte), in decimal, or
// as the name of a bit field.
enum class Shown : uint8_t { hex, binary, decimal, named };

// The names of a bit field and its width.
struct FieldNames {
    NameTable names;
    uint8_t width;
};
enum Names : uint8_t { YES_NO, DEVICE, CHS_TYPE };
const FieldNames FIELD_NAMES[] = {{no_yes_names, 1}, {device_names, 1}, {chs_translation_names, 2}};

struct DpteLine {
    uint8_t offset;  // of the field in the table
    uint8_t size;    // of the field: 1 or 2 bytes
    Shown shown;
    uint8_t first_bit;  // named: where the field starts, and its names
    Names names;
};

constexpr DpteLine line(FieldPlace field, Shown shown) { return DpteLine{field.offset, field.size, shown, 0, YES_NO}; }
constexpr DpteLine named(FieldPlace field, uint8_t first_bit, Names names) {
    return DpteLine{field.offset, field.size, Shown::named, first_bit, names};
}

constexpr FieldPlace FLAGS = FIELD_PLACE(Dpte, flags);
constexpr FieldPlace DEVICE_REGISTER = FIELD_PLACE(Dpte, device_register);

// The block below its "DPTE Info:" title: one entry per line, and the
// labels of the lines in the same order, one after the other.
constexpr DpteLine DPTE_LINES[] = {
    line(FIELD_PLACE(Dpte, io_port), Shown::hex),
    line(FIELD_PLACE(Dpte, control_port), Shown::hex),
    line(DEVICE_REGISTER, Shown::binary),
    named(DEVICE_REGISTER, 4, DEVICE),
    named(DEVICE_REGISTER, 6, YES_NO),
    line(FIELD_PLACE(Dpte, irq_number), Shown::decimal),
    line(FIELD_PLACE(Dpte, multiple_block_count), Shown::decimal),
    line(FIELD_PLACE(Dpte, dma_mode), Shown::hex),
    line(FIELD_PLACE(Dpte, pio_mode), Shown::hex),
    line(FLAGS, Shown::binary),
    named(FLAGS, 0, YES_NO),
    named(FLAGS, 1, YES_NO),
    named(FLAGS, 2, YES_NO),
    named(FLAGS, 3, YES_NO),
    named(FLAGS, 4, YES_NO),
    named(FLAGS, 5, YES_NO),
    named(FLAGS, 6, YES_NO),
    named(FLAGS, 7, YES_NO),
    named(FLAGS, 8, YES_NO),
    named(FLAGS, 9, CHS_TYPE),  // printed whatever bit 3 says
    named(FLAGS, 11, YES_NO),
    named(FLAGS, 12, YES_NO),
    named(FLAGS, 13, YES_NO),
    line(FIELD_PLACE(Dpte, version), Shown::hex),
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
constexpr size_t label_count() {
    size_t n = 0;
    for (char c : DPTE_LABELS) n += c == '\0';
    return n;
}
static_assert(label_count() == sizeof(DPTE_LINES) / sizeof(DPTE_LINES[0]), "one label per DPTE line");

void write_value(const DpteLine& line, uint16_t value) {
    switch (line.shown) {
        case Shown::hex:
            out_hex(value, static_cast<uint8_t>(2 * line.size));
            out_line("h");
            return;
        case Shown::binary:
            out_bin(value, static_cast<uint8_t>(8 * line.size));
            out_line("b");
            return;
        case Shown::decimal:
            out_udec(value);
            break;
        case Shown::named: {
            const FieldNames& names = FIELD_NAMES[line.names];
            out_str(names.names[bit_field(value, line.first_bit, names.width)]);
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
        while (*label++ != '\0') {
        }
        write_value(line, far_field(ext_info.DPTE, FieldPlace{line.offset, line.size}));
    }
}
