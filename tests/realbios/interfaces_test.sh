#!/bin/bash
# FDPTVIEW and GEOMCHK (no options, /E, /S, /E /S, /R) on one SeaBIOS disk
# interface of QEMU or booted from one medium, each report compared byte
# for byte with the report expected from the sample disks and from how
# that SeaBIOS driver answers; the disk images keep their digests, and
# every program called only INT 13h functions that read or ask.
#
# Usage: interfaces_test.sh REPO EXE_DIR SETUP
#   SETUP: ide, ahci, virtio-blk, nvme, usb-ehci, usb-xhci, lsi, megasas,
#   virtio-scsi, sd (scripts/run-qemu.sh --bus, booted from the floppy);
#   cd (the boot CD, IDE disks), hd (the hard-disk image as the IDE primary
#   master, IDE disks behind it), usb (the hard-disk image on a USB stick,
#   IDE disks behind it); memdisk, memdisk-floppy-edd, memdisk-harddisk-edd
#   (PXELINUX + MEMDISK over QEMU's TFTP with no options, "floppy edd" with
#   the floppy, "harddisk edd" with the hard-disk image; IDE disks),
#   memdisk-harddisk-noedd (the same without extensions: the boot disk's
#   MBR, boot sector and services read it by CHS), ipxe
#   (iPXE's SAN drives over HTTP, no disk attached to QEMU)
REPO=$1
EXE_DIR=$2
SETUP=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/expect.sh"

need_exe FDPTVIEW.EXE
need_exe GEOMCHK.EXE

# ---- how SeaBIOS 1.16 answers for each driver -------------------------
#
# ATA (IDE, AHCI) and virtio-blk disks have a physical geometry (16 heads,
# 63 sectors); SeaBIOS translates them as expect.sh describes. NVMe, USB
# mass storage, SD cards and SCSI disks get none: QEMU's SCSI geometry page
# is taken only when the sector count is a whole number of its cylinders,
# which no sample disk is. SeaBIOS then translates LBA-style (the same
# figures as logical_chs for these sizes), AH=48h says "CHS info not
# supplied" (flags 0000h) and the fixed-disk parameter tables of 80h and
# 81h hold the logical geometry in the translated form with a physical
# geometry of 0 x 0 x 0 (fill_fdpt compares the two). AH=48h fills the
# 1Ah-byte answer only, except for virtio-blk and virtio-scsi: DPTE
# FFFF:FFFF (not shown) and a device path "PCI" / "SCSI".
#
# The boot floppy is drive 00h (80 x 2 x 18, no extensions); so is the
# CD's floppy emulation, whose reads come from the CD and know no 64 KiB
# boundary. Booted from the hard-disk image (make-boot-image.sh
# --hard-disk: 16 cylinders of 16 x 63) there is no floppy; the image is
# drive 80h and the sample disks follow. On the IDE port it is an ATA disk
# like the others; as a USB stick QEMU gives it the geometry it guesses
# from the partition table, 16 x 63, which SeaBIOS keeps because the size
# is whole cylinders of it: geometry valid, no DPTE.
#
# MEMDISK (6.04) keeps the image in memory and passes every other drive to
# SeaBIOS. Its floppy without options answers like a floppy drive (80 x 2 x
# 18, no extensions) but reads any count with no 64 KiB limit; with "edd"
# it has the extensions 3.0 (subsets 0-2), flags 003Fh (removable, change
# line, lockable), DPTE FFFF:FFFF, no device path. Its hard disk (the
# image as 80h, SeaBIOS's disks moved to 81h and up, their parameter
# tables left as they were) has flags 002Bh, the image's own geometry 16 x
# 16 x 63 with every cylinder in AH=08h, AH=15h the image's sector count.
# A failed AH=42h on a MEMDISK drive (with "edd") also zeroes the word at
# offset LBA + 2 of the disk address packet's segment, which is GEOMCHK's
# own memory: GEOMCHK /S, the one run that reads past the image's end that
# way (at LBA 2880 of the floppy, 16128 of the hard disk), overwrites its
# own code or data there, and what follows depends on where the word
# falls in the build. That run is left out of both EDD modes (the note
# says so).
#
# iPXE (Debian's 2019 e1000 ROM) has SAN drives only: extensions 3.0 with
# subsets 0, 2 and 3 (bitmap 000Dh), flags 0003h, DPTE FFFF:FFFF, no
# device path, and a geometry of 255 heads x 63 sectors with at most 1024
# cylinders of the reported size, which it takes from the low 32 bits of
# the HTTP length: 20 GiB reports 7 sectors and 0 cylinders, and AH=08h
# then says 1024 cylinders (0 - 1 wrapped). AH=15h gives the reported
# size. Only the low byte of an extended read's count counts, so the /R
# read of 128 (80h) sectors fails with AH=01h; a read past 2 GiB fails,
# so /S finds 4194304 sectors behind a 20 GiB disk. The floppy is a SAN
# drive too (80 x 2 x 18 from its size). SeaBIOS has no disk: INT 41h and
# INT 46h keep the ROM's default vector.
boot=floppy first=0 floppy_kind=bios tables=bios boot_ext=1
case $SETUP in
    ide) bus=ide samples="chs odd big huge" ;;
    ahci) bus=ahci samples="chs odd big huge" ;;
    virtio-blk) bus=virtio samples="chs odd big huge" ;;
    nvme|usb-ehci|usb-xhci|lsi|megasas) bus=nogeometry samples="chs odd big huge" ;;
    virtio-scsi) bus=virtio-scsi samples="chs odd big huge" ;;
    # One SD card (see run-qemu.sh), and its image a power of two bytes.
    sd) bus=nogeometry samples="chs" ;;
    # The CD takes the fourth IDE port, the boot hard disk the first.
    cd) bus=ide samples="chs odd big" boot=cd ;;
    hd) bus=ide samples="chs odd" boot=hd first=1 ;;
    usb) bus=ide samples="chs odd" boot=usb first=1 ;;
    memdisk) bus=ide samples="chs odd" boot=pxe memdisk="" floppy_kind=memory ;;
    memdisk-floppy-edd) bus=ide samples="chs odd" boot=pxe memdisk="floppy edd" floppy_kind=edd ;;
    memdisk-harddisk-edd) bus=ide samples="chs odd" boot=pxe memdisk="harddisk edd" first=1 tables=samples ;;
    memdisk-harddisk-noedd)
        bus=ide samples="chs odd" boot=pxe memdisk="harddisk noedd" first=1 tables=samples boot_ext=0 ;;
    ipxe) bus=ipxe samples="chs odd big" boot=ipxe floppy_kind=ipxe tables=rom ;;
    *) echo "usage: interfaces_test.sh REPO EXE_DIR ide|ahci|virtio-blk|nvme|usb-ehci|usb-xhci|lsi|megasas|virtio-scsi|sd|cd|hd|usb|memdisk|memdisk-floppy-edd|memdisk-harddisk-edd|memdisk-harddisk-noedd|ipxe"; exit 2 ;;
