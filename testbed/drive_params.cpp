// INT 13h AH=41h, 48h, 15h and 25h of the disk model.
#include "testbed/drive_params.h"

#include <stdexcept>

#include "testbed/pc_state.h"
#include "testbed/scenario_keys.h"

namespace testbed {

namespace {

// load_extensions passes this list to check_keys before it reads any value, so a key added to that
// loader belongs here as well. The other lists serve their own loaders in the same way.
inline const KeyList EXTENSIONS_KEYS = {"version", "bitmap", "flags", "cylinders", "heads", "sectors", "total",
                                        "sector_size", "info_size", "dpte", "path"};
inline const KeyList DPTE_KEYS = {"at", "bytes", "io_port", "control_port", "device_register", "irq_number",
                                  "multiple_block_count", "dma_mode", "pio_mode", "flags", "version", "checksum"};
inline const KeyList PATH_KEYS = {"key", "len", "host_bus", "interface_type", "interface_path", "device_path",
                                  "checksum"};
inline const KeyList DRIVE_TYPE_KEYS = {"type", "sectors"};
inline const KeyList IDENTIFY_KEYS = {"fill", "bytes", "serial", "firmware", "model"};

constexpr uint8_t EXT_PRESENCE_CHECK = 0x41;
constexpr uint8_t EXT_GET_PARAMETERS = 0x48;
constexpr uint8_t GET_DRIVE_TYPE = 0x15;
constexpr uint8_t ATA_IDENTIFY = 0x25;
constexpr uint8_t STATUS_INVALID_FUNCTION = 0x01;
constexpr uint16_t PRESENCE_SIGNATURE = 0xAA55;
constexpr uint8_t TYPE_FIXED_DISK = 0x03;

// The AH=48h buffer: the base answer, the DPTE pointer, the path block.
constexpr uint16_t BASE_ANSWER_SIZE = 26;
constexpr uint16_t DPTE_POINTER_OFFSET = 26;
constexpr uint16_t PATH_OFFSET = 30;
constexpr uint16_t FULL_ANSWER_SIZE = 74;
// 74 - 30 = 44 bytes, the length of DevicePathModel::image. load_path writes and
// extended_parameters reads that array by this size, so the two must change together.
constexpr uint16_t PATH_IMAGE_SIZE = FULL_ANSWER_SIZE - PATH_OFFSET;

// Offsets inside the path image (counted from Key).
constexpr size_t PATH_LEN = 2;
constexpr size_t PATH_HOST_BUS = 6;
constexpr size_t PATH_INTERFACE_TYPE = 10;
constexpr size_t PATH_INTERFACE_PATH = 18;
constexpr size_t PATH_DEVICE_PATH = 26;
// Key and Len come before any byte the BIOS could choose as checksum.
constexpr size_t PATH_FIRST_CHECKSUM_PLACE = 4;

// This and IDENTIFY_SIZE repeat the lengths of the std::array members in the models; the copy
// loops run to these constants without another bounds check.
constexpr size_t DPTE_SIZE = 16;
constexpr size_t IDENTIFY_SIZE = 512;

uint8_t ah_of(const CpuRegisters& r) { return static_cast<uint8_t>(r.ax >> 8); }

// AH and the carry flag change together: zero clears carry, any other status sets it. AL is kept.
// Calls that return a value in AH on success must not go through here, because that value would
// raise carry.
void set_status(CpuRegisters& r, uint8_t status) {
    r.ax = static_cast<uint16_t>((r.ax & 0x00FF) | (status << 8));
    if (status == 0) r.flags = static_cast<uint16_t>(r.flags & ~CPU_CARRY);
    else r.flags = static_cast<uint16_t>(r.flags | CPU_CARRY);
}

// Only a value from the scenario is checked against `limit`. The fallback is cast to 32 bits as it
// is, so the caller must pass one that already fits.
uint32_t number_up_to(const nlohmann::json& object, const char* key, uint64_t limit, uint64_t fallback) {
    if (!object.contains(key)) return static_cast<uint32_t>(fallback);
    uint64_t v = json_u64(object.at(key), key);
    if (v > limit) throw std::runtime_error(std::string(key) + ": value too large");
    return static_cast<uint32_t>(v);
}

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// Text of a fixed-width character field, padded with blanks.
void put_text(uint8_t* at, size_t width, const nlohmann::json& value, const std::string& what) {
    if (!value.is_string()) throw std::runtime_error(what + ": expected a text");
    const std::string text = value.get<std::string>();
    if (text.size() > width) throw std::runtime_error(what + ": longer than its field");
    // Runs over the whole width, so a short text overwrites the rest of its field with blanks and
    // nothing from an earlier "bytes" or "fill" survives there.
    for (size_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

void put_bytes(uint8_t* at, size_t width, const nlohmann::json& value, const std::string& what) {
    std::vector<uint8_t> bytes = json_hex_bytes(value, what);
    if (bytes.size() > width) throw std::runtime_error(what + ": more bytes than its field holds");
    // Unlike put_text this does not pad: bytes after a short input keep what the block held
    // before.
    for (size_t i = 0; i < bytes.size(); ++i) at[i] = bytes[i];
}

// The sum the checksummed bytes must reach: "valid" 0, "invalid" 1, or a
// number. Returns nothing for "keep".
std::optional<uint8_t> checksum_target(const nlohmann::json& object, const std::string& what) {
    // A missing key counts as "valid", so a table gets a correct checksum unless the scenario asks
    // for something else.
    if (!object.contains("checksum")) return uint8_t{0};
    const nlohmann::json& v = object.at("checksum");
    if (v.is_string() && v.get<std::string>() == "valid") return uint8_t{0};
    if (v.is_string() && v.get<std::string>() == "invalid") return uint8_t{1};
    if (v.is_string() && v.get<std::string>() == "keep") return std::nullopt;
    if (v.is_number()) return static_cast<uint8_t>(json_number(v, what));
    throw std::runtime_error(what + ": checksum must be valid, invalid, keep or a number");
}

// Sets the byte at `place` so that `count` bytes from `block` sum to target.
void place_checksum(uint8_t* block, size_t count, size_t place, uint8_t target) {
    // The old byte must not count towards the sum, so it is cleared first. If the other bytes add
    // up to 0x1F0, `sum` is 0xF0; target 0 then stores 0x10 and target 1 stores 0x11.
    block[place] = 0;
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + block[i]);
    block[place] = static_cast<uint8_t>(target - sum);
}

DpteModel load_dpte(const nlohmann::json& value) {
    DpteModel dpte;
    // The text form gives only the pointer. `table` stays empty, and extended_parameters then
    // returns the address without writing to the memory it points at.
    if (value.is_string()) {
        FarAddress at = json_far(value, "dpte");
        dpte.segment = at.segment;
        dpte.offset = at.offset;
        return dpte;
    }
    check_keys(value, DPTE_KEYS, "extensions.dpte");
    FarAddress at = json_far(value.at("at"), "dpte.at");
    dpte.segment = at.segment;
    dpte.offset = at.offset;
    std::array<uint8_t, 16> t{};
    // The raw bytes go in first, so the named fields below override them and the checksum is
    // computed over the final content.
    if (value.contains("bytes")) put_bytes(t.data(), DPTE_SIZE, value.at("bytes"), "dpte.bytes");
    struct Field {
        const char* key;
        size_t offset;
        bool word;
    };
    // Offsets within the 16-byte table; `word` marks a two-byte field, which also raises the
    // accepted limit from 0xFF to 0xFFFF. Bytes 5, 12 and 13 have no key of their own and can be
    // set only through "bytes".
    static const Field fields[] = {
        {"io_port", 0, true},   {"control_port", 2, true}, {"device_register", 4, false},
        {"irq_number", 6, false}, {"multiple_block_count", 7, false}, {"dma_mode", 8, false},
        {"pio_mode", 9, false},  {"flags", 10, true},       {"version", 14, false},
    };
    for (const Field& f : fields) {
        if (!value.contains(f.key)) continue;
        uint32_t v = number_up_to(value, f.key, f.word ? 0xFFFF : 0xFF, 0);
        if (f.word) put16(&t[f.offset], static_cast<uint16_t>(v));
        else t[f.offset] = static_cast<uint8_t>(v);
    }
    // The condition tests whether a target exists, not its value: a target of 0 still places the
    // checksum in byte 15. Only "keep" leaves that byte alone.
    if (std::optional<uint8_t> target = checksum_target(value, "dpte")) place_checksum(t.data(), DPTE_SIZE, DPTE_SIZE - 1, *target);
    dpte.table = t;
    return dpte;
}

DevicePathModel load_path(const nlohmann::json& value) {
    check_keys(value, PATH_KEYS, "extensions.path");
    DevicePathModel path;
    uint8_t* image = path.image.data();
    put16(image, static_cast<uint16_t>(number_up_to(value, "key", 0xFFFF, 0xBEDD)));
    // Without a "len" key this is 44, the whole image. Len also decides where the checksum goes
    // and how much of the path the default size word counts.
    const uint8_t len = static_cast<uint8_t>(number_up_to(value, "len", 0xFF, PATH_IMAGE_SIZE));
    image[PATH_LEN] = len;
    if (value.contains("host_bus")) put_text(image + PATH_HOST_BUS, 4, value.at("host_bus"), "path.host_bus");
    if (value.contains("interface_type"))
        put_text(image + PATH_INTERFACE_TYPE, 8, value.at("interface_type"), "path.interface_type");
    if (value.contains("interface_path"))
        put_bytes(image + PATH_INTERFACE_PATH, 8, value.at("interface_path"), "path.interface_path");
    // The field reaches to the end of the image, 44 - 26 = 18 bytes. With a Len of 44 its last
    // byte is also the checksum place, so an 18th byte given here survives only with "keep".
    if (value.contains("device_path"))
        put_bytes(image + PATH_DEVICE_PATH, PATH_IMAGE_SIZE - PATH_DEVICE_PATH, value.at("device_path"), "path.device_path");
    // The checksum byte is the last of the Len bytes; of a Len past the
    // 74-byte form only the bytes up to its end exist.
    const size_t covered = len < PATH_IMAGE_SIZE ? len : PATH_IMAGE_SIZE;
    std::optional<uint8_t> target = checksum_target(value, "path");
    // With Len 44 the checksum lands at offset 43. With Len 36 it lands at 35, and the bytes after
    // it are outside the sum. A Len below 4 is accepted when the target is 0 or "keep", and the
    // image is then left without a computed checksum; any other target is an error.
    if (target && covered >= PATH_FIRST_CHECKSUM_PLACE) {
        place_checksum(image, covered, covered - 1, *target);
    } else if (target && *target != 0 && value.contains("checksum")) {
        throw std::runtime_error("path: a Len below 4 leaves no place for a checksum byte");
    }
    return path;
}

ExtensionsModel load_extensions(const DriveModel& drive, const nlohmann::json& value) {
    check_keys(value, EXTENSIONS_KEYS, "extensions");
    ExtensionsModel e;
    e.version = static_cast<uint8_t>(number_up_to(value, "version", 0xFF, e.version));
    e.bitmap = static_cast<uint16_t>(number_up_to(value, "bitmap", 0xFFFF, e.bitmap));
    e.flags = static_cast<uint16_t>(number_up_to(value, "flags", 0xFFFF, e.flags));
    e.cylinders = number_up_to(value, "cylinders", 0xFFFFFFFFu, drive.geometry.cylinders);
    e.heads = number_up_to(value, "heads", 0xFFFFFFFFu, drive.geometry.heads);
    e.sectors = number_up_to(value, "sectors", 0xFFFFFFFFu, drive.geometry.sectors);
    // The default uses the values just loaded, not the drive's geometry, so overriding "cylinders"
    // alone also changes the total: 2 cylinders, 16 heads and 63 sectors give 2016. The cast comes
    // first so that the product is formed in 64 bits.
    e.total = value.contains("total") ? json_u64(value.at("total"), "total")
                                      : static_cast<uint64_t>(e.cylinders) * e.heads * e.sectors;
    e.sector_size = static_cast<uint16_t>(number_up_to(value, "sector_size", 0xFFFF, e.sector_size));
    if (value.contains("info_size")) e.info_size = static_cast<uint16_t>(number_up_to(value, "info_size", 0xFFFF, 0));
    if (value.contains("dpte")) e.dpte = load_dpte(value.at("dpte"));
    if (value.contains("path")) e.path = load_path(value.at("path"));
    return e;
}

std::array<uint8_t, 512> load_identify(const nlohmann::json& value) {
    check_keys(value, IDENTIFY_KEYS, "identify");
    std::array<uint8_t, 512> data{};
    // Three layers, each over the one before: the fill byte, the raw bytes from offset 0, then the
    // text fields.
    data.fill(static_cast<uint8_t>(number_up_to(value, "fill", 0xFF, 0)));
    if (value.contains("bytes")) put_bytes(data.data(), IDENTIFY_SIZE, value.at("bytes"), "identify.bytes");
    // ATA character fields: blank-padded, the first character of each word
    // in its high byte.
    struct Field {
        const char* key;
        size_t offset;
        size_t width;
    };
    static const Field fields[] = {{"serial", 20, 20}, {"firmware", 46, 8}, {"model", 54, 40}};
    for (const Field& f : fields) {
        if (!value.contains(f.key)) continue;
        uint8_t* at = &data[f.offset];
        put_text(at, f.width, value.at(f.key), std::string("identify.") + f.key);
        // "ABCD" is stored as B A D C. The padding is already in place and each width is even, so
        // every character has a partner. Content from "bytes" is not swapped and has to be given
        // in buffer order.
        for (size_t i = 0; i < f.width; i += 2) std::swap(at[i], at[i + 1]);
    }
    return data;
}

// The sum is cut to 16 bits before the segment is applied, so a buffer wraps inside its segment:
// offset 0xFFFF plus 1 is offset 0 of the same segment.
uint32_t linear(uint16_t segment, uint16_t offset, uint16_t delta) {
    return linear_address(segment, static_cast<uint16_t>(offset + delta));
}

// AH=48h: as much of the answer as the caller's buffer (its size word)
// holds; a buffer below the base answer is refused.
void extended_parameters(SimulatedPc::State& s, const ExtensionsModel& e, CpuRegisters& r, std::string& note) {
    // The caller's size word sits in the first two bytes of the buffer, which the answer
    // overwrites, so it is read before anything is written.
    const uint16_t requested = static_cast<uint16_t>(s.memory[linear(r.ds, r.si, 0)] | (s.memory[linear(r.ds, r.si, 1)] << 8));
    if (requested < BASE_ANSWER_SIZE) {
        note = "buffer below 26 bytes";
        set_status(r, STATUS_INVALID_FUNCTION);
        return;
    }
    // Starts as zeros, so parts that the drive does not model reach the caller as zeros.
    std::array<uint8_t, FULL_ANSWER_SIZE> answer{};
    put16(&answer[2], e.flags);
    for (int i = 0; i < 4; ++i) {
        answer[4 + i] = static_cast<uint8_t>(e.cylinders >> (8 * i));
        answer[8 + i] = static_cast<uint8_t>(e.heads >> (8 * i));
        answer[12 + i] = static_cast<uint8_t>(e.sectors >> (8 * i));
    }
    for (int i = 0; i < 8; ++i) answer[16 + i] = static_cast<uint8_t>(e.total >> (8 * i));
    put16(&answer[24], e.sector_size);
    uint16_t filled = BASE_ANSWER_SIZE;
    // The pointer is given whole or not at all: with a requested size of 28 it stays zero and
    // `filled` remains 26.
    if (e.dpte && requested >= PATH_OFFSET) {
        put16(&answer[DPTE_POINTER_OFFSET], e.dpte->offset);
        put16(&answer[DPTE_POINTER_OFFSET + 2], e.dpte->segment);
        filled = PATH_OFFSET;
        // The table is written to its own address before the answer is copied out, so where the
        // two overlap the answer's bytes win.
        if (e.dpte->table) {
            for (size_t i = 0; i < DPTE_SIZE; ++i)
                s.memory[linear(e.dpte->segment, e.dpte->offset, static_cast<uint16_t>(i))] = (*e.dpte->table)[i];
        }
    }
    if (e.path && requested > PATH_OFFSET) {
        const uint8_t len = e.path->image[PATH_LEN];
        // Space for the path in this buffer: a request of 66 leaves 36 bytes, one of 74 or more
        // leaves 44.
        uint16_t room = static_cast<uint16_t>((requested < FULL_ANSWER_SIZE ? requested : FULL_ANSWER_SIZE) - PATH_OFFSET);
        for (uint16_t i = 0; i < room; ++i) answer[PATH_OFFSET + i] = e.path->image[i];
        const uint16_t path_size = len < PATH_IMAGE_SIZE ? len : PATH_IMAGE_SIZE;
        // Counts Len bytes, limited by the image and the room. Len 44 in a 66-byte buffer gives 30
        // + 36 = 66; Len 0 gives 30. The offset includes the pointer's four bytes even when no
        // DPTE is modelled.
        filled = static_cast<uint16_t>(PATH_OFFSET + (path_size < room ? path_size : room));
    }
    // "info_size" changes only the size reported to the caller; the number of bytes copied below
    // does not depend on it.
    const uint16_t size_word = e.info_size ? *e.info_size : filled;
    put16(&answer[0], size_word);
    const uint16_t written = requested < FULL_ANSWER_SIZE ? requested : FULL_ANSWER_SIZE;
    for (uint16_t i = 0; i < written; ++i) s.memory[linear(r.ds, r.si, i)] = answer[i];
    set_status(r, 0);
}

void identify(SimulatedPc::State& s, const std::array<uint8_t, 512>& data, CpuRegisters& r) {
    for (uint16_t i = 0; i < IDENTIFY_SIZE; ++i) s.memory[linear(r.es, r.bx, i)] = data[i];
    set_status(r, 0);
}

// AH carries the type on return, so set_status cannot be used: a type of 3 would raise carry.
// Types other than 3 leave CX and DX as the caller had them. A count of 0x00123456 returns CX =
// 0x0012 and DX = 0x3456.
void drive_type(const DriveTypeModel& t, CpuRegisters& r) {
    if (t.type == TYPE_FIXED_DISK) {
        r.cx = static_cast<uint16_t>(t.sectors >> 16);
        r.dx = static_cast<uint16_t>(t.sectors & 0xFFFF);
    }
    r.ax = static_cast<uint16_t>((r.ax & 0x00FF) | (t.type << 8));
    r.flags = static_cast<uint16_t>(r.flags & ~CPU_CARRY);
}

}  // namespace

// A key that is absent leaves its optional empty, and drive_params_interrupt relies on that to
// decline the function.
void load_drive_params(DriveModel& drive, const nlohmann::json& entry) {
    DriveParamsModel& p = drive.params;
    if (entry.contains("extensions")) p.extensions = load_extensions(drive, entry.at("extensions"));
    if (entry.contains("drive_type")) {
        const nlohmann::json& value = entry.at("drive_type");
        check_keys(value, DRIVE_TYPE_KEYS, "drive_type");
        DriveTypeModel t;
        t.type = static_cast<uint8_t>(number_up_to(value, "type", 0xFF, t.type));
        const uint64_t chs = static_cast<uint64_t>(drive.geometry.cylinders) * drive.geometry.heads * drive.geometry.sectors;
        // The default is capped at the largest 32-bit count because number_up_to would otherwise
        // cut off the high bits: 600000 x 255 x 63 is 9639000000 and becomes 0xFFFFFFFF.
        t.sectors = number_up_to(value, "sectors", 0xFFFFFFFFu, chs > 0xFFFFFFFFu ? 0xFFFFFFFFu : chs);
        p.drive_type = t;
    }
    if (entry.contains("identify")) p.identify = load_identify(entry.at("identify"));
}

bool drive_params_interrupt(SimulatedPc::State& s, const DriveModel& drive, CpuRegisters& r, std::string& note) {
    const DriveParamsModel& p = drive.params;
    // Each case tests its model before touching a register or memory, so a false return leaves the
    // caller's state unchanged.
    switch (ah_of(r)) {
        case EXT_PRESENCE_CHECK:
            if (!p.extensions) return false;
            // The version goes into AH while carry is cleared by hand, since set_status would
            // treat a nonzero AH as an error.
            r.ax = static_cast<uint16_t>((r.ax & 0x00FF) | (p.extensions->version << 8));
            r.bx = PRESENCE_SIGNATURE;
            r.cx = p.extensions->bitmap;
            r.flags = static_cast<uint16_t>(r.flags & ~CPU_CARRY);
            return true;
        case EXT_GET_PARAMETERS:
            if (!p.extensions) return false;
            extended_parameters(s, *p.extensions, r, note);
            return true;
        case GET_DRIVE_TYPE:
            if (!p.drive_type) return false;
            drive_type(*p.drive_type, r);
            return true;
        case ATA_IDENTIFY:
            if (!p.identify) return false;
            identify(s, *p.identify, r);
            return true;
        default:
            return false;
    }
}

}  // namespace testbed
