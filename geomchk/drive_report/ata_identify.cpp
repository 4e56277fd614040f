#include "geomchk/drive_report/ata_identify.h"

#include "common/byte_checks.h"
#include "common/text_output.h"
#include "geomchk/run_state/trace.h"

IdentifyBuffer identify_buffer;

namespace {

// ATA character fields: the first character of each word sits in its high
// byte, so in memory every pair of characters is reversed.
struct CharField {
    uint16_t first_word;
    uint8_t words;
};

constexpr CharField SERIAL_NUMBER = {10, 10};     // words 10-19, 20 characters
constexpr CharField FIRMWARE_REVISION = {23, 4};  // words 23-26, 8 characters
constexpr CharField MODEL_NUMBER = {27, 20};      // words 27-46, 40 characters

void swap_word_bytes(const CharField& field) {
    for (uint16_t word = field.first_word; word < field.first_word + field.words; ++word) {
        uint8_t* pair = &identify_buffer.bytes[2 * word];
        const uint8_t first = pair[0];
        pair[0] = pair[1];
        pair[1] = first;
    }
}

Text field_text(const CharField& field) {
    const char* chars = reinterpret_cast<const char*>(&identify_buffer.bytes[2 * field.first_word]);
    return trim_field(chars, static_cast<uint8_t>(2 * field.words));
}

}  // namespace

void clear_identify_buffer() {
    for (uint8_t& b : identify_buffer.bytes) b = 0;
}

void report_ata_identify() {
    if (!is_filled_block(identify_buffer.bytes, IDENTIFY_SIZE)) {
        trace("ATA IDENTIFY Bad (00h or FFh only)");
        return;
    }
    // Words 20 to 22 lie between serial number and firmware revision and
    // are not character data.
    swap_word_bytes(SERIAL_NUMBER);
    swap_word_bytes(FIRMWARE_REVISION);
    swap_word_bytes(MODEL_NUMBER);
    out_str("ATA Model: \"");
    out_text(field_text(MODEL_NUMBER));
    out_str("\", S/N: \"");
    out_text(field_text(SERIAL_NUMBER));
    out_str("\", Rev: \"");
    out_text(field_text(FIRMWARE_REVISION));
    out_line("\"");
}
