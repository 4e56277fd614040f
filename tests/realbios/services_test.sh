#!/bin/bash
# The boot disk on its own: its FAT12 file system, and its DOS services
# (program loading, command tail, memory, output, exit code, CPU
# exceptions, the run list, the INT 13h front and its list of the
# functions each program called) checked with the test programs of
# svctest-build.sh under QEMU + SeaBIOS, and once under Bochs.
#
# Usage: services_test.sh REPO EXE_DIR
REPO=$1
EXE_DIR=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

need_exe FDPTVIEW.EXE
need_exe GEOMCHK.EXE
# shellcheck source=scripts/packages.sh
source "$REPO/scripts/packages.sh"
ensure_packages mtools dosfstools qemu-system-x86 binutils || { echo "FAIL cannot install the packages"; exit 1; }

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
# root_stamps IMAGE: the distinct time stamps of the root directory's
# entries (the volume label included), one "field date time" line each:
# creation (with its 10 ms part), last access, last write.
root_stamps() {
    perl -e 'open my $f, "<:raw", $ARGV[0] or die; local $/; my $d = <$f>;
             my $root = (unpack("v", substr($d, 14, 2)) + 2 * unpack("v", substr($d, 22, 2))) * 512;
             my %seen;
             for (my $e = $root; ord(substr($d, $e, 1)) != 0; $e += 32) {
                 my ($ct10, $ct, $cd, $ad, $wt, $wd) = unpack("C v v v x2 v v", substr($d, $e + 13, 13));
                 $seen{"created $cd $ct.$ct10"} = 1; $seen{"accessed $ad"} = 1; $seen{"written $wd $wt"} = 1;
             }
             print "$_\n" for sort keys %seen' "$1"
}
# FAT stamps: date (year - 1980) << 9 | month << 5 | day, time hour << 11 |
# minute << 5 | second / 2.
fat_noon() {  # fat_noon YYYY MM DD: the three stamp lines of that day, 12:00:00
    local d=$((($1 - 1980) << 9 | 10#$2 << 5 | 10#$3)) t=$((12 << 11))
    printf 'accessed %d\ncreated %d %d.0\nwritten %d %d\n' $d $d $t $d $t
}
bash "$mk" -o "$work/a.img" --date 2024-01-02 "$EXE_DIR/FDPTVIEW.EXE"
check "--date: every stamp of the root directory, the label's too, is that day at 12:00:00" \
    test "$(root_stamps "$work/a.img")" = "$(fat_noon 2024 01 02)"
check "--date: the volume serial number is the date" test "$(od -An -tx4 -j39 -N4 "$work/a.img" | tr -d ' ')" = 20240102
bash "$mk" -o "$work/b.img" --date 2024-01-02 "$EXE_DIR/FDPTVIEW.EXE"
check "--date makes the image reproducible" cmp -s "$work/a.img" "$work/b.img"
# 2023-11-14 22:13:21 UTC; FAT keeps even seconds.
SOURCE_DATE_EPOCH=1700000001 bash "$mk" -o "$work/e.img" "$EXE_DIR/FDPTVIEW.EXE"
d=$(((2023 - 1980) << 9 | 11 << 5 | 14)) t=$((22 << 11 | 13 << 5 | 10))
check "SOURCE_DATE_EPOCH sets every stamp of the root directory" \
    test "$(root_stamps "$work/e.img")" = "$(printf 'accessed %d\ncreated %d %d.0\nwritten %d %d' $d $d $t $d $t)"
for bad in "--run NOSUCH.EXE" "--run GEOMCHK.EXE_$(printf 'x%.0s' {1..130})"; do
    # shellcheck disable=SC2086
    ! bash "$mk" -o "$work/bad.img" $bad "$EXE_DIR/GEOMCHK.EXE" 2>/dev/null
    check "make-boot-image.sh refuses ${bad:0:30}..." test $? = 0
done

# ---- the services, one boot with a hand-written run list ----------------
#
# Each case: the run-list line | the expected result | the expected first
# line of the output ("-" for none, "*" not checked) | what follows it:
# "checks" (every check PASS, "SVCTEST: 0 failed"), "bios" (the same for
# the INT 13h front's checks of /B), "-" (nothing), "*" | the expected INT
# 13h functions line.
#
# A program that calls INT 13h (/B, /C: AH=08h, /K: AH=01h) ends in each
# of the ways a program can end (AH=4Ch, INT 20h, AH=00h, exceptions 00h
# and 06h) and is followed by one that calls nothing: its "none" shows
# that the list was cleared and that the front had left the vector, since
# the services read the next program with INT 13h AH=02h.
long_tail=" /X0$(printf 'x%.0s' {1..122})"   # 126 characters
cases=(
    "SVCTINY.EXE|exit 0|TAIL [] 0|checks|none"
    "SVCSEG.EXE  two  spaces  |exit 0|TAIL [  two  spaces  ] 15|checks|none"
    "SVCTINY.EXE /B|exit 0|TAIL [ /B] 3|bios|08 15 (6 calls)"
    "SVCTINY.EXE /X42|exit 42|TAIL [ /X42] 5|-|none"
    "SVCSEG.EXE /B|exit 0|TAIL [ /B] 3|bios|08 15 (6 calls)"
    "svctiny.exe /x3|exit 3|TAIL [ /x3] 4|-|none"
    "SVCTINY.EXE /C/X4|exit 4|TAIL [ /C/X4] 6|-|08 (1 call)"
    "SVCSEG.EXE /I|exit 0|TAIL [ /I] 3|-|none"
    "SVCSEG.EXE /C/I|exit 0|TAIL [ /C/I] 5|-|08 (1 call)"
    "SVCTINY.EXE /Z|exit 0|TAIL [ /Z] 3|-|none"
    "SVCTINY.EXE /C/Z|exit 0|TAIL [ /C/Z] 5|-|08 (1 call)"
    "SVCTINY.EXE$long_tail|exit 0|TAIL [$long_tail] 126|-|none"
    "SVCTINY.EXE$long_tail!|notrun command tail longer than 126 characters|-|-|none"
    "SVCTINY.EXE /C/0|exception 00h at 0800:*|TAIL [ /C/0] 5|-|08 (1 call)"
    "SVCTINY.EXE /0|exception 00h at 0800:*|TAIL [ /0] 3|-|none"
    "SVCSEG.EXE /C/U|exception 06h at 0810:*|TAIL [ /C/U] 5|-|08 (1 call)"
    "SVCSEG.EXE /U|exception 06h at 0810:*|TAIL [ /U] 3|-|none"
    "SVCTINY.EXE /K/X0|exit 0|TAIL [ /K/X0] 6|-|01 (1 call)"
    "RELOC.EXE|notrun the EXE has relocations|-|-|none"
    "SHORT.EXE|notrun the file is shorter than its EXE header says|-|-|none"
    "NOMEM.EXE|notrun not enough memory|-|-|none"
    "NOTEXE.EXE|notrun not an MZ executable|-|-|none"
    "MISSING.EXE|notrun file not found|-|-|none"
    "TOOLONGNAME.EXE|notrun bad program name|-|-|none"
    "SVCTINY.EXE after a CPU exception|exit 0|TAIL [ after a CPU exception] 22|checks|none"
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

# expected_checks PREFIX [SOURCE]: the lines after the TAIL line of a check
# run whose checks are named by the PREFIX_... texts of SOURCE (default
# svctest.S): "PASS name" each, in the order of the source, the one check
# that writes to standard error preceded by what it wrote, then the total.
expected_checks() {
    local names
    names=$(sed -n "s/^$1_[a-z_0-9]*: *\\.asciz \"\\(.*\\)\"\$/\\1/p" "${2:-$here/svctest.S}")
    while IFS= read -r n; do
        if [ "$n" = "AH=40h: handle 2, AX = count" ]; then printf '[stderr]'; fi
        printf 'PASS %s\r\n' "$n"
    done <<<"$names"
    printf 'SVCTEST: 0 failed\r\n'
}
# Its known answer, on a small source: only PREFIX_ labels of .asciz texts.
cat >"$work/kat.S" <<'KAT'
t_first:        .asciz "entry: DS = ES = PSP"
    mov     $t_first, %dx
t_write_stderr: .asciz "AH=40h: handle 2, AX = count"
b_other:        .asciz "not a t check"
tx_near:        .asciz "not a check either"
t_last:         .asciz "exit: AL"
KAT
check "expected_checks: known answer" \
    cmp -s <(expected_checks t "$work/kat.S") \
           <(printf 'PASS entry: DS = ES = PSP\r\n[stderr]PASS AH=40h: handle 2, AX = count\r\nPASS exit: AL\r\nSVCTEST: 0 failed\r\n')
expected_checks t >"$work/checks.expected"
expected_checks b >"$work/bios.expected"
check "the INT 13h front's checks are found in svctest.S" test "$(wc -l <"$work/bios.expected")" -ge 10

n=0
for c in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r line result first rest int13 <<<"$c"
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
        bios) tail -n +2 "$out/$n.out" >"$work/$n.rest"; same "$name: every check of the INT 13h front passes" "$work/bios.expected" "$work/$n.rest" ;;
        -) [ "$first" = - ] || check "$name: nothing after the first line" test "$(wc -l <"$out/$n.out")" = 1 ;;
    esac
    int13_is "$name: INT 13h functions: $int13" "$out" $n "$int13"
done
# The audit over this run finds exactly the one program that called a
# function outside those that read (AH=01h, which is harmless itself).
k=0
for c in "${cases[@]}"; do k=$((k + 1)); [[ $c == "SVCTINY.EXE /K/X0|"* ]] && break; done
int13_violations "$out" ${#cases[@]} >"$work/svc.audit"
check "the INT 13h audit flags the AH=01h caller and nothing else" \
    test "$(cat "$work/svc.audit")" = "program $k: INT 13h function 01h"
[ "$(cat "$work/svc.audit")" = "program $k: INT 13h function 01h" ] || sed 's/^/    /' "$work/svc.audit"
check "the console follows each program's result with its INT 13h line" \
    test "$(tr -d '\r' <"$out/console.log" | grep -a -A1 '^<<< \(Exit code\|CPU exception\|Not run\)' | grep -ac '^<<< INT 13h functions: ')" = ${#cases[@]}
check "the console ends with status 2 (a program was not run)" \
    grep -aq $'^<<< Done, status 2\r$' "$out/console.log"
check "the console frames every program" \
    test "$(grep -ac '^>>> ' "$out/console.log")" = ${#cases[@]}

# ---- the INT 13h audit itself, on made-up lists ---------------------------
# Each case: the N.int13 line ("-": no file) | what int13_violations says
# about it ("-": nothing, it passes).
audit_cases=(
    "none|-"
    "08 (1 call)|-"
    "02 08 15 25 41 42 48 (31 calls)|-"
    "03 08 (2 calls)|program 1: INT 13h function 03h"
    "02 05 08 (3 calls)|program 1: INT 13h function 05h"
    "08 43 (2 calls)|program 1: INT 13h function 43h"
    "00 08 (2 calls)|program 1: INT 13h function 00h"
    "-|program 1: no INT 13h functions line"
    "08 15|program 1: no INT 13h functions line"
    "08 15 (1 calls)|program 1: no INT 13h functions line"
    "|program 1: no INT 13h functions line"
)
for c in "${audit_cases[@]}"; do
    IFS='|' read -r text want <<<"$c"
    a=$work/audit
    rm -rf "$a" && mkdir -p "$a"
    [ "$text" = - ] || printf '%s\n' "$text" >"$a/1.int13"
    got=$(int13_violations "$a" 1)
    rc=$?
    if [ "$want" = - ]; then
        check "audit: \"$text\" passes" test $rc = 0 -a -z "$got"
    else
        check "audit: \"$text\" fails: $want" test $rc != 0 -a "$got" = "$want"
    fi
done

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
    rm -rf "$work/status"
    bash "$REPO/scripts/run-qemu.sh" "${runs[@]}" --log "$work/status.log" --out-dir "$work/status" >/dev/null 2>&1
    rc=$?
    check "status $status: run-qemu.sh exits $want_rc" test $rc = "$want_rc"
    check "status $status: the console says so" grep -aq "^<<< Done, status $status"$'\r$' "$work/status.log"
    int13_audit "status $status: every program called only INT 13h functions that read" "$work/status" ${#parts[@]}
done
bash "$REPO/scripts/run-qemu.sh" --out-dir "$work/single" "$sv/SVCTINY.EXE" /X77 >"$work/single.out" 2>/dev/null
check "one program: run-qemu.sh exits with its exit code" test $? = 77
check "one program: only its output is printed" cmp -s "$work/single.out" <(printf 'TAIL [ /X77] 5\r\n')
int13_is "one program: INT 13h functions: none" "$work/single" 1 none

# ---- the disk booted as a hard disk (a boot stick in hard-disk emulation) ----
bash "$mk" --poweroff -o "$work/hd.img" --run "SVCTINY.EXE /X0" --run "SVCTINY.EXE /C/X0" "$sv/SVCTINY.EXE"
timeout 60 qemu-system-i386 -machine pc -accel tcg -m 32 -display none -no-reboot -nodefaults -monitor none \
    -drive "file=$work/hd.img,format=raw,if=ide,index=0,snapshot=on" -boot c \
    -debugcon "file:$work/hd.log" -device isa-debug-exit,iobase=0xf4,iosize=4 >/dev/null 2>&1
rc=$?
check "booted as drive 80h: QEMU reports status 0" test $rc = 1
check "booted as drive 80h: the program ran" grep -aq $'^<<< Exit code: 0\r$' "$work/hd.log"
# The services read the programs from drive 80h themselves: none of those
# reads may show; the second program's own AH=08h call does.
mkdir -p "$work/hd" && perl "$REPO/boot/console-log.pl" "$work/hd.log" "$work/hd"
int13_is "booted as drive 80h: INT 13h functions: none" "$work/hd" 1 none
int13_is "booted as drive 80h: INT 13h functions: 08 (1 call)" "$work/hd" 2 "08 (1 call)"
int13_audit "booted as drive 80h: every program called only INT 13h functions that read" "$work/hd" 2

# ---- the same services on the Bochs BIOS -----------------------------------
bash "$REPO/scripts/run-bochs.sh" --sample chs --run "$sv/SVCTINY.EXE" --run "$sv/SVCSEG.EXE /X5" \
    --run "$sv/SVCTINY.EXE /B" --out-dir "$work/bochs" >/dev/null 2>"$work/bochs.err"
rc=$?
check "Bochs: run-bochs.sh exits 1 (one exit code was not 0)" test $rc = 1
[ $rc = 1 ] || sed 's/^/    /' "$work/bochs.err"
tail -n +2 "$work/bochs/1.out" >"$work/bochs.rest" 2>/dev/null
same "Bochs: every check passes" "$work/checks.expected" "$work/bochs.rest"
check "Bochs: exit code 5" result_is "$work/bochs" 2 "exit 5"
tail -n +2 "$work/bochs/3.out" >"$work/bochs.bios" 2>/dev/null
same "Bochs: every check of the INT 13h front passes" "$work/bios.expected" "$work/bochs.bios"
int13_is "Bochs: SVCTINY.EXE: INT 13h functions: none" "$work/bochs" 1 none
int13_is "Bochs: SVCSEG.EXE /X5: INT 13h functions: none" "$work/bochs" 2 none
int13_is "Bochs: SVCTINY.EXE /B: INT 13h functions: 08 15 (6 calls)" "$work/bochs" 3 "08 15 (6 calls)"
int13_audit "Bochs: every program called only INT 13h functions that read" "$work/bochs" 3

finish
