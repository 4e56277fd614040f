// The BIOS console of the simulated PC: the screen (INT 10h teletype
// output, kept apart from every DOS handle), the keyboard (INT 16h, with
// keystrokes a scenario schedules by disk read) and the tick count in the
// BIOS data area, which a scenario can make move on with the disk reads.
#include <cstdio>
#include <stdexcept>

#include "testbed/pc_state.h"
#include "testbed/scenario_keys.h"

namespace testbed {

namespace {

constexpr uint8_t VIDEO_TELETYPE = 0x0E;
constexpr uint8_t KEYBOARD_READ = 0x00;
constexpr uint8_t KEYBOARD_PEEK = 0x01;
constexpr uint8_t KEYBOARD_READ_EXTENDED = 0x10;
constexpr uint8_t KEYBOARD_PEEK_EXTENDED = 0x11;
constexpr uint16_t CPU_ZERO = 0x0040;
constexpr uint32_t BDA_TICKS = 0x46C;  // 40:6C, a doubleword

// INT 16h keystrokes by name: scan code and character as the BIOS gives
// them. Ctrl-Break leaves 0000h in the buffer.
struct NamedKey {
    const char* name;
    uint16_t key;
};
constexpr NamedKey NAMED_KEYS[] = {
    {"esc", 0x011B}, {"enter", 0x1C0D}, {"space", 0x3920}, {"ctrl-c", 0x2E03}, {"ctrl-break", 0x0000},
};

uint16_t parse_key(const nlohmann::json& value) {
    if (value.is_string()) {
        for (const NamedKey& k : NAMED_KEYS) {
            if (value.get<std::string>() == k.name) return k.key;
        }
    }
    const uint32_t key = json_number(value, "keyboard.key");
    if (key > 0xFFFF) throw std::runtime_error("keyboard.key: a keystroke is a word");
    return static_cast<uint16_t>(key);
}

bool key_waiting(const SimulatedPc::State& s) {
    return s.next_keystroke < s.keystrokes.size() && s.disk_reads >= s.keystrokes[s.next_keystroke].after_reads;
}

std::string key_text(uint16_t key) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", key);
    return text;
}

}  // namespace

void video_interrupt(SimulatedPc::State& s, CpuRegisters& r, std::string& note) {
    if (static_cast<uint8_t>(r.ax >> 8) != VIDEO_TELETYPE) {
        note = "function not modelled";
        return;
    }
    s.screen += static_cast<char>(r.ax & 0xFF);
    note = "screen";
}

void keyboard_interrupt(SimulatedPc::State& s, CpuRegisters& r, std::string& note) {
    const uint8_t function = static_cast<uint8_t>(r.ax >> 8);
    if (function == KEYBOARD_PEEK || function == KEYBOARD_PEEK_EXTENDED) {
        if (key_waiting(s)) {
            r.ax = s.keystrokes[s.next_keystroke].key;
            r.flags = static_cast<uint16_t>(r.flags & ~CPU_ZERO);
            note = "key " + key_text(r.ax) + " waiting";
        } else {
            r.flags = static_cast<uint16_t>(r.flags | CPU_ZERO);
        }
        return;
    }
    if (function == KEYBOARD_READ || function == KEYBOARD_READ_EXTENDED) {
        if (!key_waiting(s)) {
            // The BIOS would wait for a key that no scenario sends.
            note = "waits for a keystroke";
            s.stop_reason = StopReason::hung;
            s.stop_message = "INT 16h waits for a keystroke that never comes";
            return;
        }
        r.ax = s.keystrokes[s.next_keystroke++].key;
        note = "key " + key_text(r.ax);
        return;
    }
    note = "function not modelled";
}

void set_clock(SimulatedPc::State& s) {
    const uint32_t ticks = s.clock_ticks + (s.reads_per_tick != 0 ? static_cast<uint32_t>(s.disk_reads / s.reads_per_tick) : 0);
    for (uint32_t i = 0; i < 4; ++i) s.memory[BDA_TICKS + i] = static_cast<uint8_t>(ticks >> (8 * i));
}

void count_disk_read(SimulatedPc::State& s) {
    ++s.disk_reads;
    if (s.reads_per_tick != 0) set_clock(s);
}

void load_keyboard_scenario(SimulatedPc::State& s, const nlohmann::json& keyboard) {
    if (!keyboard.is_array()) throw std::runtime_error("keyboard is a list of keystrokes");
    uint64_t previous = 0;
    for (const auto& k : keyboard) {
        check_keys(k, KEYSTROKE_KEYS, "keyboard entry");
        Keystroke stroke;
        stroke.after_reads = k.contains("after_reads") ? json_u64(k.at("after_reads"), "keyboard.after_reads") : 0;
        if (stroke.after_reads < previous) throw std::runtime_error("keyboard: keystrokes in the order they come");
        previous = stroke.after_reads;
        stroke.key = parse_key(k.at("key"));
        s.keystrokes.push_back(stroke);
    }
}

void load_clock_scenario(SimulatedPc::State& s, const nlohmann::json& clock) {
    check_keys(clock, CLOCK_KEYS, "clock");
    if (clock.contains("ticks")) s.clock_ticks = json_number(clock.at("ticks"), "clock.ticks");
    if (clock.contains("reads_per_tick")) s.reads_per_tick = json_number(clock.at("reads_per_tick"), "clock.reads_per_tick");
}

}  // namespace testbed
