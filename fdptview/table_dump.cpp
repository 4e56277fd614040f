#include "fdptview/table_dump.h"

#include "common/byte_checks.h"
#include "common/far_record.h"
#include "common/render.h"
#include "common/text_output.h"

namespace {

using Table = FixedDiskParameterTable;
constexpr uint16_t TABLE_SIZE = sizeof(Table);

constexpr uint8_t SIGNATURE_MASK = 0xF0;
constexpr uint8_t TRANSLATED_SIGNATURE = 0xA0;

constexpr uint8_t FIRST_DISK_TABLES = 4;
constexpr uint8_t SECOND_DISK_TABLES = 1;
constexpr uint8_t SECOND_DISK_NAME = 1;

const char* const drive_names[4] = {
    "Int 13h Drive 80h (Old Primary Master)",
    "Int 13h Drive 81h (Old Primary Slave)",
    "Int 13h Drive 82h (Old Secondary Master)",
    "Int 13h Drive 83h (Old Secondary Slave)",
};

// The value lines of a table block: "<label><decimal> (<hex>h)", words
// with four hex digits, bytes with two. The first three, the geometry the
// BIOS presents, take the "Apparent " prefix of a translated table; the
// physical geometry follows only for a translated table.
struct ValueRow {
    const char* label;
    FieldPlace field;
};

constexpr uint8_t LOGICAL_ROWS = 3;
constexpr ValueRow VALUE_ROWS[] = {
    {"Cylinders: ", FIELD_PLACE(Table, logical_cylinders)},
    {"Heads:     ", FIELD_PLACE(Table, logical_heads)},
    {"Sectors:   ", FIELD_PLACE(Table, logical_sectors)},
    {"  Actual Cylinders: ", FIELD_PLACE(Table, physical_cylinders)},
    {"  Actual Heads:     ", FIELD_PLACE(Table, physical_heads)},
    {"  Actual Sectors:   ", FIELD_PLACE(Table, physical_sectors)},
};
constexpr uint8_t ALL_ROWS = sizeof(VALUE_ROWS) / sizeof(VALUE_ROWS[0]);

// Vector n is the far pointer at 0000:4n, offset word first.
FarPtr read_vector(uint8_t vector) {
    FarPtr entry = make_far(0, static_cast<uint16_t>(vector * 4));
    return make_far(far_read16(far_offset(entry, 2)), far_read16(entry));
}

// The translated form: the signature first, the checksum over the 16
// bytes only when the signature matches.
bool is_translated(FarPtr table) {
    uint8_t signature = static_cast<uint8_t>(far_field(table, FIELD_PLACE(Table, signature)));
    if ((signature & SIGNATURE_MASK) != TRANSLATED_SIGNATURE) return false;
    return checksum8_far(table, TABLE_SIZE) == 0;
}

void show_table(FarPtr table, uint8_t index, uint8_t name_base) {
    bool translated = is_translated(table);
    out_str("Addr[");
    out_udec(index);
    out_str("]: ");
    out_ptr(table);
    out_str(" - ");
    out_line(drive_names[name_base + index]);

    for (uint8_t i = 0; i < (translated ? ALL_ROWS : LOGICAL_ROWS); ++i) {
        const ValueRow& row = VALUE_ROWS[i];
        uint16_t value = far_field(table, row.field);
        if (translated && i < LOGICAL_ROWS) out_str("Apparent ");
        out_str(row.label);
        out_udec(value);
        out_str(" (");
        out_hex(value, static_cast<uint8_t>(2 * row.field.size));
        out_line("h)");
    }
    out_newline();
}

// `count` consecutive tables behind `vector`, named from drive_names
// entry `name_base` on.
void dump_vector(uint8_t vector, uint8_t count, uint8_t name_base) {
    out_str("=== INT ");
    out_hex(vector, 2);
    out_line("h ===");
    for (uint8_t i = 0; i < count; ++i) {
        // The vector is read again for every table, and the tables follow
        // one another within its segment.
        FarPtr table = far_offset(read_vector(vector), static_cast<uint16_t>(TABLE_SIZE * i));
        show_table(table, i, name_base);
    }
}

}  // namespace

void view_tables() {
    FarPtr first = read_vector(VECTOR_FIRST_DISK);
    FarPtr second = read_vector(VECTOR_SECOND_DISK);
    if (second.segment == first.segment && second.offset == static_cast<uint16_t>(first.offset + TABLE_SIZE)) {
        out_line("*** INT 41h correctly defines 4 FDPTs probably ***");
    }
    first = read_vector(VECTOR_FIRST_DISK);
    second = read_vector(VECTOR_SECOND_DISK);
    if (far_equal(first, second)) {
        out_line("*** INT 46h is equal to INT 41h and incorrect probably ***");
    }
    dump_vector(VECTOR_FIRST_DISK, FIRST_DISK_TABLES, 0);
    dump_vector(VECTOR_SECOND_DISK, SECOND_DISK_TABLES, SECOND_DISK_NAME);
}
