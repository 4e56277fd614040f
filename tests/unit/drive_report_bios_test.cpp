// The reports GEOMCHK prints on the real BIOSes measured for this project
// (QEMU with SeaBIOS on IDE, AHCI and virtio disks, Bochs, DOSBox), from
// scenarios under tests/scenarios/drive_report that reproduce their
// answers. The expected reports below are written out by hand from the
// measured answers; they are not captured from the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/drive_report_harness.h"

namespace {

using namespace drive_report_test;
using testsupport::PcsimRun;
using testsupport::Runner;

json load_scenario(const std::string& name) {
    std::ifstream in(testsupport::source_path("tests/scenarios/drive_report/" + name));
    return json::parse(in);
}

const std::string PRESENCE = "INT 13 Extension Supported. Version = 30h (3.0)\n"
                             "InterfaceSupported = 0000000000000111b\n"
                             "  Extended disk access subset is supported(0)\n"
                             "  Removable drive control subset is supported(1)\n"
                             "  Enhanced disk drive (EDD) subset is supported(2)\n";

const std::string CHS_VALID = "Flags Value         IMLCVRTD\n"
                              "Ext_Flags = 0000000000000010\n"
                              "(D)DMA boundary errors may occur\n"
                              "(T)Valid CHS info\n"
                              "(V)Drive NOT supports write with verify\n"
                              "(R)Drive is fixed(NOT removable)\n";

const std::string CHS_NOT_SUPPLIED = "Flags Value         IMLCVRTD\n"
                                     "Ext_Flags = 0000000000000000\n"
                                     "(D)DMA boundary errors may occur\n"
                                     "(T)CHS info not supplied\n"
                                     "(V)Drive NOT supports write with verify\n"
                                     "(R)Drive is fixed(NOT removable)\n";

const std::string HEADER = std::string(SIZE_HEADER) + "\n";

// Extended sizes of the four measured disks.
const std::string EXT_SIZE_80 = "Cylinders: 65\nHeads: 16\nSectors: 63\nSector Size: 512\n" + HEADER +
                                "           65536           33554432           32.00         0.0      0.0\n";
const std::string EXT_SIZE_81 = "Cylinders: 1984\nHeads: 16\nSectors: 63\nSector Size: 512\n" + HEADER +
                                "         2000003         1024001536          976.56         1.0      0.0\n";
const std::string EXT_SIZE_82 = "Sector Size: 512\n" + HEADER +
                                "        41943047        21474840064        20480.00        20.0      0.0\n";
const std::string EXT_SIZE_83 = "Sector Size: 512\n" + HEADER +
                                "       419430401       214748365312       204800.00       200.0      0.2\n";

const std::string SIZES_WARNING = "!!! Warning: Sizes of Device Path Info and ExtInfo don't match\n";

// ---- SeaBIOS, IDE -------------------------------------------------------

// F0 01 F6 03 E0 CB 0E 01 00 00 10 00 00 00 11 3B
const std::string SEABIOS_DPTE_80 = R"(DPTE Info:
  I/O Port: 01F0h
  Control Port: 03F6h
  Device Register: 11100000b
    Device(4): Master
    LBA(6): Yes
  IRQ Number: 14
  MULTIPLE Block Count: 1
  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h
  PIO Mode: 00h
  Flags: 0000000000010000b
    PIO>0 [and PIO field Valid](0): No
    MW DMA [and DMA field Valid](1): No
    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No
    CHS Translation [Conventional Interface](3): No
    LBA Translation [Extended Interface](4): Yes
    Removeable Media(5): No
    ATAPI Device(6): No
    Host 32-bit wide data tranfers(7): No
    ATAPI Ready for PACKET Command Interrupt(8): No
    CHS Translation Type [when CHS Translation is Yes] (9,10): Bit-shift
    Ultra DMA [and DMA field Valid](11): No
    HPA Active(12): No
    48-bit LBA(13): No
  Version: 11h
)";

