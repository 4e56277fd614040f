// Readers for the values of a scenario file.
#include <stdexcept>

#include "testbed/pc_state.h"
#include "testbed/scenario_keys.h"

namespace testbed {

namespace {

// Hexadecimal text of at most `max_digits` digits, with an optional "0x"
// before or "h" after.
uint64_t parse_hex(std::string text, const std::string& what, size_t max_digits = 8) {
    // The prefix goes only when something follows it, so a bare "0x" fails at the x as a bad
    // digit. "0x13" leaves "13", which gives 19.
    if (text.size() > 2 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)) text = text.substr(2);
    if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.pop_back();
    // The length is taken after the marks are gone, so they do not count but leading zeros do. A
    // limit of 16 digits at most keeps the value within 64 bits.
    if (text.empty() || text.size() > max_digits) throw std::runtime_error(what + ": bad hexadecimal value");
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else throw std::runtime_error(what + ": bad hexadecimal digit in " + text);
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

}  // namespace

// Throws at the first key that is not in the list. The type test comes first because items() also
// walks arrays, with their indexes as keys.
void check_keys(const nlohmann::json& object, const KeyList& allowed, const std::string& where) {
    if (!object.is_object()) throw std::runtime_error(where + " must be a JSON object");
    for (auto& item : object.items()) {
        bool known = false;
        // item.key() is a std::string, so this compares the text and not the pointers.
        for (const char* key : allowed) known = known || item.key() == key;
        if (!known) throw std::runtime_error(where + ": unknown key \"" + item.key() + "\"");
    }
}

// A string is read as hexadecimal even without a mark: "10" gives 16, while the JSON number 10
// gives 10. Only the low 32 bits are kept, so -1 becomes FFFFFFFFh.
uint32_t json_number(const nlohmann::json& value, const std::string& what) {
    // Must precede the next test, since is_number_integer() is also true for unsigned numbers.
    if (value.is_number_unsigned()) return static_cast<uint32_t>(value.get<uint64_t>());
    if (value.is_number_integer()) return static_cast<uint32_t>(value.get<int64_t>());
    if (value.is_string()) return static_cast<uint32_t>(parse_hex(value.get<std::string>(), what));
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    throw std::runtime_error(what + ": expected a number or a hexadecimal string");
}

// Differs from json_number in keeping all 64 bits, taking up to 16 hexadecimal digits and
// rejecting booleans.
uint64_t json_u64(const nlohmann::json& value, const std::string& what) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (!value.is_string()) throw std::runtime_error(what + ": expected a number or a hexadecimal string");
    return parse_hex(value.get<std::string>(), what, 16);
}

// Splits at the first colon. An empty half or a second colon is rejected by parse_hex.
FarAddress json_far(const nlohmann::json& value, const std::string& what) {
    if (!value.is_string()) throw std::runtime_error(what + ": expected \"SSSS:OOOO\"");
    std::string text = value.get<std::string>();
    size_t colon = text.find(':');
    if (colon == std::string::npos) throw std::runtime_error(what + ": expected \"SSSS:OOOO\"");
    uint64_t segment = parse_hex(text.substr(0, colon), what);
    uint64_t offset = parse_hex(text.substr(colon + 1), what);
    // parse_hex lets eight digits through, so the range is checked before the casts below could
    // drop high bits.
    if (segment > 0xFFFF || offset > 0xFFFF) throw std::runtime_error(what + ": segment or offset above FFFFh");
    return FarAddress{static_cast<uint16_t>(segment), static_cast<uint16_t>(offset)};
}

// "0040:0075" gives 400h + 75h = 475h. There is no wrap at 1 MiB: FFFF:FFFF gives 10FFEFh, inside
// the HMA.
uint32_t json_far_linear(const nlohmann::json& value, const std::string& what) {
    FarAddress a = json_far(value, what);
    return linear_address(a.segment, a.offset);
}

// Array elements may be numbers or hexadecimal strings, and each gives its low byte. In a string
// the blanks go before the digits are paired, so "12 3 4" gives 12h and 34h; an empty string gives
// no bytes.
std::vector<uint8_t> json_hex_bytes(const nlohmann::json& value, const std::string& what) {
    std::vector<uint8_t> bytes;
    if (value.is_array()) {
        for (auto& b : value) bytes.push_back(static_cast<uint8_t>(json_number(b, what)));
        return bytes;
    }
    if (!value.is_string()) throw std::runtime_error(what + ": expected a hex string or an array");
    std::string digits;
    for (char c : value.get<std::string>()) {
        if (c != ' ' && c != '\n' && c != '\t') digits += c;
    }
    if (digits.size() % 2 != 0) throw std::runtime_error(what + ": odd number of hex digits");
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(parse_hex(digits.substr(i, 2), what)));
    }
    return bytes;
}

// Sorts the keys into the two tables apply_override reads: "ah" goes to bytes, "ax" to words. A
// key that is left out leaves its register to the answer already there.
RegisterOverride parse_override(const nlohmann::json& value) {
    check_keys(value, RETURN_KEYS, "return");
    RegisterOverride o;
    for (auto& item : value.items()) {
        const std::string& key = item.key();
        if (key == "carry") o.carry = item.value().get<bool>();
        else if (key == "untouched") o.untouched = item.value().get<bool>();
        else if (key.size() == 2 && (key[1] == 'h' || key[1] == 'l'))
            o.bytes[key] = static_cast<uint8_t>(json_number(item.value(), key));
        else
            o.words[key] = static_cast<uint16_t>(json_number(item.value(), key));
    }
    return o;
}

namespace {

// The pointer leads into `r`, so writing through it changes the caller's registers.
uint16_t* word_of(CpuRegisters& r, const std::string& name) {
    if (name == "ax") return &r.ax;
    if (name == "bx") return &r.bx;
    if (name == "cx") return &r.cx;
    if (name == "dx") return &r.dx;
    if (name == "bp") return &r.bp;
    if (name == "si") return &r.si;
    if (name == "di") return &r.di;
    if (name == "ds") return &r.ds;
    if (name == "es") return &r.es;
    throw std::runtime_error("unknown register " + name);
}

}  // namespace

// The order sets the precedence: the entry registers first, then whole words, then halves. With ax
// = 1234h and ah = 56h, AX ends as 5634h.
void apply_override(const RegisterOverride& o, const CpuRegisters& entry, CpuRegisters& regs) {
    if (o.untouched) regs = entry;
    for (auto& [name, value] : o.words) *word_of(regs, name) = value;
    for (auto& [name, value] : o.bytes) {
        // Turns the name of a half into that of its word: "ah" and "al" both give "ax".
        uint16_t* w = word_of(regs, std::string(1, name[0]) + "x");
        if (name[1] == 'h') *w = static_cast<uint16_t>((*w & 0x00FF) | (value << 8));
        else *w = static_cast<uint16_t>((*w & 0xFF00) | value);
    }
    // Without a "carry" key the flag keeps its value, which is that of the entry when `untouched`
    // is set. The other flags are never changed here.
    if (o.carry) regs.flags = static_cast<uint16_t>(*o.carry ? (regs.flags | CPU_CARRY) : (regs.flags & ~CPU_CARRY));
}

}  // namespace testbed
