#include "geomchk/drive_report/dpte_report.h"

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "platform/machine.h"

const char* const device_names[2] = {"Master", "Slave"};
const char* const chs_translation_names[4] = {"Bit-shift", "LBA assisted", "Reserved(2)", "Vendor specific"};

namespace {

// Offsets of the fields in the table.
constexpr uint16_t DPTE_IO_PORT = 0;
constexpr uint16_t DPTE_CONTROL_PORT = 2;
constexpr uint16_t DPTE_DEVICE_REGISTER = 4;
constexpr uint16_t DPTE_IRQ = 6;
constexpr uint16_t DPTE_BLOCK_COUNT = 7;
constexpr uint16_t DPTE_DMA = 8;
constexpr uint16_t DPTE_PIO = 9;
constexpr uint16_t DPTE_FLAGS = 10;
constexpr uint16_t DPTE_VERSION = 14;

constexpr int32_t DEVICE_SELECT_BIT = 4;
constexpr int32_t DEVICE_LBA_BIT = 6;
constexpr int32_t CHS_TYPE_FIRST_BIT = 9;
constexpr int32_t CHS_TYPE_WIDTH = 2;

// One Yes/No line per single-bit option flag, in bit order up to bit 8;
// the translation type (bits 9-10) and bits 11 to 13 follow separately.
struct FlagLine {
    int32_t bit;
    const char* label;
};

constexpr FlagLine LOW_FLAG_LINES[] = {
    {0, "    PIO>0 [and PIO field Valid](0): "},
    {1, "    MW DMA [and DMA field Valid](1): "},
    {2, "    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): "},
    {3, "    CHS Translation [Conventional Interface](3): "},
    {4, "    LBA Translation [Extended Interface](4): "},
    {5, "    Removeable Media(5): "},
    {6, "    ATAPI Device(6): "},
    {7, "    Host 32-bit wide data tranfers(7): "},
    {8, "    ATAPI Ready for PACKET Command Interrupt(8): "},
};

constexpr FlagLine HIGH_FLAG_LINES[] = {
    {11, "    Ultra DMA [and DMA field Valid](11): "},
    {12, "    HPA Active(12): "},
    {13, "    48-bit LBA(13): "},
};

uint8_t table_byte(uint16_t offset) { return far_read8(far_offset(ext_info.DPTE, offset)); }
uint16_t table_word(uint16_t offset) { return far_read16(far_offset(ext_info.DPTE, offset)); }

void write_line(const char* label, const Text& value, const char* suffix) {
    out_str(label);
    out_text(value);
    out_line(suffix);
}

void write_flag_lines(const FlagLine* lines, uint16_t count, uint16_t flags) {
    for (uint16_t i = 0; i < count; ++i) write_line(lines[i].label, yes_no_bit(flags, lines[i].bit), "");
}

}  // namespace

void report_dpte() {
    out_line("DPTE Info:");
    write_line("  I/O Port: ", hex4(table_word(DPTE_IO_PORT)), "h");
    write_line("  Control Port: ", hex4(table_word(DPTE_CONTROL_PORT)), "h");
    const uint8_t device_register = table_byte(DPTE_DEVICE_REGISTER);
    write_line("  Device Register: ", bin8(device_register), "b");
    write_line("    Device(4): ", bit_field_name(device_register, DEVICE_SELECT_BIT, 1, device_names), "");
    write_line("    LBA(6): ", yes_no_bit(device_register, DEVICE_LBA_BIT), "");
    write_line("  IRQ Number: ", udec_text(table_byte(DPTE_IRQ)), "");
    write_line("  MULTIPLE Block Count: ", udec_text(table_byte(DPTE_BLOCK_COUNT)), "");
    write_line("  DMA Mode(High Nibble)/ISA Channel(Low Nibble): ", hex2(table_byte(DPTE_DMA)), "h");
    write_line("  PIO Mode: ", hex2(table_byte(DPTE_PIO)), "h");
    const uint16_t flags = table_word(DPTE_FLAGS);
    write_line("  Flags: ", bin16(flags), "b");
    write_flag_lines(LOW_FLAG_LINES, sizeof(LOW_FLAG_LINES) / sizeof(LOW_FLAG_LINES[0]), flags);
    write_line("    CHS Translation Type [when CHS Translation is Yes] (9,10): ",
               bit_field_name(flags, CHS_TYPE_FIRST_BIT, CHS_TYPE_WIDTH, chs_translation_names), "");
    write_flag_lines(HIGH_FLAG_LINES, sizeof(HIGH_FLAG_LINES) / sizeof(HIGH_FLAG_LINES[0]), flags);
    write_line("  Version: ", hex2(table_byte(DPTE_VERSION)), "h");
}