// F0 01 F6 03 F0 CB 0E 01 00 00 18 02 00 00 11 21
const std::string SEABIOS_DPTE_81 = R"(DPTE Info:
  I/O Port: 01F0h
  Control Port: 03F6h
  Device Register: 11110000b
    Device(4): Slave
    LBA(6): Yes
  IRQ Number: 14
  MULTIPLE Block Count: 1
  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h
  PIO Mode: 00h
  Flags: 0000001000011000b
    PIO>0 [and PIO field Valid](0): No
    MW DMA [and DMA field Valid](1): No
    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No
    CHS Translation [Conventional Interface](3): Yes
    LBA Translation [Extended Interface](4): Yes
    Removeable Media(5): No
    ATAPI Device(6): No
    Host 32-bit wide data tranfers(7): No
    ATAPI Ready for PACKET Command Interrupt(8): No
    CHS Translation Type [when CHS Translation is Yes] (9,10): LBA assisted
    Ultra DMA [and DMA field Valid](11): No
    HPA Active(12): No
    48-bit LBA(13): No
  Version: 11h
)";

// 70 01 76 03 E0 CB 0F 01 00 00 18 02 00 00 11 30
const std::string SEABIOS_DPTE_82 = R"(DPTE Info:
  I/O Port: 0170h
  Control Port: 0376h
  Device Register: 11100000b
    Device(4): Master
    LBA(6): Yes
  IRQ Number: 15
  MULTIPLE Block Count: 1
  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h
  PIO Mode: 00h
  Flags: 0000001000011000b
    PIO>0 [and PIO field Valid](0): No
    MW DMA [and DMA field Valid](1): No
    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No
    CHS Translation [Conventional Interface](3): Yes
    LBA Translation [Extended Interface](4): Yes
    Removeable Media(5): No
    ATAPI Device(6): No
    Host 32-bit wide data tranfers(7): No
    ATAPI Ready for PACKET Command Interrupt(8): No
    CHS Translation Type [when CHS Translation is Yes] (9,10): LBA assisted
    Ultra DMA [and DMA field Valid](11): No
    HPA Active(12): No
    48-bit LBA(13): No
  Version: 11h
)";

// 70 01 76 03 F0 CB 0F 01 00 00 18 02 00 00 11 20
const std::string SEABIOS_DPTE_83 = R"(DPTE Info:
  I/O Port: 0170h
  Control Port: 0376h
  Device Register: 11110000b
    Device(4): Slave
    LBA(6): Yes
  IRQ Number: 15
  MULTIPLE Block Count: 1
  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h
  PIO Mode: 00h
  Flags: 0000001000011000b
    PIO>0 [and PIO field Valid](0): No
    MW DMA [and DMA field Valid](1): No
    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No
    CHS Translation [Conventional Interface](3): Yes
    LBA Translation [Extended Interface](4): Yes
    Removeable Media(5): No
    ATAPI Device(6): No
    Host 32-bit wide data tranfers(7): No
    ATAPI Ready for PACKET Command Interrupt(8): No
    CHS Translation Type [when CHS Translation is Yes] (9,10): LBA assisted
    Ultra DMA [and DMA field Valid](11): No
    HPA Active(12): No
    48-bit LBA(13): No
  Version: 11h
)";

const std::string PCI_ATA = "Device Path Info:\n  Host Bus: PCI\n  Interface Bus: ATA\n";

// Size 1Eh returned, the 74-byte path block filled all the same.
const std::string SEABIOS_IDE_80 = "\nDrive #128 (80h)\n" + PRESENCE + CHS_VALID + EXT_SIZE_80 + SEABIOS_DPTE_80 +
                                   SIZES_WARNING + PCI_ATA;
const std::string SEABIOS_IDE_81 = "\nDrive #129 (81h)\n" + PRESENCE + CHS_VALID + EXT_SIZE_81 + SEABIOS_DPTE_81 +
                                   SIZES_WARNING + PCI_ATA;
const std::string SEABIOS_IDE_82 = "\nDrive #130 (82h)\n" + PRESENCE + CHS_NOT_SUPPLIED + EXT_SIZE_82 +
                                   SEABIOS_DPTE_82 + SIZES_WARNING + PCI_ATA;
const std::string SEABIOS_IDE_83 = "\nDrive #131 (83h)\n" + PRESENCE + CHS_NOT_SUPPLIED + EXT_SIZE_83 +
                                   SEABIOS_DPTE_83 + SIZES_WARNING + PCI_ATA;

