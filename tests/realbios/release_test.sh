#!/bin/bash
# The release zip is reproducible: made twice, 2.5 s apart (more than the
# 2-second step of FAT and zip time stamps) with the same SOURCE_DATE_EPOCH,
# it is the same file byte for byte; every member carries that time.
#
# Usage: release_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

need_exe FDPTVIEW.EXE
need_exe GEOMCHK.EXE
# shellcheck source=scripts/packages.sh
source "$REPO/scripts/packages.sh"
ensure_packages zip unzip mtools binutils || { echo "FAIL cannot install the packages"; exit 1; }

# 2023-11-14 22:13:20 UTC, an even second.
export SOURCE_DATE_EPOCH=1700000000
bash "$REPO/scripts/release.sh" --out "$work/a" "$EXE_DIR" >/dev/null 2>"$work/a.err"
check "release.sh succeeds" test -f "$work/a/geomchk-2023-11-14.zip"
[ -f "$work/a/geomchk-2023-11-14.zip" ] || sed 's/^/    /' "$work/a.err"
sleep 2.5
bash "$REPO/scripts/release.sh" --out "$work/b" "$EXE_DIR" >/dev/null 2>&1
check "two zips made 2.5 s apart with one SOURCE_DATE_EPOCH are identical" \
    cmp -s "$work/a/geomchk-2023-11-14.zip" "$work/b/geomchk-2023-11-14.zip"
check "every member is stamped 2023-11-14 22:13" \
    test "$(unzip -Z -T "$work/a/geomchk-2023-11-14.zip" | awk '$1 ~ /^-/ { print $7 }' | sort -u)" = 20231114.221320
unset SOURCE_DATE_EPOCH
bash "$REPO/scripts/release.sh" --out "$work/c" --date 2024-01-02 "$EXE_DIR" >/dev/null 2>&1
check "--date: every member is stamped 12:00:00 UTC of that day" \
    test "$(unzip -Z -T "$work/c/geomchk-2024-01-02.zip" 2>/dev/null | awk '$1 ~ /^-/ { print $7 }' | sort -u)" = 20240102.120000

finish
