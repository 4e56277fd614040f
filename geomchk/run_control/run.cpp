#include "geomchk/run_control/run.h"

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/drive_report/check_drive.h"
#include "geomchk/run_control/command_line.h"
#include "geomchk/run_control/help_text.h"
#include "geomchk/run_state/run_exit.h"
#include "geomchk/run_state/settings.h"
#include "geomchk/run_state/trace.h"
#include "geomchk/sector_probing/buffer_placement.h"
#include "platform/service_call.h"

namespace {

constexpr uint8_t FLOPPY_BASE = 0x00;
constexpr uint8_t HARD_DISK_BASE = 0x80;
constexpr uint8_t READ_COUNT_TEXT_MAX = 100;
constexpr uint8_t DRIVE_SLOTS = 2;  // DriveNumber and DriveNumberTo

// The U and P letters of /R and the drive numbers given so far.
struct ParseState {
    bool unaligned;
    bool misalign;
    uint8_t drives_given;  // 0 to DRIVE_SLOTS
    uint8_t drive[DRIVE_SLOTS];
};

// The rest of "/R[U[P]][count]" after the "/R".
void parse_read_option(const char* rest, ParseState& state) {
    settings.read_test = true;
    state.unaligned = *rest == 'U';
    if (state.unaligned) ++rest;
    state.misalign = state.unaligned && *rest == 'P';
    if (state.misalign) ++rest;
    // The count is read from at most READ_COUNT_TEXT_MAX characters.
    char count_text[READ_COUNT_TEXT_MAX + 1];
    uint8_t length = 0;
    while (length < READ_COUNT_TEXT_MAX && rest[length] != '\0') {
        count_text[length] = rest[length];
        ++length;
    }
    count_text[length] = '\0';
    uint32_t count;
    if (!parse_number(count_text, count)) {
        settings.read_count = READ_COUNT_DEFAULT;
        return;
    }
    uint16_t low = static_cast<uint16_t>(count);
    if (low > READ_COUNT_MAX) low = READ_COUNT_MAX;
    if (low == 0) low = 1;
    settings.read_count = low;
}

// Fills the next free drive slot when the word is a number; a bad number
// leaves the slot free for a later word.
void parse_drive_number(const char* word, ParseState& state) {
    if (state.drives_given == DRIVE_SLOTS) return;
    uint32_t number;
    if (!parse_number(word, number)) return;
    state.drive[state.drives_given++] = static_cast<uint8_t>(number);
}

[[noreturn]] void help_and_exit() {
    write_help_text();
    end_program(EXIT_COMPLETED);
}

// One upper-cased word. A help request ("/?", "?", "/H" or "/h") writes
// the help text and ends the program wherever it stands: the options
// parsed before it have had no effect yet, since nothing is printed or
// called before all words are read. Misspelt options end as bad drive
// numbers.
void parse_argument(const char* word, ParseState& state) {
    if (word[0] == '?' && word[1] == '\0') help_and_exit();
    if (word[0] == '/') {
        char letter = word[1];
        if (letter == 'S') {
            settings.hidden_search = true;
            settings.linear_search = word[2] == 'L';
            return;
        }
        if (letter == 'R') {
            parse_read_option(word + 2, state);
            return;
        }
        // The one-letter options. word[2] is inside the word or its
        // terminating NUL wherever the letter is not NUL.
        bool alone = letter != '\0' && word[2] == '\0';
        if (alone && (letter == '?' || letter == 'H')) help_and_exit();
        if (alone && letter == 'E') {
            settings.ext_disabled = true;
            return;
        }
        if (alone && letter == 'D') {
            settings.debug_mode = true;
            return;
        }
        if (alone && letter == 'A') {
            settings.ata_identify = true;
            return;
        }
    }
    parse_drive_number(word, state);
}

// Parses every word in order.
void parse_arguments(const CommandWords& words, ParseState& state) {
    const char* at = words.chars;
    const char* const end = words.chars + words.length;
    while (at != end) {
        if (*at == '\0') {
            ++at;
            continue;
        }
        parse_argument(at, state);
        while (*at != '\0') ++at;  // stops at the NUL after the word, at end at the latest
    }
}

void allocate_read_buffer(const ParseState& state) {
    // The sectors and the guard bytes after them.
    int32_t size = static_cast<int32_t>(settings.read_count) * SECTOR_BYTES + GUARD_BYTES;
    FarPtr buffer = state.unaligned ? alloc_buffer_unaligned(size, state.misalign) : alloc_buffer_aligned(size);
    if (is_no_buffer(buffer)) {
        out_line("No Memory");
        end_program(EXIT_NO_MEMORY);
    }
    settings.read_buffer = buffer;
    out_str("Buffer = ");
    out_ptr(buffer);
    out_newline();
}

void write_settings_lines(const ParseState& state) {
    if (settings.debug_mode) out_line("Debug Mode.");
    if (settings.read_test) allocate_read_buffer(state);
    if (settings.ext_disabled) out_line("INT 13 Extension Disabled.");
    if (settings.ata_identify) out_line("ATA IDENTIFY Call Enabled.");
    if (settings.hidden_search) {
        out_str(settings.linear_search ? "Linear" : "Dichotomy");
        out_line(" Hidden Sectors Search.");
    }
}

// Checks drives first..last with an 8-bit counter that stops after last,
// so a range ending at FFh never wraps.
void check_range(uint8_t first, uint8_t last, bool strict) {
    uint8_t drive = first;
    for (;;) {
        check_drive(drive, strict);
        if (drive == last) break;
        ++drive;
    }
}

// Asks the BIOS how many drives of the kind of `base` (00h floppy, 80h
// hard disk) there are and checks each of them strictly.
void enumerate_drives(uint8_t base) {
    RegisterBlock regs = service_request(DISK_GET_PARAMETERS);
    set_low_byte(regs.dx, base);
    if (trace_start("Standard Parameters Check (Drive Count Call), Drive = ")) {
        out_drive_number(base);
        out_str("...");
        trace_end();
    }
    bios_disk_call(regs);
    report_handler_faults();
    // Only carry counts here: AH is not looked at.
    if (carry_set(regs)) return;
    uint8_t count = low_byte(regs.dx);
    trace_drive_count(count);
    if (count == 0) return;
    uint8_t last = static_cast<uint8_t>(base + count - 1);
    if (last < base) return;  // the count would run past drive FFh
    check_range(base, last, true);
}

void walk_drives(const ParseState& state) {
    if (state.drives_given == 0) {
        enumerate_drives(FLOPPY_BASE);
        enumerate_drives(HARD_DISK_BASE);
        return;
    }
    uint8_t first = state.drive[0];
    uint8_t last = first;
    if (state.drives_given == DRIVE_SLOTS && state.drive[1] >= first) last = state.drive[1];
    check_range(first, last, false);
}

}  // namespace

void run() {
    // Every setting starts false or zero. DOS start-up clears them already;
    // a host test that runs the program again in the same process relies
    // on this.
    unseal_settings();
    settings = Settings{};
    CommandWords words;
    read_command_words(words);
    ParseState state = {};
    parse_arguments(words, state);
    write_settings_lines(state);
    seal_settings();
    walk_drives(state);
    unseal_settings();
}