// With /E: AH=08h one cylinder short of the disk, AH=15h the same count.
const std::string SEABIOS_STANDARD = "\nDrive #128 (80h)\nCylinders: 64\nHeads: 16\nSectors: 63\nSector Size: 512\n" +
                                     HEADER + "           64512           33030144           31.50         0.0      0.0\n" +
                                     "\nDrive #129 (81h)\nCylinders: 991\nHeads: 32\nSectors: 63\nSector Size: 512\n" +
                                     HEADER + "         1997856         1022902272          975.52         1.0      0.0\n" +
                                     "\nDrive #130 (82h)\nCylinders: 1023\nHeads: 255\nSectors: 63\nSector Size: 512\n" +
                                     HEADER + "        16434495         8414461440         8024.66         7.8      0.0\n" +
                                     "\nDrive #131 (83h)\nCylinders: 1023\nHeads: 255\nSectors: 63\nSector Size: 512\n" +
                                     HEADER + "        16434495         8414461440         8024.66         7.8      0.0\n";

const std::string NO_DRIVE_84 = "\nDrive #132 (84h)\n*** Error by returning parameters, AH = 01h\n";

// ---- SeaBIOS, AHCI and virtio -------------------------------------------

// Only the 1Ah-byte base answer: no DPTE step, no device path.
const std::string AHCI_EXTENDED = "\nDrive #128 (80h)\n" + PRESENCE + CHS_VALID + EXT_SIZE_80 +  //
                                  "\nDrive #129 (81h)\n" + PRESENCE + CHS_VALID + EXT_SIZE_81 +  //
                                  "\nDrive #130 (82h)\n" + PRESENCE + CHS_NOT_SUPPLIED + EXT_SIZE_82 +
                                  "\nDrive #131 (83h)\n" + PRESENCE + CHS_NOT_SUPPLIED + EXT_SIZE_83;

// DPTE FFFF:FFFF; the path block names PCI and SCSI.
const std::string PCI_SCSI = "Device Path Info:\n  Host Bus: PCI\n  Interface Bus: SCSI\n";
const std::string VIRTIO_EXTENDED =
    "\nDrive #128 (80h)\n" + PRESENCE + CHS_VALID + EXT_SIZE_80 + SIZES_WARNING + PCI_SCSI +  //
    "\nDrive #129 (81h)\n" + PRESENCE + CHS_VALID + EXT_SIZE_81 + SIZES_WARNING + PCI_SCSI +  //
    "\nDrive #130 (82h)\n" + PRESENCE + CHS_NOT_SUPPLIED + EXT_SIZE_82 + SIZES_WARNING + PCI_SCSI +
    "\nDrive #131 (83h)\n" + PRESENCE + CHS_NOT_SUPPLIED + EXT_SIZE_83 + SIZES_WARNING + PCI_SCSI;

// ---- Bochs ----------------------------------------------------------------

// F0 01 F6 03 E0 CB 0E 01 00 00 90 00 00 00 11 BB
const std::string BOCHS_DPTE_80 = R"(DPTE Info:
  I/O Port: 01F0h
  Control Port: 03F6h
  Device Register: 11100000b
    Device(4): Master
    LBA(6): Yes
  IRQ Number: 14
  MULTIPLE Block Count: 1
  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h
  PIO Mode: 00h
  Flags: 0000000010010000b
    PIO>0 [and PIO field Valid](0): No
    MW DMA [and DMA field Valid](1): No
    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No
    CHS Translation [Conventional Interface](3): No
    LBA Translation [Extended Interface](4): Yes
    Removeable Media(5): No
    ATAPI Device(6): No
    Host 32-bit wide data tranfers(7): Yes
    ATAPI Ready for PACKET Command Interrupt(8): No
    CHS Translation Type [when CHS Translation is Yes] (9,10): Bit-shift
    Ultra DMA [and DMA field Valid](11): No
    HPA Active(12): No
    48-bit LBA(13): No
  Version: 11h
)";

// F0 01 F6 03 F0 CB 0E 01 00 00 98 00 00 00 11 A3
const std::string BOCHS_DPTE_81 = R"(DPTE Info:
  I/O Port: 01F0h
  Control Port: 03F6h
  Device Register: 11110000b
    Device(4): Slave
    LBA(6): Yes
  IRQ Number: 14
  MULTIPLE Block Count: 1
  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h
  PIO Mode: 00h
  Flags: 0000000010011000b
    PIO>0 [and PIO field Valid](0): No
    MW DMA [and DMA field Valid](1): No
    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No
    CHS Translation [Conventional Interface](3): Yes
    LBA Translation [Extended Interface](4): Yes
    Removeable Media(5): No
    ATAPI Device(6): No
    Host 32-bit wide data tranfers(7): Yes
    ATAPI Ready for PACKET Command Interrupt(8): No
    CHS Translation Type [when CHS Translation is Yes] (9,10): Bit-shift
    Ultra DMA [and DMA field Valid](11): No
    HPA Active(12): No
    48-bit LBA(13): No
  Version: 11h
)";

