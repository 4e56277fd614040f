#!/bin/bash
# The boot disk on its own: its FAT12 file system, and its DOS services
# (program loading, command tail, memory, output, exit code, CPU
# exceptions, the run list) checked with the test programs of
# svctest-build.sh under QEMU + SeaBIOS, and once under Bochs.
#
# Usage: services_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

need_exe FDPTVIEW.EXE
need_exe GEOMCHK.EXE
for p in mtools dosfstools qemu-system-x86; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null 2>&1 ||
        { echo "FAIL cannot install $p"; exit 1; }
done

sv=$work/sv
bash "$here/svctest-build.sh" "$sv" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; echo "FAIL the test programs do not build"; exit 1; }
mk=$REPO/scripts/make-boot-image.sh

# ---- the disk as a FAT12 floppy -----------------------------------------

img=$work/boot.img
bash "$mk" -o "$img" --run "FDPTVIEW.EXE" --run "GEOMCHK.EXE /S" "$EXE_DIR/FDPTVIEW.EXE" "$EXE_DIR/GEOMCHK.EXE"
check "make-boot-image.sh succeeds" test -f "$img"
check "the image is a 1.44 MB floppy" test "$(stat -c %s "$img")" = 1474560
check "fsck.fat finds a clean FAT12 file system" eval 'fsck.fat -n "$img" >"$work/fsck.txt" 2>&1'
check "boot sector signature 55AAh" test "$(od -An -tx1 -j510 -N2 "$img" | tr -d ' ')" = 55aa
check "the BPB says 512-byte sectors, 2880 of them, FAT12" \
    test "$(od -An -tu2 -j11 -N2 "$img" | tr -d ' '):$(od -An -tu2 -j19 -N2 "$img" | tr -d ' '):$(dd if="$img" bs=1 skip=54 count=8 status=none)" = "512:2880:FAT12   "
mdir -i "$img" -b :: >"$work/dir.txt" 2>&1
check "the root directory holds both EXEs, README.TXT and RUNLIST.TXT" \
    test "$(sed 's|^::/||' "$work/dir.txt" | sort | tr '\n' ' ')" = "FDPTVIEW.EXE GEOMCHK.EXE README.TXT RUNLIST.TXT "
for exe in FDPTVIEW.EXE GEOMCHK.EXE; do
    mcopy -i "$img" -n "::$exe" "$work/$exe.back" 2>/dev/null
    check "$exe copied off the disk is the built file" cmp -s "$work/$exe.back" "$EXE_DIR/$exe"
done
mcopy -i "$img" -n ::RUNLIST.TXT "$work/runlist.back" 2>/dev/null
check "RUNLIST.TXT holds the run lines, CR LF" cmp -s "$work/runlist.back" <(printf 'FDPTVIEW.EXE\r\nGEOMCHK.EXE /S\r\n')
reserved=$(od -An -tu2 -j14 -N2 "$img" | tr -d ' ')
check "the DOS services sit in the reserved sectors before the FAT" \
    test "$reserved" -ge 2 -a "$(dd if="$img" bs=1 skip=514 count=2 status=none)" = GS
bash "$mk" -o "$work/a.img" --date 2024-01-02 "$EXE_DIR/FDPTVIEW.EXE"
bash "$mk" -o "$work/b.img" --date 2024-01-02 "$EXE_DIR/FDPTVIEW.EXE"
check "--date makes the image reproducible" cmp -s "$work/a.img" "$work/b.img"
for bad in "--run NOSUCH.EXE" "--run GEOMCHK.EXE_$(printf 'x%.0s' {1..130})"; do
    # shellcheck disable=SC2086
    ! bash "$mk" -o "$work/bad.img" $bad "$EXE_DIR/GEOMCHK.EXE" 2>/dev/null
    check "make-boot-image.sh refuses ${bad:0:30}..." test $? = 0
done

# ---- the services, one boot with a hand-written run list ----------------
#
# Each case: the run-list line | the expected result | the expected first
# line of the output ("-" for none, "*" not checked) | what follows it:
# "checks" (every check PASS, "SVCTEST: 0 failed"), "-" (nothing), "*".
long_tail=" /X0$(printf 'x%.0s' {1..122})"   # 126 characters
cases=(
    "SVCTINY.EXE|exit 0|TAIL [] 0|checks"
    "SVCSEG.EXE  two  spaces  |exit 0|TAIL [  two  spaces  ] 15|checks"
    "SVCTINY.EXE /X42|exit 42|TAIL [ /X42] 5|-"
    "svctiny.exe /x3|exit 3|TAIL [ /x3] 4|-"
    "SVCSEG.EXE /I|exit 0|TAIL [ /I] 3|-"
    "SVCTINY.EXE$long_tail|exit 0|TAIL [$long_tail] 126|-"
    "SVCTINY.EXE$long_tail!|notrun command tail longer than 126 characters|-|-"
    "SVCTINY.EXE /0|exception 00h at 0800:*|TAIL [ /0] 3|-"
    "SVCSEG.EXE /U|exception 06h at 0810:*|TAIL [ /U] 3|-"
    "RELOC.EXE|notrun the EXE has relocations|-|-"
    "SHORT.EXE|notrun the file is shorter than its EXE header says|-|-"
    "NOMEM.EXE|notrun not enough memory|-|-"
    "NOTEXE.EXE|notrun not an MZ executable|-|-"
    "MISSING.EXE|notrun file not found|-|-"
    "TOOLONGNAME.EXE|notrun bad program name|-|-"
    "SVCTINY.EXE after a CPU exception|exit 0|TAIL [ after a CPU exception] 22|checks"
)
{
    printf '.poweroff\r\n; a comment line\r\n\r\n   \r\n'
    for c in "${cases[@]}"; do printf '%s\r\n' "${c%%|*}"; done
} >"$work/RUNLIST.TXT"
svimg=$work/svc.img
bash "$mk" -o "$svimg" "$sv"/SVCTINY.EXE "$sv"/SVCSEG.EXE "$sv"/RELOC.EXE "$sv"/SHORT.EXE "$sv"/NOMEM.EXE "$sv"/NOTEXE.EXE &&
    MTOOLS_NO_VFAT=1 mcopy -i "$svimg" -o "$work/RUNLIST.TXT" ::RUNLIST.TXT ||
    { echo "FAIL cannot make the services image"; exit 1; }

