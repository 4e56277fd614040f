#!/bin/bash
# FDPTVIEW's full report and GEOMCHK's reports (no options, /S, /E /S and
# /A) on a real BIOS, each compared byte for byte with the report expected from the
# sample disks' sizes and from how that BIOS answers (expect.sh). On the
# boot disk (QEMU, Bochs) also the INT 13h functions each program called:
# the ones expected from what it does, and none outside those that read.
#
# Usage: reports_test.sh REPO EXE_DIR RUNNER
#   RUNNER: qemu-pc (SeaBIOS, IDE), qemu-q35 (SeaBIOS, AHCI), qemu-virtio
#   (SeaBIOS, virtio-blk), bochs (the Bochs BIOS), dosbox (DOSBox 0.74 and
#   its DOS)
REPO=$1
EXE_DIR=$2
RUNNER=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/expect.sh"

need_exe FDPTVIEW.EXE
need_exe GEOMCHK.EXE

# ---- the BIOSes ---------------------------------------------------------
#
# seabios: SeaBIOS 1.16 under QEMU 7.2; bochs: the Bochs 2.7 BIOS. Both keep
# a 1 KiB EBDA at 9FC0h (639 KiB of base memory) with the fixed-disk
# parameter tables of drives 80h and 81h at offsets 3Dh and 4Dh (INT 41h and
# INT 46h point there) and zero bytes behind them; a table is in the
# translated form (A0h, valid checksum) when the BIOS translates the drive.

# fdpt_geometry SAMPLE: "C H S" or "LC LH LS PC PH PS" of its table.
fdpt_geometry() {
    local s l p
    s=$(bash "$REPO/scripts/make-sample-disks.sh" --sectors "$1")
    l=$(logical_chs "$s")
    p=$(phys_chs "$s")
    if [ "$l" = "$p" ]; then echo "$p"; else echo "$l $p"; fi
}

expect_fdptview() {  # expect_fdptview BIOS SAMPLE0 SAMPLE1
    case $1 in
        seabios|bochs)
            fdptview_report $((0x9FC0)) $((0x3D)) $((0x9FC0)) $((0x4D)) \
                "$(fdpt_geometry "$2")" "$(fdpt_geometry "$3")" "0 0 0" "0 0 0" "$(fdpt_geometry "$3")" ;;
        dosbox)
            # DOSBox builds standard tables from the mount geometry at
            # F000:1160 (drive 80h) and F000:1180 (drive 81h), each in a
            # 32-byte slot of its callback area whose second half is zero.
            local g0 g1
            g0=$(dosbox_geometry "$2" | tr : ' ')
            g1=$(dosbox_geometry "$3" | tr : ' ')
            fdptview_report $((0xF000)) $((0x1160)) $((0xF000)) $((0x1180)) \
                "$g0" "0 0 0" "$g1" "0 0 0" "$g1" ;;
    esac
}

# The boot floppy (drive 00h) as every BIOS here reports it without
# extensions: 80 x 2 x 18. A CHS read at cylinder 80 fails (SeaBIOS AH=01h,
# Bochs AH=80h), so the search finds nothing; AH=15h gives a floppy type,
# which is not compared.
expect_floppy() {
    g_drive_header 0
    g_size_report 2 80 2 18 2880
}

# expect_hard_disk BIOS BUS SLOT SAMPLE EXT_DISABLED: the report of one
# sample disk as drive 80h + SLOT.
expect_hard_disk() {
    local bios=$1 bus=$2 slot=$3 sample=$4 noext=$5
    local sectors pc ph ps lc lh ls
    sectors=$(bash "$REPO/scripts/make-sample-disks.sh" --sectors "$sample")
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
        local channel=$((slot / 2)) slave=$((slot % 2))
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

# expect_geomchk BIOS BUS FLOPPY OPTIONS SAMPLE...: OPTIONS is a word of
# E (/E), A (/A) and S (/S), or "-" for none.
expect_geomchk() {
    local bios=$1 bus=$2 floppy=$3 opts=$4
    shift 4
    local noext=0
    [[ $opts == *E* ]] && noext=1 && L "INT 13 Extension Disabled."
    # ATA IDENTIFY (AH=25h) fails on all three BIOSes: no line for it.
    [[ $opts == *A* ]] && L "ATA IDENTIFY Call Enabled."
    [[ $opts == *S* ]] && L "Dichotomy Hidden Sectors Search."
    [ "$floppy" = 1 ] && expect_floppy
    local slot=0 s
    for s in "$@"; do
        if [[ $opts == *S* ]]; then
            expect_hard_disk "$bios" "$bus" $slot "$s" "$noext"
        else
            # Without the search there is no "Real found size" part.
            expect_hard_disk "$bios" "$bus" $slot "$s" "$noext" | no_search_lines
        fi
        slot=$((slot + 1))
    done
}

# Drops the three lines of a found real size, and the echo line before
# them, from a report.
no_search_lines() {
    awk -v echo_line="$G_ECHO_LINE"$'\r' 'skip > 0 { skip--; next } $0 == echo_line { next }
        $0 == "Real found size differs from reported by INT13h handler:\r" { skip = 2; next } { print }'
}

case $RUNNER in
    qemu-pc) bios=seabios bus=ide floppy=1 samples="chs odd big huge" ;;
    qemu-q35) bios=seabios bus=ahci floppy=1 samples="chs odd big huge" ;;
    qemu-virtio) bios=seabios bus=virtio floppy=1 samples="chs odd big huge" ;;
    bochs) bios=bochs bus=bochs floppy=1 samples="chs odd big huge" ;;
    dosbox) bios=dosbox bus=none floppy=0 samples="chs odd" ;;
    *) echo "usage: reports_test.sh REPO EXE_DIR qemu-pc|qemu-q35|qemu-virtio|bochs|dosbox"; exit 2 ;;