// 70 01 76 03 E0 CB 0F 01 00 00 98 02 00 00 11 B0
const std::string BOCHS_DPTE_82 = R"(DPTE Info:
  I/O Port: 0170h
  Control Port: 0376h
  Device Register: 11100000b
    Device(4): Master
    LBA(6): Yes
  IRQ Number: 15
  MULTIPLE Block Count: 1
  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h
  PIO Mode: 00h
  Flags: 0000001010011000b
    PIO>0 [and PIO field Valid](0): No
    MW DMA [and DMA field Valid](1): No
    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No
    CHS Translation [Conventional Interface](3): Yes
    LBA Translation [Extended Interface](4): Yes
    Removeable Media(5): No
    ATAPI Device(6): No
    Host 32-bit wide data tranfers(7): Yes
    ATAPI Ready for PACKET Command Interrupt(8): No
    CHS Translation Type [when CHS Translation is Yes] (9,10): LBA assisted
    Ultra DMA [and DMA field Valid](11): No
    HPA Active(12): No
    48-bit LBA(13): No
  Version: 11h
)";

// 70 01 76 03 F0 CB 0F 01 00 00 98 02 00 00 11 A0
const std::string BOCHS_DPTE_83 = R"(DPTE Info:
  I/O Port: 0170h
  Control Port: 0376h
  Device Register: 11110000b
    Device(4): Slave
    LBA(6): Yes
  IRQ Number: 15
  MULTIPLE Block Count: 1
  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h
  PIO Mode: 00h
  Flags: 0000001010011000b
    PIO>0 [and PIO field Valid](0): No
    MW DMA [and DMA field Valid](1): No
    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No
    CHS Translation [Conventional Interface](3): Yes
    LBA Translation [Extended Interface](4): Yes
    Removeable Media(5): No
    ATAPI Device(6): No
    Host 32-bit wide data tranfers(7): Yes
    ATAPI Ready for PACKET Command Interrupt(8): No
    CHS Translation Type [when CHS Translation is Yes] (9,10): LBA assisted
    Ultra DMA [and DMA field Valid](11): No
    HPA Active(12): No
    48-bit LBA(13): No
  Version: 11h
)";

const std::string ISA_ATA = "Device Path Info:\n  Host Bus: ISA\n  Interface Bus: ATA\n";

const std::string BOCHS_EXTENDED =
    "\nDrive #128 (80h)\n" + PRESENCE + CHS_VALID + EXT_SIZE_80 + BOCHS_DPTE_80 + SIZES_WARNING + ISA_ATA +  //
    "\nDrive #129 (81h)\n" + PRESENCE + CHS_VALID + EXT_SIZE_81 + BOCHS_DPTE_81 + SIZES_WARNING + ISA_ATA +  //
    "\nDrive #130 (82h)\n" + PRESENCE + CHS_NOT_SUPPLIED + EXT_SIZE_82 + BOCHS_DPTE_82 + SIZES_WARNING + ISA_ATA +
    "\nDrive #131 (83h)\n" + PRESENCE + CHS_NOT_SUPPLIED + EXT_SIZE_83 + BOCHS_DPTE_83 + SIZES_WARNING + ISA_ATA;

// With /E: AH=08h reports all cylinders, AH=15h one cylinder fewer.
const std::string BOCHS_MISMATCH = "INT 13h, AH=15h (Drive Type) size differ from reported by\n"
                                   "INT 13h, AH=08h (Parameters):\n";
const std::string BOCHS_STANDARD =
    "\nDrive #128 (80h)\nCylinders: 65\nHeads: 16\nSectors: 63\nSector Size: 512\n" + HEADER +
    "           65520           33546240           31.99         0.0      0.0\n" + BOCHS_MISMATCH +
    "           64512           33030144           31.50         0.0      0.0\n" +
    "\nDrive #129 (81h)\nCylinders: 992\nHeads: 32\nSectors: 63\nSector Size: 512\n" + HEADER +
    "         1999872         1023934464          976.50         1.0      0.0\n" + BOCHS_MISMATCH +
    "         1997856         1022902272          975.52         1.0      0.0\n" +
    "\nDrive #130 (82h)\nCylinders: 1024\nHeads: 255\nSectors: 63\nSector Size: 512\n" + HEADER +
    "        16450560         8422686720         8032.50         7.8      0.0\n" + BOCHS_MISMATCH +
    "        16434495         8414461440         8024.66         7.8      0.0\n" +
    "\nDrive #131 (83h)\nCylinders: 1024\nHeads: 255\nSectors: 63\nSector Size: 512\n" + HEADER +
    "        16450560         8422686720         8032.50         7.8      0.0\n" + BOCHS_MISMATCH +
    "        16434495         8414461440         8024.66         7.8      0.0\n";

