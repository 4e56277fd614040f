#include "geomchk/run_control/run.h"

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/drive_report/check_drive.h"
#include "geomchk/run_control/help_text.h"
#include "geomchk/run_state/run_exit.h"
#include "geomchk/run_state/settings.h"
#include "geomchk/run_state/trace.h"
#include "geomchk/sector_probing/buffer_placement.h"
#include "platform/service_call.h"

namespace {

constexpr uint8_t FLOPPY_BASE = 0x00;
constexpr uint8_t HARD_DISK_BASE = 0x80;
constexpr uint16_t READ_COUNT_TEXT_MAX = 100;

// The U and P letters of /R and the two drive-number slots.
struct ParseState {
    bool unaligned;
    bool misalign;
    bool drive_given;
    bool drive_to_given;
    uint8_t drive;
    uint8_t drive_to;
};

bool is_help_request(const Text& arg) {
    return text_equals(arg, "/?") || text_equals(arg, "?") || text_equals(arg, "/H") || text_equals(arg, "/h");
}

void upper_case(Text& t) {
    for (uint16_t i = 0; i < t.length; ++i) {
        if (t.chars[i] >= 'a' && t.chars[i] <= 'z') t.chars[i] = static_cast<char>(t.chars[i] - 'a' + 'A');
    }
}

bool starts_with(const Text& t, const char* prefix) {
    uint16_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= t.length || t.chars[i] != prefix[i]) return false;
    }
    return true;
}

// The character at 0-based `index`, or NUL past the end.
char char_at(const Text& t, uint16_t index) { return index < t.length ? t.chars[index] : '\0'; }

// "/R[U[P]][count]"
void parse_read_option(const Text& arg, ParseState& state) {
    settings.read_test = true;
    uint16_t position = 2;
    state.unaligned = char_at(arg, position) == 'U';
    state.misalign = false;
    if (state.unaligned) {
        ++position;
        state.misalign = char_at(arg, position) == 'P';
        if (state.misalign) ++position;
    }
    uint16_t rest = arg.length > position ? arg.length - position : 0;
    if (rest > READ_COUNT_TEXT_MAX) rest = READ_COUNT_TEXT_MAX;
    uint32_t count;
    if (!parse_number(arg.chars + position, rest, count)) {
        settings.read_count = READ_COUNT_DEFAULT;
        return;
    }
    uint16_t low = static_cast<uint16_t>(count);
    if (low > READ_COUNT_MAX) low = READ_COUNT_MAX;
    if (low == 0) low = 1;
    settings.read_count = low;
}

void parse_drive_number(const Text& arg, ParseState& state) {
    if (state.drive_given && state.drive_to_given) return;
    uint32_t number;
    if (!parse_number(arg.chars, arg.length, number)) return;
    if (!state.drive_given) {
        state.drive = static_cast<uint8_t>(number);
        state.drive_given = true;
    } else {
        state.drive_to = static_cast<uint8_t>(number);
        state.drive_to_given = true;
    }
}

void parse_argument(Text arg, ParseState& state) {
    upper_case(arg);
    if (text_equals(arg, "/E")) {
        settings.ext_disabled = true;
    } else if (starts_with(arg, "/S")) {
        settings.hidden_search = true;
        settings.linear_search = char_at(arg, 2) == 'L';
    } else if (text_equals(arg, "/D")) {
        settings.debug_mode = true;
    } else if (text_equals(arg, "/A")) {
        settings.ata_identify = true;
    } else if (starts_with(arg, "/R")) {
        parse_read_option(arg, state);
    } else {
        parse_drive_number(arg, state);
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
    out_line(ptr_text(buffer));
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

void walk_drives(const ParseState& state) {
    if (!state.drive_given) {
        enumerate_drives(FLOPPY_BASE);
        enumerate_drives(HARD_DISK_BASE);
        return;
    }
    uint8_t last = state.drive;
    if (state.drive_to_given && state.drive_to >= state.drive) last = state.drive_to;
    check_range(state.drive, last, false);
}

}  // namespace

void enumerate_drives(uint8_t base) {
    RegisterBlock regs = service_request(DISK_GET_PARAMETERS);
    set_low_byte(regs.dx, base);
    Text announce = text_from("Standard Parameters Check (Drive Count Call), Drive = ");
    text_append(announce, udec_text(base));
    text_append(announce, " (");
    text_append(announce, hex2(base));
    text_append(announce, "h)...");
    trace(announce);
    bios_disk_call(regs);
    report_handler_faults();
    // Only carry counts here: AH is not looked at.
    if (carry_set(regs)) return;
    uint8_t count = low_byte(regs.dx);
    Text found = text_from("Drive Count = ");
    text_append(found, udec_text(count));
    trace(found);
    if (count == 0) return;
    uint8_t last = static_cast<uint8_t>(base + count - 1);
    if (last < base) return;  // the count would run past drive FFh
    check_range(base, last, true);
}

void run_with(const Arguments& args) {
    // Every setting starts false or zero. DOS start-up clears them already;
    // a host test that runs the program again in the same process relies
    // on this.
    unseal_settings();
    settings = Settings{};
    for (uint8_t i = 0; i < args.count; ++i) {
        if (is_help_request(argument_text(args, i))) {
            write_help_text();
            end_program(EXIT_COMPLETED);
        }
    }
    ParseState state = {};
    for (uint8_t i = 0; i < args.count; ++i) parse_argument(argument_text(args, i), state);
    write_settings_lines(state);
    seal_settings();
    walk_drives(state);
    unseal_settings();
}

void run() {
    Arguments args;
    read_arguments(args);
    run_with(args);
}
