#!/bin/bash
# FDPTVIEW's and GEOMCHK's reports on a real BIOS, each compared byte for
# byte with its file in the expected-report set (tests/expected/
# reports.txt: every run listed for the setups of this BIOS). On the boot
# disk (QEMU, Bochs) also the INT 13h functions each program called: those
# the set lists for the run, and none outside those that read.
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

need_exe FDPTVIEW.EXE
need_exe GEOMCHK.EXE

# The setups of each runner: SETUP:SAMPLE,SAMPLE,... (the sample disks of
# scripts/make-sample-disks.sh as drives 80h, 81h, ...; the boot floppy is
# drive 00h on QEMU and Bochs).
case $RUNNER in
    qemu-pc) setups="seabios-pc-ide:chs,odd,big,huge seabios-pc-ide-big-huge:big,huge" ;;
    qemu-q35) setups="seabios-q35-ahci:chs,odd,big,huge" ;;
    qemu-virtio) setups="seabios-virtio:chs,odd,big,huge" ;;
    bochs) setups="bochs:chs,odd,big,huge" ;;
    dosbox) setups="dosbox:chs,odd" ;;
    *) echo "usage: reports_test.sh REPO EXE_DIR qemu-pc|qemu-q35|qemu-virtio|bochs|dosbox"; exit 2 ;;
esac
# DOSBox runs the programs under its own DOS: no call log there.
int13_logged=1
[ "$RUNNER" = dosbox ] && int13_logged=0

for s in $setups; do
    setup=${s%%:*} samples=${s#*:}
    samples=${samples//,/ }
    mapfile -t runs < <(expected_runs "$setup")
    check "$setup: the expected-report set has runs for it" test ${#runs[@]} -gt 0
    [ ${#runs[@]} -gt 0 ] || continue
    # shellcheck disable=SC2086
    make_samples $samples
    lines=()
    for r in "${runs[@]}"; do lines+=("${r##*|}"); done
    out=$work/$setup
    run_on "$RUNNER" "$out" "$samples" "${lines[@]}"
    rc=$?
    check "$setup: the runner succeeded" test $rc = 0
    [ $rc = 0 ] || sed 's/^/    /' "$out/stderr"
    n=0
    for r in "${runs[@]}"; do
        n=$((n + 1))
        IFS='|' read -r file fns line <<<"$r"
        check "$setup: $line: exit code 0" result_is "$out" $n "exit 0"
        same "$setup: $line: the report of $file ($samples)" "$EXPECTED/$file" "$out/$n.out"
        if [ $int13_logged = 1 ]; then
            if [ "$fns" = none ]; then
                int13_is "$setup: $line calls no INT 13h function" "$out" $n none
            else
                int13_is "$setup: $line calls INT 13h functions $fns" "$out" $n "functions: $fns"
            fi
        fi
    done
    if [ $int13_logged = 1 ]; then
        int13_audit "$setup: every program called only INT 13h functions that read" "$out" ${#runs[@]}
    else
        echo "note $setup: no INT 13h audit (DOSBox's own DOS runs the programs, not the boot disk)"
    fi
done

finish