esac
# shellcheck disable=SC2086
make_samples $samples

# FDPTVIEW, then GEOMCHK with each set of options.
geomchk_cases=("-|" "S|/S" "ES|/E /S" "A|/A")
runs=(FDPTVIEW.EXE)
for c in "${geomchk_cases[@]}"; do runs+=("GEOMCHK.EXE ${c#*|}"); done
run_on "$RUNNER" "$work/run" "$samples" "${runs[@]}"
rc=$?
check "$RUNNER: the runner succeeded" test $rc = 0
[ $rc = 0 ] || sed 's/^/    /' "$work/run/stderr"

read -r d0 d1 _ <<<"$samples"
expect_fdptview $bios "$d0" "$d1" >"$work/fdptview.expected"
check "$RUNNER: FDPTVIEW exit code 0" result_is "$work/run" 1 "exit 0"
same "$RUNNER: FDPTVIEW report (drives 80h $d0, 81h $d1)" "$work/fdptview.expected" "$work/run/1.out"
# DOSBox runs the programs under its own DOS: no call log there.
int13_logged=1
[ "$RUNNER" = dosbox ] && int13_logged=0
# FDPTVIEW reads the INT 41h and INT 46h vectors and memory: no INT 13h call.
[ $int13_logged = 0 ] || int13_is "$RUNNER: FDPTVIEW calls no INT 13h function" "$work/run" 1 none

n=1
for c in "${geomchk_cases[@]}"; do
    n=$((n + 1))
    opts=${c%%|*} args=${c#*|}
    # shellcheck disable=SC2086
    expect_geomchk $bios $bus $floppy "$opts" $samples >"$work/$n.expected"
    check "$RUNNER: GEOMCHK ${args:-(no options)} exit code 0" result_is "$work/run" $n "exit 0"
    same "$RUNNER: GEOMCHK ${args:-(no options)} report ($samples)" "$work/$n.expected" "$work/run/$n.out"
    if [ $int13_logged = 1 ]; then
        fns=$(g_int13_functions "$opts")
        int13_is "$RUNNER: GEOMCHK ${args:-(no options)} calls INT 13h functions $fns" "$work/run" $n "functions: $fns"
    fi
done
if [ $int13_logged = 1 ]; then
    int13_audit "$RUNNER: every program called only INT 13h functions that read" "$work/run" ${#runs[@]}
else
    echo "note $RUNNER: no INT 13h audit (DOSBox's own DOS runs the programs, not the boot disk)"
fi

if [ "$RUNNER" = qemu-pc ]; then
    # Two disks above 8 GB behind INT 41h/46h: both tables translated.
    make_samples big huge
    run_on qemu-pc "$work/run2" "big huge" FDPTVIEW.EXE
    expect_fdptview seabios big huge >"$work/fdptview2.expected"
    check "$RUNNER: FDPTVIEW exit code 0 (big, huge)" result_is "$work/run2" 1 "exit 0"
    same "$RUNNER: FDPTVIEW report (drives 80h big, 81h huge)" "$work/fdptview2.expected" "$work/run2/1.out"
    int13_is "$RUNNER: FDPTVIEW calls no INT 13h function (big, huge)" "$work/run2" 1 none
    int13_audit "$RUNNER: the program called only INT 13h functions that read (big, huge)" "$work/run2" 1
fi

finish
