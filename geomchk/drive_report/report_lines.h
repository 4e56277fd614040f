// Line writers shared by the sections of a drive's report: the error line
// of a failed call, the warning of a call that answered without an
// answer, and the trimmed character fields (host bus, interface
// type, ATA model, serial number, firmware revision).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/machine.h"

// Lists of strings, one after the other with a NUL after each (the last
// one's is the array's own): the number of strings in the `size` bytes
// of the list, and the string after `string`.
constexpr size_t string_count(const char* list, size_t size) {
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) n += list[i] == '\0';
    return n;
}
inline const char* next_string(const char* string) {
    while (*string++ != '\0') {
    }
    return string;
}

// Digits of one byte of a number shown in hexadecimal and in binary.
constexpr uint8_t HEX_DIGITS_PER_BYTE = 2;
constexpr uint8_t BINARY_DIGITS_PER_BYTE = 8;

// `prefix`, the status in AH as two hexadecimal digits, "h": the line of a
// call that failed.
void write_status_error(const char* prefix, const RegisterBlock& regs);

// "*** INT 13h AH=XXh reported success but wrote nothing": a call whose
// buffer came back exactly as it was preset, which the check then treats
// as the failed call it is.
void write_no_answer(uint8_t function);

// `label`, then the `n` bytes of `field` with the padding at both ends
// dropped as trim_field drops it, into the current write statement.
void out_trimmed(const char* label, const char* field, uint8_t n);
