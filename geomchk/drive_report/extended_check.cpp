#include "geomchk/drive_report/extended_check.h"

#include "common/byte_checks.h"
#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/drive_report/device_path_report.h"
#include "geomchk/drive_report/dpte_report.h"
#include "geomchk/drive_report/edd_version.h"
#include "geomchk/drive_report/report_lines.h"
#include "geomchk/drive_report/size_report.h"
#include "geomchk/run_state/trace.h"
#include "platform/byte_blocks.h"
#include "platform/service_call.h"

namespace {

constexpr uint16_t PRESENCE_SIGNATURE_IN = 0x55AA;
constexpr uint16_t PRESENCE_SIGNATURE_OUT = 0xAA55;

// Interface-support bitmap (CX of AH=41h).
constexpr uint16_t SUBSET_EDD = 1u << 2;

constexpr uint16_t DPTE_SIZE = 16;
// info_size from which the BIOS has filled the DPTE pointer, and from
// which the device path information is examined whatever Key holds.
constexpr uint16_t INFO_SIZE_WITH_DPTE = 30;
constexpr uint16_t INFO_SIZE_WITH_PATH = 66;
// Len of the 66-byte and the 74-byte forms of the device path information.
constexpr uint8_t PATH_LEN_SHORT = 36;
constexpr uint8_t PATH_LEN_FULL = 44;

constexpr uint8_t WORD_BINARY_DIGITS = 2 * BINARY_DIGITS_PER_BYTE;

// The line of each interface-support bit, from bit 0 on.
constexpr char SUBSET_LINES[] =
    "  Extended disk access subset is supported(0)\0"
    "  Removable drive control subset is supported(1)\0"
    "  Enhanced disk drive (EDD) subset is supported(2)\0"
    "  64-bit memory address extensions is supported(3)";
constexpr uint8_t SUBSET_COUNT = string_count(SUBSET_LINES, sizeof(SUBSET_LINES));

// The flags with lines, in the order of their lines; the C, L and M lines
// are meaningful only for a removable drive. Every flag with a line is in
// the low byte.
constexpr uint8_t FLAGS_WITH_LINES[] = {
    EXT_FLAG_DMA_TRANSPARENT, EXT_FLAG_GEOMETRY_VALID, EXT_FLAG_WRITE_VERIFY, EXT_FLAG_REMOVABLE,
    EXT_FLAG_CHANGE_LINE,     EXT_FLAG_LOCKABLE,       EXT_FLAG_NO_MEDIA,     EXT_FLAG_FN50_ACCESS,
};
constexpr uint8_t REMOVABLE_ONLY_FLAGS = EXT_FLAG_CHANGE_LINE | EXT_FLAG_LOCKABLE | EXT_FLAG_NO_MEDIA;

// For each flag in the same order, the line when it is set and the line
// when it is clear, each ending with a NUL; an empty line is none.
constexpr char FLAG_LINES[] =
    "(D)DMA boundary errors handled transparently\0(D)DMA boundary errors may occur\0"
    "(T)Valid CHS info\0(T)CHS info not supplied\0"
    "(V)Drive supports write with verify\0(V)Drive NOT supports write with verify\0"
    "(R)Drive is removable\0(R)Drive is fixed(NOT removable)\0"
    " (C)Drive has change line support\0 (C)No change line support\0"
    " (L)Drive is lockable\0 (L)Drive is NOT lockable\0"
    " (M)No media in drive (max info)\0 (M)Media in drive (current info)\0"
    "(I)BIOS calls Int13h FN 50h to access the device\0";

static_assert(string_count(FLAG_LINES, sizeof(FLAG_LINES)) == 2 * sizeof(FLAGS_WITH_LINES), "two lines per flag");

// AH=41h. Returns the interface-support bitmap, or false when the
// extensions are absent.
bool presence_check(uint8_t drive, RegisterBlock& regs, uint16_t& interface_bitmap) {
    set_high_byte(regs.ax, DISK_EXT_PRESENCE_CHECK);
    regs.bx = PRESENCE_SIGNATURE_IN;
    set_low_byte(regs.dx, drive);
    trace_check("Extension");
    bios_disk_call(regs);
    report_handler_faults();
    if (carry_set(regs) || regs.bx != PRESENCE_SIGNATURE_OUT) return false;
    const uint8_t version = high_byte(regs.ax);
    out_str("INT 13 Extension Supported. Version = ");
    out_hex(version, HEX_DIGITS_PER_BYTE);
    out_str("h (");
    out_str(edd_version_name(version));
    out_line(")");
    interface_bitmap = regs.cx;
    out_str("InterfaceSupported = ");
    out_bin(interface_bitmap, WORD_BINARY_DIGITS);
    out_line("b");
    const char* line = SUBSET_LINES;
    for (uint8_t bit = 0; bit < SUBSET_COUNT; ++bit, line = next_string(line)) {
        if (((interface_bitmap >> bit) & 1u) != 0) out_line(line);
    }
    return true;
}

// ext_info holds what get_extended_parameters preset: the size of the
// buffer, then zeros.
bool record_as_preset() {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&ext_info);
    return ext_info.info_size == EXT_INFO_SIZE &&
           byte_blocks::all_bytes_are(record + sizeof ext_info.info_size, 0, EXT_INFO_SIZE - sizeof ext_info.info_size);
}

