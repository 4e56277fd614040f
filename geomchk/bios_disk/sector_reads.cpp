#include "geomchk/bios_disk/sector_reads.h"

#include "geomchk/bios_disk/transfer_guard.h"
#include "platform/service_call.h"

namespace {

// Carry clear is success whatever AH says; carry set is the status in AH,
// or READ_FAILED_NO_STATUS when the handler left AH at 0.
ReadResult read_result(const RegisterBlock& regs) {
    if (!carry_set(regs)) return READ_OK;
    uint8_t status = high_byte(regs.ax);
    return status != 0 ? status : READ_FAILED_NO_STATUS;
}

}  // namespace

ReadResult read_sectors(uint8_t drive, int64_t lba, uint16_t count, FarPtr buffer) {
    if (ext_in_use) return read_sectors_ext(ExtReadFunction::read(), drive, lba, count, buffer);
    uint64_t bits = static_cast<uint64_t>(lba);
    if ((bits >> 32) != 0) return READ_NOT_ADDRESSABLE;
    // The low 32 bits as a signed number: bit 31 set is refused by the CHS
    // read itself.
    int32_t low = static_cast<int32_t>(static_cast<uint32_t>(bits));
    return read_sectors_chs(ChsReadFunction::read(), drive, low, count, buffer, ext_info);
}

ReadResult read_sectors_chs(ChsReadFunction function, uint8_t drive, int32_t lba, uint16_t count, FarPtr buffer,
                            const ExtInfo& geometry) {
    if (count > CHS_MAX_COUNT) return READ_COUNT_TOO_LARGE;
    if (lba < 0) return READ_NOT_ADDRESSABLE;

    // The BIOS's figures are signed 32-bit; their product keeps the low 32
    // bits, so it is taken unsigned (wrapping) and read back as signed.
    const int32_t sectors = geometry.sectors_per_track;
    const int32_t per_cylinder =
        static_cast<int32_t>(static_cast<uint32_t>(geometry.heads) * static_cast<uint32_t>(sectors));
    // A BIOS that reports no sectors per track (or no heads) gives no CHS
    // address: refuse before dividing.
    if (per_cylinder == 0) return READ_NOT_ADDRESSABLE;

    // lba >= 0, so no division can overflow and both remainders lie in
    // 0 .. |divisor| - 1. The head keeps the low 8 bits of its quotient;
    // the sector number's low 8 bits are the same whether taken from that
    // or from the whole quotient, so one remainder gives it.
    const int32_t cylinder = lba / per_cylinder;
    if (cylinder > CHS_MAX_CYLINDER) return READ_NOT_ADDRESSABLE;
    const int32_t in_cylinder = lba % per_cylinder;
    const uint8_t head = static_cast<uint8_t>(in_cylinder / sectors);
    const uint8_t sector = static_cast<uint8_t>(in_cylinder % sectors + 1);
    const uint16_t ucylinder = static_cast<uint16_t>(cylinder);

    RegisterBlock regs = service_request(function.ah());
    set_low_byte(regs.ax, static_cast<uint8_t>(count));
    // CH: cylinder bits 0-7; CL: sector number in bits 0-5, cylinder bits
    // 8-9 in bits 6-7 (an 8-bit sum, as the BIOS interface packs it).
    set_high_byte(regs.cx, static_cast<uint8_t>(ucylinder));
    set_low_byte(regs.cx, static_cast<uint8_t>(sector + ((ucylinder >> 2) & 0xC0)));
    set_high_byte(regs.dx, head);
    set_low_byte(regs.dx, drive);
    regs.es = buffer.segment;
    regs.bx = buffer.offset;
    bios_disk_call(regs);
    return read_result(regs);
}

ReadResult read_sectors_ext(ExtReadFunction function, uint8_t drive, int64_t lba, uint16_t count, FarPtr buffer) {
    // The packet lies in the transfer block, between two guarded margins.
    DiskAddressPacket& packet = preset_packet();
    packet = DiskAddressPacket{};
    packet.packet_size = PACKET_SIZE_FIELD;
    packet.sector_count = count;
    packet.buffer_offset = buffer.offset;
    packet.buffer_segment = buffer.segment;
    packet.start_lba = static_cast<uint64_t>(lba);

    RegisterBlock regs = service_request(function.ah());
    set_low_byte(regs.dx, drive);
    // Asked for last: the address is valid for the next call only. Whatever
    // the BIOS writes back into the packet (the count it transferred) is
    // not looked at; what it writes around it is a handler fault.
    FarPtr where = packet_address(static_cast<uint16_t>(packet.start_lba));
    regs.ds = where.segment;
    regs.si = where.offset;
    bios_disk_call(regs);
    if (packet_margin_changed()) note_handler_fault(HandlerFault::packet_write, function.ah(), 0);
    return read_result(regs);
}