esac
readonly BOOT_DISK_SECTORS=16128

sectors_of() { bash "$REPO/scripts/make-sample-disks.sh" --sectors "$1"; }

# has_physical_geometry: the driver gives SeaBIOS a physical geometry.
has_physical_geometry() { case $bus in ide|ahci|virtio) return 0 ;; *) return 1 ;; esac; }

# table_geometry SAMPLE: the fixed-disk parameter table SeaBIOS fills for
# the sample, "C H S" or "LC LH LS PC PH PS".
table_geometry() {
    local s l p
    if [[ $1 =~ ^[0-9]+$ ]]; then s=$1; else s=$(sectors_of "$1"); fi
    l=$(logical_chs "$s")
    if has_physical_geometry; then
        p=$(phys_chs "$s")
    else
        p="0 0 0"
    fi
    if [ "$l" = "$p" ]; then echo "$p"; else echo "$l $p"; fi
}

# rom_table SEG OFF: the 16 bytes SeaBIOS's ROM holds at SEG:OFF in the
# F000 segment, read from the ROM file QEMU loads, as "C H S" or the six
# numbers of a translated table (signature A0h-AFh, checksum 0).
rom_table() {
    local rom=/usr/share/seabios/bios-256k.bin size b
    size=$(stat -L -c %s "$rom") || return 1
    # The ROM's last 128 KiB are F000:0000-FFFF.
    # shellcheck disable=SC2207
    b=($(od -An -tu1 -v -j $((size - 0x10000 + $1)) -N16 "$rom"))
    local sum=0 x
    for x in "${b[@]}"; do sum=$(((sum + x) & 255)); done
    local c=$((b[0] | b[1] << 8)) h=${b[2]} s=${b[14]}
    if [ "${b[3]}" -ge $((0xA0)) ] && [ "${b[3]}" -le $((0xAF)) ] && [ $sum = 0 ]; then
        echo "$c $h $s $((b[9] | b[10] << 8)) ${b[11]} ${b[4]}"
    else
        echo "$c $h $s"
    fi
}

