#!/bin/bash
# Tests of scripts/run-dosbox.sh with PROBE.COM (probe.S) and two tiny EXEs.
# Usage: runner_test.sh RUN-DOSBOX.SH PROBE.S
RUNNER=$1
PROBE_SRC=$2
. "$(dirname "$0")/lib.sh"

require_dosbox

# (run-dosbox.sh --setup has installed binutils, its assembler, too.)
as --32 -o "$work/probe.o" "$PROBE_SRC" &&
    ld -m elf_i386 -Ttext=0x100 -o "$work/probe.elf" "$work/probe.o" &&
    objcopy -O binary "$work/probe.elf" "$work/PROBE.COM" ||
    { echo "FAIL cannot assemble $PROBE_SRC"; exit 1; }
probe=$work/PROBE.COM

# What PROBE.COM writes before it acts on its command tail.
probe_head() { printf 'TAIL[%s]\r\n\0\x1a\xff\r\n' "$1"; }

same_bytes() { cmp -s "$1" "$2"; }
rc_is() { [ "$(cat "$work/$1.rc")" = "$2" ]; }
err_has() { grep -q -- "$2" "$work/$1.err"; }
out_empty() { [ ! -s "$work/$1.out" ]; }

# --- exit codes and output bytes, several DOSBox runs at once ---------------
codes=(0 1 7 100 203 254 255)
for code in "${codes[@]}"; do
    run "code$code" "$probe" "$code" &
done
wait
for code in "${codes[@]}"; do
    probe_head " $code" >"$work/code$code.want"
    check "exit code $code comes back" rc_is "code$code" "$code"
    check "exit code $code: output bytes unchanged" same_bytes "$work/code$code.want" "$work/code$code.out"
done

# --- the command tail ------------------------------------------------------
run tail "$probe" 42 /S /a '$81' 'x=y,z;w' '^' '~' 'two words'
probe_head ' 42 /S /a $81 x=y,z;w ^ ~ two words' >"$work/tail.want"
check "arguments reach the command tail unchanged" same_bytes "$work/tail.want" "$work/tail.out"
check "arguments: exit code" rc_is tail 42

# 126 characters is the longest DOS command tail: " 3 " and 123 digits.
long=$(printf '%0123d' 0)
run tail126 "$probe" 3 "$long"
probe_head " 3 $long" >"$work/tail126.want"
check "a 126-character tail arrives whole" same_bytes "$work/tail126.want" "$work/tail126.out"
run tail127 "$probe" 3 "${long}0"
check "a 127-character tail is refused" rc_is tail127 125
check "a 127-character tail: message" err_has tail127 "126"

# --- arguments the DOS shell would change are refused before DOSBox runs ----
bad_args=('a|b' 'a<b' 'a>b' 'a&b' '%PATH%' 'a"b' $'a\rb' $'a\nb' $'a\tb' $'\xc3\xa9')
for i in "${!bad_args[@]}"; do
    arg=${bad_args[$i]}
    run "bad$i" "$probe" 1 "$arg"
    shown=$(printf %q "$arg")
    check "argument $shown refused with 125" rc_is "bad$i" 125
    check "argument $shown: message, no output" eval 'err_has "bad$i" argument && out_empty "bad$i"'
done

# --- standard input is empty, not the keyboard -------------------------------
run stdin "$probe" I
{ probe_head ' I'; printf 'STDIN 0\r\n'; } >"$work/stdin.want"
check "standard input reads end of file" same_bytes "$work/stdin.want" "$work/stdin.out"

# --- a hang (an invalid opcode) ends in the time-out ---------------------------
start=$SECONDS
run hang --timeout 3 "$probe" U
elapsed=$((SECONDS - start))
check "invalid opcode: 125" rc_is hang 125
check "invalid opcode: time-out reported" err_has hang "timed out"
# Without --timeout the run would last the default 60 s: well under that
# shows the time-out given was used, with room for a loaded machine.
check "invalid opcode: stopped by the 3 s time-out, not the default 60 s (took $elapsed s)" test "$elapsed" -lt 45

