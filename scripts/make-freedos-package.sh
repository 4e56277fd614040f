#!/bin/bash
# Make GEOMCHK.ZIP, the FreeDOS package of both programs. See usage().
set -u
export LC_ALL=C

readonly ME=make-freedos-package
readonly PACKAGE=GEOMCHK
# The package's fixed facts for its LSM. The project names no author,
# home site or licence of its own, so the LSM says only what is known.
readonly LSM_TITLE="GEOMCHK and FDPTVIEW"
readonly LSM_DESCRIPTION="GEOMCHK.EXE checks what INT 13h says of each disk, FDPTVIEW.EXE shows the INT 41h/46h tables"
readonly LSM_KEYWORDS="disk, geometry, BIOS, INT 13h, EDD, fixed-disk parameter table, diagnostics"
readonly LSM_AUTHOR="the GEOMCHK developers"
readonly LSM_SITE="the GEOMCHK release zip"
readonly LSM_PLATFORMS="DOS (80386 or later)"
readonly LSM_COPYING="not stated"

usage() {
    cat <<'EOF'
Usage: make-freedos-package.sh -o ZIP --version VERSION GEOMCHK.EXE FDPTVIEW.EXE README

Makes ZIP, a FreeDOS package (for FDINST and FDNPKG, or to unzip by hand):

  APPINFO/GEOMCHK.LSM     the package description (LSM, DOS line ends),
                          of version VERSION
  BIN/GEOMCHK.EXE         the drive-size checker
  BIN/FDPTVIEW.EXE        the fixed-disk parameter table viewer
  DOC/GEOMCHK/README.TXT  README with DOS line ends

Every date in the package (member time stamps, the LSM's Entered-date) is
SOURCE_DATE_EPOCH (seconds since 1970, UTC) when that is set, otherwise
now; modes are fixed, so the same files give the same bytes whatever the
time zone and umask. Needs zip (installed from Debian when missing, as
root).
EOF
}

die() { echo "$ME: $*" >&2; exit 1; }

zip_path=
version=
while [ $# -gt 0 ]; do
    case $1 in
        -o) [ $# -ge 2 ] || die "-o needs a file name"; zip_path=$2; shift 2 ;;
        --version) [ $# -ge 2 ] || die "--version needs a text"; version=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; break ;;
        -*) die "unknown option '$1' (see --help)" ;;
        *) break ;;
    esac
done
[ -n "$zip_path" ] || die "no package given (-o ZIP; see --help)"
[[ $version =~ ^[A-Za-z0-9._-]+$ ]] || die "bad or no --version '$version'"
[ $# -eq 3 ] || { usage >&2; exit 1; }
for f in "$@"; do
    [ -f "$f" ] && [ -r "$f" ] || die "'$f' is not a readable file"
done
epoch=${SOURCE_DATE_EPOCH:-$(date +%s)}
[[ $epoch =~ ^[0-9]{1,11}$ ]] || die "bad SOURCE_DATE_EPOCH '$epoch'"

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/packages.sh
. "$repo/scripts/packages.sh"
ensure_packages zip || die "zip is needed"

work=$(mktemp -d "${TMPDIR:-/tmp}/$ME.XXXXXXXX") || die "cannot make a temporary folder"
trap 'rm -rf -- "$work"' EXIT
pkg=$work/pkg
lsm=APPINFO/$PACKAGE.LSM
readme=DOC/$PACKAGE/README.TXT
members=("$lsm" BIN/GEOMCHK.EXE BIN/FDPTVIEW.EXE "$readme")
mkdir -p "$pkg/APPINFO" "$pkg/BIN" "$pkg/DOC/$PACKAGE"
cp -- "$1" "$pkg/BIN/GEOMCHK.EXE" && cp -- "$2" "$pkg/BIN/FDPTVIEW.EXE" || die "cannot copy the EXEs"
sed 's/\r$//; s/$/\r/' "$3" >"$pkg/$readme" || die "cannot copy '$3'"
# The LSM "Begin3" record that FreeDOS's package tools read.
{
    echo "Begin3"
    printf '%-16s%s\n' \
        "Title:" "$LSM_TITLE" \
        "Version:" "$version" \
        "Entered-date:" "$(date -u -d "@$epoch" +%Y-%m-%d)" \
        "Description:" "$LSM_DESCRIPTION" \
        "Keywords:" "$LSM_KEYWORDS" \
        "Author:" "$LSM_AUTHOR" \
        "Maintained-by:" "$LSM_AUTHOR" \
        "Primary-site:" "$LSM_SITE" \
        "Platforms:" "$LSM_PLATFORMS" \
        "Copying-policy:" "$LSM_COPYING"
    echo "End"
} | sed 's/$/\r/' >"$pkg/$lsm" || die "cannot write $lsm"

# Modes and dates the same for every build; zip stores local time, so UTC.
chmod 644 "${members[@]/#/$pkg/}" || die "cannot set the modes"
touch -d "@$epoch" "${members[@]/#/$pkg/}" || die "cannot set the dates"
zip_path=$(realpath -m -- "$zip_path")
rm -f -- "$zip_path"
(cd "$pkg" && TZ=UTC zip -q -X -D "$zip_path" "${members[@]}") || die "zip failed"
exit 0
