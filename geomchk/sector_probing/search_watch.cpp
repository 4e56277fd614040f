#include "geomchk/sector_probing/search_watch.h"

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/run_state/run_exit.h"
#include "platform/machine.h"
#include "platform/service_call.h"

namespace {

constexpr uint8_t KEY_ESC = 0x1B;             // the character of Esc (AX = 011Bh)
constexpr uint8_t KEY_CTRL_C = 0x03;          // the character of Ctrl-C (AX = 2E03h)
constexpr uint16_t KEY_CTRL_BREAK = 0x0000;   // what the BIOS puts in the buffer for Ctrl-Break

enum class Console : uint8_t { unknown, watched, unwatched };

struct Watch {
    uint8_t drive;
    uint16_t start;      // tick count when the search began
    uint16_t shown;      // tick count of the progress line standing
    uint8_t length;      // characters of that line; 0: none stands
    Console console;     // standard error, asked at the first progress line of a search
};

Watch watch;

void screen_char(char c) {
    RegisterBlock regs = service_request(VIDEO_TELETYPE);
    set_low_byte(regs.ax, static_cast<uint8_t>(c));
    service_call(INT_BIOS_VIDEO, regs);
}

uint8_t screen_text(const char* text) {
    uint8_t n = 0;
    for (; *text != '\0'; ++text, ++n) screen_char(*text);
    return n;
}

uint8_t screen_decimal(uint64_t value) {
    const uint8_t n = value >= 10 ? screen_decimal(value / 10) : 0;
    screen_char(static_cast<char>('0' + value % 10));
    return static_cast<uint8_t>(n + 1);
}

uint8_t screen_hex2(uint8_t value) {
    screen_char(hex_digits[value >> 4]);
    screen_char(hex_digits[value & 0x0F]);
    return 2;
}

// Spaces up to `from`, then back to column 0.
void screen_blank(uint8_t used, uint8_t from) {
    for (; used < from; ++used) screen_char(' ');
    screen_char('\r');
}

bool console_watched() {
    if (watch.console == Console::unknown) {
        RegisterBlock regs = service_request(DOS_IOCTL);
        set_low_byte(regs.ax, IOCTL_DEVICE_INFO);
        regs.bx = STDERR_HANDLE;
        service_call(INT_DOS, regs);
        const uint16_t console = DEVICE_INFO_IS_DEVICE | DEVICE_INFO_CONSOLE_OUTPUT;
        watch.console = !carry_set(regs) && (regs.dx & console) == console ? Console::watched : Console::unwatched;
    }
    return watch.console == Console::watched;
}

// "Drive 80h: LBA 268435456, 31 reads (Esc stops)", over the line before.
void show_progress(int64_t lba, uint16_t now) {
    screen_char('\r');
    uint8_t n = screen_text("Drive ");
    n = static_cast<uint8_t>(n + screen_hex2(watch.drive));
    n = static_cast<uint8_t>(n + screen_text("h: LBA "));
    n = static_cast<uint8_t>(n + screen_decimal(static_cast<uint64_t>(lba)));
    n = static_cast<uint8_t>(n + screen_text(", "));
    n = static_cast<uint8_t>(n + screen_decimal(watch_count.reads));
    n = static_cast<uint8_t>(n + screen_text(" reads (Esc stops)"));
    if (n < watch.length) screen_blank(n, watch.length);
    watch.length = n;
    watch.shown = now;
}

// The keystroke waiting, taken from the buffer; false when none waits.
bool take_key(uint16_t& key) {
    RegisterBlock regs = service_request(KEYBOARD_PEEK);
    service_call(INT_BIOS_KEYBOARD, regs);
    if ((regs.flags & FLAG_ZERO) != 0) return false;
    regs = service_request(KEYBOARD_READ);
    service_call(INT_BIOS_KEYBOARD, regs);
    key = regs.ax;
    return true;
}

}  // namespace

WatchCount watch_count;

bool watch_tick(int64_t lba, uint16_t now) {
    watch_count.seen = now;
    uint16_t key;
    while (take_key(key)) {
        if (key == KEY_CTRL_BREAK || low_byte(key) == KEY_CTRL_C) {
            watch_pause();
            stop_on_break();
        }
        if (low_byte(key) == KEY_ESC) return true;
    }
    if (static_cast<uint16_t>(now - watch.start) < WATCH_QUIET_TICKS) return false;
    if (watch.length != 0 && static_cast<uint16_t>(now - watch.shown) < WATCH_REFRESH_TICKS) return false;
    if (console_watched()) show_progress(lba, now);
    return false;
}

void watch_begin(uint8_t drive) {
    watch.drive = drive;
    watch.length = 0;
    watch.console = Console::unknown;
    watch_count.reads = 0;
    watch.start = watch_count.seen = bios_tick_count();
}

void watch_pause() {
    if (watch.length == 0) return;
    screen_char('\r');
    screen_blank(0, watch.length);
    watch.length = 0;
}
