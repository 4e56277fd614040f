// The Device Parameter Table Extension (DPTE) block of the report: the
// 16-byte table the BIOS keeps for an ATA drive, read in place at the
// address that INT 13h AH=48h returned in ext_info.DPTE.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The table as the BIOS lays it out (little-endian words).
struct __attribute__((packed)) Dpte {
    uint16_t io_port;
    uint16_t control_port;
    uint8_t device_register;  // bit 4 master/slave, bit 6 LBA
    uint8_t vendor_specific;
    uint8_t irq_number;
    uint8_t multiple_block_count;
    uint8_t dma_mode;  // high nibble DMA mode, low nibble ISA channel
    uint8_t pio_mode;
    uint16_t flags;
    uint16_t reserved;
    uint8_t version;
    uint8_t checksum;  // all 16 bytes sum to 0
};
static_assert(sizeof(Dpte) == 16, "the DPTE is 16 bytes");
static_assert(offsetof(Dpte, control_port) == 2, "control port at 2");
static_assert(offsetof(Dpte, device_register) == 4, "device register at 4");
static_assert(offsetof(Dpte, irq_number) == 6, "IRQ at 6");
static_assert(offsetof(Dpte, multiple_block_count) == 7, "block count at 7");
static_assert(offsetof(Dpte, dma_mode) == 8, "DMA mode at 8");
static_assert(offsetof(Dpte, pio_mode) == 9, "PIO mode at 9");
static_assert(offsetof(Dpte, flags) == 10, "flags at 10");
static_assert(offsetof(Dpte, version) == 14, "version at 14");
static_assert(offsetof(Dpte, checksum) == 15, "checksum at 15");

// Writes the DPTE block. The caller has checked that ext_info.DPTE points
// at a table (neither 0000:0000 nor FFFF:FFFF) whose checksum is 0.
void report_dpte();
