#!/bin/bash
# GEOMCHK /S with MEMDISK (syslinux-common) serving drive 80h as a hard
# disk with EDD, on QEMU + SeaBIOS. MEMDISK's extended read zeroes the word
# at packet-segment:(LBA + 2) when it fails, which the search makes it do
# past the end; that word used to land in GEOMCHK's own data.
#
# For each image size: the report of 80h is that of a well-behaved handler
# (its size, nothing found past the end) with at most one warning line, and
# the run ends with exit code 0. With four IDE disks behind the MEMDISK disk
# (81h-84h), their reports are the ones SeaBIOS gives without MEMDISK
# (80h-83h), line for line.
#
# Usage: memdisk_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

need_exe GEOMCHK.EXE

SIZES=(16000 20003 20100 24000 65536)

# run_geomchk OUT ARGS...: the runner's output in OUT, its status returned.
run_geomchk() {
    local out=$1
    shift
    bash "$REPO/scripts/run-qemu.sh" --timeout 120 "$@" "$EXE_DIR/GEOMCHK.EXE" /S >"$out" 2>"$out.err"
}

# drive_block FILE DRIVE: the report lines of one drive, its header excluded.
drive_block() {
    awk -v header="$2" '/^Drive #/ { on = index($0, header) > 0; next } on' "$1" | tr -d '\r'
}

# memdisk_drive_ok FILE SIZE: 80h reports SIZE sectors, finds nothing past
# the end and has at most one "***" line.
memdisk_drive_ok() {
    local block
    block=$(drive_block "$1" "(80h)")
    grep -Eq "^ +$2 +$(( $2 * 512 )) " <<<"$block" || { echo "    no size line of $2 sectors"; return 1; }
    ! grep -q "Real found size differs" <<<"$block" || { echo "    a real size was found past the end"; return 1; }
    [ "$(grep -c '^\*\*\*' <<<"$block")" -le 1 ] || { grep '^\*\*\*' <<<"$block" | sed 's/^/    /'; return 1; }
}

for size in "${SIZES[@]}"; do
    out=$work/memdisk-$size.txt
    run_geomchk "$out" --memdisk "$size"
    check "MEMDISK $size sectors: the run ends with exit code 0" test $? -eq 0
    check "MEMDISK $size sectors: 80h is reported as by a well-behaved handler" memdisk_drive_ok "$out" "$size"
done

ide=(--sample-sectors 16000 --sample-sectors 20100 --sample-sectors 24000 --sample-sectors 65536)
run_geomchk "$work/with.txt" --memdisk 20003 "${ide[@]}"
check "MEMDISK and four IDE disks: exit code 0" test $? -eq 0
run_geomchk "$work/without.txt" "${ide[@]}"
check "four IDE disks without MEMDISK: exit code 0" test $? -eq 0
for i in 0 1 2 3; do
    same "IDE disk $i: the same report behind MEMDISK" \
        <(drive_block "$work/without.txt" "($(printf '%02X' $((0x80 + i)))h)") \
        <(drive_block "$work/with.txt" "($(printf '%02X' $((0x81 + i)))h)")
done
finish