// ---- DOSBox ---------------------------------------------------------------

// No extensions; the second image's 1984 cylinders wrap to 960.
const std::string DOSBOX_STANDARD =
    "\nDrive #128 (80h)\nCylinders: 65\nHeads: 16\nSectors: 63\nSector Size: 512\n" + HEADER +
    "           65520           33546240           31.99         0.0      0.0\n" +
    "\nDrive #129 (81h)\nCylinders: 960\nHeads: 16\nSectors: 63\nSector Size: 512\n" + HEADER +
    "          967680          495452160          472.50         0.5      0.0\n";

struct Expected {
    const char* scenario;
    std::vector<std::string> args;
    std::string out;
};

const std::vector<Expected>& expected_reports() {
    static const std::vector<Expected> all = {
        {"seabios-pc-ide.json", {}, SEABIOS_IDE_80 + SEABIOS_IDE_81 + SEABIOS_IDE_82 + SEABIOS_IDE_83},
        {"seabios-pc-ide.json", {"/E"}, "INT 13 Extension Disabled.\n" + SEABIOS_STANDARD},
        // AH=25h fails (CF=1, AH=01h): nothing is printed for it.
        {"seabios-pc-ide.json", {"/A"},
         "ATA IDENTIFY Call Enabled.\n" + SEABIOS_IDE_80 + SEABIOS_IDE_81 + SEABIOS_IDE_82 + SEABIOS_IDE_83},
        {"seabios-pc-ide.json", {"$84"}, NO_DRIVE_84},
        {"seabios-q35-ahci.json", {}, AHCI_EXTENDED},
        {"seabios-q35-ahci.json", {"/E"}, "INT 13 Extension Disabled.\n" + SEABIOS_STANDARD},
        {"seabios-virtio.json", {}, VIRTIO_EXTENDED},
        {"bochs.json", {}, BOCHS_EXTENDED},
        {"bochs.json", {"/E"}, "INT 13 Extension Disabled.\n" + BOCHS_STANDARD},
        {"bochs.json", {"$84"}, NO_DRIVE_84},
        {"dosbox.json", {}, DOSBOX_STANDARD},
        {"dosbox.json", {"/A"}, "ATA IDENTIFY Call Enabled.\n" + DOSBOX_STANDARD},
        {"dosbox.json", {"$82"}, "\nDrive #130 (82h)\n*** Error by returning parameters, AH = 07h\n"},
    };
    return all;
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += " " + a;
    return text;
}

const Expected* expected_for(const std::string& scenario, const std::vector<std::string>& args) {
    for (const Expected& e : expected_reports()) {
        if (e.scenario == scenario && e.args == args) return &e;
    }
    return nullptr;
}

// The drive check itself, drive by drive, as the drive walk calls it.
TEST(RealBiosReports, DriveChecksInProcess) {
    struct Case {
        const char* scenario;
        std::vector<uint8_t> drives;
        bool ext_disabled;
        std::string out;
    } cases[] = {
        {"seabios-pc-ide.json", {0x80, 0x81, 0x82, 0x83}, false,
         SEABIOS_IDE_80 + SEABIOS_IDE_81 + SEABIOS_IDE_82 + SEABIOS_IDE_83},
        {"seabios-pc-ide.json", {0x80, 0x81, 0x82, 0x83}, true, SEABIOS_STANDARD},
        {"seabios-q35-ahci.json", {0x80, 0x81, 0x82, 0x83}, false, AHCI_EXTENDED},
        {"seabios-virtio.json", {0x80, 0x81, 0x82, 0x83}, false, VIRTIO_EXTENDED},
        {"bochs.json", {0x80, 0x81, 0x82, 0x83}, false, BOCHS_EXTENDED},
        {"bochs.json", {0x80, 0x81, 0x82, 0x83}, true, BOCHS_STANDARD},
        {"dosbox.json", {0x80, 0x81}, false, DOSBOX_STANDARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + (c.ext_disabled ? " /E" : ""));
        Options o;
        o.ext_disabled = c.ext_disabled;
        EXPECT_EQ(run_check(load_scenario(c.scenario), c.drives, true, o).out, crlf(c.out));
    }
}

