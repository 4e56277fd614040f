#!/bin/bash
# Make an empty (all-zero, sparse) hard-disk image of an exact CHS geometry.
set -u
export LC_ALL=C

readonly ME=make-disk-image

usage() {
    cat <<'EOF'
Usage: make-disk-image.sh [--force] IMAGE CYLINDERS HEADS SECTORS

Creates IMAGE as a sparse file of exactly CYLINDERS*HEADS*SECTORS sectors of
512 bytes, all zero (cylinders 1-65535, heads 1-255, sectors 1-63). An
existing file is left alone unless --force is given. For run-dosbox.sh the
image must have at least 2881 KiB: DOSBox takes smaller images for floppies.
EOF
}

die() { echo "$ME: $*" >&2; exit 1; }

force=0
while [ $# -gt 0 ]; do
    case $1 in
        --force) force=1; shift ;;
        -h|--help) usage; exit 0 ;;
        --) shift; break ;;
        -*) die "unknown option '$1' (see --help)" ;;
        *) break ;;
    esac
done
[ $# -eq 4 ] || { usage >&2; exit 1; }
image=$1 c=$2 h=$3 s=$4
for v in "$c" "$h" "$s"; do
    [[ $v =~ ^[0-9]{1,9}$ ]] || die "geometry values must be whole numbers: '$v'"
done
c=$((10#$c)) h=$((10#$h)) s=$((10#$s))
[ "$c" -ge 1 ] && [ "$c" -le 65535 ] || die "cylinders must be 1-65535"
[ "$h" -ge 1 ] && [ "$h" -le 255 ] || die "heads must be 1-255"
[ "$s" -ge 1 ] && [ "$s" -le 63 ] || die "sectors must be 1-63"

if [ -e "$image" ] || [ -L "$image" ]; then
    [ $force = 1 ] || die "'$image' exists (use --force to replace it)"
    [ -f "$image" ] || die "'$image' is not a regular file; not replacing it"
    rm -f -- "$image" || die "cannot remove '$image'"
fi
bytes=$((c * h * s * 512))
truncate -s "$bytes" -- "$image" || die "cannot create '$image'"
[ "$bytes" -ge $((2881 * 1024)) ] ||
    echo "$ME: note: '$image' has $bytes bytes; DOSBox would take it for a floppy" >&2
exit 0
