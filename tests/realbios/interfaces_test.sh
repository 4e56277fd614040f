#!/bin/bash
# FDPTVIEW and GEOMCHK (no options, /E, /S, /E /S, /R) on one SeaBIOS disk
# interface of QEMU or booted from one medium, each report compared byte
# for byte with its file in the expected-report set (tests/expected/
# reports.txt: the runs of setup interface-SETUP, and there how each
# driver answers); the disk images keep their digests, each program called
# the INT 13h functions the set lists for its run, and only functions that
# read or ask.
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

need_exe FDPTVIEW.EXE
need_exe GEOMCHK.EXE

boot=floppy
case $SETUP in
    ide|ahci|virtio-blk|nvme|usb-ehci|usb-xhci|lsi|megasas|virtio-scsi) samples="chs odd big huge" ;;
    # One SD card (see run-qemu.sh), and its image a power of two bytes.
    sd) samples="chs" ;;
    # The CD takes the fourth IDE port, the boot hard disk the first.
    cd) samples="chs odd big" boot=cd ;;
    hd|usb) samples="chs odd" boot=$SETUP ;;
    memdisk) samples="chs odd" boot=pxe memdisk="" ;;
    memdisk-floppy-edd) samples="chs odd" boot=pxe memdisk="floppy edd" ;;
    memdisk-harddisk-edd) samples="chs odd" boot=pxe memdisk="harddisk edd" ;;
    memdisk-harddisk-noedd) samples="chs odd" boot=pxe memdisk="harddisk noedd" ;;
    ipxe) samples="chs odd big" boot=ipxe ;;
    *) echo "usage: interfaces_test.sh REPO EXE_DIR ide|ahci|virtio-blk|nvme|usb-ehci|usb-xhci|lsi|megasas|virtio-scsi|sd|cd|hd|usb|memdisk|memdisk-floppy-edd|memdisk-harddisk-edd|memdisk-harddisk-noedd|ipxe"; exit 2 ;;
esac
setup=interface-$SETUP

# read_buffer_segment: where the /R buffer lands. The boot disk gives the
# program its block at PSP 0800h (exe_info: its paragraphs), DOS's first
# allocation comes right after that block's control block, and GEOMCHK
# rounds it up to a 4 KiB boundary.
read_buffer_segment() {
    local p
    # EXE_INFO: the build's pcsim/exe_info (CTest sets it).
    p=$("${EXE_INFO:-$EXE_DIR/../pcsim/exe_info}" "$EXE_DIR/GEOMCHK.EXE" | sed -n 's/.* paragraphs=\([0-9]*\)$/\1/p')
    [ -n "$p" ] || return 1
    printf '%04X' $(((0x800 + p + 1 + 0xFF) & 0xFF00))
}

mapfile -t runs < <(expected_runs "$setup")
check "$setup: the expected-report set has runs for it" test ${#runs[@]} -gt 0
[ ${#runs[@]} -gt 0 ] || finish

# shellcheck disable=SC2086
make_samples $samples
digest() { perl "$REPO/boot/image-digest.pl" "$1" | sha256sum | cut -d' ' -f1; }
declare -A before=()
disk_args=()
for s in $samples; do
    before[$s]=$(digest "$disks/$s.img")
    disk_args+=(--disk "$disks/$s.img")
done

run_args=()
for r in "${runs[@]}"; do run_args+=(--run "$EXE_DIR/${r##*|}"); done
out=$work/run
bus_option=(--bus "$SETUP")
[ $boot = floppy ] || bus_option=(--bus ide)
[ $boot = ipxe ] && bus_option=()
[ $boot = pxe ] && bus_option+=(--memdisk-options "$memdisk")
# The boot hard disk writable: the runner fails when the boot code or a
# program changed it.
[ $boot = hd ] || [ $boot = usb ] && bus_option+=(--writable-boot)
bash "$REPO/scripts/run-qemu.sh" "${bus_option[@]}" --boot-from $boot --timeout 240 "${disk_args[@]}" "${run_args[@]}" \
    --out-dir "$out" >"$work/stdout" 2>"$work/stderr"
rc=$?
check "$setup: the runner succeeded" test $rc = 0
[ $rc = 0 ] || sed 's/^/    /' "$work/stderr"

n=0
for r in "${runs[@]}"; do
    n=$((n + 1))
    IFS='|' read -r file fns line <<<"$r"
    expected=$EXPECTED/$file
    if [[ " $line " == *" /R "* ]]; then
        # The buffer's segment of this build.
        if seg=$(read_buffer_segment); then
            sed "s/^Buffer = [0-9A-F]\{4\}:0000\r\$/Buffer = $seg:0000\r/" "$EXPECTED/$file" >"$work/$n.expected"
            expected=$work/$n.expected
        else
            fail "$setup: $line: the buffer segment from exe_info"
        fi
    fi
    check "$setup: $line: exit code 0" result_is "$out" $n "exit 0"
    same "$setup: $line: the report of $file ($samples)" "$expected" "$out/$n.out"
    if [ "$fns" = none ]; then
        int13_is "$setup: $line calls no INT 13h function" "$out" $n none
    else
        int13_is "$setup: $line calls INT 13h functions $fns" "$out" $n "functions: $fns"
    fi
done
int13_audit "$setup: every program called only INT 13h functions that read" "$out" ${#runs[@]}
for s in $samples; do
    check "$setup: $s.img keeps its digest" test "$(digest "$disks/$s.img")" = "${before[$s]}"
done

finish
