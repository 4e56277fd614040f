// The handler-fault warnings of one drive: each kind (fault and function)
// once, in the order found, all twelve kinds a drive can show; held while a
// line is half written; and again for the next drive.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/text_output.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "platform/host/host_machine.h"
#include "testbed/simulated_pc.h"

namespace {

struct Note {
    HandlerFault fault;
    uint8_t function;
    uint32_t asked;
    const char* line;
};

// Every kind the program can note.
const Note every_kind[] = {
    {HandlerFault::overrun, 0x48, 74, "*** INT 13h AH=48h wrote past the 74-byte buffer"},
    {HandlerFault::overrun, 0x25, 512, "*** INT 13h AH=25h wrote past the 512-byte buffer"},
    {HandlerFault::overrun, 0x42, 130560, "*** INT 13h AH=42h wrote past the 130560-byte buffer"},
    {HandlerFault::overrun, 0x02, 1, "*** INT 13h AH=02h wrote past the 1-byte buffer"},
    {HandlerFault::packet_write, 0x42, 0, "*** INT 13h AH=42h wrote outside its disk address packet"},
    {HandlerFault::settings, 0x02, 0, "*** INT 13h AH=02h changed the program's settings (repaired)"},
    {HandlerFault::settings, 0x08, 0, "*** INT 13h AH=08h changed the program's settings (repaired)"},
    {HandlerFault::settings, 0x15, 0, "*** INT 13h AH=15h changed the program's settings (repaired)"},
    {HandlerFault::settings, 0x25, 0, "*** INT 13h AH=25h changed the program's settings (repaired)"},
    {HandlerFault::settings, 0x41, 0, "*** INT 13h AH=41h changed the program's settings (repaired)"},
    {HandlerFault::settings, 0x42, 0, "*** INT 13h AH=42h changed the program's settings (repaired)"},
    {HandlerFault::settings, 0x48, 0, "*** INT 13h AH=48h changed the program's settings (repaired)"},
};

std::string lines_of_every_kind() {
    std::string lines;
    for (const Note& n : every_kind) lines += std::string(n.line) + "\r\n";
    return lines;
}

std::string run(void (*body)()) {
    testbed::SimulatedPc pc(nlohmann::json::parse(R"({"dos": {"stdout": "file"}})"));
    host::run_program(pc, body);
    return pc.stdout_bytes();
}

TEST(FaultNotes, EveryKindOncePerDriveInTheOrderFound) {
    const std::string out = run([] {
        output_open();
        for (int drive = 0; drive < 2; ++drive) {
            begin_drive_faults();
            // Each kind noted three times, a report after every round: one
            // line per kind, the size of its first note.
            for (int round = 0; round < 3; ++round) {
                for (const Note& n : every_kind) note_handler_fault(n.fault, n.function, n.asked + round);
                report_handler_faults();
            }
            out_line("--");
        }
        end_program(0);
    });
    EXPECT_EQ(out, lines_of_every_kind() + "--\r\n" + lines_of_every_kind() + "--\r\n");
}

TEST(FaultNotes, HeldLinesWaitForTheLineInProgress) {
    const std::string out = run([] {
        output_open();
        begin_drive_faults();
        out_str("Reading...");
        hold_fault_lines(true);
        note_handler_fault(HandlerFault::overrun, 0x42, 4096);
        report_handler_faults();  // held: nothing yet
        out_str(" done");
        out_newline();
        hold_fault_lines(false);
        report_handler_faults();
        report_handler_faults();  // nothing new
        end_program(0);
    });
    EXPECT_EQ(out, "Reading... done\r\n*** INT 13h AH=42h wrote past the 4096-byte buffer\r\n");
}

}  // namespace
