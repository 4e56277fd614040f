#include "testbed/drive_media.h"

#include "testbed/pc_state.h"

namespace testbed {

void load_drive_media(DriveModel&, const nlohmann::json&) {}

bool drive_media_interrupt(SimulatedPc::State&, DriveModel&, CpuRegisters&, std::string&) { return false; }

}  // namespace testbed
