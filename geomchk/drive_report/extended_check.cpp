#include "geomchk/drive_report/extended_check.h"

#include "common/byte_checks.h"
#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/drive_report/device_path_report.h"
#include "geomchk/drive_report/dpte_report.h"
#include "geomchk/drive_report/edd_version.h"
#include "geomchk/drive_report/size_report.h"
#include "geomchk/run_state/trace.h"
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

struct BitLine {
    uint16_t mask;
    const char* text;
};

constexpr BitLine SUBSET_LINES[] = {
    {1u << 0, "  Extended disk access subset is supported(0)"},
    {1u << 1, "  Removable drive control subset is supported(1)"},
    {1u << 2, "  Enhanced disk drive (EDD) subset is supported(2)"},
    {1u << 3, "  64-bit memory address extensions is supported(3)"},
};

// A flag line for each state of the bit; nullptr prints no line.
struct FlagLine {
    uint16_t mask;
    const char* set;
    const char* clear;
};

constexpr FlagLine DRIVE_FLAG_LINES[] = {
    {EXT_FLAG_DMA_TRANSPARENT, "(D)DMA boundary errors handled transparently", "(D)DMA boundary errors may occur"},
    {EXT_FLAG_GEOMETRY_VALID, "(T)Valid CHS info", "(T)CHS info not supplied"},
    {EXT_FLAG_WRITE_VERIFY, "(V)Drive supports write with verify", "(V)Drive NOT supports write with verify"},
    {EXT_FLAG_REMOVABLE, "(R)Drive is removable", "(R)Drive is fixed(NOT removable)"},
};

// Meaningful only for a removable drive.
constexpr FlagLine REMOVABLE_FLAG_LINES[] = {
    {EXT_FLAG_CHANGE_LINE, " (C)Drive has change line support", " (C)No change line support"},
    {EXT_FLAG_LOCKABLE, " (L)Drive is lockable", " (L)Drive is NOT lockable"},
    {EXT_FLAG_NO_MEDIA, " (M)No media in drive (max info)", " (M)Media in drive (current info)"},
};

constexpr FlagLine ACCESS_FLAG_LINE = {EXT_FLAG_FN50_ACCESS, "(I)BIOS calls Int13h FN 50h to access the device", nullptr};

void write_flag_line(const FlagLine& line, uint16_t flags) {
    const char* text = (flags & line.mask) != 0 ? line.set : line.clear;
    if (text != nullptr) out_line(text);
}

void write_with_prefix(const char* prefix, const Text& value, const char* suffix) {
    out_str(prefix);
    out_text(value);
    out_line(suffix);
}

// AH=41h. Returns the interface-support bitmap, or false when the
// extensions are absent.
bool presence_check(uint8_t drive, RegisterBlock& regs, uint16_t& interface_bitmap) {
    set_high_byte(regs.ax, DISK_EXT_PRESENCE_CHECK);
    regs.bx = PRESENCE_SIGNATURE_IN;
    set_low_byte(regs.dx, drive);
    trace("Extension Check...");
    bios_disk_call(regs);
    report_handler_faults();
    if (carry_set(regs) || regs.bx != PRESENCE_SIGNATURE_OUT) return false;
    const uint8_t version = high_byte(regs.ax);
    Text line = text_from("INT 13 Extension Supported. Version = ");
    text_append(line, hex2(version));
    text_append(line, "h (");
    text_append(line, edd_version_name(version));
    text_append(line, ")");
    out_line(line);
    interface_bitmap = regs.cx;
    write_with_prefix("InterfaceSupported = ", bin16(interface_bitmap), "b");
    for (const BitLine& bit : SUBSET_LINES) {
        if ((interface_bitmap & bit.mask) != 0) out_line(bit.text);
    }
    return true;
}

// AH=48h into ext_info.
bool get_extended_parameters(uint8_t drive, RegisterBlock& regs) {
    clear_ext_info();
    ext_info.info_size = EXT_INFO_SIZE;
    set_high_byte(regs.ax, DISK_EXT_GET_PARAMETERS);
    set_low_byte(regs.dx, drive);
    trace("Extension Parameters Check...");
    // The BIOS fills the transfer buffer, with room and guards past the
    // record; the record is copied out whatever the call returned.
    __builtin_memcpy(transfer_block.buffer, &ext_info, EXT_INFO_SIZE);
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
    if (!status_ok(regs)) {
        write_with_prefix("*** Error by returning extension parameters, AH = ", hex2(high_byte(regs.ax)), "h");
        return false;
    }
    Text line = text_from("ExtInfo.info_size on return = ");
    text_append(line, udec_text(ext_info.info_size));
    trace(line);
    return true;
}

void write_drive_flags() {
    const uint16_t flags = ext_info.Ext_Flags;
    out_line("Flags Value         IMLCVRTD");
    write_with_prefix("Ext_Flags = ", bin16(flags), "");
    for (const FlagLine& line : DRIVE_FLAG_LINES) write_flag_line(line, flags);
    if ((flags & EXT_FLAG_REMOVABLE) != 0) {
        for (const FlagLine& line : REMOVABLE_FLAG_LINES) write_flag_line(line, flags);
    }
    write_flag_line(ACCESS_FLAG_LINE, flags);
}

void trace_value(const char* label, const Text& value, const char* suffix) {
    Text line = text_from(label);
    text_append(line, value);
    text_append(line, suffix);
    trace(line);
}

bool is_no_table(FarPtr p) {
    return far_equal(p, make_far(0x0000, 0x0000)) || far_equal(p, make_far(0xFFFF, 0xFFFF));
}

void dpte_step() {
    trace_value("ExtInfo.DPTE = ", ptr_text(ext_info.DPTE), "");
    if (is_no_table(ext_info.DPTE)) return;
    const uint8_t checksum = checksum8_far(ext_info.DPTE, DPTE_SIZE);
    trace_value("CheckSum = ", dec_text(checksum), "");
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
    trace_value("ExtInfo.Key = ", hex4(key), "h");
    trace_value("ExtInfo.Len = ", dec_text(len), "");
    trace_value("CheckSum = ", dec_text(checksum), "");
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
