#!/bin/bash
# FDPTVIEW.EXE in DOSBox: DOSBox builds standard-form fixed-disk parameter
# tables (INT 41h for drive 80h, INT 46h for drive 81h) from the geometries
# the images are mounted with. Two mounts, each compared byte for byte with
# its report in the expected-report set (tests/expected/reports.txt):
# small disks, and one of more than 1024 cylinders (which the table holds
# in full, unlike INT 13h AH=08h) beside an old 615 x 4 x 17.
# Usage: fdptview_test.sh RUN-DOSBOX.SH FDPTVIEW.EXE
RUNNER=$1
EXE=$2
. "$(dirname "$0")/lib.sh"
expected=$(cd "$(dirname "$0")/../expected" && pwd)

require_dosbox
[ -f "$EXE" ] || { echo "FAIL $EXE has not been built"; echo "0 passed, 1 failed"; exit 1; }

# setup of the set | geometry of drive 80h | of drive 81h
cases=(
    "dosbox-65-130|65 16 63|130 16 63"
    "dosbox-1984-615|1984 16 63|615 4 17"
)
for c in "${cases[@]}"; do
    IFS='|' read -r setup g0 g1 <<<"$c"
    read -r c0 h0 s0 <<<"$g0"
    read -r c1 h1 s1 <<<"$g1"
    file=$(awk -v s="$setup" '$1 == s && $5 == "fdptview" { print $3 }' "$expected/reports.txt")
    check "$setup: the expected-report set holds its FDPTVIEW report" test -n "$file"
    truncate -s $((c0 * h0 * s0 * 512)) "$work/d0.img"
    truncate -s $((c1 * h1 * s1 * 512)) "$work/d1.img"
    run "$setup" --hd "$work/d0.img:$c0:$h0:$s0" --hd "$work/d1.img:$c1:$h1:$s1" "$EXE"
    check "$setup: exit code 0" test "$rc" = 0
    [ "$rc" = 0 ] || sed 's/^/  /' "$work/$setup.err"
    same "$setup: the report of $file" "$expected/$file" "$work/$setup.out"
    rm -f "$work/d0.img" "$work/d1.img"
done

finish
