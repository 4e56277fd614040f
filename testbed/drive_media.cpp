// Reads of the disk model: the CHS read (AH=02h) and the extended read
// (AH=42h) against a disk with a real size, and the ways handlers answer a
// sector at or past that end.
#include "testbed/drive_media.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "testbed/pc_state.h"
#include "testbed/scenario_keys.h"

namespace testbed {

namespace {

constexpr uint8_t FN_READ = 0x02;
constexpr uint8_t FN_EXT_READ = 0x42;
constexpr uint8_t STATUS_INVALID = 0x01;
constexpr uint8_t STATUS_DMA_BOUNDARY = 0x09;
constexpr uint8_t PACKET_SIZE = 0x10;
constexpr uint32_t MAX_SECTOR_SIZE = 32768;

// load_drive_media passes this list to check_keys, so a new media setting needs its name here as
// well as the code that reads it.
const KeyList MEDIA_KEYS = {"sectors", "sector_size", "past_end", "past_end_status", "past_end_fill",
                            "past_end_stop", "past_end_switch", "blank", "stale_noise", "bad_chs_status",
                            "untouched", "chs_limit", "ext_limit", "wrap_offset", "stray_word", "wrap_bit",
                            "chs_cylinders", "ext_count_low_byte", "dma_boundary"};
const KeyList STRAY_WORD_KEYS = {"at", "lba_relative", "value"};
const KeyList LIMIT_KEYS = {"max", "status", "transfer"};
const KeyList SWITCH_KEYS = {"lba", "past_end"};

uint8_t ah_of(const CpuRegisters& r) { return static_cast<uint8_t>(r.ax >> 8); }

// Leaves AL alone; chs_read depends on this, as it stores the sector count there before it sets
// the status.
void set_status(CpuRegisters& r, uint8_t status) {
    r.ax = static_cast<uint16_t>((r.ax & 0x00FF) | (status << 8));
    if (status == 0) r.flags = static_cast<uint16_t>(r.flags & ~CPU_CARRY);
    else r.flags = static_cast<uint16_t>(r.flags | CPU_CARRY);
}

std::string hex2(uint8_t v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// A sector count or LBA: JSON numbers up to 2^64 - 1, or hexadecimal text
// of up to 16 digits ("80000000", "0x7FFFFFFFFFFFFFFF").
uint64_t json_number64(const nlohmann::json& value, const std::string& what) {
    // nlohmann::json counts unsigned numbers as integers too, so the second test leaves only
    // signed ones to be checked for a value below 0.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() < 0) {
        throw std::runtime_error(what + ": negative value");
    }
    return json_u64(value, what);
}

uint8_t json_status(const nlohmann::json& value, const std::string& what) {
    uint32_t v = json_number(value, what);
    // Status 0 means success to set_status and would clear carry, so a scenario cannot use it for
    // a failure.
    if (v == 0 || v > 0xFF) throw std::runtime_error(what + ": a status is 01h to FFh");
    return static_cast<uint8_t>(v);
}

CountLimit parse_limit(const nlohmann::json& value, const std::string& what) {
    check_keys(value, LIMIT_KEYS, what);
    CountLimit limit;
    // Only max is required; status and transfer keep the defaults of CountLimit when the scenario
    // leaves them out.
    limit.max = json_number(value.at("max"), what + ".max");
    if (value.contains("status")) limit.status = json_status(value.at("status"), what + ".status");
    if (value.contains("transfer")) limit.transfer = value.at("transfer").get<bool>();
    return limit;
}

PastEnd parse_past_end(const nlohmann::json& value, const std::string& what) {
    std::string text = value.get<std::string>();
    if (text == "error") return PastEnd::error;
    if (text == "data") return PastEnd::data;
    if (text == "untouched") return PastEnd::untouched;
    if (text == "stale") return PastEnd::stale;
    if (text == "fixed") return PastEnd::fixed;
    throw std::runtime_error(what + " must be error, data, untouched, stale or fixed");
}

PastEndSwitch parse_switch(const nlohmann::json& value) {
    check_keys(value, SWITCH_KEYS, "media.past_end_switch");
    PastEndSwitch sw;
    sw.lba = json_number64(value.at("lba"), "media.past_end_switch.lba");
    sw.past_end = parse_past_end(value.at("past_end"), "media.past_end_switch.past_end");
    return sw;
}

std::vector<LbaRange> parse_ranges(const nlohmann::json& value, const std::string& what) {
    if (!value.is_array()) throw std::runtime_error(what + " must be a list");
    std::vector<LbaRange> ranges;
    // Single sectors and pairs may be mixed, and both ends of a pair belong to the range: [5, [10,
    // 12]] covers 5, 10, 11 and 12.
    for (auto& item : value) {
        LbaRange r;
        if (item.is_array()) {
            if (item.size() != 2) throw std::runtime_error(what + ": a range is [first, last]");
            r.first = json_number64(item.at(0), what);
            r.last = json_number64(item.at(1), what);
            if (r.last < r.first) throw std::runtime_error(what + ": range ends before it starts");
        } else {
            r.first = r.last = json_number64(item, what);
        }
        ranges.push_back(r);
    }
    return ranges;
}

bool in_ranges(const std::vector<LbaRange>& ranges, uint64_t lba) {
    // Ranges may overlap and need no order, since the search is linear. An empty list matches
    // nothing.
    for (const LbaRange& r : ranges) {
        if (lba >= r.first && lba <= r.last) return true;
    }
    return false;
}

// One read request, from the registers (CHS) or the packet (extended).
struct ReadRequest {
    uint64_t lba = 0;
    uint32_t count = 0;
    uint16_t segment = 0;
    uint16_t offset = 0;
};

struct ReadOutcome {
    // A status of 0 is success. done is the sum of written and untouched, and with a failure it
    // still tells how many sectors came before it, or how many were moved in spite of a count
    // limit.
    uint8_t status = 0;
    uint32_t done = 0;       // sectors the handler accounts as read
    uint32_t written = 0;    // sectors that reached the buffer
    uint32_t untouched = 0;  // accounted as read, buffer left alone
};

// Where byte `index` of the transfer lands, or false past the HMA.
bool transfer_address(const DriveMediaModel& m, const ReadRequest& q, uint64_t index, uint32_t& linear) {
    uint64_t at;
    // With wrap_offset the offset stays within its 64 KiB segment; otherwise the address runs on.
    // For 1000:FFF0 and index 20h the first way gives 10010h, the second 20010h.
    if (m.wrap_offset) {
        at = (static_cast<uint64_t>(q.segment) << 4) + ((q.offset + index) & 0xFFFF);
    } else {
        at = (static_cast<uint64_t>(q.segment) << 4) + q.offset + index;
    }
    if (at >= MEMORY_SIZE) return false;
    linear = static_cast<uint32_t>(at);
    return true;
}

// Copies `data` as sector `i` of the request; false when it would run past
// the end of memory (nothing is written then).
bool put_sector(SimulatedPc::State& s, const DriveMediaModel& m, const ReadRequest& q, uint32_t i,
                const std::vector<uint8_t>& data) {
    uint64_t base = static_cast<uint64_t>(i) * m.sector_size;
    uint32_t linear = 0;
    if (!m.wrap_offset) {
        // One run of bytes: the whole sector fits below the end of memory or nothing is written.
        if (!transfer_address(m, q, base + m.sector_size - 1, linear)) return false;
        // Cannot fail: the last byte of the sector has just passed, and without wrapping the first
        // lies below it.
        transfer_address(m, q, base, linear);
        uint8_t* to = s.memory.data() + linear;
        // Data shorter than a sector is filled up with zeros, and longer data is cut, so exactly
        // sector_size bytes change.
        const uint32_t from_data = data.size() < m.sector_size ? static_cast<uint32_t>(data.size()) : m.sector_size;
        std::copy(data.begin(), data.begin() + from_data, to);
        std::fill(to + from_data, to + m.sector_size, uint8_t{0});
        return true;
    }
    // A wrapped sector may lie in two pieces, so each byte gets its own address. All of them are
    // checked before the first is written, which keeps a failed sector from being half stored.
    for (uint32_t b = 0; b < m.sector_size; ++b) {
        if (!transfer_address(m, q, base + b, linear)) return false;
    }
    for (uint32_t b = 0; b < m.sector_size; ++b) {
        transfer_address(m, q, base + b, linear);
        s.memory[linear] = b < data.size() ? data[b] : 0;
    }
    return true;
}

ReadOutcome transfer(SimulatedPc::State& s, DriveMediaModel& m, const ReadRequest& q) {
    ReadOutcome out;
    // Each sector is decided in a fixed order: the untouched ranges, the stop address, a sector
    // that exists, then the way the drive answers past its end. The first error ends the loop, and
    // the sectors before it stay in memory and in the counts. A count of 0 succeeds with nothing
    // moved.
    for (uint32_t i = 0; i < q.count; ++i) {
        const uint64_t asked = q.lba + i;
        // A handler that keeps only the low bits of the address reads the
        // sector it wraps to; its own limit applies to what it was asked.
        const uint64_t lba = m.wrap_bit != 0 ? asked & ((uint64_t{1} << m.wrap_bit) - 1) : asked;
        // Stays null when the buffer is to be left alone. PastEnd::untouched has no branch of its
        // own below and ends up this way.
        const std::vector<uint8_t>* data = nullptr;
        std::vector<uint8_t> content;
        bool exists = lba < m.real_sectors;
        // The mode is picked before the switch is tested, so the sector that triggers the switch
        // is still answered the old way and the next one the new way. The switched flag is part of
        // the drive model and lasts over later calls.
        PastEnd past_end = m.switched ? m.past_end_switch->past_end : m.past_end;
        if (m.past_end_switch && lba == m.past_end_switch->lba) m.switched = true;
        if (in_ranges(m.untouched, lba)) {
            // Accounted as read, never transferred, wherever it lies.
        } else if (m.past_end_stop && asked >= *m.past_end_stop) {
            // The stop compares the address asked for, not the wrapped one, and holds even for
            // sectors the disk really has.
            out.status = m.past_end_status;
            return out;
        } else if (exists || past_end == PastEnd::data) {
            // With PastEnd::data a sector past the end gets contents made from its number, just
            // like a real one.
            content = media_content(m, lba);
            data = &content;
        } else if (past_end == PastEnd::error) {
            out.status = m.past_end_status;
            return out;
        } else if (past_end == PastEnd::stale) {
            // Repeats the last sector this drive transferred, by either read function, or zeros if
            // there has been none.
            content = m.last_transferred.empty() ? std::vector<uint8_t>(m.sector_size, 0) : m.last_transferred;
            if (m.stale_noise) {
                for (uint64_t b = m.stale_noise->first; b <= m.stale_noise->last && b < content.size(); ++b) {
                    // The number of the read is part of the pattern, so repeating a read changes
                    // these bytes: byte 0 is 7Ah in read 1 and 99h in read 2.
                    content[b] = static_cast<uint8_t>(m.reads * 31 + b * 7 + 0x5B);
                }
            }
            data = &content;
        } else if (past_end == PastEnd::fixed) {
            content.assign(m.sector_size, m.past_end_fill);
            data = &content;
        }
        if (data != nullptr) {
            if (!put_sector(s, m, q, i, *data)) {
                // The buffer ran past the end of memory. Nothing of this sector was written, but
                // earlier sectors of the request remain.
                out.status = STATUS_DMA_BOUNDARY;
                return out;
            }
            // Kept for a later stale answer. Stale and fixed sectors are remembered too, while
            // untouched ones leave the earlier contents in place.
            m.last_transferred = *data;
            ++out.written;
        } else {
            ++out.untouched;
        }
        ++out.done;
    }
    return out;
}

// The count limit of the function: nullopt when the count passes. With
// `transfer` the sectors are moved and the status is reported anyway.
std::optional<uint8_t> over_limit(const std::optional<CountLimit>& limit, uint32_t count, bool& transfer_anyway) {
    transfer_anyway = false;
    // The limit itself is allowed: with max 127, a count of 127 passes and 128 is over.
    if (!limit || count <= limit->max) return std::nullopt;
    transfer_anyway = limit->transfer;
    return limit->status;
}

ReadOutcome answer_read(SimulatedPc::State& s, DriveMediaModel& m, const ReadRequest& q,
                        const std::optional<CountLimit>& limit) {
    bool transfer_anyway = false;
    std::optional<uint8_t> refused = over_limit(limit, q.count, transfer_anyway);
    // A refused count normally moves nothing and reports 0 sectors done. With the transfer flag
    // the sectors are moved all the same and the limit's status is added at the end.
    if (refused && !transfer_anyway) {
        ReadOutcome out;
        out.status = *refused;
        return out;
    }
    ReadOutcome out = transfer(s, m, q);
    // An error met during the transfer takes precedence over the status of the limit.
    if (refused && out.status == 0) out.status = *refused;
    return out;
}

bool crosses_dma_boundary(const ReadRequest& q, uint32_t sector_size) {
    constexpr uint32_t DMA_PAGE_SHIFT = 16;  // 64 KiB pages
    const uint64_t first = linear_address(q.segment, q.offset);
    // The last byte counts, not the one after it. At 1000:FE00 one 512-byte sector ends at 1FFFFh
    // and stays in its page, while two end at 201FFh and cross. The count must not be 0, which
    // chs_read has already refused.
    const uint64_t last = first + static_cast<uint64_t>(q.count) * sector_size - 1;
    return (first >> DMA_PAGE_SHIFT) != (last >> DMA_PAGE_SHIFT);
}

std::string read_note(const DriveMediaModel& m, const ReadRequest& q, const ReadOutcome& out) {
    std::string note = "read #" + std::to_string(m.reads) + " LBA " + std::to_string(q.lba) + " count " +
                       std::to_string(q.count) + ": " + std::to_string(out.written) + " written, " +
                       std::to_string(out.untouched) + " untouched";
    if (out.status != 0) note += ", status " + hex2(out.status) + "h";
    return note;
}

// AH=02h: AL sectors from cylinder CH + CL bits 6-7, head DH, sector CL
// bits 0-5, into ES:BX, addressed with the drive's AH=08h geometry.
void chs_read(SimulatedPc::State& s, DriveModel& d, CpuRegisters& r, std::string& note) {
    DriveMediaModel& m = d.media;
    // CL bits 6-7 become cylinder bits 8-9. CX = FEFFh gives cylinder 3FEh, or 1022, and sector
    // 63.
    uint32_t cylinder = static_cast<uint32_t>(r.cx >> 8) | ((static_cast<uint32_t>(r.cx) & 0xC0) << 2);
    uint32_t sector = r.cx & 0x3F;
    uint32_t head = r.dx >> 8;
    ReadRequest q;
    q.count = r.ax & 0xFF;
    q.segment = r.es;
    q.offset = r.bx;
    // A handler may stop CHS reads at a cylinder count of its own, below the
    // media's end (SeaBIOS at its logical cylinders, one past AH=08h's).
    const bool beyond_cylinders = m.chs_cylinders && cylinder >= *m.chs_cylinders;
    // Only the first sector is checked against the geometry. A count that runs over the end of a
    // track or of the disk goes through, and transfer decides sector by sector from the LBA.
    if (q.count == 0 || sector == 0 || sector > d.geometry.sectors || head >= d.geometry.heads || beyond_cylinders) {
        // A count of 0 takes precedence over a bad address. AL keeps the count the caller asked
        // for in both cases.
        set_status(r, q.count == 0 ? STATUS_INVALID : m.bad_chs_status);
        note = "read #" + std::to_string(m.reads) + " CHS " + std::to_string(cylinder) + "/" + std::to_string(head) +
               "/" + std::to_string(sector) + " count " + std::to_string(q.count) + ": not addressable, status " +
               hex2(ah_of(r)) + "h";
        return;
    }
    // Sector numbers start at 1, hence the subtraction. With 16 heads and 63 sectors, cylinder 2,
    // head 3, sector 4 is (2 * 16 + 3) * 63 + 3 = LBA 2208.
    q.lba = (static_cast<uint64_t>(cylinder) * d.geometry.heads + head) * d.geometry.sectors + sector - 1;
    // A floppy controller's DMA cannot cross a 64 KiB physical boundary:
    // the BIOS refuses such a buffer before moving anything (a count it
    // refuses anyway is reported as such first).
    bool unused = false;
    ReadOutcome out;
    // The boundary is tested only for a count within the limit; one over it goes to answer_read,
    // which reports the status of the limit. The unused flag is there because over_limit needs
    // somewhere to store its result.
    if (m.dma_boundary && !over_limit(m.chs_limit, q.count, unused) && crosses_dma_boundary(q, m.sector_size)) {
        out.status = STATUS_DMA_BOUNDARY;
    } else {
        out = answer_read(s, m, q, m.chs_limit);
    }
    // AL: the sectors transferred, as most handlers report it.
    r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | (out.done & 0xFF));
    set_status(r, out.status);
    note = read_note(m, q, out);
}

// AH=42h: the disk address packet at DS:SI; the count of sectors the
// handler accounts as read is written back into it.
void ext_read(SimulatedPc::State& s, DriveModel& d, CpuRegisters& r, std::string& note) {
    DriveMediaModel& m = d.media;
    uint32_t packet = linear_address(r.ds, r.si);
    // The range test has to come first, as the second one already reads the packet. Byte 0 is the
    // packet's size, and a larger one than 16 is accepted. A refused packet is not written to.
    if (packet + 16 > MEMORY_SIZE || s.memory[packet] < PACKET_SIZE) {
        set_status(r, STATUS_INVALID);
        note = "read #" + std::to_string(m.reads) + ": bad disk address packet";
        return;
    }
    // Widens each byte to 64 bits, so that the shifts by up to 56 for the LBA keep their bits.
    auto byte = [&](uint32_t i) { return static_cast<uint64_t>(s.memory[packet + i]); };
    ReadRequest q;
    q.count = static_cast<uint32_t>(byte(2) | (byte(3) << 8));
    // XTIDE Universal BIOS takes the count as a byte: 256 and 512 become 0,
    // a read of nothing that succeeds.
    if (m.ext_count_low_byte) q.count &= 0xFF;
    q.offset = static_cast<uint16_t>(byte(4) | (byte(5) << 8));
    q.segment = static_cast<uint16_t>(byte(6) | (byte(7) << 8));
    // The LBA is eight bytes from offset 8, low byte first, gathered into a field that starts at
    // 0.
    for (uint32_t i = 0; i < 8; ++i) q.lba |= byte(8 + i) << (8 * i);
    ReadOutcome out = answer_read(s, m, q, m.ext_limit);
    // Written back after failures as well, even when the count is 0, so a caller has to set the
    // count again before it uses the packet for another read.
    s.memory[packet + 2] = static_cast<uint8_t>(out.done & 0xFF);
    s.memory[packet + 3] = static_cast<uint8_t>((out.done >> 8) & 0xFF);
    set_status(r, out.status);
    note = read_note(m, q, out);
    if (out.status != 0 && m.stray_word) {
        const StrayWord& w = *m.stray_word;
        // Only a failed read stores the stray word. The sum stays within 16 bits and uses the low
        // word of the LBA: at 0100h with LBA 12345h, the word goes to DS:2445h.
        const uint16_t at = static_cast<uint16_t>(w.at + (w.lba_relative ? static_cast<uint16_t>(q.lba) : 0));
        s.memory[linear_address(r.ds, at)] = static_cast<uint8_t>(w.value & 0xFF);
        s.memory[linear_address(r.ds, static_cast<uint16_t>(at + 1))] = static_cast<uint8_t>(w.value >> 8);
        note += ", stray word at " + hex2(static_cast<uint8_t>(r.ds >> 8)) + hex2(static_cast<uint8_t>(r.ds)) + ":" +
                hex2(static_cast<uint8_t>(at >> 8)) + hex2(static_cast<uint8_t>(at));
    }
}

}  // namespace

