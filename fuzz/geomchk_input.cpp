#include "fuzz/geomchk_input.h"

#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

namespace fuzz {

namespace {

using testbed::CpuRegisters;
using testbed::linear_address;
using testbed::SimulatedPc;

constexpr size_t GOOD_READS_MAX = 512;
constexpr uint32_t TRANSFER_MAX = 512u * 512u;
// GEOMCHK's room for one probe sector and the guard bytes after each buffer.
constexpr uint32_t SURVIVABLE_ROOM = 640;
constexpr uint32_t SURVIVABLE_GUARD = 16;
constexpr uint16_t CPU_CARRY = testbed::CPU_CARRY;

// ExtInfo and IDENTIFY offsets the hook writes to.
constexpr uint16_t EXT_SIZE = 74;
constexpr uint16_t EXT_SECTOR_SIZE = 24;
constexpr uint16_t EXT_DPTE = 26;
constexpr uint16_t EXT_KEY = 30;
constexpr uint16_t EXT_LEN = 32;
constexpr uint16_t EXT_PATH_BYTES = 44;
constexpr uint16_t EXT_TEXT_FIRST = 36;  // host bus, then interface type
constexpr uint16_t EXT_TEXT_END = 48;
constexpr uint16_t IDENTIFY_SIZE = 512;
constexpr uint16_t IDENTIFY_TEXT_FIRST = 20;  // serial, words 20-22, firmware, model
constexpr uint16_t IDENTIFY_TEXT_END = 94;

GeomchkOptions read_options(ByteStream& in) {
    GeomchkOptions o{};
    uint8_t a = in.byte();
    uint8_t b = in.byte();
    o.ext_disabled = a & 0x01;
    o.search = a & 0x02;
    o.linear = a & 0x04;
    o.debug = a & 0x08;
    o.identify = a & 0x10;
    o.read_test = a & 0x20;
    o.redirected = a & 0x40;
    o.lower_case = a & 0x80;
    o.unaligned = b & 0x01;
    o.misalign = b & 0x02;
    o.count_form = (b >> 2) & 3;
    o.drive_form = (b >> 4) & 7;
    o.raw_text = b & 0x80;
    o.count = in.word();
    o.drive_from = in.byte();
    o.drive_to = in.byte();
    return o;
}

std::string hex_text(uint32_t v) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

std::string command_tail(const GeomchkOptions& o) {
    std::string tail;
    auto word = [&](std::string w) {
        if (o.lower_case) {
            for (char& c : w) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
        }
        tail += " " + w;
    };
    if (o.ext_disabled) word("/E");
    if (o.search) word(o.linear ? "/SL" : "/S");
    if (o.debug) word("/D");
    if (o.identify) word("/A");
    if (o.read_test) {
        std::string r = "/R";
        if (o.unaligned) r += o.misalign ? "UP" : "U";
        // Mostly counts below 512 in decimal (a count of 512 costs each run a
        // 256 KiB pattern); the hexadecimal form takes any 16-bit count, the
        // negative one gives 0 or the clamp at 512.
        switch (o.count_form) {
            case 1: r += std::to_string(o.count & 0x1FF); break;
            case 2: r += "$" + hex_text(o.count); break;
            case 3: r += "-" + std::to_string(o.count & 0xFF); break;
            default: break;
        }
        word(r);
    }
    // Short ranges mostly, so that the fuzzing goes into the drives rather
    // than along a walk of absent ones; form 6 takes any range (0 255
    // walks every drive number).
    const uint8_t near_to = static_cast<uint8_t>(o.drive_from + (o.drive_to & 3));
    const std::string from = std::to_string(o.drive_from), to = std::to_string(near_to);
    switch (o.drive_form) {
        case 1: word(from); break;
        case 2: word(from); word(to); break;
        case 3: word("$" + hex_text(o.drive_from)); break;
        case 4: word("$" + hex_text(o.drive_from)); word("$" + hex_text(near_to)); break;
        case 5: word("-" + std::to_string(256 - o.drive_from)); word(to); break;
        case 6: word(from); word(std::to_string(o.drive_to)); word(from); break;
        case 7: word("x"); word(from); word(to); break;
        default: break;
    }
    return tail;
}

constexpr uint8_t DRIVE_NUMBERS[8] = {0x00, 0x01, 0x80, 0x81, 0x82, 0x83, 0xFF, 0x7F};
constexpr uint16_t BITMAPS[8] = {0x0007, 0x0001, 0x0005, 0x000F, 0x0004, 0x0000, 0xFFFF, 0x0003};
constexpr uint16_t SECTOR_SIZES[8] = {512, 512, 4096, 0, 2048, 1, 520, 8192};
constexpr const char* PAST_END[5] = {"error", "data", "untouched", "stale", "fixed"};
constexpr const char* OVERRUN_FUNCTIONS[4] = {"25", "48", "02", "42"};
constexpr uint8_t PATH_LENGTHS[4] = {44, 36, 40, 60};

// A DPTE: a table the BIOS writes where it points, or a bare pointer.
nlohmann::json dpte_entry(uint8_t choice, bool bad_checksum) {
    static const char* const places[8] = {"F000:E400", "0000:0000", "FFFF:FFFF", "FFFF:FFF8",
                                          "2000:0100", "9FC0:0000", "F000:FFF8", "B800:0000"};
    const uint8_t place = choice & 7;
    if (place == 1 || place == 2 || place == 7) return places[place];
    return nlohmann::json{{"at", places[place]},
                          {"io_port", 0x1F0},
                          {"control_port", 0x3F6},
                          {"device_register", 0xE0},
                          {"irq_number", 14},
                          {"multiple_block_count", 16},
                          {"flags", 0x0218},
                          {"version", 0x11},
                          {"checksum", bad_checksum ? "invalid" : "valid"}};
}

// The bits of the machine byte: the number of drives (0-3), then
// what follows it.
constexpr uint8_t DRIVE_COUNT_MASK = 0x03;
constexpr uint8_t DRIVE_COUNTS = 0x04;      // floppy and hard disk counts
constexpr uint8_t OLD_HOSTILE_BYTE = 0x08;  // one byte of hostile keys a drive
constexpr uint8_t HOSTILE_KEYS = 0x10;      // a block of hostile keys a drive
// Keys of the whole machine, their bytes after the drives.
constexpr uint8_t KEYBOARD_AND_CLOCK = 0x20;
constexpr uint8_t DOS_CTRL_BREAK = 0x40;
constexpr uint8_t STDERR_REDIRECTED = 0x80;
// The keystrokes a key byte picks; the first three stop a search.
constexpr const char* KEYSTROKES[4] = {"esc", "ctrl-c", "ctrl-break", "enter"};

// The bits of a drive's first hostile key byte, each followed by the bytes
// of its key in this order.
constexpr uint8_t KEY_OVERRUNS = 0x01;
constexpr uint8_t KEY_STRAY_WORD = 0x02;
constexpr uint8_t KEY_MEDIA_SECTOR_SIZE = 0x04;
constexpr uint8_t KEY_PAST_END_SWITCH = 0x08;
constexpr uint8_t KEY_STALE_NOISE = 0x10;
constexpr uint8_t KEY_PAST_END_STOP = 0x20;
constexpr uint8_t KEY_PAST_END_FIXED = 0x40;
constexpr uint8_t KEY_MORE = 0x80;  // a second key byte follows
// The bits of the second key byte.
constexpr uint8_t KEY_WRAP_BIT = 0x01;
constexpr uint32_t WRAP_BITS = 40;  // 2^1 to 2^40: from inside the disk to far past it

// MEMDISK writes the stray word at packet-segment:(LBA + 2). GEOMCHK
// places the packet so that this word falls in the 32-byte margin after
// it (16 to 31 bytes past its start) or before it: a word up to 15 bytes
// further on still lands in that margin. Further on it would land in the
// program's own memory, which no program survives.
constexpr uint16_t MEMDISK_STRAY_AT = 2;
constexpr uint16_t STRAY_AT_SPREAD = 16;
// What a call may write past its buffer and still land in the room and the
// guard bytes GEOMCHK keeps after it: the transfer buffer of 640 bytes and
// its 16 guard bytes for AH=25h, 48h and a probe sector of up to 640 bytes,
// the 16 guard bytes alone after a larger sector and after the read-test
// buffer. Further on lie the packet and its margins, and on DOS the
// program's other data.
constexpr uint32_t TRANSFER_WITH_GUARD = SURVIVABLE_ROOM + SURVIVABLE_GUARD;
// Sector sizes of a media unlike the size the drive reports (at most the
// room GEOMCHK keeps for a sector, see machine()).
constexpr uint16_t MEDIA_SECTOR_SIZES[8] = {128, 256, 500, 512, 520, 576, 640, 1};

// The farthest a handler may write past what a call of function
// OVERRUN_FUNCTIONS[function_index] returned.
uint32_t survivable_overrun(uint8_t function_index, const GeomchkOptions& o, uint32_t media_sector) {
    switch (function_index) {
        case 0: return TRANSFER_WITH_GUARD - IDENTIFY_SIZE;
        case 1: return TRANSFER_WITH_GUARD - EXT_SIZE;
        default:
            if (o.read_test || media_sector > SURVIVABLE_ROOM) return SURVIVABLE_GUARD;
            return TRANSFER_WITH_GUARD - media_sector;
    }
}

// A drive's block of hostile handler keys: a key byte, then each key it
// names, from the input.
void hostile_keys(ByteStream& in, const GeomchkOptions& o, uint16_t reported_sector, uint64_t real_sectors,
                  nlohmann::json& drive, nlohmann::json& media) {
    const uint8_t keys = in.byte();
    uint32_t media_sector = media.value("sector_size", 512u);
    if (keys & KEY_MEDIA_SECTOR_SIZE) {
        // A media that moves more per sector than the drive reports
        // overruns every buffer of a multi-sector read by that much a
        // sector, beyond any guard: not with the read test.
        const uint16_t size = MEDIA_SECTOR_SIZES[in.byte() & 7];
        const bool reported_ok = reported_sector >= 1 && reported_sector <= SURVIVABLE_ROOM;
        if (!o.read_test || (reported_ok && size <= reported_sector)) {
            media["sector_size"] = size;
            media_sector = size;
        }
    }
    if (keys & KEY_OVERRUNS) {
        const uint8_t count = static_cast<uint8_t>((in.byte() & 3) + 1);
        nlohmann::json overruns = drive.value("overruns", nlohmann::json::array());
        for (uint8_t i = 0; i < count; ++i) {
            const uint8_t how = in.byte();
            uint32_t bytes = in.byte();
            const uint32_t limit = survivable_overrun(how & 3, o, media_sector);
            if (bytes > limit) bytes = limit;
            // The fill: zeros, FFh, GEOMCHK's own guard fill (a handler that
            // writes exactly what was there goes unseen), or from the input.
            static const uint8_t fills[3] = {0x00, 0xFF, 0xE7};
            const uint8_t fill = ((how >> 2) & 3) == 3 ? in.byte() : fills[(how >> 2) & 3];
            if (bytes != 0) overruns.push_back({{"ah", OVERRUN_FUNCTIONS[how & 3]}, {"bytes", bytes}, {"fill", fill}});
        }
        if (!overruns.empty()) drive["overruns"] = overruns;
    }
    if (keys & KEY_STRAY_WORD) {
        const uint8_t at = in.byte();
        media["stray_word"] = {{"at", MEMDISK_STRAY_AT + at % STRAY_AT_SPREAD}, {"lba_relative", true}, {"value", in.word()}};
    }
    if (keys & KEY_PAST_END_SWITCH) {
        // Where the answer changes: LBA 0 (the echo check reads it), the
        // last real sector, past the real end, or LBA 1.
        const uint8_t where = in.byte();
        const uint8_t mode = in.byte();
        uint64_t lba = 1;
        switch (where & 3) {
            case 0: lba = 0; break;
            case 1: lba = real_sectors == 0 ? 0 : real_sectors - 1; break;
            case 2: lba = real_sectors + (where >> 2); break;
            default: break;
        }
        media["past_end_switch"] = {{"lba", lba}, {"past_end", PAST_END[mode % 5]}};
    }
    if (keys & KEY_STALE_NOISE) {
        const uint32_t first = in.byte() * 2u;
        media["stale_noise"] = nlohmann::json::array({first, first + in.byte()});
    }
    if (keys & KEY_PAST_END_STOP) media["past_end_stop"] = real_sectors + in.byte();
    if (keys & KEY_PAST_END_FIXED) {
        media["past_end"] = "fixed";
        media["past_end_fill"] = in.byte();
    }
    if (keys & KEY_MORE) {
        const uint8_t more = in.byte();
        if (more & KEY_WRAP_BIT) media["wrap_bit"] = 1 + in.byte() % WRAP_BITS;
    }
    // The media's sector size may have changed under an overrun of the
    // drive's first hostile byte: every overrun stays within what survives.
    if (drive.contains("overruns")) {
        for (auto& overrun : drive["overruns"]) {
            uint8_t index = 0;
            while (OVERRUN_FUNCTIONS[index] != overrun["ah"].get<std::string>()) ++index;
            const uint32_t limit = survivable_overrun(index, o, media_sector);
            if (overrun["bytes"].get<uint32_t>() > limit) overrun["bytes"] = limit;
        }
    }
}

// The keys of the whole machine that the machine byte names.
void machine_keys(ByteStream& in, uint8_t m, GeomchkOptions& o, nlohmann::json& scenario) {
    if (m & KEYBOARD_AND_CLOCK) {
        const uint8_t reads_per_tick = static_cast<uint8_t>(1 + in.byte() % 32);
        const uint32_t after_reads = in.byte() * 8u;
        const uint8_t key = in.byte() % 4;
        scenario["clock"] = {{"reads_per_tick", reads_per_tick}};
        scenario["keyboard"] = nlohmann::json::array({{{"after_reads", after_reads}, {"key", KEYSTROKES[key]}}});
        if (key == 1 || key == 2) o.may_break = true;
    }
    if (m & DOS_CTRL_BREAK) {
        scenario["dos"]["ctrl_break"] = {{"call", 2 + in.byte()}};
        o.may_break = true;
    }
    if (m & STDERR_REDIRECTED) scenario["dos"]["stderr"] = "file";
}

// The drives of the machine, each from ten input bytes.
nlohmann::json machine(ByteStream& in, GeomchkOptions& o, std::string& description) {
    nlohmann::json bios = nlohmann::json::object();
    const uint8_t m = in.byte();
    const uint8_t drive_count = m & DRIVE_COUNT_MASK;
    if (m & DRIVE_COUNTS) {
        bios["floppy_count"] = in.byte();
        bios["hard_disk_count"] = in.byte();
    }
    nlohmann::json drives = nlohmann::json::array();
    bool used[256] = {};
    for (uint8_t n = 0; n < drive_count; ++n) {
        uint8_t d[10];
        for (uint8_t& b : d) b = in.byte();
        const uint8_t number = DRIVE_NUMBERS[d[0] & 7];
        if (used[number]) continue;
        used[number] = true;
        uint32_t cylinders = (d[1] | (d[2] << 8)) & 0x0FFF;
        if (cylinders == 0) cylinders = 1;
        const uint32_t heads = d[3] + 1u;
        const uint32_t sectors = d[4] & 63;
        const uint64_t product = static_cast<uint64_t>(cylinders) * heads * sectors;
        const int8_t delta = static_cast<int8_t>(d[7]);
        const uint64_t shifted = delta < 0 && product < static_cast<uint64_t>(-delta) ? 0 : product + delta;
        const uint16_t sector_size = SECTOR_SIZES[(d[6] >> 3) & 7];
        nlohmann::json drive = {{"drive", number}, {"cylinders", cylinders}, {"heads", heads}, {"sectors", sectors}};
        if (d[5] & 0x01) {
            nlohmann::json ext = {{"version", 0x30}, {"bitmap", BITMAPS[d[6] & 7]}, {"flags", d[9]},
                                  {"sector_size", sector_size}};
            switch (d[6] >> 6) {
                case 1: ext["total"] = shifted; break;
                case 2: ext["total"] = "7FFFFFFFFFFFFFF0"; break;  // a search runs out of LBAs
                case 3: ext["total"] = "8000000000000005"; break;  // negative
                default: break;
            }
            if (d[5] & 0x02) ext["dpte"] = dpte_entry(d[8], d[8] & 0x08);
            if (d[5] & 0x04) {
                ext["path"] = {{"len", PATH_LENGTHS[(d[8] >> 4) & 3]},
                               {"host_bus", "PCI "},
                               {"interface_type", "ATA     "},
                               {"interface_path", "00 01 01 00 00 00 00 00"},
                               {"checksum", (d[8] & 0x40) ? "invalid" : "valid"}};
            }
            if (d[8] & 0x80) ext["info_size"] = 0x1E;
            drive["extensions"] = ext;
        }
        if (d[5] & 0x08) drive["drive_type"] = {{"type", 3}};
        if (d[5] & 0x10) drive["identify"] = {{"model", "FUZZ DISK MODEL"}, {"serial", "SN0001"}, {"firmware", "1.0"}};
        nlohmann::json media = {{"sectors", shifted}, {"past_end", PAST_END[(d[5] >> 5) & 3]}};
        // The media moves sectors of the reported size only up to the room a
        // program keeps past a sector: the answers may report 512 where the
        // media would move 8192 bytes a sector, far over the buffer.
        if (sector_size >= 1 && sector_size <= SURVIVABLE_ROOM) media["sector_size"] = sector_size;
        if (d[5] & 0x80) media["untouched"] = nlohmann::json::array({nlohmann::json::array({1, 3})});
        if (m & OLD_HOSTILE_BYTE) {
            const uint8_t h = in.byte();
            uint32_t bytes = ((h >> 2) & 7) * 16u;
            // A larger sector lies in a heap block with 16 guard bytes after it.
            if ((h & 3) >= 2 && sector_size > SURVIVABLE_ROOM && bytes > SURVIVABLE_GUARD) bytes = SURVIVABLE_GUARD;
            if (bytes != 0) {
                drive["overruns"] = nlohmann::json::array(
                    {{{"ah", OVERRUN_FUNCTIONS[h & 3]}, {"bytes", bytes}, {"fill", (h & 0x40) ? 0xFF : 0x00}}});
            }
            if (h & 0x20) media["stray_word"] = {{"at", MEMDISK_STRAY_AT}, {"lba_relative", true}, {"value", 0}};
        }
        if (m & HOSTILE_KEYS) hostile_keys(in, o, sector_size, shifted, drive, media);
        drive["media"] = media;
        drives.push_back(drive);
    }
    bios["drives"] = drives;
    nlohmann::json scenario = {{"bios", bios}, {"dos", {{"stdout", o.redirected ? "file" : "console"}}}};
    machine_keys(in, m, o, scenario);
    description = scenario.dump();
    return scenario;
}

uint8_t ah(const CpuRegisters& r) { return static_cast<uint8_t>(r.ax >> 8); }
void set_ah(CpuRegisters& r, uint8_t v) { r.ax = static_cast<uint16_t>((r.ax & 0x00FF) | (v << 8)); }
bool carry(const CpuRegisters& r) { return (r.flags & CPU_CARRY) != 0; }
void set_carry(CpuRegisters& r, bool on) {
    r.flags = static_cast<uint16_t>(on ? (r.flags | CPU_CARRY) : (r.flags & ~CPU_CARRY));
}

// Answers from the input, called after the disk model answered each call.
class AnswerSource {
public:
    AnswerSource(ByteStream in, bool raw_text, SimulatedPc& pc)
        : in_(in), raw_text_(raw_text), program_(pc.psp_segment()), program_end_(pc.program_block_end()), pc_(pc) {}

