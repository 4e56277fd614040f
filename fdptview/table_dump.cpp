#include "fdptview/table_dump.h"

#include "common/byte_checks.h"
#include "common/render.h"
#include "common/text_output.h"

namespace {

constexpr uint16_t TABLE_SIZE = 16;

// Field offsets within a fixed-disk parameter table.
constexpr uint16_t FIELD_LOGICAL_CYLINDERS = 0;
constexpr uint16_t FIELD_LOGICAL_HEADS = 2;
constexpr uint16_t FIELD_SIGNATURE = 3;
constexpr uint16_t FIELD_PHYSICAL_SECTORS = 4;
constexpr uint16_t FIELD_PHYSICAL_CYLINDERS = 9;
constexpr uint16_t FIELD_PHYSICAL_HEADS = 11;
constexpr uint16_t FIELD_LOGICAL_SECTORS = 14;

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

// Vector n is the far pointer at 0000:4n, offset word first.
FarPtr read_vector(uint8_t vector) {
    FarPtr entry = make_far(0, static_cast<uint16_t>(vector * 4));
    return make_far(far_read16(far_offset(entry, 2)), far_read16(entry));
}

uint8_t table_byte(FarPtr table, uint16_t field) { return far_read8(far_offset(table, field)); }
uint16_t table_word(FarPtr table, uint16_t field) { return far_read16(far_offset(table, field)); }

// "<label><decimal> (<hex>h)" on one line.
void value_line(const char* prefix, const char* label, uint16_t value, const Text& hex) {
    out_str(prefix);
    out_str(label);
    out_text(udec_text(value));
    out_str(" (");
    out_text(hex);
    out_line("h)");
}

}  // namespace

bool is_translated(FarPtr table) {
    if ((table_byte(table, FIELD_SIGNATURE) & SIGNATURE_MASK) != TRANSLATED_SIGNATURE) return false;
    return checksum8_far(table, TABLE_SIZE) == 0;
}

void show_table(FarPtr table, uint8_t index, uint8_t name_base) {
    bool translated = is_translated(table);
    const char* prefix = translated ? "Apparent " : "";
    out_str("Addr[");
    out_text(udec_text(index));
    out_str("]: ");
    out_text(ptr_text(table));
    out_str(" - ");
    out_line(drive_names[name_base + index]);

    uint16_t cylinders = table_word(table, FIELD_LOGICAL_CYLINDERS);
    uint8_t heads = table_byte(table, FIELD_LOGICAL_HEADS);
    uint8_t sectors = table_byte(table, FIELD_LOGICAL_SECTORS);
    value_line(prefix, "Cylinders: ", cylinders, hex4(cylinders));
    value_line(prefix, "Heads:     ", heads, hex2(heads));
    value_line(prefix, "Sectors:   ", sectors, hex2(sectors));
    if (translated) {
        uint16_t physical_cylinders = table_word(table, FIELD_PHYSICAL_CYLINDERS);
        uint8_t physical_heads = table_byte(table, FIELD_PHYSICAL_HEADS);
        uint8_t physical_sectors = table_byte(table, FIELD_PHYSICAL_SECTORS);
        value_line("", "  Actual Cylinders: ", physical_cylinders, hex4(physical_cylinders));
        value_line("", "  Actual Heads:     ", physical_heads, hex2(physical_heads));
        value_line("", "  Actual Sectors:   ", physical_sectors, hex2(physical_sectors));
    }
    out_newline();
}

void dump_vector(uint8_t vector, uint8_t count, uint8_t name_base) {
    out_str("=== INT ");
    out_text(hex2(vector));
    out_line("h ===");
    for (uint8_t i = 0; i < count; ++i) {
        // The vector is read again for every table, and the tables follow
        // one another within its segment.
        FarPtr table = far_offset(read_vector(vector), static_cast<uint16_t>(TABLE_SIZE * i));
        show_table(table, i, name_base);
    }
}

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
