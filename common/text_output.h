// Buffered text output on standard output, with every write checked.
//
// Standard output is the console or a file (DOS says which). On the
// console each write statement is handed to DOS when it ends; redirected
// to a file, text collects in a 128-byte buffer until it is full, flushed
// or the program ends. A write that DOS refuses ends the program at once:
// with DOS's error number as exit code when carry is set, with
// EXIT_SHORT_WRITE when DOS wrote fewer bytes than asked (a full disk).
// Either way one line goes to standard error and nothing more is written
// to standard output.
#pragma once

#include <stdint.h>

#include "common/text.h"
#include "platform/machine.h"

constexpr uint16_t STDOUT_HANDLE = 1;
constexpr uint16_t STDERR_HANDLE = 2;
constexpr uint16_t OUTPUT_BUFFER_SIZE = 128;

// Exit codes of the output failures.
constexpr uint8_t EXIT_SHORT_WRITE = 39;      // DOS "insufficient disk space"
constexpr uint8_t EXIT_WRITE_FAULT = 29;      // DOS "write fault": carry set, but no usable error number
// The one code no output failure ends with (an error number of 255 ends
// with EXIT_WRITE_FAULT): GEOMCHK's end on Ctrl-C or Ctrl-Break.
constexpr uint8_t EXIT_BREAK = 255;

// Asks DOS whether standard output is a character device (INT 21h
// AX=4400h) and empties the buffer. Call once at start.
void output_open();
uint16_t output_handle();

// Text into the current write statement.
void out_chars(const char* chars, uint16_t count);
void out_str(const char* cstr);
void out_text(const Text& text);

// Numbers straight into the current write statement, rendered as hex4,
// hex2, bin16, bin8, udec_text and ptr_text render them (common/render.h).
void out_hex(uint16_t value, uint8_t digits);  // upper case, `digits` of 1 to 4
void out_bin(uint16_t value, uint8_t digits);  // '0'/'1', `digits` of 1 to 16
void out_udec(uint32_t value);
void out_udec64(uint64_t value);
void out_ptr(FarPtr pointer);  // "SSSS:OOOO", as ptr_text

// CR LF, then ends the write statement.
void out_newline();
// Writes the text, CR LF, and ends the write statement.
void out_line(const char* cstr);
void out_line(const Text& text);

// Hands every character still held to DOS.
void out_flush();

// Flushes standard output and ends the program with `code`.
[[noreturn]] void end_program(uint8_t code);

// True once the program has begun to end (end_program, fatal_exit): what
// it writes then is its last word, which a Ctrl-Break must not replace.
bool output_ending();

// Writes `message` and CR LF to standard error and ends the program with
// `code`, without writing anything more to standard output.
[[noreturn]] void fatal_exit(uint8_t code, const char* message);

