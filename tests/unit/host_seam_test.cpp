// The host side of the seam: objects handed to a service by far_address,
// and the guard that keeps disk writes from ever reaching the machine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/host/host_machine.h"
#include "platform/machine.h"
#include "testbed/simulated_pc.h"

namespace {

RegisterBlock last_regs;

TEST(HostSeam, WriteAndFormatFunctionsNeverReachTheMachine) {
    const uint8_t functions[] = {0x03, 0x05, 0x06, 0x07, 0x0B, 0x0F, 0x1A, 0x43};
    for (uint8_t function : functions) {
        testbed::SimulatedPc pc(nlohmann::json::object());
        static uint8_t current;
        current = function;
        host::run_program(pc, [] {
            clear_registers(last_regs);
            set_high_byte(last_regs.ax, current);
            last_regs.dx = 0x0080;
            last_regs.flags = preset_flags() & ~FLAG_CARRY;
            call_interrupt(0x13, last_regs);
        });
        // Only the exit reached the machine.
        ASSERT_EQ(pc.call_log().size(), 1u) << std::hex << int(function);
        EXPECT_EQ(pc.call_log()[0].rfind("INT 21h AX=4C00", 0), 0u);
        EXPECT_TRUE(carry_set(last_regs));
        EXPECT_EQ(high_byte(last_regs.ax), 0x01);
    }
}

// A service sees the object's bytes and its changes come back; an object
// it does not change is never written (constant data may be handed out).
TEST(HostSeam, SharedObjectsGoToTheServiceAndBack) {
    testbed::SimulatedPc pc(nlohmann::json::parse(R"({"dos": {"stdout": "file"}})"));
    static char text[] = "hello";
    host::run_program(pc, [] {
        RegisterBlock regs;
        clear_registers(regs);
        regs.ax = 0x4000;
        regs.bx = 1;
        regs.cx = 5;
        FarPtr where = far_address(text, 5);
        regs.ds = where.segment;
        regs.dx = where.offset;
        regs.flags = preset_flags();
        call_interrupt(0x21, regs);
    });
    EXPECT_EQ(pc.stdout_bytes(), "hello");
}

}  // namespace