// In debug mode the same report carries a trace line before every call
// and for every value the checks look at.
TEST(RealBiosReports, SeaBiosFirstDiskInDebugMode) {
    Options o;
    o.debug = true;
    o.ata_identify = true;
    Outcome r = run_check(load_scenario("seabios-pc-ide.json"), 0x80, true, o);
    EXPECT_EQ(r.out, crlf("\nDrive #128 (80h)\nDebug -> Extension Check...\n" + PRESENCE +
                          "Debug -> Extension Parameters Check...\n"
                          "Debug -> ExtInfo.info_size on return = 30\n" +
                          CHS_VALID + EXT_SIZE_80 +
                          "Debug -> ExtInfo.DPTE = D980:F4C0\n"
                          "Debug -> CheckSum = 0\n" +
                          SEABIOS_DPTE_80 +
                          "Debug -> ExtInfo.Key = BEDDh\n"
                          "Debug -> ExtInfo.Len = 44\n"
                          "Debug -> CheckSum = 0\n" +
                          SIZES_WARNING + PCI_ATA + "Debug -> ATA IDENTIFY Check...\n"));
    EXPECT_EQ(r.functions, (std::vector<int>{0x41, 0x48, 0x25}));
}

// Every run a scenario names prints the hand-written report, on the host
// build and on the real EXE under the emulator.
TEST(RealBiosReports, ScenarioRunsOnBothRunners) {
    const auto root = std::filesystem::path(testsupport::source_path("tests/scenarios/drive_report"));
    int runs = 0;
    for (const Expected& e : expected_reports()) {
        json scenario = load_scenario(e.scenario);
        bool named = false;
        for (const json& run : scenario.at("runs")) {
            if (run.value("args", std::vector<std::string>{}) != e.args) continue;
            named = true;
            SCOPED_TRACE(std::string(e.scenario) + joined(e.args) + (run.value("redirect", false) ? " (redirected)" : ""));
            PcsimRun p;
            p.scenario = scenario;
            p.args = e.args;
            p.redirect = run.value("redirect", false);
            reset_run_state({});  // a DOS program starts with its globals zero
            testsupport::PcsimResult host = testsupport::run_in_process(p);
            EXPECT_EQ(host.exit_code, 0) << host.err;
            EXPECT_EQ(host.out, crlf(e.out));
            expect_only_allowed_int13(host.calls);
            p.runner = Runner::emulated;
            testsupport::PcsimResult emulated = testsupport::run_pcsim(p);
            EXPECT_EQ(emulated.exit_code, 0) << emulated.err;
            EXPECT_EQ(emulated.out, crlf(e.out));
            expect_only_allowed_int13(emulated.calls);
            ++runs;
        }
        EXPECT_TRUE(named) << e.scenario << joined(e.args) << " is not among the scenario's runs";
    }
    // Every run of every scenario here has its expected report.
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        json scenario = load_scenario(entry.path().filename().string());
        for (const json& run : scenario.at("runs")) {
            EXPECT_NE(expected_for(entry.path().filename().string(), run.value("args", std::vector<std::string>{})), nullptr)
                << entry.path().filename().string() << joined(run.value("args", std::vector<std::string>{}));
        }
    }
    EXPECT_GT(runs, 0);
}

// No run of these scenarios, with any of the options that change which
// BIOS calls are made, issues an INT 13h function outside the read and
// query set.
TEST(RealBiosReports, OnlyReadAndQueryFunctions) {
    const auto root = std::filesystem::path(testsupport::source_path("tests/scenarios/drive_report"));
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        json scenario = load_scenario(entry.path().filename().string());
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {}, {"/E"}, {"/A", "/D"}, {"/S"}, {"/SL", "/E"}, {"/R"}, {"/A", "/E", "/R16"}, {"0", "255"}}) {
            SCOPED_TRACE(entry.path().filename().string() + joined(args));
            PcsimRun p;
            p.scenario = scenario;
            p.args = args;
            reset_run_state({});
            testsupport::PcsimResult r = testsupport::run_in_process(p);
            EXPECT_LT(r.exit_code, 124) << r.err;
            expect_only_allowed_int13(r.calls);
            EXPECT_EQ(r.calls.find("WRITE FUNCTION REFUSED"), std::string::npos);
        }
    }
}

}  // namespace
