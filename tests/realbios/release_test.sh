#!/bin/bash
# The release zip: two builds with the same SOURCE_DATE_EPOCH give the same
# bytes (2.5 s apart, more than the 2-second step of FAT and zip time
# stamps, in two time zones, with two umasks), every member carries that
# time (or 12:00 UTC of --date);
# the zip holds the EXEs, the three boot images, the FreeDOS package, the
# READMEs and a SHA256SUMS that verifies; the package holds its LSM of the
# release's version, the built EXEs and README.md as DOS text, and is the
# same in both builds; and each boot image, as it is in the zip,
# boots on QEMU + SeaBIOS (floppy, CD, USB stick) and runs its whole run
# list, answering the screen pauses, with only reading INT 13h functions.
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
ensure_packages zip unzip mtools binutils xorriso || { echo "FAIL cannot install the packages"; exit 1; }

readonly EPOCH=1700000000   # 2023-11-14 22:13:20 UTC, an even second
name=geomchk-2023-11-14
build() {  # build OUT TZ UMASK
    (umask "$3" && TZ=$2 SOURCE_DATE_EPOCH=$EPOCH bash "$REPO/scripts/release.sh" --out "$1" "$EXE_DIR") \
        >"$1.log" 2>&1
}
mkdir -p "$work/a" "$work/b"
check "the first release build succeeded" build "$work/a" America/New_York 022
sleep 2.5   # later: no date may come from the clock
check "the second release build succeeded" build "$work/b" Asia/Tokyo 077
zip_a=$work/a/$name.zip
check "the zip is named after the day of SOURCE_DATE_EPOCH" test -f "$zip_a"
check "two builds with the same SOURCE_DATE_EPOCH give the same zip" cmp -s "$zip_a" "$work/b/$name.zip"

want="$name/GEOMCHK.EXE $name/FDPTVIEW.EXE $name/GEOMCHK.IMG $name/GEOMCHK.ISO $name/USBSTICK.IMG $name/GEOMCHK.ZIP $name/README.md $name/README.TXT $name/SHA256SUMS"
got=$(unzip -Z1 "$zip_a" 2>/dev/null | tr '\n' ' ')
check "the zip holds the EXEs, the three images, the package, the READMEs and SHA256SUMS" test "${got% }" = "$want"
check "every member is dated SOURCE_DATE_EPOCH" \
    test "$(unzip -Z -T "$zip_a" 2>/dev/null | awk '$1 ~ /^-/ { print $7 }' | sort -u)" = "20231114.221320"
mkdir -p "$work/c"
(unset SOURCE_DATE_EPOCH; bash "$REPO/scripts/release.sh" --out "$work/c" --date 2024-01-02 "$EXE_DIR") >/dev/null 2>&1
check "--date: every member is stamped 12:00:00 UTC of that day" \
    test "$(unzip -Z -T "$work/c/geomchk-2024-01-02.zip" 2>/dev/null | awk '$1 ~ /^-/ { print $7 }' | sort -u)" = 20240102.120000
unzip -q "$zip_a" -d "$work/x" || fail "cannot unzip the release"
rel=$work/x/$name
check "SHA256SUMS verifies" bash -c "cd '$rel' && sha256sum --quiet -c SHA256SUMS"
check "SHA256SUMS names every other file" \
    test "$(cut -c67- "$rel/SHA256SUMS" | sort | tr '\n' ' ')" = "FDPTVIEW.EXE GEOMCHK.EXE GEOMCHK.IMG GEOMCHK.ISO GEOMCHK.ZIP README.TXT README.md USBSTICK.IMG "
check "the EXEs are the built ones" cmp -s "$rel/GEOMCHK.EXE" "$EXE_DIR/GEOMCHK.EXE"

# The FreeDOS package as it is in the release.
pkg=$rel/GEOMCHK.ZIP
lsm=APPINFO/GEOMCHK.LSM
check "two builds with the same SOURCE_DATE_EPOCH give the same package" \
    cmp -s "$pkg" <(unzip -p "$work/b/$name.zip" "$name/GEOMCHK.ZIP")
check "the package holds the LSM, both EXEs in BIN and the README in DOC/GEOMCHK" \
    test "$(unzip -Z1 "$pkg" 2>/dev/null | tr '\n' ' ')" = "$lsm BIN/GEOMCHK.EXE BIN/FDPTVIEW.EXE DOC/GEOMCHK/README.TXT "
