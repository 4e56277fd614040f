# shellcheck shell=bash
# Expected reports of FDPTVIEW and GEOMCHK, written from the report formats
# the programs promise and from how each real BIOS answers (the measured
# answers of SeaBIOS, the Bochs BIOS and DOSBox for the same sample disks,
# and their public sources). Nothing here is taken from a run of the
# programs. Sourced by interfaces_test.sh, whose many disk drivers and boot
# media have no files in the expected-report set (tests/expected/); every
# function prints CR LF lines. expect_kat_test.sh holds it against the
# set's files for the setups the set keeps.

# ---- rendering ---------------------------------------------------------

L() { printf '%s\r\n' "$1"; }
hex2() { printf '%02X' "$1"; }
hex4() { printf '%04X' "$1"; }
bin() {  # bin VALUE WIDTH
    local v=$1 n=$2 s=
    while [ "$n" -gt 0 ]; do s=$((v & 1))$s; v=$((v >> 1)); n=$((n - 1)); done
    printf '%s' "$s"
}

# fixed NUMERATOR DENOMINATOR DECIMALS: the quotient with DECIMALS
# decimals, halves rounded up (the values here are never negative).
fixed() {
    local num=$1 den=$2 dec=$3 scale=1 i
    for ((i = 0; i < dec; i++)); do scale=$((scale * 10)); done
    local q=$(((num * scale * 2 + den) / (2 * den)))
    if [ "$dec" -eq 0 ]; then
        printf '%d' "$q"
    else
        printf '%d.%0*d' $((q / scale)) "$dec" $((q % scale))
    fi
}

# size_line TOTAL: one line of the size table, 512-byte sectors.
size_line() {
    local total=$1 bytes=$(($1 * 512))
    printf ' %15s %18s %15s %11s %8s\r\n' "$total" "$bytes" \
        "$(fixed "$bytes" 1048576 2)" "$(fixed "$bytes" 1073741824 1)" "$(fixed "$bytes" 1099511627776 1)"
}

# ---- FDPTVIEW ----------------------------------------------------------

fdpt_drive_name() {
    case $1 in
        0) echo "Int 13h Drive 80h (Old Primary Master)" ;;
        1) echo "Int 13h Drive 81h (Old Primary Slave)" ;;
        2) echo "Int 13h Drive 82h (Old Secondary Master)" ;;
        3) echo "Int 13h Drive 83h (Old Secondary Slave)" ;;
    esac
}

