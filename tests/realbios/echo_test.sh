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
# Each report is compared byte for byte with the one expected (expect.sh).
#
# Usage: echo_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/expect.sh"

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

# DOSBox.
bash "$REPO/scripts/run-dosbox.sh" --timeout 120 --hd "$img:65:16:63" "$EXE_DIR/GEOMCHK.EXE" /S '$80' \
    >"$work/dosbox.out" 2>"$work/dosbox.err"
rc=$?
[ $rc = 0 ] || sed 's/^/    /' "$work/dosbox.err"
check "dosbox: GEOMCHK /S \$80 exit code 0" test $rc = 0
{
    L "Dichotomy Hidden Sectors Search."
    g_drive_header 128
    g_size_report 2 65 16 63 65520 $((1024 * 16 * 63)) "$G_ECHO_LINE"
} >"$work/dosbox.expected"
same "dosbox: GEOMCHK /S \$80 report (Delta 966672 and the echo line)" "$work/dosbox.expected" "$work/dosbox.out"

# QEMU + SeaBIOS.
bash "$REPO/scripts/run-qemu.sh" --machine pc --timeout 120 --disk "$img" \
    --run "$EXE_DIR/GEOMCHK.EXE /E /S \$80" --out-dir "$work/qemu" >"$work/qemu.stdout" 2>"$work/qemu.err"
rc=$?
[ $rc = 0 ] || sed 's/^/    /' "$work/qemu.err"
check "qemu-pc: the runner succeeded" test $rc = 0
check "qemu-pc: GEOMCHK /E /S \$80 exit code 0" result_is "$work/qemu" 1 "exit 0"
{
    L "INT 13 Extension Disabled."
    L "Dichotomy Hidden Sectors Search."
    g_drive_header 128
    g_size_report 2 64 16 63 $((64 * 16 * 63)) 65520
} >"$work/qemu.expected"
same "qemu-pc: GEOMCHK /E /S \$80 report (Delta 1008, no echo line)" "$work/qemu.expected" "$work/qemu/1.out"
# Drive parameters, drive type and CHS reads: nothing else.
int13_is "qemu-pc: GEOMCHK /E /S \$80 calls INT 13h functions 02 08 15" "$work/qemu" 1 "functions: 02 08 15"
int13_audit "qemu-pc: the program called only INT 13h functions that read" "$work/qemu" 1

finish
