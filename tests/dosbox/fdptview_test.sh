#!/bin/bash
# FDPTVIEW.EXE in DOSBox: DOSBox builds standard-form fixed-disk parameter
# tables (INT 41h for drive 80h, INT 46h for drive 81h) from the geometries
# the images are mounted with, so the first table behind INT 41h and the
# table behind INT 46h must show exactly those geometries.
# Usage: fdptview_test.sh RUN-DOSBOX.SH FDPTVIEW.EXE
RUNNER=$1
EXE=$2
. "$(dirname "$0")/lib.sh"

require_dosbox
[ -f "$EXE" ] || { echo "FAIL $EXE has not been built"; echo "0 passed, 1 failed"; exit 1; }

# The CR LF lines of the block that follows the header line HEADER: its
# "Addr[0]:" line and the next three (CR kept).
block_after() {  # block_after HEADER FILE
    awk -v h="$1"$'\r' 'found == 0 && $0 == h { found = 1; next }
                        found == 1 { print; if (++n == 4) exit }' "$2"
}

# Expected Cylinders/Heads/Sectors lines, CR LF each.
geometry_lines() {  # geometry_lines C H S
    printf 'Cylinders: %d (%04Xh)\r\nHeads:     %d (%02Xh)\r\nSectors:   %d (%02Xh)\r\n' "$1" "$1" "$2" "$2" "$3" "$3"
}

every_line_crlf() {
    [ -s "$1" ] && [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ] &&
        ! grep -q $'[^\r]$\\|^$' "$1"
}

# Two mounts: small disks, and one of more than 1024 cylinders (which the
# table holds in full, unlike INT 13h AH=08h) beside an old 615 x 4 x 17.
cases=(
    "65 16 63 130 16 63"
    "1984 16 63 615 4 17"
)
for n in "${!cases[@]}"; do
    read -r c0 h0 s0 c1 h1 s1 <<<"${cases[$n]}"
    name="${c0}x${h0}x${s0} + ${c1}x${h1}x${s1}"
    failed_before=$checks_failed
    truncate -s $((c0 * h0 * s0 * 512)) "$work/d0.img"
    truncate -s $((c1 * h1 * s1 * 512)) "$work/d1.img"
    run "fdpt$n" --hd "$work/d0.img:$c0:$h0:$s0" --hd "$work/d1.img:$c1:$h1:$s1" "$EXE"
    out=$work/fdpt$n.out
    check "$name: exit code 0" test "$rc" = 0
    [ "$rc" = 0 ] || sed 's/^/  /' "$work/fdpt$n.err"
    check "$name: every line ends in CR LF" every_line_crlf "$out"

    block_after "=== INT 41h ===" "$out" >"$work/b41.txt"
    block_after "=== INT 46h ===" "$out" >"$work/b46.txt"
    check "$name: INT 41h table 0 names drive 80h" \
        grep -qx $'Addr\\[0\\]: [0-9A-F]\\{4\\}:[0-9A-F]\\{4\\} - Int 13h Drive 80h (Old Primary Master)\r' <(head -n 1 "$work/b41.txt")
    check "$name: INT 41h table 0 has drive 80h's geometry" \
        cmp -s <(geometry_lines "$c0" "$h0" "$s0") <(tail -n +2 "$work/b41.txt")
    check "$name: INT 46h table names drive 81h" \
        grep -qx $'Addr\\[0\\]: [0-9A-F]\\{4\\}:[0-9A-F]\\{4\\} - Int 13h Drive 81h (Old Primary Slave)\r' <(head -n 1 "$work/b46.txt")
    check "$name: INT 46h table has drive 81h's geometry" \
        cmp -s <(geometry_lines "$c1" "$h1" "$s1") <(tail -n +2 "$work/b46.txt")
    if [ "$checks_failed" -gt "$failed_before" ]; then
        echo "  output was:"
        sed 's/^/  | /' "$out" | tr -d '\r'
    fi
    rm -f "$work/d0.img" "$work/d1.img"
done

finish
