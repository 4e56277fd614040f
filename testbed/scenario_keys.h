// The keys each object of a scenario may hold. A key outside these lists
// is an error, so a misspelt key never passes unnoticed.
#pragma once

#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

namespace testbed {

using KeyList = std::initializer_list<const char*>;

// Each list's backing array lives as long as the list itself, here the whole run, because the
// braces initialise the object directly; a KeyList copied from a local one would dangle.
inline const KeyList TOP_KEYS = {"description", "runs", "program", "memory", "vectors", "fdpt", "bios", "dos", "hang",
                                "keyboard", "clock"};
inline const KeyList PROGRAM_KEYS = {"psp_segment", "block_end", "memory_top"};
inline const KeyList MEMORY_KEYS = {"at", "hex"};
inline const KeyList FDPT_KEYS = {"at", "cylinders", "heads", "sectors", "signature", "physical_cylinders",
                                  "physical_heads", "physical_sectors", "bytes", "checksum"};
// "call" counts from 1 over the run's calls, whereas the "call" of CTRL_BREAK_KEYS counts INT 21h
// calls only.
inline const KeyList HANG_KEYS = {"call", "interrupt", "ah"};
inline const KeyList BIOS_KEYS = {"floppy_count", "hard_disk_count", "drives", "answers", "interrupts_off"};
inline const KeyList DRIVE_KEYS = {"drive", "cylinders", "heads", "sectors", "extensions", "drive_type", "identify", "media",
                                   "overruns"};
inline const KeyList OVERRUN_KEYS = {"ah", "bytes", "fill"};
// Without "drive" an answer matches any drive, and without "nth" every such call; "nth" counts
// from 1.
inline const KeyList ANSWER_KEYS = {"ah", "drive", "nth", "return"};
// Besides the two flags, these are the word and byte register names RegisterOverride can hold; a
// register left out keeps the model's value.
inline const KeyList RETURN_KEYS = {"carry", "untouched", "ax", "bx", "cx", "dx", "bp", "si", "di", "ds", "es",
                                    "ah", "al", "bh", "bl", "ch", "cl", "dh", "dl"};
inline const KeyList DOS_KEYS = {"stdout", "stderr", "write_fault", "commit_error", "allocations", "time", "ctrl_break"};
inline const KeyList CTRL_BREAK_KEYS = {"call"};
inline const KeyList KEYSTROKE_KEYS = {"after_reads", "key"};
inline const KeyList CLOCK_KEYS = {"ticks", "reads_per_tick"};
inline const KeyList WRITE_FAULT_KEYS = {"offset", "error", "short"};
// "segment" makes the allocation succeed there; "error" and "largest" describe a failure.
inline const KeyList ALLOCATION_KEYS = {"segment", "error", "largest"};
inline const KeyList TIME_KEYS = {"hours", "minutes", "seconds", "hundredths"};

// The lists are flat, so a nested object, such as "ctrl_break" within "dos", needs its own call
// with its own list.
void check_keys(const nlohmann::json& object, const KeyList& allowed, const std::string& where);

}  // namespace testbed