// AH=48h into ext_info.
bool get_extended_parameters(uint8_t drive, RegisterBlock& regs) {
    set_high_byte(regs.ax, DISK_EXT_GET_PARAMETERS);
    set_low_byte(regs.dx, drive);
    trace_check("Extension Parameters");
    // The BIOS fills the transfer buffer, with room and guards past the
    // record; it gets a record of zeros but for info_size, the size of
    // the buffer, and the record is copied out whatever the call returned.
    const uint16_t buffer_size = EXT_INFO_SIZE;
    __builtin_memset(transfer_block.buffer, 0, EXT_INFO_SIZE);
    __builtin_memcpy(transfer_block.buffer + offsetof(ExtInfo, info_size), &buffer_size, sizeof(buffer_size));
    arm_transfer(EXT_INFO_SIZE);
    // Asked for after the trace line: committing the trace is a DOS call
    // of its own, and an address is good for the next call only.
    const FarPtr buffer = transfer_address();
    regs.ds = buffer.segment;
    regs.si = buffer.offset;
    bios_disk_call(regs);
    __builtin_memcpy(&ext_info, transfer_block.buffer, EXT_INFO_SIZE);
    if (transfer_overrun(EXT_INFO_SIZE)) note_handler_fault(HandlerFault::overrun, DISK_EXT_GET_PARAMETERS, EXT_INFO_SIZE);
    report_handler_faults();
    // A success with the record as it was preset is no answer, not an
    // empty drive: a handler that passes the call on with another DS (an
    // IDE enhancer ROM of 1995 calls the BIOS with DS = 0000h) leaves the
    // record alone. It takes the failed call's path after its line.
    if (status_ok(regs)) {
        if (!record_as_preset()) {
            trace_decimal("ExtInfo.info_size on return = ", ext_info.info_size);
            return true;
        }
        write_no_answer(DISK_EXT_GET_PARAMETERS);
    }
    write_status_error("*** Error by returning extension parameters, AH = ", regs);
    return false;
}

void write_drive_flags() {
    const uint16_t flags = ext_info.Ext_Flags;
    out_line("Flags Value         IMLCVRTD");
    out_str("Ext_Flags = ");
    out_bin(flags, WORD_BINARY_DIGITS);
    out_newline();
    const bool removable = (flags & EXT_FLAG_REMOVABLE) != 0;
    const char* set_line = FLAG_LINES;
    for (const uint8_t flag : FLAGS_WITH_LINES) {
        const char* clear_line = next_string(set_line);
        const char* line = (flags & flag) != 0 ? set_line : clear_line;
        set_line = next_string(clear_line);
        if ((flag & REMOVABLE_ONLY_FLAGS) != 0 && !removable) continue;
        if (*line != '\0') out_line(line);
    }
}

bool is_no_table(FarPtr p) {
    return far_equal(p, make_far(0x0000, 0x0000)) || far_equal(p, make_far(0xFFFF, 0xFFFF));
}

void dpte_step() {
    if (trace_start("ExtInfo.DPTE = ")) {
        out_ptr(ext_info.DPTE);
        trace_end();
    }
    if (is_no_table(ext_info.DPTE)) return;
    const uint8_t checksum = checksum8_far(ext_info.DPTE, DPTE_SIZE);
    trace_decimal("CheckSum = ", checksum);
    if (checksum == 0) report_dpte();
}

void device_path_step() {
    const uint16_t key = ext_info.Key;
    const uint8_t len = ext_info.Len;
    const bool signed_path = key == DEVICE_PATH_KEY;
    if (!((signed_path && len >= PATH_LEN_SHORT) || ext_info.info_size >= INFO_SIZE_WITH_PATH)) return;
    // The record holds 44 bytes from Key on; a longer Len is summed over
    // those only, never past the end of ext_info.
    const uint8_t covered = len > EXT_INFO_PATH_BYTES ? static_cast<uint8_t>(EXT_INFO_PATH_BYTES) : len;
    const uint8_t checksum = checksum8(reinterpret_cast<const uint8_t*>(&ext_info) + EXT_INFO_KEY_OFFSET, covered);
    if (trace_start("ExtInfo.Key = ")) {
        out_hex(key, 2 * HEX_DIGITS_PER_BYTE);
        out_str("h");
        trace_end();
    }
    trace_decimal("ExtInfo.Len = ", len);
    trace_decimal("CheckSum = ", checksum);
    if (!signed_path || !(checksum == 0 || len == PATH_LEN_FULL || len == PATH_LEN_SHORT)) return;
    // Len counts from Key; the record has EXT_INFO_KEY_OFFSET bytes before it.
    if (static_cast<uint16_t>(len + EXT_INFO_KEY_OFFSET) != ext_info.info_size) {
        out_line("!!! Warning: Sizes of Device Path Info and ExtInfo don't match");
    }
    if (len < PATH_LEN_FULL && len != PATH_LEN_SHORT) {
        out_line("!!! Warning: Unknown ExtInfo.Len, Device Path Info Values may be incorrect");
    }
    if (checksum != 0) out_line("!!! Warning: Non zero CheckSum, Device Path Info Values may be incorrect");
    report_device_path();
}

}  // namespace

void extended_services_check(uint8_t drive, RegisterBlock& regs) {
    uint16_t interface_bitmap = 0;
    if (!presence_check(drive, regs, interface_bitmap)) return;
    const bool edd_subset = (interface_bitmap & SUBSET_EDD) != 0;
    if (!get_extended_parameters(drive, regs)) return;
    write_drive_flags();
    ext_in_use = true;
    report_size(drive);
    if (edd_subset && ext_info.info_size >= INFO_SIZE_WITH_DPTE) dpte_step();
    device_path_step();
}
