#!/bin/bash
# The boot menu of the boot disk (".menu N" in the run list) on QEMU +
# SeaBIOS, keys typed through QEMU's monitor: a key runs its entry alone,
# A runs all, other keys are ignored, the time-out runs entry 1, and with
# a time-out of 0 and no key the disk runs its whole list without showing
# a menu. Ten program lines: the menu offers the first nine.
#
# Usage: menu_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

need_exe FDPTVIEW.EXE
need_exe GEOMCHK.EXE

# Lines 1-9 print GEOMCHK's help (it ends at once), line 10 is FDPTVIEW.
lines=()
for k in 1 2 3 4 5 6 7 8 9; do lines+=("GEOMCHK.EXE /? $k"); done
lines+=("FDPTVIEW.EXE")
run_args=()
for l in "${lines[@]}"; do run_args+=(--run "$l"); done

# seconds | keys typed (QEMU key names) | the lines that run | the prompt's answer
cases=(
    "30|2|2|Press 1-9 or A (1 in 30 s): 2"
    "30|a|1 2 3 4 5 6 7 8 9 10|Press 1-9 or A (1 in 30 s): A"
    "30|x 0 9|9|Press 1-9 or A (1 in 30 s): 9"
    "1||1|Press 1-9 or A (1 in 1 s): 1"
    "0||1 2 3 4 5 6 7 8 9 10|"
)
n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r seconds keys want prompt <<<"$c"
    name="menu $seconds s, keys '${keys}'"
    img=$work/menu$n.img
    bash "$REPO/scripts/make-boot-image.sh" --poweroff --menu "$seconds" -o "$img" "${run_args[@]}" \
        "$EXE_DIR/GEOMCHK.EXE" "$EXE_DIR/FDPTVIEW.EXE" || { fail "$name: cannot make the disk"; continue; }
    press=()
    for k in $keys; do press+=(--press "$k"); done
    out=$work/out$n
    bash "$REPO/scripts/run-qemu.sh" --boot-image "$img" "${press[@]}" --timeout 120 --out-dir "$out" \
        >"$out.stdout" 2>"$out.stderr"
    rc=$?
    check "$name: the run ended with every program's exit code 0" test $rc = 0
    [ $rc = 0 ] || sed 's/^/    /' "$out.stderr"
    ran=
    for w in $want; do ran+=" ${lines[$((w - 1))]}"; done
    got=
    for ((i = 1; i <= 10; i++)); do [ -f "$out/$i.line" ] && got+=" $(cat "$out/$i.line")"; done
    check "$name: runs line(s) $want" test "$got" = "$ran"
    log=$(tr -d '\r' <"$out/console.log" 2>/dev/null)
    if [ -n "$prompt" ]; then
        check "$name: shows the nine entries and A" \
            grep -qx '  9  GEOMCHK.EXE /? 9' <<<"$log"
        check "$name: the menu shows no tenth entry" bash -c '! grep -q "^  10 " <<<"$1"' _ "$log"
        check "$name: the prompt shows the choice" grep -qxF "$prompt" <<<"$log"
    else
        check "$name: no menu is shown" bash -c '! grep -q "^Run list:" <<<"$1"' _ "$log"
    fi
    int13_audit "$name: every program called only INT 13h functions that read" "$out" "$(wc -w <<<"$want")"
done

finish
