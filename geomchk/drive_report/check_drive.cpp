#include "geomchk/drive_report/check_drive.h"

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/drive_report/ata_identify.h"
#include "geomchk/drive_report/extended_check.h"
#include "geomchk/drive_report/report_lines.h"
#include "geomchk/drive_report/size_report.h"
#include "geomchk/run_state/settings.h"
#include "geomchk/run_state/trace.h"
#include "geomchk/sector_probing/lba0_read_check.h"
#include "platform/byte_blocks.h"
#include "platform/service_call.h"

namespace {

constexpr uint8_t DRIVE_INDEX_MASK = 0x7F;  // drive number within its kind
constexpr uint8_t CL_SECTOR_MASK = 0x3F;    // CL bits 0-5: sectors per track
constexpr uint8_t CL_CYLINDER_HIGH = 0xC0;  // CL bits 6-7: cylinder bits 8-9
constexpr uint16_t NO_COUNT = 0xFFFF;       // CX as given to AH=15h
constexpr uint8_t TYPE_FIXED_DISK = 0x03;
constexpr uint16_t STANDARD_SECTOR_SIZE = 512;

// "Drive #128 (80h)"
void write_drive_header(uint8_t drive) {
    out_newline();
    out_str("Drive #");
    out_drive_number(drive);
    out_newline();
}

// ext_info from an AH=08h answer, in the layout AH=48h would have used.
void fill_standard_parameters(const RegisterBlock& regs) {
    const uint8_t cl = low_byte(regs.cx);
    const uint16_t cylinders = static_cast<uint16_t>(high_byte(regs.cx) + ((cl & CL_CYLINDER_HIGH) << 2) + 1);
    const uint16_t heads = static_cast<uint16_t>(high_byte(regs.dx) + 1);
    const uint16_t sectors = cl & CL_SECTOR_MASK;
    clear_ext_info();
    ext_info.Ext_Flags = EXT_FLAG_GEOMETRY_VALID;
    ext_info.cylinders = cylinders;
    ext_info.heads = heads;
    ext_info.sectors_per_track = sectors;
    // At most 1024 * 63 * 256 sectors: the product fits in 32 bits.
    ext_info.total_sectors = static_cast<uint32_t>(cylinders * sectors) * heads;
    ext_info.sector_size = STANDARD_SECTOR_SIZE;
}

// AH=15h: a fixed disk's own sector count, held against the AH=08h total.
void drive_type_check(uint8_t drive, RegisterBlock& regs) {
    set_high_byte(regs.ax, DISK_GET_TYPE);
    set_low_byte(regs.dx, drive);
    regs.cx = NO_COUNT;
    trace_check("Drive Type");
    bios_disk_call(regs);
    report_handler_faults();
    if (carry_set(regs) || regs.cx == NO_COUNT || high_byte(regs.ax) != TYPE_FIXED_DISK) return;
    const uint32_t count = (static_cast<uint32_t>(regs.cx) << 16) | regs.dx;
    if (static_cast<int64_t>(count) == ext_info.total_sectors) return;
    out_line("INT 13h, AH=15h (Drive Type) size differ from reported by");
    out_line("INT 13h, AH=08h (Parameters):");
    print_size_line(count);
}

// AH=08h, the fill and its size report, then the drive-type cross-check.
// Returns false when the drive's check has to end here.
bool standard_parameters_check(uint8_t drive, bool strict, RegisterBlock& regs) {
    regs = service_request(DISK_GET_PARAMETERS);
    set_low_byte(regs.dx, drive);
    trace_check("Standard Parameters");
    bios_disk_call(regs);
    report_handler_faults();
    if (!status_ok(regs)) {
        write_status_error("*** Error by returning parameters, AH = ", regs);
        return false;
    }
    const uint8_t count = low_byte(regs.dx);
    trace_drive_count(count);
    if ((drive & DRIVE_INDEX_MASK) + 1 > count) {
        if (strict) {
            out_line("*** Error - Drive Number exceeds Drive Count");
            return false;
        }
        out_line("*** Warning - Drive Number exceeds Drive Count");
    }
    fill_standard_parameters(regs);
    report_size(drive);
    drive_type_check(drive, regs);
    return true;
}

void ata_identify_check(uint8_t drive, RegisterBlock& regs) {
    set_high_byte(regs.ax, DISK_ATA_IDENTIFY);
    set_low_byte(regs.dx, drive);
    trace_check("ATA IDENTIFY");
    // The BIOS fills the transfer buffer, with room and guards past the
    // 512 bytes, cleared so that a call that leaves it alone gives data of
    // only 00h; the data is copied out whatever the call returned.
    __builtin_memset(transfer_block.buffer, 0, IDENTIFY_SIZE);
    arm_transfer(IDENTIFY_SIZE);
    // Asked for after the trace line, whose commit is a DOS call of its own.
    const FarPtr buffer = transfer_address();
    regs.es = buffer.segment;
    regs.bx = buffer.offset;
    bios_disk_call(regs);
    __builtin_memcpy(&identify_buffer, transfer_block.buffer, IDENTIFY_SIZE);
    if (transfer_overrun(IDENTIFY_SIZE)) note_handler_fault(HandlerFault::overrun, DISK_ATA_IDENTIFY, IDENTIFY_SIZE);
    report_handler_faults();
    if (!status_ok(regs)) return;
    // Success with the buffer still cleared: no answer, which a failed
    // call's path (no line) follows.
    if (byte_blocks::all_bytes_are(identify_buffer.bytes, 0, IDENTIFY_SIZE)) {
        write_no_answer(DISK_ATA_IDENTIFY);
        return;
    }
    report_ata_identify();
}

}  // namespace

void out_drive_number(uint8_t drive) {
    out_udec(drive);
    out_str(" (");
    out_hex(drive, HEX_DIGITS_PER_BYTE);
    out_str("h)");
}

void trace_drive_count(uint8_t count) { trace_decimal("Drive Count = ", count); }

void check_drive(uint8_t drive, bool strict) {
    // One block for every call of this drive: cleared here and before
    // AH=08h only, so each call hands the BIOS what the previous returned.
    RegisterBlock regs = service_request(0);
    ext_in_use = false;
    begin_drive_faults();
    write_drive_header(drive);
    if (!settings.ext_disabled) extended_services_check(drive, regs);
    if (!ext_in_use && !standard_parameters_check(drive, strict, regs)) return;
    if (settings.ata_identify) ata_identify_check(drive, regs);
    if (settings.read_test) lba0_read_test(drive);
}
