#include "common/text_output.h"

#include "common/render.h"
#include "platform/machine.h"
#include "platform/service_call.h"

namespace {

char buffer[OUTPUT_BUFFER_SIZE];
uint16_t buffered = 0;
bool console = true;
// Where the buffer goes: standard error once a write to standard output
// has failed, so that from then on nothing more reaches standard output
// and the closing message is written as any other text.
uint16_t destination = STDOUT_HANDLE;
bool ending = false;

[[noreturn]] void write_failed(const RegisterBlock& regs);

// Everything held to DOS (INT 21h AH=40h). A failed or short write to
// standard output ends the program; standard error is best effort, as the
// program is ending then anyway.
//
// The buffer counts as held until DOS has taken it: DOS may call INT 23h
// (Ctrl-Break) from inside the write, before it writes anything, and a
// handler that flushes then must still find the text.
void hand_to_dos() {
    const uint16_t count = buffered;
    RegisterBlock regs = service_request(DOS_WRITE_HANDLE);
    regs.bx = destination;
    regs.cx = count;
    const FarPtr where = far_address(buffer, count);
    regs.ds = where.segment;
    regs.dx = where.offset;
    service_call(INT_DOS, regs);
    buffered = 0;
    if (destination == STDOUT_HANDLE && (carry_set(regs) || regs.ax < count)) write_failed(regs);
}

// The message of a fatal end goes to standard error in place of the text
// still held for standard output.
void begin_fatal_message() {
    ending = true;
    buffered = 0;
    destination = STDERR_HANDLE;
}

[[noreturn]] void end_fatal_message(uint8_t code) {
    out_newline();
    end_program(code);
}

void write_failed(const RegisterBlock& regs) {
    if (!carry_set(regs)) {
        fatal_exit(EXIT_SHORT_WRITE, "Runtime error 39: standard output is full (disk full)");
    }
    // DOS error numbers are below 255; one that is 0, does not fit an exit
    // code or would read as the Ctrl-Break end must still end the program
    // with a failure code of its own.
    const uint16_t error = regs.ax;
    const uint8_t code = (error == 0 || error >= EXIT_BREAK) ? EXIT_WRITE_FAULT : static_cast<uint8_t>(error);
    begin_fatal_message();
    out_str("Runtime error ");
    out_udec(code);
    out_str(": cannot write to standard output (DOS error ");
    out_udec(error);
    out_str(")");
    end_fatal_message(code);
}

// One character into the current write statement; out of line, as every
// writer ends in it.
__attribute__((noinline)) void out_char(char c) {
    if (buffered == OUTPUT_BUFFER_SIZE) out_flush();
    buffer[buffered++] = c;
}

void out_end_statement() {
    if (console) out_flush();
}

}  // namespace

void output_open() {
    buffered = 0;
    ending = false;
    destination = STDOUT_HANDLE;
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
    if (buffered != 0) hand_to_dos();
}

void out_chars(const char* chars, uint16_t count) {
    for (const char* const end = chars + count; chars != end;) out_char(*chars++);
}

void out_str(const char* cstr) {
    while (*cstr != '\0') out_char(*cstr++);
}

void out_text(const Text& text) { out_chars(text.chars, text.length); }

namespace {

constexpr uint8_t MAX_FIXED_DIGITS = 16;  // binary digits of a word

// `count` digits of `bits_per_digit` bits each (4: hexadecimal, 1:
// binary), most significant first, as render_fixed renders them; the one
// copy of the digit code behind out_hex, out_bin and out_ptr.
__attribute__((noinline)) void out_digits(uint16_t value, uint8_t count, uint8_t bits_per_digit) {
    char chars[MAX_FIXED_DIGITS];
    render_fixed(chars, value, count, bits_per_digit);
    out_chars(chars, count);
}

}  // namespace

void out_hex(uint16_t value, uint8_t digits) { out_digits(value, digits, HEX_DIGIT_BITS); }

void out_bin(uint16_t value, uint8_t digits) { out_digits(value, digits, BINARY_DIGIT_BITS); }

void out_ptr(FarPtr pointer) {
    out_hex(pointer.segment, 4);
    out_char(':');
    out_hex(pointer.offset, 4);
}

// Most significant digit first: the higher digits before this one.
void out_udec(uint32_t value) {
    const uint32_t higher = value / DECIMAL_BASE;
    const char digit = static_cast<char>('0' + value % DECIMAL_BASE);
    if (higher != 0) out_udec(higher);
    out_char(digit);
}

// Values past 32 bits peel off their last digit until the rest fits.
void out_udec64(uint64_t value) {
    if ((value >> 32) == 0) {
        out_udec(static_cast<uint32_t>(value));
        return;
    }
    out_udec64(value / DECIMAL_BASE);
    out_char(static_cast<char>('0' + value % DECIMAL_BASE));
}

void out_newline() {
    out_chars("\r\n", 2);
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

bool output_ending() { return ending; }

void end_program(uint8_t code) {
    ending = true;
    out_flush();
    program_exit(code);
}

void fatal_exit(uint8_t code, const char* message) {
    begin_fatal_message();
    out_str(message);
    end_fatal_message(code);
}