    void answer(uint8_t number, const CpuRegisters& entry, CpuRegisters& regs) {
        if (number == 0x13) answer_bios(entry, regs);
        else if (number == 0x21 && ah(entry) == 0x48) answer_allocation(entry, regs);
    }

private:
    uint8_t get(uint16_t seg, uint16_t off) const { return pc_.memory()[linear_address(seg, off)]; }
    // Whether any of the `count` bytes from seg:off lies in the program's
    // block. The offset wraps within the segment, as the writes do, so a
    // table that starts past the block can still end inside it.
    // Memory a BIOS must leave alone for any program to survive: the
    // program's own block, and the interrupt vector table (which holds the
    // program's INT 23h handler, and DOS's own vectors).
    bool off_limits(uint16_t seg, uint16_t off, uint16_t count) const {
        constexpr uint32_t VECTOR_TABLE_END = 0x400;
        for (uint16_t i = 0; i < count; ++i) {
            const uint32_t at = linear_address(seg, static_cast<uint16_t>(off + i));
            if (at < VECTOR_TABLE_END) return true;
            if (at >= linear_address(program_, 0) && at < linear_address(program_end_, 0)) return true;
        }
        return false;
    }
    void put(uint16_t seg, uint16_t off, uint8_t v) { pc_.memory()[linear_address(seg, off)] = v; }
    uint16_t get16(uint16_t seg, uint16_t off) const {
        return static_cast<uint16_t>(get(seg, off) | (get(seg, static_cast<uint16_t>(off + 1)) << 8));
    }
    void put16(uint16_t seg, uint16_t off, uint16_t v) {
        put(seg, off, static_cast<uint8_t>(v));
        put(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
    }

    void answer_bios(const CpuRegisters& entry, CpuRegisters& regs) {
        const uint8_t function = ah(entry);
        const bool read = function == 0x02 || function == 0x42;
        if (in_.exhausted() || (read && good_reads_ >= GOOD_READS_MAX)) {
            regs = entry;
            set_ah(regs, 0x01);
            set_carry(regs, true);
            return;
        }
        const uint8_t c = in_.byte();
        switch (c & 7) {
            case 2:
                set_carry(regs, true);
                set_ah(regs, in_.byte());
                break;
            case 3:
                set_carry(regs, false);
                set_ah(regs, 0);
                payload(function, c, entry, regs);
                break;
            case 4:
                registers(regs);
                set_carry(regs, c & 0x08);
                break;
            case 5:
                regs = entry;  // the handler returned without touching anything
                break;
            case 6:
                payload(function, c, entry, regs);
                set_carry(regs, c & 0x08);
                break;
            case 7:
                set_carry(regs, false);
                set_ah(regs, 0);
                registers(regs);
                payload(function, c, entry, regs);
                break;
            default:
                break;  // the model's answer
        }
        if (function == 0x48 && !carry(regs)) {
            ext_sector_size_ = get16(entry.ds, static_cast<uint16_t>(entry.si + EXT_SECTOR_SIZE));
        }
        if (!raw_text_) {
            if (function == 0x48) clean_text(entry.ds, entry.si, EXT_TEXT_FIRST, EXT_TEXT_END);
            if (function == 0x25) clean_text(entry.es, entry.bx, IDENTIFY_TEXT_FIRST, IDENTIFY_TEXT_END);
        }
        if (read && !carry(regs)) ++good_reads_;
    }

    // DOS memory: the model's allocator, a refusal, or a block anywhere
    // but over the program's own block (no DOS hands out memory it has
    // given the program; a block there would be written over by the read
    // test on the real EXE and not on the host build) and over the
    // interrupt vector table and the BIOS data area (no DOS hands those
    // out either; the read test's fill would overwrite the program's
    // INT 23h vector, and DOS's own).
    void answer_allocation(const CpuRegisters& entry, CpuRegisters& regs) {
        if (in_.exhausted()) return;
        switch (in_.byte() & 3) {
            case 2:
                set_carry(regs, true);
                regs.ax = in_.byte();
                regs.bx = in_.word();
                break;
            case 3: {
                set_carry(regs, false);
                uint16_t segment = in_.word();
                // Nor past what real mode reaches (FFFF:FFFF).
                constexpr uint32_t REACH = 0x10FFF;
                if (static_cast<uint32_t>(segment) + entry.bx > REACH) {
                    segment = static_cast<uint16_t>(REACH - entry.bx);
                }
                constexpr uint16_t FIRST_DOS_SEGMENT = 0x0060;  // past the vectors and the BIOS data area
                if (segment < FIRST_DOS_SEGMENT) segment = FIRST_DOS_SEGMENT;
                const uint32_t end = static_cast<uint32_t>(segment) + entry.bx;
                regs.ax = (end > program_ && segment < program_end_) ? program_end_ : segment;
                break;
            }
            default:
                break;
        }
    }

    void registers(CpuRegisters& regs) {
        const uint8_t mask = in_.byte();
        uint16_t* words[8] = {&regs.ax, &regs.bx, &regs.cx, &regs.dx, &regs.si, &regs.di, &regs.ds, &regs.es};
        for (int i = 0; i < 8; ++i) {
            if (mask & (1 << i)) *words[i] = in_.word();
        }
    }

    void clean_text(uint16_t seg, uint16_t base, uint16_t first, uint16_t end) {
        for (uint16_t i = first; i < end; ++i) {
            const uint16_t off = static_cast<uint16_t>(base + i);
            if (get(seg, off) == '\r' || get(seg, off) == '\n') put(seg, off, '?');
        }
    }

    void payload(uint8_t function, uint8_t c, const CpuRegisters& entry, CpuRegisters& regs) {
        switch (function) {
            case 0x41:
                regs.bx = 0xAA55;
                set_ah(regs, in_.byte());
                regs.cx = in_.word();
                break;
            case 0x48: ext_info(c, entry); break;
            case 0x08:
                regs.cx = in_.word();
                regs.dx = in_.word();
                break;
            case 0x15:
                set_ah(regs, in_.byte());
                regs.cx = in_.word();
                regs.dx = in_.word();
                break;
            case 0x25: identify(entry); break;
            case 0x02: read(entry.es, entry.bx, static_cast<uint8_t>(entry.ax), 512, regs, false); break;
            case 0x42: {
                const uint16_t count = get16(entry.ds, static_cast<uint16_t>(entry.si + 2));
                const uint16_t off = get16(entry.ds, static_cast<uint16_t>(entry.si + 4));
                const uint16_t seg = get16(entry.ds, static_cast<uint16_t>(entry.si + 6));
                uint16_t size = ext_sector_size_;
                if (size == 0 || size > 32768) size = 512;
                read(seg, off, count, size, regs, true);
                if (c & 0x80) put16(entry.ds, static_cast<uint16_t>(entry.si + 2), in_.byte());
                break;
            }
            default: break;
        }
    }

    // AH=48h: up to 74 bytes of ExtInfo at DS:SI, then on request a size
    // word, the DPTE at the pointer those bytes hold, the path signature and
    // checksums.
    void ext_info(uint8_t c, const CpuRegisters& entry) {
        const uint16_t seg = entry.ds, base = entry.si;
        const uint8_t n = static_cast<uint8_t>(in_.byte() % (EXT_SIZE + 1));
        for (uint8_t i = 0; i < n; ++i) put(seg, static_cast<uint16_t>(base + i), in_.byte());
        const uint8_t extra = (c & 0x40) ? in_.byte() : 0;
        if (extra & 0x01) put16(seg, base, in_.word());
        if (extra & 0x02) {
            put16(seg, static_cast<uint16_t>(base + EXT_KEY), 0xBEDD);
            put(seg, static_cast<uint16_t>(base + EXT_LEN), (extra & 0x04) ? 36 : 44);
        }
        if (extra & 0x08) {
            const uint8_t len = get(seg, static_cast<uint16_t>(base + EXT_LEN));
            const uint16_t covered = len < EXT_PATH_BYTES ? len : EXT_PATH_BYTES;
            if (covered > 0) {
                const uint16_t last = static_cast<uint16_t>(base + EXT_KEY + covered - 1);
                put(seg, last, 0);
                uint8_t sum = 0;
                for (uint16_t i = 0; i < covered; ++i) sum = static_cast<uint8_t>(sum + get(seg, static_cast<uint16_t>(base + EXT_KEY + i)));
                put(seg, last, static_cast<uint8_t>(0x100 - sum));
            }
        }
        if (extra & 0x10) {
            const uint16_t off = get16(seg, static_cast<uint16_t>(base + EXT_DPTE));
            uint16_t dseg = get16(seg, static_cast<uint16_t>(base + EXT_DPTE + 2));
            // Not into the program's own block: a BIOS that writes there
            // harms the real EXE and not the host build, whatever the
            // program does.
            if (off_limits(dseg, off, 16)) {
                dseg = program_end_;
                put16(seg, static_cast<uint16_t>(base + EXT_DPTE + 2), dseg);
            }
            uint8_t sum = 0;
            for (uint16_t i = 0; i < 16; ++i) {
                uint8_t v = in_.byte();
                if (i == 15 && (extra & 0x20)) v = static_cast<uint8_t>(0x100 - sum);
                put(dseg, static_cast<uint16_t>(off + i), v);
                sum = static_cast<uint8_t>(sum + v);
            }
        }
        // A DPTE pointer into the program's block shows the host build's
        // memory there, not the real EXE's: it points past the block.
        const uint16_t doff = get16(seg, static_cast<uint16_t>(base + EXT_DPTE));
        const uint16_t dseg = get16(seg, static_cast<uint16_t>(base + EXT_DPTE + 2));
        if (off_limits(dseg, doff, 16)) put16(seg, static_cast<uint16_t>(base + EXT_DPTE + 2), program_end_);
    }

    // AH=25h: some of the 512 IDENTIFY bytes at ES:BX, over a fill on request.
    void identify(const CpuRegisters& entry) {
        const uint8_t how = in_.byte();
        if (how & 1) {
            const uint8_t fill = in_.byte();
            for (uint16_t i = 0; i < IDENTIFY_SIZE; ++i) put(entry.es, static_cast<uint16_t>(entry.bx + i), fill);
        }
        const uint16_t n = static_cast<uint16_t>(in_.word() % (IDENTIFY_SIZE + 1));
        for (uint16_t i = 0; i < n; ++i) put(entry.es, static_cast<uint16_t>(entry.bx + i), in_.byte());
    }

    // A read's transfer: nothing, all sectors, the first k sectors or the
    // first k bytes; linear, or wrapping inside the buffer's segment.
    void read(uint16_t seg, uint16_t off, uint16_t count, uint16_t sector_size, CpuRegisters& regs, bool extended) {
        const uint8_t how = in_.byte();
        uint32_t bytes = 0;
        switch (how & 3) {
            case 1: bytes = static_cast<uint32_t>(count) * sector_size; break;
            case 2: bytes = static_cast<uint32_t>(in_.byte()) * sector_size; break;
            case 3: bytes = in_.word(); break;
            default: break;
        }
        if (bytes > TRANSFER_MAX) bytes = TRANSFER_MAX;
        // At most as far past the buffer as a program can survive: the
        // room past a sector of up to 640 bytes, or the guard bytes after
        // a larger one. Further on a handler writes over the real EXE's
        // own memory (and only its own), which no program survives.
        const uint32_t asked = static_cast<uint32_t>(count) * sector_size;
        const uint32_t room = asked <= SURVIVABLE_ROOM ? SURVIVABLE_ROOM : asked;
        if (bytes > room + SURVIVABLE_GUARD) bytes = room + SURVIVABLE_GUARD;
        const bool zeros = how & 0x04;
        const bool wrap = how & 0x08;
        const uint8_t seed = (how & 0x10) ? in_.byte() : 0x5A;
        const uint32_t start = linear_address(seg, off);
        for (uint32_t i = 0; i < bytes; ++i) {
            const uint32_t at = wrap ? linear_address(seg, static_cast<uint16_t>(off + i)) : start + i;
            if (at >= testbed::MEMORY_SIZE) break;
            pc_.memory()[at] = zeros ? 0 : static_cast<uint8_t>(seed + i * 13 + (i >> 9) * 7);
        }
        if (!extended && (how & 0x20)) regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | in_.byte());
    }

