#!/bin/bash
# GEOMCHK only reads: with /S, /SL, /A and /R512 on disk images that the
# emulator may write to (QEMU without snapshot on IDE, AHCI, virtio-blk,
# NVMe, USB, LSI and virtio-scsi; Bochs in flat mode), every
# image keeps its SHA-256 digest, and every run called only INT 13h
# functions that read or ask (the boot disk's list of the functions each
# program called), exactly those its options lead to.
#
# The small image is hashed whole with sha256sum. The large sparse ones
# (20 GiB and 200 GiB of mostly holes) are hashed by boot/image-digest.pl:
# SHA-256 over the size, the list of data extents and their bytes, which
# changes with any write (a write into a hole allocates blocks) and takes
# no time on holes. The test first proves that the digest sees a single
# byte written into a hole.
#
# Usage: readonly_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

need_exe GEOMCHK.EXE

digest() { perl "$REPO/boot/image-digest.pl" "$1" | sha256sum | cut -d' ' -f1; }
full_sha() { sha256sum "$1" | cut -d' ' -f1; }

# The digest notices one byte in a hole.
bash "$REPO/scripts/make-sample-disks.sh" --image "$work/probe.img" 41943047
before=$(digest "$work/probe.img")
printf 'x' | dd of="$work/probe.img" bs=1 seek=$((123456789 * 5)) conv=notrunc status=none
check "the sparse digest sees one byte written into a hole" test "$(digest "$work/probe.img")" != "$before"
rm -f "$work/probe.img"

# the run-list line | the INT 13h functions it calls on these BIOSes (the
# boot floppy as drive 00h without extensions, hard disks with them):
#   08h, 15h  the drive counts, and every drive on the standard path (the
#             floppy); 41h for every drive, 48h for those that answer it
#   02h       /S: the search past the end of the floppy; /R512 reads no
#             sector with AH=02h (512 sectors are more than a CHS read can
#             carry, so GEOMCHK refuses that read itself)
#   42h       /S or /R512: the reads of the hard disks
#   25h       /A
cases=(
    "GEOMCHK.EXE /S|02 08 15 41 42 48"
    "GEOMCHK.EXE /SL|02 08 15 41 42 48"
    "GEOMCHK.EXE /A|08 15 25 41 48"
    "GEOMCHK.EXE /R512|08 15 41 42 48"
    "GEOMCHK.EXE /S /SL /A /R512|02 08 15 25 41 42 48"
)
runs=()
for c in "${cases[@]}"; do runs+=("${c%|*}"); done
# runner | its command
runners=(
    "qemu-pc|run-qemu.sh --machine pc"
    "qemu-q35|run-qemu.sh --machine q35"
    "qemu-virtio|run-qemu.sh --virtio"
    "qemu-nvme|run-qemu.sh --bus nvme"
    "qemu-usb-ehci|run-qemu.sh --bus usb-ehci"
    "qemu-lsi|run-qemu.sh --bus lsi"
    "qemu-virtio-scsi|run-qemu.sh --bus virtio-scsi"
    "bochs|run-bochs.sh --timeout 240"
)
for r in "${runners[@]}"; do
    IFS='|' read -r name command <<<"$r"
    d=$work/$name
    bash "$REPO/scripts/make-sample-disks.sh" "$d" chs odd big huge
    declare -A sum=()
    for s in chs odd big huge; do sum[$s]=$(digest "$d/$s.img"); done
    sum[chs-full]=$(full_sha "$d/chs.img")
    mtimes=$(stat -c %Y "$d"/*.img)

    args=()
    for s in chs odd big huge; do args+=(--writable-disk "$d/$s.img"); done
    for p in "${runs[@]}"; do args+=(--run "$EXE_DIR/$p"); done
    # shellcheck disable=SC2086
    bash "$REPO/scripts/"$command "${args[@]}" --out-dir "$d/out" >/dev/null 2>"$d/stderr"
    rc=$?
    check "$name: the five runs ended with exit code 0" test $rc = 0
    [ $rc = 0 ] || sed 's/^/    /' "$d/stderr"
    check "$name: /R512 read 512 sectors of each hard disk" \
        test "$(grep -ac '^Read 512 Sectors @ 0 LBA\.\.\. ' "$d/out/4.out" 2>/dev/null)" -ge 4
    check "$name: chs.img keeps its SHA-256 (whole file)" test "$(full_sha "$d/chs.img")" = "${sum[chs-full]}"
    for s in chs odd big huge; do
        check "$name: $s.img keeps its SHA-256 digest" test "$(digest "$d/$s.img")" = "${sum[$s]}"
    done
    check "$name: no image was touched (modification times)" test "$(stat -c %Y "$d"/*.img)" = "$mtimes"
    n=0
    for c in "${cases[@]}"; do
        n=$((n + 1))
        fns=${c#*|}
        int13_is "$name: ${c%|*} calls INT 13h functions $fns" "$d/out" $n "functions: $fns"
    done
    int13_audit "$name: every run called only INT 13h functions that read" "$d/out" ${#runs[@]}
    unset sum
    rm -rf "$d"
done

finish
