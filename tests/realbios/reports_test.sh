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
