#include "common/text_output.h"

#include "common/render.h"
#include "platform/machine.h"
#include "platform/service_call.h"

namespace {

constexpr uint8_t IOCTL_DEVICE_INFO = 0x00;  // AL of INT 21h AH=44h
constexpr uint16_t DEVICE_INFO_IS_DEVICE = 0x0080;  // bit 7 of the IOCTL device word

char buffer[OUTPUT_BUFFER_SIZE];
uint16_t buffered = 0;
bool console = true;
// Set once a write has failed: from then on nothing goes to standard output.
bool output_dead = false;

struct WriteOutcome {
    bool carry;
    uint16_t ax;  // bytes written, or the DOS error number
};

WriteOutcome dos_write(uint16_t handle, const char* data, uint16_t count) {
    RegisterBlock regs = service_request(DOS_WRITE_HANDLE);
    regs.bx = handle;
    regs.cx = count;
    FarPtr where = far_address(const_cast<char*>(data), count);
    regs.ds = where.segment;
    regs.dx = where.offset;
    service_call(INT_DOS, regs);
    return WriteOutcome{carry_set(regs), regs.ax};
}

[[noreturn]] void write_failed(const WriteOutcome& outcome) {
    if (!outcome.carry) {
        fatal_exit(EXIT_SHORT_WRITE, "Runtime error 39: standard output is full (disk full)");
    }
    // DOS error numbers are below 256; one that is 0 or does not fit an
    // exit code must still end the program with a failure code.
    uint8_t code = (outcome.ax == 0 || outcome.ax > 0xFF) ? EXIT_WRITE_FAULT : static_cast<uint8_t>(outcome.ax);
    Text message = text_from("Runtime error ");
    text_append(message, udec_text(code));
    text_append(message, ": cannot write to standard output (DOS error ");
    text_append(message, udec_text(outcome.ax));
    text_append(message, ")");
    text_append_char(message, '\0');
    fatal_exit(code, message.chars);
}

}  // namespace

void output_open() {
    buffered = 0;
    output_dead = false;
    RegisterBlock regs = service_request(DOS_IOCTL);
    set_low_byte(regs.ax, IOCTL_DEVICE_INFO);
    regs.bx = STDOUT_HANDLE;
    service_call(INT_DOS, regs);
    // If DOS cannot tell, treat the output as the console: every statement
    // then reaches DOS at once, which loses nothing.
    console = carry_set(regs) || (regs.dx & DEVICE_INFO_IS_DEVICE) != 0;
}

uint16_t output_handle() { return STDOUT_HANDLE; }

void out_flush() {
    if (output_dead || buffered == 0) return;
    uint16_t count = buffered;
    buffered = 0;
    WriteOutcome outcome = dos_write(STDOUT_HANDLE, buffer, count);
    if (outcome.carry || outcome.ax < count) write_failed(outcome);
}

void out_chars(const char* chars, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        if (buffered == OUTPUT_BUFFER_SIZE) out_flush();
        buffer[buffered++] = chars[i];
    }
}

void out_str(const char* cstr) {
    uint16_t n = 0;
    while (cstr[n] != '\0') ++n;
    out_chars(cstr, n);
}

void out_text(const Text& text) { out_chars(text.chars, text.length); }

void out_hex(uint16_t value, uint8_t digits) {
    char chars[4];
    render_fixed(chars, value, digits, HEX_DIGIT_BITS);
    out_chars(chars, digits);
}

void out_bin(uint16_t value, uint8_t digits) {
    char chars[16];
    render_fixed(chars, value, digits, BINARY_DIGIT_BITS);
    out_chars(chars, digits);
}

void out_ptr(FarPtr pointer) {
    char chars[PTR_TEXT_LENGTH];
    render_ptr(chars, pointer);
    out_chars(chars, PTR_TEXT_LENGTH);
}

void out_udec(uint32_t value) {
    char chars[MAX_DECIMAL_DIGITS];
    uint8_t count = render_unsigned(chars + MAX_DECIMAL_DIGITS, value);
    out_chars(chars + MAX_DECIMAL_DIGITS - count, count);
}

void out_end_statement() {
    if (console) out_flush();
}

void out_newline() {
    static const char line_end[2] = {'\r', '\n'};
    out_chars(line_end, 2);
    out_end_statement();
}

void out_line(const char* cstr) {
    out_str(cstr);
    out_newline();
}

void out_line(const Text& text) {
    out_text(text);
    out_newline();
}

void end_program(uint8_t code) {
    out_flush();
    program_exit(code);
}

void fatal_exit(uint8_t code, const char* message) {
    output_dead = true;
    buffered = 0;
    uint16_t n = 0;
    while (message[n] != '\0') ++n;
    // Standard error is best effort: the program is ending with `code` anyway.
    dos_write(STDERR_HANDLE, message, n);
    dos_write(STDERR_HANDLE, "\r\n", 2);
    program_exit(code);
}