expect_fdptview_setup() {
    local d0 d1
    if [ $tables = rom ]; then
        # No hard disk for SeaBIOS: both vectors at the ROM's IRET, and the
        # "tables" are the ROM's bytes behind it.
        fdptview_report $((0xF000)) $((0xFF53)) $((0xF000)) $((0xFF53)) \
            "$(rom_table $((0xFF53)))" "$(rom_table $((0xFF63)))" "$(rom_table $((0xFF73)))" \
            "$(rom_table $((0xFF83)))" "$(rom_table $((0xFF53)))"
        return
    fi
    if [ $first = 1 ] && [ $tables = bios ]; then
        read -r d1 _ <<<"$samples"
        d0=$BOOT_DISK_SECTORS
    else
        read -r d0 d1 _ <<<"$samples"
    fi
    if [ -n "$d1" ]; then
        fdptview_report $((0x9FC0)) $((0x3D)) $((0x9FC0)) $((0x4D)) \
            "$(table_geometry "$d0")" "$(table_geometry "$d1")" "0 0 0" "0 0 0" "$(table_geometry "$d1")"
    else
        # One hard disk: SeaBIOS sets INT 46h only for a second one, so the
        # vector keeps its default, the ROM's IRET at F000:FF53.
        fdptview_report $((0x9FC0)) $((0x3D)) $((0xF000)) $((0xFF53)) \
            "$(table_geometry "$d0")" "0 0 0" "0 0 0" "0 0 0" "$(rom_table $((0xFF53)))"
    fi
}

# read_test_line OK: the /R line of one drive (128 sectors at LBA 0).
# The floppy's read crosses a 64 KiB boundary of physical memory at the
# buffer (AH=09h); the hard disks read all 128 sectors.
read_test_line() {
    if [ $bus = ipxe ]; then
        L "Read 128 Sectors @ 0 LBA... Error: 1 (0001h)"
    elif [ "$1" = floppy ] && [ $boot = floppy ]; then
        L "Read 128 Sectors @ 0 LBA... Error: 9 (0009h)"
    else
        L "Read 128 Sectors @ 0 LBA... Success"
    fi
}

# read_buffer_segment: where the /R buffer lands. The boot disk gives the
# program its block at PSP 0800h (exe_info: its paragraphs), DOS's first
# allocation comes right after that block's control block, and GEOMCHK
# rounds it up to a 4 KiB boundary.
read_buffer_segment() {
    local p
    # EXE_INFO: the build's pcsim/exe_info (CTest sets it).
    p=$("${EXE_INFO:-$EXE_DIR/../pcsim/exe_info}" "$EXE_DIR/GEOMCHK.EXE" | sed -n 's/.* paragraphs=\([0-9]*\)$/\1/p')
    [ -n "$p" ] || return 1
    hex4 $(((0x800 + p + 1 + 0xFF) & 0xFF00))
}

# expect_disk SLOT SAMPLE OPTS [PORT]: one hard disk's report (SAMPLE a
# name, or "boot" for the boot hard disk).
expect_disk() {
    local slot=$1 sample=$2 opts=$3 port=${4:-$1} noext=0
    [[ $opts == *E* ]] && noext=1
    if [ "$sample" = boot ] && [ $boot = pxe ]; then
        # MEMDISK's hard disk: every cylinder in AH=08h, AH=15h the same
        # count, CHS reads stop at its end.
        g_drive_header $((128 + slot))
        if [ $noext = 1 ] || [ $boot_ext = 0 ]; then
            g_size_report 2 16 16 63 $BOOT_DISK_SECTORS
        else
            g_extensions 7
            g_flags $((0x2B))
            g_size_report 2 16 16 63 $BOOT_DISK_SECTORS
        fi
        return
    fi
    if [ "$sample" = boot ]; then
        if [ $boot = hd ] || [ $noext = 1 ]; then
            expect_hard_disk seabios ide "$slot" $BOOT_DISK_SECTORS "$noext"
        else
            g_drive_header $((128 + slot))
            g_extensions 7
            g_flags 2
            g_size_report 2 16 16 63 $BOOT_DISK_SECTORS
        fi
        return
    fi
    local sectors
    sectors=$(sectors_of "$sample")
    if [ $bus = ipxe ]; then
        expect_ipxe_disk $((128 + slot)) "$sectors" "$opts"
        return
    fi
    case $bus in
        ide|ahci|virtio) expect_hard_disk seabios "$bus" "$slot" "$sample" "$noext" "$port" ;;
        *)
            if [ $noext = 1 ]; then
                expect_hard_disk seabios none "$slot" "$sample" 1
            else
                g_drive_header $((128 + slot))
                g_extensions 7
                g_flags 0
                g_size_report 0 0 0 0 "$sectors"
                [ "$bus" = virtio-scsi ] && g_path_short_size PCI SCSI
            fi ;;
    esac
}