std::vector<uint8_t> sector_content(uint64_t lba, uint32_t sector_size) {
    std::vector<uint8_t> data(sector_size, 0);
    char marker[20];
    // The text is exactly 16 characters, LBA= and 12 digits, which the mask to 48 bits guarantees.
    // LBA 1 gives LBA=000000000001, and the rest of the sector stays 0, so a test can tell from a
    // buffer which sector it holds.
    std::snprintf(marker, sizeof marker, "LBA=%012llX", static_cast<unsigned long long>(lba & 0xFFFFFFFFFFFFull));
    for (uint32_t i = 0; i < 16 && i < sector_size; ++i) data[i] = static_cast<uint8_t>(marker[i]);
    return data;
}

std::vector<uint8_t> media_content(const DriveMediaModel& m, uint64_t lba) {
    // For a drive with wrap_bit this is the wrapped address, since transfer passes that one.
    if (in_ranges(m.blank, lba)) return std::vector<uint8_t>(m.sector_size, 0);
    return sector_content(lba, m.sector_size);
}

void load_drive_media(DriveModel& drive, const nlohmann::json& entry) {
    DriveMediaModel& m = drive.media;
    // The default size is the product of the geometry, widened first so that it cannot overflow 32
    // bits early. It applies even without a media entry; the sectors key replaces it and may be
    // larger or smaller than the geometry.
    m.real_sectors = static_cast<uint64_t>(drive.geometry.cylinders) * drive.geometry.heads * drive.geometry.sectors;
    if (!entry.contains("media")) return;
    const nlohmann::json& media = entry.at("media");
    check_keys(media, MEDIA_KEYS, "media");
    if (media.contains("sectors")) m.real_sectors = json_number64(media.at("sectors"), "media.sectors");
    if (media.contains("sector_size")) {
        m.sector_size = json_number(media.at("sector_size"), "media.sector_size");
        // put_sector subtracts 1 from the end of a sector, which for a size of 0 would fall below
        // the start of the first one.
        if (m.sector_size == 0 || m.sector_size > MAX_SECTOR_SIZE)
            throw std::runtime_error("media.sector_size must be 1 to 32768");
    }
    if (media.contains("past_end")) m.past_end = parse_past_end(media.at("past_end"), "media.past_end");
    if (media.contains("past_end_status")) m.past_end_status = json_status(media.at("past_end_status"), "media.past_end_status");
    if (media.contains("past_end_fill")) {
        uint32_t fill = json_number(media.at("past_end_fill"), "media.past_end_fill");
        if (fill > 0xFF) throw std::runtime_error("media.past_end_fill is a byte");
        m.past_end_fill = static_cast<uint8_t>(fill);
    }
    if (media.contains("past_end_stop")) m.past_end_stop = json_number64(media.at("past_end_stop"), "media.past_end_stop");
    if (media.contains("past_end_switch")) m.past_end_switch = parse_switch(media.at("past_end_switch"));
    if (media.contains("blank")) m.blank = parse_ranges(media.at("blank"), "media.blank");
    if (media.contains("stale_noise")) {
        const nlohmann::json& noise = media.at("stale_noise");
        if (!noise.is_array() || noise.size() != 2) throw std::runtime_error("media.stale_noise is [first, last]");
        // The pair is put into a list of its own, because parse_ranges would take a bare [first,
        // last] as two single numbers. Here the range counts bytes within a sector, not sectors.
        std::vector<LbaRange> range = parse_ranges(nlohmann::json::array({noise}), "media.stale_noise");
        m.stale_noise = range.front();
    }
    if (media.contains("bad_chs_status")) m.bad_chs_status = json_status(media.at("bad_chs_status"), "media.bad_chs_status");
    if (media.contains("untouched")) m.untouched = parse_ranges(media.at("untouched"), "media.untouched");
    if (media.contains("chs_limit")) m.chs_limit = parse_limit(media.at("chs_limit"), "media.chs_limit");
    if (media.contains("ext_limit")) m.ext_limit = parse_limit(media.at("ext_limit"), "media.ext_limit");
    if (media.contains("chs_cylinders")) m.chs_cylinders = json_number(media.at("chs_cylinders"), "media.chs_cylinders");
    if (media.contains("dma_boundary")) m.dma_boundary = media.at("dma_boundary").get<bool>();
    if (media.contains("ext_count_low_byte")) m.ext_count_low_byte = media.at("ext_count_low_byte").get<bool>();
    if (media.contains("wrap_offset")) m.wrap_offset = media.at("wrap_offset").get<bool>();
    if (media.contains("wrap_bit")) {
        const uint32_t bit = json_number(media.at("wrap_bit"), "media.wrap_bit");
        // transfer takes 0 as no wrapping, and a shift by 64 is undefined for a 64-bit value. With
        // 28, LBA 10000005h reads sector 5.
        if (bit == 0 || bit > 63) throw std::runtime_error("media.wrap_bit must be 1 to 63");
        m.wrap_bit = static_cast<uint8_t>(bit);
    }
    if (media.contains("stray_word")) {
        const nlohmann::json& w = media.at("stray_word");
        check_keys(w, STRAY_WORD_KEYS, "media.stray_word");
        StrayWord word;
        if (w.contains("at")) word.at = static_cast<uint16_t>(json_number(w.at("at"), "stray_word.at"));
        if (w.contains("lba_relative")) word.lba_relative = w.at("lba_relative").get<bool>();
        if (w.contains("value")) word.value = static_cast<uint16_t>(json_number(w.at("value"), "stray_word.value"));
        m.stray_word = word;
    }
}

bool drive_media_interrupt(SimulatedPc::State& s, DriveModel& drive, CpuRegisters& regs, std::string& note) {
    uint8_t function = ah_of(regs);
    // Returning false leaves the registers untouched and lets bios_disk_interrupt report the
    // function as not modelled.
    if (function != FN_READ && function != FN_EXT_READ) return false;
    // Counted before the read, so the first one is number 1 in the log notes and in the stale
    // noise; refused reads count too.
    ++drive.media.reads;
    if (function == FN_READ) chs_read(s, drive, regs, note);
    else ext_read(s, drive, regs, note);
    return true;
}

}  // namespace testbed
