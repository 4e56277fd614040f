#!/bin/bash
# The layout of the hard-disk (USB stick) image of make-boot-image.sh
# --hard-disk, byte by byte where a BIOS, QEMU's geometry guess or DOS
# reads it: the MBR's one active partition entry (CHS and LBA), the
# partition's BPB (hidden sectors, geometry, drive number), the files in
# the partition, and the same bytes from two builds with one date.
#
# Usage: hard_disk_image_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

need_exe GEOMCHK.EXE
need_exe FDPTVIEW.EXE

make_image() {  # make_image OUT
    bash "$REPO/scripts/make-boot-image.sh" --hard-disk --date 2024-01-02 -o "$1" \
        --run "GEOMCHK.EXE /S" "$EXE_DIR/GEOMCHK.EXE" "$EXE_DIR/FDPTVIEW.EXE"
}
img=$work/stick.img
check "make-boot-image.sh --hard-disk succeeds" make_image "$img"
# hex OFFSET COUNT: the bytes there, as "80 01 01 00".
hex() { od -An -tx1 -v -j "$1" -N "$2" "$img" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
le() { od -An -tu"$2" -v -j "$1" -N "$2" "$img" | tr -d ' '; }

check "the image is 16 cylinders of 16 x 63 sectors" test "$(stat -c %s "$img")" = $((16128 * 512))
# offset | bytes | what
fields=(
    "510|55 aa|the MBR's signature"
    "446|80 01 01 00|entry 1: active, starts at CHS 0/1/1"
    "450|01 0f 3f 0f|entry 1: FAT12 (01h), ends at CHS 15/15/63"
    "454|3f 00 00 00|entry 1: starts at LBA 63"
    "458|c1 3e 00 00|entry 1: 16065 sectors"
    "$((63 * 512 + 510))|55 aa|the partition's boot sector signature"
    "$((63 * 512 + 0x24))|80|the BPB's drive number: 80h"
)
for f in "${fields[@]}"; do
    IFS='|' read -r offset bytes what <<<"$f"
    n=$(wc -w <<<"$bytes")
    got=$(hex "$offset" "$n")
    check "$what ($bytes)" test "$got" = "$bytes"
    [ "$got" = "$bytes" ] || echo "    got: $got"
done
check "entries 2-4 are empty" test "$(hex 462 48 | tr -d ' 0')" = ""
bpb=$((63 * 512))
# BPB field | offset | size | value
bpb_fields=(
    "bytes per sector|11|2|512"
    "sectors per track|24|2|63"
    "heads|26|2|16"
    "hidden sectors (the partition's start)|28|4|63"
    "total sectors (the partition's size)|19|2|16065"
    "root directory entries|17|2|224"
)
for f in "${bpb_fields[@]}"; do
    IFS='|' read -r what offset size value <<<"$f"
    check "BPB: $what = $value" test "$(le $((bpb + offset)) "$size")" = "$value"
done
listing=$(MTOOLS_NO_VFAT=1 mdir -b -i "$img@@$bpb" :: 2>/dev/null | tr 'a-z' 'A-Z' | sed 's|^::/||' | sort | tr '\n' ' ')
check "the partition holds the programs, README.TXT and RUNLIST.TXT" \
    test "$listing" = "FDPTVIEW.EXE GEOMCHK.EXE README.TXT RUNLIST.TXT "
check "RUNLIST.TXT holds the run line" \
    test "$(MTOOLS_NO_VFAT=1 mtype -i "$img@@$bpb" ::RUNLIST.TXT 2>/dev/null | tr -d '\r')" = "GEOMCHK.EXE /S"
check "GEOMCHK.EXE on it is the built one" \
    cmp -s <(MTOOLS_NO_VFAT=1 mtype -i "$img@@$bpb" ::GEOMCHK.EXE 2>/dev/null) "$EXE_DIR/GEOMCHK.EXE"
sleep 2.1   # past a FAT time step
check "a second build with the same date succeeds" make_image "$work/again.img"
check "two builds with the same date are the same bytes" cmp -s "$img" "$work/again.img"

finish
