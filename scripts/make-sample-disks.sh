#!/bin/bash
# Make the sample hard-disk images: sparse raw images whose sizes show the
# interesting cases of a BIOS disk handler. See usage().
set -u
export LC_ALL=C

readonly ME=make-sample-disks
readonly NAMES=(chs odd big huge)

usage() {
    cat <<'EOF'
Usage: make-sample-disks.sh [--force] DIR [NAME]...
       make-sample-disks.sh --image IMAGE SECTORS
       make-sample-disks.sh --numbered IMAGE SECTORS
       make-sample-disks.sh --sectors NAME

Makes DIR/NAME.img for each NAME (default: all four), sparse raw images of
512-byte sectors whose first and last sectors start with the text "LBA="
and their LBA in 12 hexadecimal digits (the rest is zeros):

  chs    65536 sectors (32 MiB): 65 cylinders of 16 x 63 and 16 sectors
         more; within what INT 13h AH=08h can describe
  odd    2000003 sectors (977 MiB): 1984 cylinders of 16 x 63 and 131
         sectors more; an odd size, over 1024 cylinders
  big    41943047 sectors (20 GiB): above 8 GB, the CHS limit
  huge   419430401 sectors (200 GiB): above 128 GiB, 48-bit LBA

They take almost no disk space. Existing images are left alone unless
--force is given. --image makes one such image of SECTORS sectors;
--numbered makes an image of SECTORS sectors (at most 4194304, 2 GiB; not
sparse) in which every sector starts with its own "LBA=" text, so that a
read shows which sector really came back; --sectors prints the size of a
sample in sectors.
EOF
}

die() { echo "$ME: $*" >&2; exit 1; }

sectors_of() {
    case $1 in
        chs)  echo 65536 ;;
        odd)  echo 2000003 ;;
        big)  echo 41943047 ;;
        huge) echo 419430401 ;;
        *) return 1 ;;
    esac
}

make_image() {  # make_image PATH SECTORS
    local path=$1 sectors=$2 lba
    rm -f -- "$path" || return 1
    truncate -s $((sectors * 512)) -- "$path" || return 1
    for lba in 0 $((sectors - 1)); do
        printf 'LBA=%012X' "$lba" | dd of="$path" bs=512 seek="$lba" conv=notrunc status=none || return 1
    done
}

make_numbered() {  # make_numbered PATH SECTORS
    rm -f -- "$1" || return 1
    perl -e 'my $pad = "\0" x 496; for my $lba (0 .. $ARGV[0] - 1) { printf "LBA=%012X%s", $lba, $pad }' "$2" >"$1"
}

case ${1:-} in
    -h|--help) usage; exit 0 ;;
    --numbered)
        [ $# -eq 3 ] || die "--numbered needs IMAGE SECTORS"
        [[ $3 =~ ^[1-9][0-9]{0,6}$ ]] && [ "$3" -le 4194304 ] || die "bad sector count '$3' (1-4194304)"
        make_numbered "$2" "$3" || die "cannot make '$2'"
        exit 0 ;;
    --sectors)
        [ $# -eq 2 ] || die "--sectors needs one NAME"
        sectors_of "$2" || die "unknown sample '$2' (${NAMES[*]})"
        exit 0 ;;
    --image)
        [ $# -eq 3 ] || die "--image needs IMAGE SECTORS"
        [[ $3 =~ ^[1-9][0-9]{0,11}$ ]] || die "bad sector count '$3'"
        make_image "$2" "$3" || die "cannot make '$2'"
        exit 0 ;;
esac

force=0
if [ "${1:-}" = --force ]; then force=1; shift; fi
[ $# -ge 1 ] || { usage >&2; exit 1; }
dir=$1
shift
names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${NAMES[@]}")
mkdir -p -- "$dir" || die "cannot make '$dir'"
for n in "${names[@]}"; do
    s=$(sectors_of "$n") || die "unknown sample '$n' (${NAMES[*]})"
    img=$dir/$n.img
    if [ -e "$img" ] && [ $force = 0 ]; then
        [ "$(stat -c %s -- "$img")" = $((s * 512)) ] || die "'$img' exists with another size (use --force)"
        continue
    fi
    make_image "$img" "$s" || die "cannot make '$img'"
done
exit 0
