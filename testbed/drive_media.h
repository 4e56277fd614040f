// The media of a drive in the disk model: its real size and what the
// handler does with reads (AH=02h CHS, AH=42h extended), including reads
// past the reported end. Scenario key of a drive entry: "media"
// (testbed/README.md).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "testbed/simulated_pc.h"

namespace testbed {

struct DriveModel;

struct DriveMediaModel {
    // Filled in by the loader below.
};

// Reads the "media" key of one `bios.drives` entry.
void load_drive_media(DriveModel& drive, const nlohmann::json& entry);

// Answers AH=02h and 42h for a listed drive. Returns false for any other
// function.
bool drive_media_interrupt(SimulatedPc::State& s, DriveModel& drive, CpuRegisters& regs, std::string& note);

}  // namespace testbed
