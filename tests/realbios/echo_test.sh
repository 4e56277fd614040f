#!/bin/bash
# The echo test of the hidden-sector search on two real handlers, over one
# 65-cylinder image (16 x 63, 65520 sectors) whose every sector starts with
# its own LBA:
#   DOSBox 0.74, GEOMCHK /S $80: DOSBox reports the 65 cylinders, answers
#     CHS reads past the image end with its previous read, so the search
#     runs on to cylinder 1024 (Delta = 966672) and the echo line is added.
#   QEMU + SeaBIOS (pc, IDE), GEOMCHK /E /S $80: AH=08h leaves out the last
#     cylinder, whose sectors are real and readable: Delta = 1008 and no
#     echo line.
# Each report is compared byte for byte with its file in the expected-report
# set (tests/expected/reports.txt: setups dosbox-numbered and
# seabios-pc-ide-numbered).
#
# Usage: echo_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

need_exe GEOMCHK.EXE

img=$work/numbered.img
if ! bash "$REPO/scripts/make-sample-disks.sh" --numbered "$img" 65520; then
    fail "cannot make the numbered image"
    finish
fi
first=$(head -c 16 "$img")
last=$(tail -c 512 "$img" | head -c 16)
check "the image's sectors carry their own LBA (0 and 65519)" \
    test "$first|$last" = "LBA=000000000000|LBA=00000000FFEF"

# expected_run SETUP: sets file, fns and line from the set's one run of SETUP.
expected_run() {
    local runs
    runs=$(expected_runs "$1")
    IFS='|' read -r file fns line <<<"$runs"
    [ -n "$runs" ] && [ "$(wc -l <<<"$runs")" = 1 ]
}

# DOSBox.
check "dosbox-numbered: one run in the expected-report set" expected_run dosbox-numbered
read -r _ args <<<"$line"
# shellcheck disable=SC2086
bash "$REPO/scripts/run-dosbox.sh" --timeout 120 --hd "$img:65:16:63" "$EXE_DIR/GEOMCHK.EXE" $args \
    >"$work/dosbox.out" 2>"$work/dosbox.err"
rc=$?
[ $rc = 0 ] || sed 's/^/    /' "$work/dosbox.err"
check "dosbox: $line exit code 0" test $rc = 0
same "dosbox: $line report (Delta 966672 and the echo line)" "$EXPECTED/$file" "$work/dosbox.out"

# QEMU + SeaBIOS.
check "seabios-pc-ide-numbered: one run in the expected-report set" expected_run seabios-pc-ide-numbered
bash "$REPO/scripts/run-qemu.sh" --machine pc --timeout 120 --disk "$img" \
    --run "$EXE_DIR/$line" --out-dir "$work/qemu" >"$work/qemu.stdout" 2>"$work/qemu.err"
rc=$?
[ $rc = 0 ] || sed 's/^/    /' "$work/qemu.err"
check "qemu-pc: the runner succeeded" test $rc = 0
check "qemu-pc: $line exit code 0" result_is "$work/qemu" 1 "exit 0"
same "qemu-pc: $line report (Delta 1008, no echo line)" "$EXPECTED/$file" "$work/qemu/1.out"
# Drive parameters, drive type and CHS reads: nothing else.
int13_is "qemu-pc: $line calls INT 13h functions $fns" "$work/qemu" 1 "functions: $fns"
int13_audit "qemu-pc: the program called only INT 13h functions that read" "$work/qemu" 1

finish