out=$work/svc
bash "$REPO/scripts/run-qemu.sh" --boot-image "$svimg" --sample chs --out-dir "$out" >/dev/null 2>"$work/svc.err"
rc=$?
check "run-qemu.sh fails (some programs were not run)" test $rc = 125
check "${#cases[@]} programs were started" test "$(ls "$out"/*.line 2>/dev/null | wc -l)" = ${#cases[@]}

expected_checks() {  # the lines after the TAIL line of a full check run
    local names
    names=$(sed -n 's/^t_[a-z_0-9]*: *\.asciz "\(.*\)"$/\1/p' "$here/svctest.S")
    while IFS= read -r n; do
        if [ "$n" = "AH=40h: handle 2, AX = count" ]; then printf '[stderr]'; fi
        printf 'PASS %s\r\n' "$n"
    done <<<"$names"
    printf 'SVCTEST: 0 failed\r\n'
}
expected_checks >"$work/checks.expected"

n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r line result first rest <<<"$c"
    name="[$n] ${line:0:40}"
    check "$name: run-list line kept" test "$(cat "$out/$n.line" 2>/dev/null)" = "$line"
    got=$(cat "$out/$n.result" 2>/dev/null)
    # shellcheck disable=SC2053
    check "$name: $result" eval '[[ $got == $result ]]'
    [[ $got == $result ]] || echo "    got: $got"
    case $first in
        -) check "$name: no output" test ! -s "$out/$n.out" ;;
        *) check "$name: first line" test "$(head -n 1 "$out/$n.out")" = "$first"$'\r' ;;
    esac
    case $rest in
        checks) tail -n +2 "$out/$n.out" >"$work/$n.rest"; same "$name: every check passes" "$work/checks.expected" "$work/$n.rest" ;;
        -) [ "$first" = - ] || check "$name: nothing after the first line" test "$(wc -l <"$out/$n.out")" = 1 ;;
    esac
done
check "the console ends with status 2 (a program was not run)" \
    grep -aq $'^<<< Done, status 2\r$' "$out/console.log"
check "the console frames every program" \
    test "$(grep -ac '^>>> ' "$out/console.log")" = ${#cases[@]}

# ---- the run's status through isa-debug-exit ------------------------------
status_cases=(
    "0|0|SVCTINY.EXE /X0"
    "1|1|SVCTINY.EXE /X0|SVCTINY.EXE /X9"
)
for c in "${status_cases[@]}"; do
    IFS='|' read -r status want_rc lines <<<"$c"
    runs=()
    IFS='|' read -ra parts <<<"$lines"
    for l in "${parts[@]}"; do runs+=(--run "$sv/$l"); done
    bash "$REPO/scripts/run-qemu.sh" "${runs[@]}" --log "$work/status.log" >/dev/null 2>&1
    rc=$?
    check "status $status: run-qemu.sh exits $want_rc" test $rc = "$want_rc"
    check "status $status: the console says so" grep -aq "^<<< Done, status $status"$'\r$' "$work/status.log"
done
bash "$REPO/scripts/run-qemu.sh" "$sv/SVCTINY.EXE" /X77 >"$work/single.out" 2>/dev/null
check "one program: run-qemu.sh exits with its exit code" test $? = 77
check "one program: only its output is printed" cmp -s "$work/single.out" <(printf 'TAIL [ /X77] 5\r\n')

# ---- the disk booted as a hard disk (a boot stick in hard-disk emulation) ----
bash "$mk" --poweroff -o "$work/hd.img" --run "SVCTINY.EXE /X0" "$sv/SVCTINY.EXE"
timeout 60 qemu-system-i386 -machine pc -accel tcg -m 32 -display none -no-reboot -nodefaults -monitor none \
    -drive "file=$work/hd.img,format=raw,if=ide,index=0,snapshot=on" -boot c \
    -debugcon "file:$work/hd.log" -device isa-debug-exit,iobase=0xf4,iosize=4 >/dev/null 2>&1
rc=$?
check "booted as drive 80h: QEMU reports status 0" test $rc = 1
check "booted as drive 80h: the program ran" grep -aq $'^<<< Exit code: 0\r$' "$work/hd.log"

# ---- the same services on the Bochs BIOS -----------------------------------
bash "$REPO/scripts/run-bochs.sh" --sample chs --run "$sv/SVCTINY.EXE" --run "$sv/SVCSEG.EXE /X5" \
    --out-dir "$work/bochs" >/dev/null 2>"$work/bochs.err"
rc=$?
check "Bochs: run-bochs.sh exits 1 (one exit code was not 0)" test $rc = 1
[ $rc = 1 ] || sed 's/^/    /' "$work/bochs.err"
tail -n +2 "$work/bochs/1.out" >"$work/bochs.rest" 2>/dev/null
same "Bochs: every check passes" "$work/checks.expected" "$work/bochs.rest"
check "Bochs: exit code 5" result_is "$work/bochs" 2 "exit 5"

finish