    ByteStream in_;
    bool raw_text_;
    uint16_t program_;
    uint16_t program_end_;
    // Its memory is asked for at each use: a runner may lend the machine
    // another buffer for the run (SnapshotRunner).
    SimulatedPc& pc_;
    size_t good_reads_ = 0;
    uint16_t ext_sector_size_ = 512;
};

}  // namespace

GeomchkMachine geomchk_machine(const uint8_t* data, size_t size) {
    ByteStream in(data, size);
    GeomchkMachine built;
    built.options = read_options(in);
    const nlohmann::json scenario = machine(in, built.options, built.description);
    built.tail = command_tail(built.options);
    built.pc = std::make_unique<SimulatedPc>(scenario);
    SimulatedPc& pc = *built.pc;
    pc.set_command_tail(built.tail);
    // A program that runs away is stopped well past the bound the checks
    // allow, and then fails as a run that did not exit.
    pc.set_call_limit(CALLS_PER_BIOS_CALL * (size + BIOS_CALL_SLACK + 10) + 1);
    auto source = std::make_shared<AnswerSource>(in, built.options.raw_text, pc);
    pc.set_answer_hook([source](uint8_t number, const CpuRegisters& entry, CpuRegisters& regs) {
        source->answer(number, entry, regs);
    });
    return built;
}

}  // namespace fuzz