# fdpt_block INDEX NAME-INDEX SEGMENT OFFSET CYL HEADS SECTORS [PCYL PHEADS PSECTORS]
# A translated table (the six numbers) gets the "Apparent " prefix and the
# "  Actual " lines.
fdpt_block() {
    local i=$1 name=$2 seg=$3 off=$4 c=$5 h=$6 s=$7 prefix=
    [ $# -eq 10 ] && prefix="Apparent "
    L "Addr[$i]: $(hex4 "$seg"):$(hex4 "$off") - $(fdpt_drive_name "$name")"
    L "${prefix}Cylinders: $c ($(hex4 "$c")h)"
    L "${prefix}Heads:     $h ($(hex2 "$h")h)"
    L "${prefix}Sectors:   $s ($(hex2 "$s")h)"
    if [ $# -eq 10 ]; then
        L "  Actual Cylinders: $8 ($(hex4 "$8")h)"
        L "  Actual Heads:     $9 ($(hex2 "$9")h)"
        L "  Actual Sectors:   ${10} ($(hex2 "${10}")h)"
    fi
    L ""
}

# fdptview_report SEG41 OFF41 SEG46 OFF46 T0 T1 T2 T3 T46: each T is the
# geometry of one table as "C H S" or "C H S PC PH PS".
fdptview_report() {
    local s41=$1 o41=$2 s46=$3 o46=$4
    shift 4
    if [ "$s46" -eq "$s41" ] && [ "$o46" -eq $(((o41 + 16) & 0xFFFF)) ]; then
        L "*** INT 41h correctly defines 4 FDPTs probably ***"
    elif [ "$s46" -eq "$s41" ] && [ "$o46" -eq "$o41" ]; then
        L "*** INT 46h is equal to INT 41h and incorrect probably ***"
    fi
    L "=== INT 41h ==="
    local i
    for i in 0 1 2 3; do
        # shellcheck disable=SC2086
        fdpt_block "$i" "$i" "$s41" $(((o41 + 16 * i) & 0xFFFF)) ${1}
        shift
    done
    L "=== INT 46h ==="
    # shellcheck disable=SC2086
    fdpt_block 0 1 "$s46" "$o46" ${1}
}

# ---- GEOMCHK -----------------------------------------------------------

g_drive_header() {
    L ""
    L "Drive #$1 ($(hex2 "$1")h)"
}

# g_extensions BITMAP: the presence check of version 30h.
g_extensions() {
    L "INT 13 Extension Supported. Version = 30h (3.0)"
    L "InterfaceSupported = $(bin "$1" 16)b"
    [ $(($1 & 1)) = 0 ] || L "  Extended disk access subset is supported(0)"
    [ $(($1 & 2)) = 0 ] || L "  Removable drive control subset is supported(1)"
    [ $(($1 & 4)) = 0 ] || L "  Enhanced disk drive (EDD) subset is supported(2)"
    [ $(($1 & 8)) = 0 ] || L "  64-bit memory address extensions is supported(3)"
}

# g_flags EXT_FLAGS, for a fixed disk (bit 2 clear)
g_flags() {
    local f=$1
    L "Flags Value         IMLCVRTD"
    L "Ext_Flags = $(bin "$f" 16)"
    if [ $((f & 1)) = 1 ]; then L "(D)DMA boundary errors handled transparently"; else L "(D)DMA boundary errors may occur"; fi
    if [ $((f & 2)) = 2 ]; then L "(T)Valid CHS info"; else L "(T)CHS info not supplied"; fi
    if [ $((f & 8)) = 8 ]; then L "(V)Drive supports write with verify"; else L "(V)Drive NOT supports write with verify"; fi
    L "(R)Drive is fixed(NOT removable)"
    [ $((f & 0x80)) = 0 ] || L "(I)BIOS calls Int13h FN 50h to access the device"
}

# g_size_report EXT_FLAGS CYL HEADS SECTORS TOTAL [FOUND [LINE]]: the size
# report (512-byte sectors); FOUND is what the hidden-sector search finds,
# when it runs and differs from TOTAL; LINE, the line the echo test adds
# before the found size.
G_ECHO_LINE="*** INT 13h handler repeats the previous read's data for overflow sectors"
g_size_report() {
    local f=$1 c=$2 h=$3 s=$4 total=$5 found=${6:-$5} echo_line=${7:-}
    if [ $((f & 2)) = 2 ]; then
        L "Cylinders: $c"
        L "Heads: $h"
        L "Sectors: $s"
    fi
    L "Sector Size: 512"
    L "   Total Sectors              Bytes             MiB         GiB      TiB"
    size_line "$total"
    if [ "$found" != "$total" ]; then
        [ -z "$echo_line" ] || L "$echo_line"
        L "Real found size differs from reported by INT13h handler:"
        size_line "$found"
        L "Delta = $((found - total)) Sector(s)"
    fi
}

# g_dpte IO CONTROL DEVHEAD IRQ BLOCKS DMA PIO OPTIONS VERSION
g_dpte() {
    local opt=$8 dev=$3
    local yn=(No Yes)
    local chs_types=("Bit-shift" "LBA assisted" "Reserved(2)" "Vendor specific")
    local names=("Master" "Slave")
    L "DPTE Info:"
    L "  I/O Port: $(hex4 "$1")h"
    L "  Control Port: $(hex4 "$2")h"
    L "  Device Register: $(bin "$dev" 8)b"
    L "    Device(4): ${names[$(((dev >> 4) & 1))]}"
    L "    LBA(6): ${yn[$(((dev >> 6) & 1))]}"
    L "  IRQ Number: $4"
    L "  MULTIPLE Block Count: $5"
    L "  DMA Mode(High Nibble)/ISA Channel(Low Nibble): $(hex2 "$6")h"
    L "  PIO Mode: $(hex2 "$7")h"
    L "  Flags: $(bin "$opt" 16)b"
    L "    PIO>0 [and PIO field Valid](0): ${yn[$((opt & 1))]}"
    L "    MW DMA [and DMA field Valid](1): ${yn[$(((opt >> 1) & 1))]}"
    L "    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): ${yn[$(((opt >> 2) & 1))]}"
    L "    CHS Translation [Conventional Interface](3): ${yn[$(((opt >> 3) & 1))]}"
    L "    LBA Translation [Extended Interface](4): ${yn[$(((opt >> 4) & 1))]}"
    L "    Removeable Media(5): ${yn[$(((opt >> 5) & 1))]}"
    L "    ATAPI Device(6): ${yn[$(((opt >> 6) & 1))]}"
    L "    Host 32-bit wide data tranfers(7): ${yn[$(((opt >> 7) & 1))]}"
    L "    ATAPI Ready for PACKET Command Interrupt(8): ${yn[$(((opt >> 8) & 1))]}"
    L "    CHS Translation Type [when CHS Translation is Yes] (9,10): ${chs_types[$(((opt >> 9) & 3))]}"
    L "    Ultra DMA [and DMA field Valid](11): ${yn[$(((opt >> 11) & 1))]}"
    L "    HPA Active(12): ${yn[$(((opt >> 12) & 1))]}"
    L "    48-bit LBA(13): ${yn[$(((opt >> 13) & 1))]}"
    L "  Version: $(hex2 "$9")h"
}

# g_path_short_size BUS INTERFACE: the 44-byte device path behind an
# AH=48h answer whose size word says 1Eh (30): the sizes warning, then
# the block.
g_path_short_size() {
    L "!!! Warning: Sizes of Device Path Info and ExtInfo don't match"
    L "Device Path Info:"
    L "  Host Bus: $1"
    L "  Interface Bus: $2"
}

# g_drive_type_mismatch COUNT: the drive-type cross-check when AH=15h
# reports COUNT sectors, another total than AH=08h.
g_drive_type_mismatch() {
    L "INT 13h, AH=15h (Drive Type) size differ from reported by"
    L "INT 13h, AH=08h (Parameters):"
    size_line "$1"
}

# g_int13_functions OPTIONS: the INT 13h functions GEOMCHK calls, in
# ascending order, on a BIOS whose hard disks have the INT 13h extensions
# (SeaBIOS, the Bochs BIOS) with the boot floppy as drive 00h (no
# extensions there: AH=41h fails). OPTIONS is a word of E (/E), S (/S or
# /SL), A (/A) and R (/R512), or "-" for none.
#   08h  always: the drive counts of 00h and 80h, and the parameters of
#        every drive on the standard path (the floppy; with /E every disk)
#   15h  the drive type after AH=08h: the floppy (with /E every disk too)
#   41h  without /E, for every drive; 48h for the drives that answer it
#        (the hard disks), which then leave the standard path
#   25h  with /A
#   02h  with /S: the search past the end of a standard-path drive (the
#        floppy; with /E every disk). /R512 reads no sector with AH=02h:
#        512 sectors are more than a CHS read can carry (255), so GEOMCHK
#        refuses that read itself
#   42h  with /S or /R512 without /E: the reads of the hard disks
g_int13_functions() {
    local o=$1 f=()
    [[ $o == *S* ]] && f+=(02)
    f+=(08 15)
    [[ $o == *A* ]] && f+=(25)
    if [[ $o != *E* ]]; then
        f+=(41)
        [[ $o == *[SR]* ]] && f+=(42)
        f+=(48)
    fi
    echo "${f[*]}"
}

# ---- what the BIOSes make of the sample disks -------------------------

# Physical geometry of a blank raw image as QEMU (IDE, AHCI, virtio) and
# Bochs give it to their BIOS: 16 heads, 63 sectors, at most 16383 cylinders.
phys_chs() {
    local c=$(($1 / 1008))
    [ $c -le 16383 ] || c=16383
    echo "$c 16 63"
}

# Logical (translated) geometry of SeaBIOS (block.c): none within 1024
# cylinders; otherwise LBA-style: 255 x 63 x 1024 above 8 GB, else heads
# chosen from the size and cylinders to match; at most 1024 cylinders.
# The Bochs BIOS translates the four sample sizes the same way (see its
# measured AH=08h answers).
logical_chs() {
    local sectors=$1 pc
    read -r pc _ _ <<<"$(phys_chs "$sectors")"
    if [ "$pc" -le 1024 ]; then echo "$pc 16 63"; return; fi
    if [ "$sectors" -gt $((63 * 255 * 1024)) ]; then echo "1024 255 63"; return; fi
    local sect=$((sectors / 63)) h c
    h=$((sect / 1024))
    if [ $h -gt 128 ]; then h=255; elif [ $h -gt 64 ]; then h=128; elif [ $h -gt 32 ]; then h=64
    elif [ $h -gt 16 ]; then h=32; else h=16; fi
    c=$((sect / h))
    [ $c -le 1024 ] || c=1024
    echo "$c $h 63"
}

# The EDD geometry-valid flag: clear when the disk holds more than 16383
# cylinders of its physical heads and sectors (SeaBIOS disk.c; the Bochs
# BIOS the same, see the measured answers).
ext_flags() {
    if [ "$1" -gt $((16383 * 16 * 63)) ]; then echo 0; else echo 2; fi
}

# ---- reports of whole drives -----------------------------------------

# The boot floppy (drive 00h) as every BIOS here reports it without
# extensions: 80 x 2 x 18. A CHS read at cylinder 80 fails (SeaBIOS AH=01h,
# Bochs AH=80h), so the search finds nothing; AH=15h gives a floppy type,
# which is not compared.
expect_floppy() {
    g_drive_header 0
    g_size_report 2 80 2 18 2880
}

# expect_hard_disk BIOS BUS SLOT SAMPLE EXT_DISABLED [PORT]: the report of
# one sample disk (a name, or a number of sectors) as drive 80h + SLOT, on
# IDE port PORT (default SLOT: 0 primary master, 1 primary slave, ...).
expect_hard_disk() {
    local bios=$1 bus=$2 slot=$3 sample=$4 noext=$5 port=${6:-$3}
    local sectors pc ph ps lc lh ls
    if [[ $sample =~ ^[0-9]+$ ]]; then
        sectors=$sample
    else
        sectors=$(bash "$REPO/scripts/make-sample-disks.sh" --sectors "$sample")
    fi
    read -r pc ph ps <<<"$(phys_chs "$sectors")"
    read -r lc lh ls <<<"$(logical_chs "$sectors")"
    g_drive_header $((128 + slot))
    if [ "$bios" = dosbox ]; then
        # No extensions (AH=41h: carry). AH=08h: the mount geometry with the
        # cylinders modulo 1024. CHS reads succeed up to cylinder 1023 even
        # past the image end (stale data), and the program itself stops at
        # cylinder 1024. When the last sector found lies past the image end,
        # DOSBox hands back its previous read there: the echo line (LBA 0 of
        # a sample is marked, its last reported sector blank). AH=15h:
        # carry, no compare.
        local c h s echo_line=
        IFS=: read -r c h s <<<"$(dosbox_geometry "$sample")"
        c=$((c % 1024))
        [ $((1024 * h * s)) -gt "$sectors" ] && echo_line=$G_ECHO_LINE
        g_size_report 2 "$c" "$h" "$s" $((c * h * s)) $((1024 * h * s)) "$echo_line"
        return
    fi
    if [ "$noext" = 0 ]; then
        # INT 13h extensions 3.0, subsets 0-2. AH=48h: the size, and the
        # physical geometry when it fits 16383 cylinders. The extended read
        # at LBA = total fails (AH=01h), so the search finds nothing more.
        local flags
        flags=$(ext_flags "$sectors")
        g_extensions 7
        g_flags "$flags"
        g_size_report "$flags" "$pc" "$ph" "$ps" "$sectors"
        local channel=$((port / 2)) slave=$((port % 2))
        local io=$((0x1F0 - channel * 0x80)) ctl=$((0x3F6 - channel * 0x80))
        local devhead=$((0xE0 | slave << 4)) irq=$((14 + channel))
        case $bus in
            ide)
                # One DPTE for all drives, valid checksum; SeaBIOS's options:
                # LBA (bit 4), with translation also bit 3 and type 1 (LBA).
                local opt=$((0x0010))
                [ "$pc" -le 1024 ] || opt=$((0x0218))
                g_dpte $io $ctl $devhead $irq 1 0 0 $opt $((0x11))
                g_path_short_size PCI ATA ;;
            bochs)
                # The Bochs BIOS's options: LBA and 32-bit transfers (bits 4,
                # 7); translated drives add bit 3, "large" (bit-shift) up to
                # 8192 cylinders, LBA-assisted (type 1) above.
                local opt=$((0x0090))
                if [ "$pc" -gt 8192 ]; then opt=$((0x0298)); elif [ "$pc" -gt 1024 ]; then opt=$((0x0098)); fi
                g_dpte $io $ctl $devhead $irq 1 0 0 $opt $((0x11))
                g_path_short_size ISA ATA ;;
            ahci) ;;  # AH=48h fills only 1Ah bytes: no DPTE, no device path
            virtio) g_path_short_size PCI SCSI ;;  # DPTE FFFF:FFFF
        esac
    else
        # Standard parameters. SeaBIOS's AH=08h hides the last logical
        # cylinder, its CHS reads still reach it, and its AH=15h count is
        # that of AH=08h. The Bochs BIOS reports every cylinder and its
        # AH=15h count is one cylinder short.
        local c=$lc
        [ "$bios" = seabios ] && c=$((lc - 1))
        g_size_report 2 "$c" "$lh" "$ls" $((c * lh * ls)) $((lc * lh * ls))
        [ "$bios" = bochs ] && g_drive_type_mismatch $(((lc - 1) * lh * ls))
    fi
}

# Drops the three lines of a found real size, and the echo line before
# them, from a report.
no_search_lines() {
    awk -v echo_line="$G_ECHO_LINE"$'\r' 'skip > 0 { skip--; next } $0 == echo_line { next }
        $0 == "Real found size differs from reported by INT13h handler:\r" { skip = 2; next } { print }'
}
