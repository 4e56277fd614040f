#!/bin/bash
# Make the release zip: GEOMCHK.EXE, FDPTVIEW.EXE, the boot floppy, CD and
# USB stick images, the FreeDOS package, the READMEs and SHA256SUMS. See
# usage().
set -u
export LC_ALL=C

readonly ME=release
repo=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    cat <<'EOF'
Usage: release.sh [--out DIR] [--name NAME] [--date YYYY-MM-DD] EXE_DIR

Makes DIR/NAME.zip (default DIR: ./release, NAME: geomchk-DATE) from the
built EXE_DIR/GEOMCHK.EXE and EXE_DIR/FDPTVIEW.EXE:

  NAME/GEOMCHK.EXE    the drive-size checker (DOS, 386 or later)
  NAME/FDPTVIEW.EXE   the fixed-disk parameter table viewer
  NAME/GEOMCHK.IMG    a bootable 1.44 MB floppy image (also a FAT12 disk
                      with both EXEs): boots straight into FDPTVIEW,
                      GEOMCHK and GEOMCHK /S /A without DOS, pausing the
                      screen every 23 lines; a key held during the boot
                      opens a menu to run one of them (RUNLIST.TXT on it
                      says so)
  NAME/GEOMCHK.ISO    a bootable CD image: the same floppy in El Torito
                      floppy emulation, the EXEs and README.TXT beside it
  NAME/USBSTICK.IMG   a hard-disk image for a USB stick (or a hard disk):
                      an MBR and one FAT12 partition with the same boot
                      programs, files and run list; boots as drive 80h
  NAME/GEOMCHK.ZIP    the FreeDOS package of both EXEs (FDINST, FDNPKG),
                      its version DATE, README.md inside as DOS text
  NAME/README.md      the project's README
  NAME/README.TXT     the boot disk's README (DOS line ends)
  NAME/SHA256SUMS     the SHA-256 of each file above (sha256sum -c)

Every time stamp in the zip, in the package, on the disks and on the CD is
12:00:00 UTC of DATE; without --date, SOURCE_DATE_EPOCH (seconds since
1970) gives the time and DATE; without either, DATE is today (UTC). So the
same sources and DATE (or SOURCE_DATE_EPOCH) give the same zip, byte for
byte, whatever the time zone and umask. Needs zip, mtools, binutils and
xorriso (installed from Debian when missing, as root).
EOF
}

die() { echo "$ME: $*" >&2; exit 1; }

out=$PWD/release
name=
date=
while [ $# -gt 0 ]; do
    case $1 in
        --out) [ $# -ge 2 ] || die "--out needs a folder"; out=$2; shift 2 ;;
        --name) [ $# -ge 2 ] || die "--name needs a text"; name=$2; shift 2 ;;
        --date) [ $# -ge 2 ] || die "--date needs YYYY-MM-DD"; date=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        -*) die "unknown option '$1' (see --help)" ;;
        *) break ;;
    esac
done
[ $# -eq 1 ] || { usage >&2; exit 1; }
exe_dir=$1
# epoch: the one time of every stamp in the zip.
if [ -n "$date" ]; then
    [[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] && epoch=$(date -u -d "$date 12:00:00" +%s 2>/dev/null) ||
        die "bad --date '$date'"
elif [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]{1,11}$ ]] || die "bad SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH'"
    epoch=$SOURCE_DATE_EPOCH
    date=$(date -u -d "@$epoch" +%Y-%m-%d)
else
    date=$(date -u +%Y-%m-%d)
    epoch=$(date -u -d "$date 12:00:00" +%s)
fi
[ -n "$name" ] || name=geomchk-$date
[[ $name =~ ^[A-Za-z0-9._-]+$ ]] || die "bad --name '$name'"
for exe in GEOMCHK.EXE FDPTVIEW.EXE; do
    [ -f "$exe_dir/$exe" ] || die "$exe_dir/$exe has not been built"
done

# shellcheck source=scripts/packages.sh
. "$repo/scripts/packages.sh"
ensure_packages zip mtools binutils xorriso || die "zip, mtools, binutils and xorriso are needed"

work=$(mktemp -d "${TMPDIR:-/tmp}/$ME.XXXXXXXX") || die "cannot make a temporary folder"
trap 'rm -rf -- "$work"' EXIT
stage=$work/$name
mkdir -p "$stage"
cp -- "$exe_dir/GEOMCHK.EXE" "$exe_dir/FDPTVIEW.EXE" "$stage/" || die "cannot copy the EXEs"
cp -- "$repo/README.md" "$stage/README.md" || die "cannot copy README.md"
sed 's/\r$//; s/$/\r/' "$repo/boot/README.TXT" >"$stage/README.TXT" || die "cannot copy boot/README.TXT"
# Both disks hold the same files and run list; the CD holds the floppy.
export SOURCE_DATE_EPOCH=$epoch TZ=UTC
runs=(--menu 0 --run FDPTVIEW.EXE --run GEOMCHK.EXE --run "GEOMCHK.EXE /S /A")
bash "$repo/scripts/make-boot-image.sh" --more -o "$stage/GEOMCHK.IMG" "${runs[@]}" \
    "$stage/GEOMCHK.EXE" "$stage/FDPTVIEW.EXE" || die "cannot make the boot floppy"
bash "$repo/scripts/make-boot-image.sh" --hard-disk --more -o "$stage/USBSTICK.IMG" "${runs[@]}" \
    "$stage/GEOMCHK.EXE" "$stage/FDPTVIEW.EXE" || die "cannot make the USB stick image"
touch -d "@$epoch" "$stage/GEOMCHK.EXE" "$stage/FDPTVIEW.EXE" "$stage/README.TXT"
bash "$repo/scripts/make-iso.sh" -o "$stage/GEOMCHK.ISO" "$stage/GEOMCHK.IMG" \
    "$stage/GEOMCHK.EXE" "$stage/FDPTVIEW.EXE" "$stage/README.TXT" || die "cannot make the boot CD"
# The package's version is the release's: its DATE.
bash "$repo/scripts/make-freedos-package.sh" -o "$stage/GEOMCHK.ZIP" --version "$date" \
    "$stage/GEOMCHK.EXE" "$stage/FDPTVIEW.EXE" "$stage/README.md" || die "cannot make the FreeDOS package"
files=(GEOMCHK.EXE FDPTVIEW.EXE GEOMCHK.IMG GEOMCHK.ISO USBSTICK.IMG GEOMCHK.ZIP README.md README.TXT)
(cd "$stage" && sha256sum -- "${files[@]}" >SHA256SUMS) || die "cannot write SHA256SUMS"

# Modes as dates: the same for every build, whatever the umask.
chmod 755 "$stage" && chmod 644 "$stage"/* || die "cannot set the modes"
touch -d "@$epoch" "$stage" "$stage"/*
mkdir -p -- "$out" || die "cannot make '$out'"
zip_path=$(realpath -m -- "$out/$name.zip")
rm -f -- "$zip_path"
members=()
for f in "${files[@]}" SHA256SUMS; do members+=("$name/$f"); done
(cd "$work" && zip -q -X -D "$zip_path" "${members[@]}") || die "zip failed"
echo "$zip_path"