# ipxe_ext_block CYL HEADS SECTORS TOTAL: an iPXE drive's extensions part.
ipxe_ext_block() {
    L "INT 13 Extension Supported. Version = 30h (3.0)"
    L "InterfaceSupported = $(bin 13 16)b"
    L "  Extended disk access subset is supported(0)"
    L "  Enhanced disk drive (EDD) subset is supported(2)"
    L "  64-bit memory address extensions is supported(3)"
    g_flags 3
    g_size_report 2 "$1" "$2" "$3" "$4"
}

# expect_ipxe_disk DRIVE SECTORS OPTS: an iPXE SAN hard disk.
expect_ipxe_disk() {
    local drive=$1 real=$2 opts=$3
    local reported=$(((real * 512 % 4294967296) / 512))
    local c=$((reported / (255 * 63)))
    [ $c -le 1024 ] || c=1024
    g_drive_header "$drive"
    if [[ $opts == *E* ]]; then
        local c8=$((((c - 1) & 1023) + 1))
        g_size_report 2 $c8 255 63 $((c8 * 255 * 63))
        [ $((c8 * 255 * 63)) = $reported ] || g_drive_type_mismatch $reported
        return
    fi
    local found=$reported
    if [ $reported -lt $real ]; then
        found=$real
        [ $found -le 4194304 ] || found=4194304
    fi
    ipxe_ext_block $c 255 63 $reported | if [[ $opts == *S* ]]; then cat; else no_search_lines; fi
    if [[ $opts == *S* ]] && [ $found != $reported ]; then
        L "Real found size differs from reported by INT13h handler:"
        size_line $found
        L "Delta = $((found - reported)) Sector(s)"
    fi
}

# expect_first_floppy OPTS: drive 00h.
expect_first_floppy() {
    local opts=$1
    if [[ $opts == *E* ]] || [ $floppy_kind = bios ] || [ $floppy_kind = memory ]; then
        expect_floppy
        return
    fi
    g_drive_header 0
    if [ $floppy_kind = ipxe ]; then
        ipxe_ext_block 80 2 18 2880
        return
    fi
    # MEMDISK's floppy with EDD: removable, change line, lockable.
    g_extensions 7
    L "Flags Value         IMLCVRTD"
    L "Ext_Flags = $(bin $((0x3F)) 16)"
    L "(D)DMA boundary errors handled transparently"
    L "(T)Valid CHS info"
    L "(V)Drive supports write with verify"
    L "(R)Drive is removable"
    L " (C)Drive has change line support"
    L " (L)Drive is lockable"
    L " (M)Media in drive (current info)"
    g_size_report 2 80 2 18 2880
}

# expect_report OPTS: GEOMCHK's whole report; OPTS a word of E, S and R,
# or "-".
expect_report() {
    local opts=$1
    [[ $opts == *E* ]] && L "INT 13 Extension Disabled."
    [[ $opts == *S* ]] && L "Dichotomy Hidden Sectors Search."
    [[ $opts == *R* ]] && L "Buffer = $(read_buffer_segment):0000"
    if [ $first = 0 ]; then
        expect_first_floppy "$opts"
        [[ $opts == *R* ]] && read_test_line floppy
    fi
    local slot=0 s disks=$samples port
    [ $first = 1 ] && disks="boot $samples"
    for s in $disks; do
        # The sample disks take the IDE ports from 0 on, after the boot
        # hard disk's port 0 when it has one (hd).
        port=$slot
        [ $first = 1 ] && [ $boot != hd ] && port=$((slot - 1))
        if [[ $opts == *S* ]]; then
            expect_disk $slot "$s" "$opts" $port
        else
            expect_disk $slot "$s" "$opts" $port | no_search_lines
        fi
        [[ $opts == *R* ]] && read_test_line disk
        slot=$((slot + 1))
    done
}

