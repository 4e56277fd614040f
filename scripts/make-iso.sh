#!/bin/bash
# Make the GEOMCHK boot CD: an ISO 9660 image whose El Torito boot entry
# is the 1.44 MB boot floppy in floppy emulation. See usage().
set -u
export LC_ALL=C

readonly ME=make-iso

usage() {
    cat <<'EOF'
Usage: make-iso.sh -o ISO FLOPPY [FILE]...

Makes ISO, a bootable CD image (xorriso): the BIOS boots FLOPPY (a 1.44 MB
boot floppy of make-boot-image.sh) in El Torito floppy emulation, as drive
00h, and runs its run list. FLOPPY is also on the CD as GEOMCHK.IMG, with
each FILE (DOS 8.3 names, upper-cased) beside it, so that a DOS user can
copy them off the CD.

Every date on the CD is SOURCE_DATE_EPOCH (seconds since 1970, UTC) when
that is set, so the same files give the same bytes; otherwise now.
Needs xorriso (installed from Debian when missing, as root).
EOF
}

die() { echo "$ME: $*" >&2; exit 1; }

iso=
while [ $# -gt 0 ]; do
    case $1 in
        -o) [ $# -ge 2 ] || die "-o needs a file name"; iso=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; break ;;
        -*) die "unknown option '$1' (see --help)" ;;
        *) break ;;
    esac
done
[ -n "$iso" ] || die "no ISO given (-o ISO; see --help)"
[ $# -ge 1 ] || die "no boot floppy given (see --help)"
floppy=$1
shift
[ -f "$floppy" ] && [ -r "$floppy" ] || die "boot floppy '$floppy' cannot be read"
# El Torito floppy emulation knows 1.2, 1.44 and 2.88 MB; this disk is 1.44 MB.
[ "$(stat -L -c %s -- "$floppy")" = 1474560 ] || die "'$floppy' is not a 1.44 MB floppy image"
epoch=${SOURCE_DATE_EPOCH:-$(date +%s)}
[[ $epoch =~ ^[0-9]{1,11}$ ]] || die "bad SOURCE_DATE_EPOCH '$epoch'"

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/packages.sh"
ensure_packages xorriso || die "xorriso is needed"

work=$(mktemp -d "${TMPDIR:-/tmp}/$ME.XXXXXXXX") || die "cannot make a temporary folder"
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/cd"
cp -- "$floppy" "$work/cd/GEOMCHK.IMG" || die "cannot copy '$floppy'"
for f in "$@"; do
    [ -f "$f" ] && [ -r "$f" ] || die "'$f' is not a readable file"
    n=${f##*/}
    n=${n^^}
    [[ $n =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] || die "'$f': '$n' is not a DOS 8.3 file name"
    [ "$n" != GEOMCHK.IMG ] && [ "$n" != BOOT.CAT ] || die "'$f': $n is made by this script"
    [ ! -e "$work/cd/$n" ] || die "two files are called $n"
    cp -- "$f" "$work/cd/$n" || die "cannot copy '$f'"
done
touch -d "@$epoch" "$work/cd" "$work/cd"/* || die "cannot set the dates"

# Plain ISO 9660 level 1 names; no Rock Ridge (xorriso's default) and no
# Joliet, so that no owner, mode or time zone of this machine reaches the
# CD (the directory records hold local time: UTC here). -b without
# -no-emul-boot is floppy emulation.
rm -f -- "$iso"
TZ=UTC SOURCE_DATE_EPOCH=$epoch xorriso -as mkisofs -quiet --norock -iso-level 1 -V GEOMCHK \
    --modification-date="$(date -u -d "@$epoch" +%Y%m%d%H%M%S00)" \
    -b GEOMCHK.IMG -c BOOT.CAT -o "$iso" "$work/cd" >"$work/log" 2>&1 ||
    { sed 's/^/  xorriso: /' "$work/log" >&2; die "xorriso failed"; }
exit 0
