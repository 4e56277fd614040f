// The parameter services of a drive in the disk model: the extensions
// presence check (AH=41h), extended parameters (AH=48h), drive type
// (AH=15h) and ATA IDENTIFY (AH=25h). Scenario keys of a drive entry:
// "extensions", "drive_type", "identify" (testbed/README.md).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "testbed/simulated_pc.h"

namespace testbed {

struct DriveModel;

// A Device Parameter Table Extension the BIOS returns a pointer to. With
// `table` the BIOS writes the 16 bytes at the pointer on every AH=48h call
// (as SeaBIOS does with its one shared table); without it the pointer is
// returned as it is (0000:0000, FFFF:FFFF, or memory the scenario placed).
struct DpteModel {
    uint16_t segment = 0;
    uint16_t offset = 0;
    std::optional<std::array<uint8_t, 16>> table;
};

// The device path information from Key on, as the 74-byte form lays it
// out; the BIOS writes as much of it as the caller's buffer holds.
struct DevicePathModel {
    std::array<uint8_t, 44> image{};
};

// What AH=41h and AH=48h answer for a drive with the extensions.
struct ExtensionsModel {
    uint8_t version = 0x30;
    uint16_t bitmap = 0x0007;
    uint16_t flags = 0x0002;
    uint32_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectors = 0;
    uint64_t total = 0;  // bit pattern of the signed 64-bit field
    uint16_t sector_size = 512;
    std::optional<uint16_t> info_size;  // returned size word; default: the bytes written
    std::optional<DpteModel> dpte;
    std::optional<DevicePathModel> path;
};

// AH=15h: AH on return, and for a fixed disk (03h) the count in CX:DX.
struct DriveTypeModel {
    uint8_t type = 0x03;
    uint32_t sectors = 0;
};

struct DriveParamsModel {
    std::optional<ExtensionsModel> extensions;
    std::optional<DriveTypeModel> drive_type;
    std::optional<std::array<uint8_t, 512>> identify;
};

// Reads the parameter keys of one `bios.drives` entry. The entry's
// geometry is already in `drive` and gives the defaults.
void load_drive_params(DriveModel& drive, const nlohmann::json& entry);

// Answers AH=41h, 48h, 15h and 25h for a listed drive that has them in its
// entry. Returns false for any other function, and for one of these that
// the entry does not model (the BIOS then answers "invalid function").
bool drive_params_interrupt(SimulatedPc::State& s, const DriveModel& drive, CpuRegisters& regs, std::string& note);

}  // namespace testbed