# The INT 13h functions of each run: those of g_int13_functions, and for
# /R the floppy's CHS read (02h) and the disks' extended reads (42h).
functions_of() {
    if { [ $first = 1 ] && [ $boot_ext = 1 ]; } || [ $floppy_kind = edd ] || [ $floppy_kind = ipxe ]; then
        # No drive on the standard path (no floppy, or one with the
        # extensions): AH=02h and 15h only with /E.
        case $1 in
            -) echo "08 41 48" ;;
            E) echo "08 15" ;;
            S|R) echo "08 41 42 48" ;;
            ES) echo "02 08 15" ;;
        esac
        return
    fi
    case $1 in
        R) echo "02 08 15 41 42 48" ;;
        *) g_int13_functions "$1" ;;
    esac
}

# shellcheck disable=SC2086
make_samples $samples
digest() { perl "$REPO/boot/image-digest.pl" "$1" | sha256sum | cut -d' ' -f1; }
declare -A before=()
disk_args=()
for s in $samples; do
    before[$s]=$(digest "$disks/$s.img")
    disk_args+=(--disk "$disks/$s.img")
done

# the run-list line | its options for expect_report
cases=("GEOMCHK.EXE|-" "GEOMCHK.EXE /E|E" "GEOMCHK.EXE /S|S" "GEOMCHK.EXE /E /S|ES" "GEOMCHK.EXE /R|R")
case $SETUP in
    memdisk-floppy-edd|memdisk-harddisk-edd)
        cases=("GEOMCHK.EXE|-" "GEOMCHK.EXE /E|E" "GEOMCHK.EXE /E /S|ES" "GEOMCHK.EXE /R|R")
        echo "note $SETUP: no GEOMCHK /S: MEMDISK's failed AH=42h past the image zeroes a word of GEOMCHK's memory" ;;
esac
runs=(--run "$EXE_DIR/FDPTVIEW.EXE")
for c in "${cases[@]}"; do runs+=(--run "$EXE_DIR/${c%|*}"); done
out=$work/run
bus_option=(--bus "$SETUP")
[ $boot = floppy ] || bus_option=(--bus ide)
[ $boot = ipxe ] && bus_option=()
[ $boot = pxe ] && bus_option+=(--memdisk-options "$memdisk")
# The boot hard disk writable: the runner fails when the boot code or a
# program changed it.
[ $boot = hd ] || [ $boot = usb ] && bus_option+=(--writable-boot)
bash "$REPO/scripts/run-qemu.sh" "${bus_option[@]}" --boot-from $boot --timeout 240 "${disk_args[@]}" "${runs[@]}" \
    --out-dir "$out" >"$work/stdout" 2>"$work/stderr"
rc=$?
check "$SETUP: the runner succeeded" test $rc = 0
[ $rc = 0 ] || sed 's/^/    /' "$work/stderr"

expect_fdptview_setup >"$work/fdptview.expected"
check "$SETUP: FDPTVIEW exit code 0" result_is "$out" 1 "exit 0"
same "$SETUP: FDPTVIEW report ($samples)" "$work/fdptview.expected" "$out/1.out"
int13_is "$SETUP: FDPTVIEW calls no INT 13h function" "$out" 1 none
n=1
for c in "${cases[@]}"; do
    n=$((n + 1))
    line=${c%|*} opts=${c#*|}
    expect_report "$opts" >"$work/$n.expected"
    check "$SETUP: $line exit code 0" result_is "$out" $n "exit 0"
    same "$SETUP: $line report ($samples)" "$work/$n.expected" "$out/$n.out"
    fns=$(functions_of "$opts")
    int13_is "$SETUP: $line calls INT 13h functions $fns" "$out" $n "functions: $fns"
done
int13_audit "$SETUP: every program called only INT 13h functions that read" "$out" $((${#cases[@]} + 1))
for s in $samples; do
    check "$SETUP: $s.img keeps its digest" test "$(digest "$disks/$s.img")" = "${before[$s]}"
done

finish
