#include "geomchk/drive_report/ata_identify.h"

#include "common/byte_checks.h"
#include "common/text_output.h"
#include "geomchk/drive_report/report_lines.h"
#include "geomchk/run_state/trace.h"

IdentifyBuffer identify_buffer;

namespace {

// ATA character fields: the first character of each word sits in its high
// byte, so in memory every pair of characters is reversed.
struct CharField {
    uint8_t first_word;
    uint8_t words;
};

constexpr CharField SERIAL_NUMBER = {10, 10};     // words 10-19, 20 characters
constexpr CharField FIRMWARE_REVISION = {23, 4};  // words 23-26, 8 characters
constexpr CharField MODEL_NUMBER = {27, 20};      // words 27-46, 40 characters

// Puts the characters of the field in reading order, in place; returns
// where they start.
const char* swap_word_bytes(const CharField& field) {
    uint8_t* const chars = &identify_buffer.bytes[2 * field.first_word];
    uint8_t* pair = chars;
    for (uint8_t n = field.words; n > 0; --n, pair += 2) {
        const uint8_t first = pair[0];
        pair[0] = pair[1];
        pair[1] = first;
    }
    return reinterpret_cast<const char*>(chars);
}

// The parts of the line ATA Model: "...", S/N: "...", Rev: "...": the text
// before each field, and the field.
struct LinePart {
    const char* before;
    CharField field;
};

constexpr LinePart LINE_PARTS[] = {
    {"ATA Model: \"", MODEL_NUMBER},
    {"\", S/N: \"", SERIAL_NUMBER},
    {"\", Rev: \"", FIRMWARE_REVISION},
};

}  // namespace

void clear_identify_buffer() {
    for (uint8_t& b : identify_buffer.bytes) b = 0;
}

void report_ata_identify() {
    if (!is_filled_block(identify_buffer.bytes, IDENTIFY_SIZE)) {
        trace("ATA IDENTIFY Bad (00h or FFh only)");
        return;
    }
    // Only the three fields are swapped: words 20 to 22, between serial
    // number and firmware revision, are not character data.
    for (const LinePart& part : LINE_PARTS) {
        const char* chars = swap_word_bytes(part.field);
        out_trimmed(part.before, chars, static_cast<uint8_t>(2 * part.field.words));
    }
    out_line("\"");
}