check "every package member is dated SOURCE_DATE_EPOCH" \
    test "$(unzip -Z -T "$pkg" 2>/dev/null | awk '$1 ~ /^-/ { print $7 }' | sort -u)" = "20231114.221320"
unzip -q "$pkg" -d "$work/pkg" || fail "cannot unzip the package"
for exe in GEOMCHK.EXE FDPTVIEW.EXE; do
    check "the package's BIN/$exe is the built one" cmp -s "$work/pkg/BIN/$exe" "$EXE_DIR/$exe"
done
check "the package's README is README.md with DOS line ends" \
    cmp -s "$work/pkg/DOC/GEOMCHK/README.TXT" <(sed 's/$/\r/' "$REPO/README.md")
check "the LSM has DOS line ends" cmp -s "$work/pkg/$lsm" <(tr -d '\r' <"$work/pkg/$lsm" | sed 's/$/\r/')
check "the LSM is one Begin3 ... End record" \
    test "$(sed -n '1p; $p' "$work/pkg/$lsm" | tr -d '\r' | tr '\n' ' ')" = "Begin3 End "
# lsm_field FIELD [LSM]: the field's text in the LSM (of this build).
lsm_field() {
    sed -n "s/^$1: *//p" "${2:-$work/pkg/$lsm}" | tr -d '\r'
}
for field in Title Version Entered-date Description Keywords Author Maintained-by Primary-site Platforms Copying-policy; do
    check "the LSM's $field is there and not empty" test -n "$(lsm_field "$field")"
done
check "the LSM's Version is the release's, its day" test "$(lsm_field Version)" = 2023-11-14
check "the LSM's Entered-date is that day" test "$(lsm_field Entered-date)" = 2023-11-14
names_both_programs() { [[ $1 == *GEOMCHK.EXE* && $1 == *FDPTVIEW.EXE* ]]; }
check "the LSM's Description names both programs" names_both_programs "$(lsm_field Description)"
unzip -p "$work/c/geomchk-2024-01-02.zip" geomchk-2024-01-02/GEOMCHK.ZIP >"$work/c.zip" 2>/dev/null
unzip -p "$work/c.zip" "$lsm" >"$work/c.lsm" 2>/dev/null
check "--date: the LSM's Version is that day" test "$(lsm_field Version "$work/c.lsm")" = 2024-01-02

# Each image as it is: the run list FDPTVIEW, GEOMCHK, GEOMCHK /S /A with
# ".more" pauses and ".menu 0", no power-off (the run halts; the runner
# stops QEMU). The key A answers the pauses and, when it comes early
# enough to open the menu, chooses all three.
make_samples chs
# medium | image | the line of the first drive GEOMCHK reports
media=(
    "floppy|GEOMCHK.IMG|Drive #0 (00h)"
    "cd|GEOMCHK.ISO|Drive #0 (00h)"
    "usb|USBSTICK.IMG|Drive #128 (80h)"
)
for m in "${media[@]}"; do
    IFS='|' read -r medium image first <<<"$m"
    out=$work/boot-$medium
    bash "$REPO/scripts/run-qemu.sh" --boot-from "$medium" --boot-image "$rel/$image" --disk "$disks/chs.img" \
        --press-repeat a --timeout 180 --out-dir "$out" >"$out.stdout" 2>"$out.stderr"
    rc=$?
    check "$image boots from the $medium and runs its run list" test $rc = 0
    [ $rc = 0 ] || sed 's/^/    /' "$out.stderr"
    for n in 1 2 3; do
        check "$image: program $n of the run list exited with 0" result_is "$out" $n "exit 0"
    done
    check "$image: GEOMCHK's first drive is '$first'" test "$(sed -n 2p "$out/2.out" 2>/dev/null)" = "$first"$'\r'
    int13_audit "$image: every program called only INT 13h functions that read" "$out" 3
done
# The stick is a disk like any other: its own 16128 sectors in the report.
check "USBSTICK.IMG: GEOMCHK reports the stick's 16128 sectors" \
    grep -aq '^           16128            8257536 ' "$work/boot-usb/2.out"
cmp -s "$rel/GEOMCHK.IMG" <(unzip -p "$zip_a" "$name/GEOMCHK.IMG") ||
    fail "a boot run changed the release's floppy image"

finish