# --- a program that DOS cannot load is a failure, not exit code 0 -----------
# The same one-instruction EXE (exit5.S) twice: once asking for 64 KiB of
# extra memory, once for all of FFFFh paragraphs.
exit5() {  # exit5 MIN-ALLOC OUT
    as --32 --defsym MIN_ALLOC="$1" -o "$work/exit5.o" "$(dirname "$PROBE_SRC")/exit5.S" &&
        ld -m elf_i386 --oformat binary -Ttext 0 -e 0 -o "$2" "$work/exit5.o"
}
exit5 0x1000 "$work/FITS.EXE" && exit5 0xFFFF "$work/HUGE.EXE" || { echo "FAIL cannot assemble exit5.S"; exit 1; }
run fits "$work/FITS.EXE"
check "an EXE that fits runs (exit code 5)" rc_is fits 5
run huge "$work/HUGE.EXE"
check "an EXE too big to load: 125" rc_is huge 125
check "an EXE too big to load: message" err_has huge "could not load"

# --- program names -------------------------------------------------------------
cp "$probe" "$work/a-long-program-name.com"
cp "$probe" "$work/nul.com"
cp "$probe" "$work/probe.txt"
run longname "$work/a-long-program-name.com" 9
check "a name that is not 8.3 still runs" rc_is longname 9
run devname "$work/nul.com" 8
check "a DOS device name still runs" rc_is devname 8
run txtname "$work/probe.txt" 1
check "neither .EXE nor .COM: 125" rc_is txtname 125

# --- hard disks -------------------------------------------------------------------
# Two sparse images with a text at the start of sector 0; the folder name
# holds a colon, which --hd must take as part of the path.
mkdir "$work/with:colon"
disk_a=$work/with:colon/a.img
disk_b=$work/b.img
truncate -s $((65 * 16 * 63 * 512)) "$disk_a"
truncate -s $((130 * 16 * 63 * 512)) "$disk_b"
printf 'DISK-A-SECTOR-0!' | dd of="$disk_a" conv=notrunc status=none
printf 'DISK-B-SECTOR-0!' | dd of="$disk_b" conv=notrunc status=none
fingerprint() { sha256sum "$disk_a" "$disk_b"; stat -c '%s %Y %i' "$disk_a" "$disk_b"; }
before=$(fingerprint)

run disks2 --hd "$disk_a:65:16:63" --hd "$disk_b:130:16:63" "$probe" D
{
    probe_head ' D'
    printf 'D80 C=0 X=403F Y=0F02 R=0 DISK-A-SECTOR-0!\r\n'
    printf 'D81 C=0 X=813F Y=0F02 R=0 DISK-B-SECTOR-0!\r\n'
} >"$work/disks2.want"
check "two disks: geometry and sector 0 as mounted" same_bytes "$work/disks2.want" "$work/disks2.out"
check "two disks: exit code 0" rc_is disks2 0

run disks1 --hd "$disk_b:130:16:63" "$probe" D
check "one disk: drive 80h is the image, 81h is absent" \
    eval 'grep -q "^D80 C=0 X=813F Y=0F01 R=0 DISK-B-SECTOR-0!" "$work/disks1.out" && grep -q "^D81 C=1" "$work/disks1.out"'

check "the images are unchanged" test "$before" = "$(fingerprint)"

# DOSBox takes an image under 2881 KiB for a 2.88 MB floppy.
truncate -s $((2881 * 1024 - 1)) "$work/floppy-sized.img"
truncate -s $((2881 * 1024)) "$work/smallest.img"
printf 'SMALLEST-DISK-OK' | dd of="$work/smallest.img" conv=notrunc status=none
run smallest --hd "$work/smallest.img:5:16:63" "$probe" D
check "a 2881 KiB image is a hard disk" grep -q "^D80 C=0 X=043F Y=0F01 R=0 SMALLEST-DISK-OK" "$work/smallest.out"

# Bad --hd values are refused before DOSBox runs.
bad_hd=(
    "$work/missing.img:65:16:63"
    "$work/floppy-sized.img:5:16:63"
    "$work/with:colon:65:16:63"
    "$disk_b:65:16:64"
    "$disk_b:65:0:63"
    "$disk_b:65:256:63"
    "$disk_b:0:16:63"
    "$disk_b:65536:16:63"
    "$disk_b:x:16:63"
    "$disk_b:16:63"
    "$disk_b"
)
for i in "${!bad_hd[@]}"; do
    run "badhd$i" --hd "${bad_hd[$i]}" "$probe" 0
    check "--hd ${bad_hd[$i]#$work/} refused with 125" rc_is "badhd$i" 125
done
run threehd --hd "$disk_b:130:16:63" --hd "$disk_b:130:16:63" --hd "$disk_b:130:16:63" "$probe" 0
check "three --hd refused with 125" rc_is threehd 125

finish
