// The software interrupts the programs call and the functions they use,
// each named once. A function number means something only with its
// interrupt: 48h is "allocate memory" for DOS and "get drive parameters"
// for the disk BIOS.
#pragma once

#include <stdint.h>

// Interrupts.
constexpr uint8_t INT_BIOS_DISK = 0x13;
// Where a fixed-disk BIOS moves the diskette handler when it takes over
// INT 13h; it takes the same functions.
constexpr uint8_t INT_DISKETTE_MOVED = 0x40;
constexpr uint8_t INT_DOS = 0x21;
// DOS calls it when it finds Ctrl-C or Ctrl-Break pending at a DOS call;
// DOS puts back the program's start-up value when the program ends.
constexpr uint8_t INT_DOS_BREAK = 0x23;
constexpr uint8_t INT_DOS_ABSOLUTE_WRITE = 0x26;
constexpr uint8_t INT_BIOS_VIDEO = 0x10;
constexpr uint8_t INT_BIOS_KEYBOARD = 0x16;

// INT 13h functions (AH) the programs call.
constexpr uint8_t DISK_READ_SECTORS = 0x02;
constexpr uint8_t DISK_GET_PARAMETERS = 0x08;
constexpr uint8_t DISK_GET_TYPE = 0x15;
constexpr uint8_t DISK_ATA_IDENTIFY = 0x25;
constexpr uint8_t DISK_EXT_PRESENCE_CHECK = 0x41;
constexpr uint8_t DISK_EXT_READ = 0x42;
constexpr uint8_t DISK_EXT_GET_PARAMETERS = 0x48;

// INT 13h functions that write to a disk or format it: never issued
// (platform/disk_write_guard.h refuses them).
constexpr uint8_t DISK_WRITE_SECTORS = 0x03;
constexpr uint8_t DISK_FORMAT_TRACK = 0x05;
constexpr uint8_t DISK_FORMAT_TRACK_BAD = 0x06;
constexpr uint8_t DISK_FORMAT_DRIVE = 0x07;
constexpr uint8_t DISK_WRITE_LONG = 0x0B;
constexpr uint8_t DISK_WRITE_SECTOR_BUFFER = 0x0F;
constexpr uint8_t DISK_LOW_LEVEL_FORMAT = 0x1A;  // ESDI
constexpr uint8_t DISK_EXT_WRITE = 0x43;

// INT 10h: one character at the cursor, which moves on (CR: to column 0).
constexpr uint8_t VIDEO_TELETYPE = 0x0E;

// INT 16h: take the next keystroke (waits for one), and look at it (ZF
// clear and AX = the keystroke when one is waiting, ZF set when none).
constexpr uint8_t KEYBOARD_READ = 0x00;
constexpr uint8_t KEYBOARD_PEEK = 0x01;

// INT 21h functions (AH).
constexpr uint8_t DOS_SET_VECTOR = 0x25;  // AL = the vector, DS:DX = the handler
constexpr uint8_t DOS_GET_TIME = 0x2C;
constexpr uint8_t DOS_WRITE_HANDLE = 0x40;
constexpr uint8_t DOS_IOCTL = 0x44;  // AL = 00h: device information
constexpr uint8_t DOS_ALLOCATE = 0x48;
constexpr uint8_t DOS_EXIT = 0x4C;
constexpr uint8_t DOS_COMMIT_FILE = 0x68;

// INT 21h AH=44h AL=00h: the device information word of a handle (DX).
constexpr uint8_t IOCTL_DEVICE_INFO = 0x00;
constexpr uint16_t DEVICE_INFO_IS_DEVICE = 0x0080;       // bit 7: a device, not a file
constexpr uint16_t DEVICE_INFO_CONSOLE_OUTPUT = 0x0002;  // bit 1: the console's output
