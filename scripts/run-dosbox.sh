#!/bin/bash
# Run one DOS program in DOSBox 0.74, headless, and hand back its standard
# output and exit code. See usage() below for the interface.
#
# How it works: a private temporary folder holds a copy of the program, a
# RDRUN.BAT that runs it, and sparse copies of the hard-disk images; DOSBox
# mounts the folder as C:, attaches the image copies as BIOS drives 80h/81h,
# and runs the batch file. The batch file redirects the program's output to
# a file and writes the exit code to another file with an "if errorlevel"
# chain, because DOSBox's shell does not expand %ERRORLEVEL%.

ME=run-dosbox
# shellcheck source=boot/run-lib.sh
. "$(dirname "$0")/../boot/run-lib.sh"
readonly FAIL=$BR_FAIL      # the runner or DOSBox failed, not the program
readonly SKIP_NO_DOSBOX=77  # --setup only: DOSBox is absent and cannot be installed

usage() {
    cat <<'EOF'
Usage: run-dosbox.sh [OPTION]... PROGRAM [ARG]...
       run-dosbox.sh --setup

Runs the DOS program PROGRAM (a .EXE or .COM file) once in DOSBox 0.74,
headless (no window, no sound, no keyboard), and prints what the program
wrote to its standard output, byte for byte, on this script's standard
output. The script exits with the program's exit code (0-255).

Options (before PROGRAM):
  --hd IMAGE:CYLINDERS:HEADS:SECTORS
                 attach a copy of the disk image IMAGE as the next BIOS hard
                 disk (first --hd: drive 80h, second: drive 81h; at most two)
                 with that geometry (heads 1-255, sectors 1-63). The image
                 itself is never changed: DOSBox works on a sparse copy. The
                 image must have at least 2881 KiB (DOSBox takes smaller
                 images for floppies) and should hold CYLINDERS*HEADS*SECTORS
                 sectors of 512 bytes; DOSBox does not check this, and reads
                 past the end of the file return stale data. Before the
                 program runs, INT 13h AH=08h must report each drive with
                 the geometry given (cylinders modulo 1024, as DOSBox packs
                 them), or the run fails.
  --timeout SECONDS
                 stop DOSBox after SECONDS (default 60); a program that hangs
                 (DOSBox also hangs on an invalid opcode) ends this way.
  --verbose      copy DOSBox's own log to standard error.
  --setup        only make sure DOSBox is installed (from Debian, as root);
                 exit 0 when it is, 77 when it is missing and cannot be
                 installed.
  --help         this text.

The program's arguments are joined with single spaces into its DOS command
tail (at most 126 characters; DOSBox's shell drops trailing blanks).
Characters that the DOS shell would act on are refused: | < > & % "
(an unpaired quote would swallow the output redirection) and any control or
non-ASCII character (CR, LF, tab, ...).

The program runs from C:\ as "PROGRAM ARGS <RDIN.TXT >RDOUT.TXT": its
standard output is a file, not the console (a program that asks DOS whether
it writes to a device sees a file), its standard input is an empty file
(reads return end of file; DOSBox's NUL device would hand out a byte),
and what it writes to standard error goes to DOSBox's invisible screen and
is lost.

Exit status: the program's exit code; 125 when this script, DOSBox or the
program start failed (bad arguments, DOSBox missing or failing, a disk image
that DOSBox did not attach, a program that DOS could not load, a time-out,
an end by Ctrl-C or critical error), with a message on standard error.
EOF
}

die() { br_die "$@"; }

# DOSBox and the assembler of the two helper programs, from Debian when
# missing. Returns non-zero when they are still missing afterwards.
ensure_dosbox() {
    ensure_packages dosbox binutils || return 1
    command -v dosbox >/dev/null 2>&1 || { echo "$ME: dosbox is missing after its installation" >&2; return 1; }
}

is_uint() { [[ $1 =~ ^[0-9]{1,9}$ ]]; }

# ---- command line --------------------------------------------------------

hd_given=()
timeout_s=60
verbose=0
while [ $# -gt 0 ]; do
    case $1 in
        --hd)
            [ $# -ge 2 ] || die "--hd needs IMAGE:CYLINDERS:HEADS:SECTORS"
            hd_given+=("$2"); shift 2 ;;
        --hd=*)
            hd_given+=("${1#--hd=}"); shift ;;
        --timeout)
            [ $# -ge 2 ] || die "--timeout needs a number of seconds"
            timeout_s=$2; shift 2 ;;
        --timeout=*)
            timeout_s=${1#--timeout=}; shift ;;
        --verbose) verbose=1; shift ;;
        --setup)
            [ $# -eq 1 ] || die "--setup takes nothing else"
            ensure_dosbox || exit $SKIP_NO_DOSBOX
            exit 0 ;;
        -h|--help) usage; exit 0 ;;
        --) shift; break ;;
        -*) die "unknown option '$1' (see --help)" ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || die "no program given (see --help)"
program=$1
shift

is_uint "$timeout_s" && [ $((10#$timeout_s)) -ge 1 ] || die "--timeout wants a whole number of seconds, 1 or more: '$timeout_s'"
timeout_s=$((10#$timeout_s))

[ ${#hd_given[@]} -le 2 ] || die "at most two hard disks (drives 80h and 81h), got ${#hd_given[@]}"

# DOSBox takes an image whose size in whole KiB is 2880 or less for a floppy
# (a 2.88 MB one), whatever -t says, and then answers INT 13h for the drive
# with a floppy geometry.
readonly MIN_HD_BYTES=$((2881 * 1024))
hd_images=() hd_cyls=() hd_heads=() hd_sects=()
for hd in "${hd_given[@]}"; do
    # IMAGE may itself contain colons: the geometry is the last three fields.
    [[ $hd =~ ^(.+):([0-9]{1,9}):([0-9]{1,9}):([0-9]{1,9})$ ]] ||
        die "bad --hd '$hd': want IMAGE:CYLINDERS:HEADS:SECTORS"
    image=${BASH_REMATCH[1]} c=${BASH_REMATCH[2]} h=${BASH_REMATCH[3]} s=${BASH_REMATCH[4]}
    c=$((10#$c)) h=$((10#$h)) s=$((10#$s))
    [ "$c" -ge 1 ] && [ "$c" -le 65535 ] || die "bad --hd '$hd': cylinders must be 1-65535"
    [ "$h" -ge 1 ] && [ "$h" -le 255 ] || die "bad --hd '$hd': heads must be 1-255"
    [ "$s" -ge 1 ] && [ "$s" -le 63 ] || die "bad --hd '$hd': sectors must be 1-63"
    [ -e "$image" ] || die "disk image '$image' does not exist"
    [ -f "$image" ] || die "disk image '$image' is not a regular file"
    [ -r "$image" ] || die "disk image '$image' cannot be read"
    size=$(stat -L -c %s -- "$image") || die "cannot stat '$image'"
    [ "$size" -ge $MIN_HD_BYTES ] ||
        die "disk image '$image' has $size bytes; DOSBox takes images under 2881 KiB ($MIN_HD_BYTES bytes) for floppies"
    hd_images+=("$image") hd_cyls+=("$c") hd_heads+=("$h") hd_sects+=("$s")
done

[ -f "$program" ] || die "program '$program' not found"
[ -r "$program" ] || die "program '$program' cannot be read"
base=${program##*/}
ext=${base##*.}
ext=${ext^^}
[ "$ext" = EXE ] || [ "$ext" = COM ] || die "program '$program' is neither a .EXE nor a .COM"
# Keep the program's own name when it is a plain 8.3 name that is neither a
# DOS device nor one of the runner's files; otherwise call it PROGRAM.
stem=${base%.*}
stem=${stem^^}
if ! [[ $stem =~ ^[A-Z0-9_-]{1,8}$ ]] ||
   [[ $stem =~ ^(CON|PRN|AUX|NUL|CLOCK\$|COM[1-9]|LPT[1-9]|RDRUN|RDPRE|RDPOST|RDOUT|RDRC|RDIN)$ ]]; then
    stem=PROGRAM
fi
dos_name=$stem.$ext

tail_text=
for arg in "$@"; do
    if [[ $arg =~ [^\ -~] ]]; then
        die "argument '$(printf %q "$arg")' holds a control or non-ASCII character (CR, LF, tab, ...), which a DOS batch line cannot carry"
    fi
    case $arg in
        *[\|\<\>\&%\"]*)
            die "argument '$arg' holds one of | < > & % \" which the DOS shell would not pass through unchanged" ;;
    esac
    tail_text+=" $arg"
done
[ ${#tail_text} -le 126 ] || die "the arguments make a command tail of ${#tail_text} characters; DOS allows 126"

ensure_dosbox || exit $FAIL

# ---- the private folder --------------------------------------------------

# DOSBox's own command line has no quoting: the folder's path must be plain.
tmp_parent=${TMPDIR:-/tmp}
[[ $tmp_parent =~ ^/[A-Za-z0-9/._-]*$ ]] && [ -d "$tmp_parent" ] && [ -w "$tmp_parent" ] || tmp_parent=/tmp
tmp=$(mktemp -d "$tmp_parent/run-dosbox.XXXXXXXX") || die "cannot make a temporary folder in $tmp_parent"
cleanup() { rm -rf -- "$tmp"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mkdir "$tmp/c" "$tmp/home" || die "cannot fill $tmp"
cp -- "$program" "$tmp/c/$dos_name" || die "cannot copy '$program'"
: >"$tmp/c/RDIN.TXT" || die "cannot write the input file"

imgmount=()
for i in "${!hd_images[@]}"; do
    copy=$tmp/hd$i.img
    cp --reflink=auto --sparse=always -- "${hd_images[$i]}" "$copy" ||
        die "cannot copy disk image '${hd_images[$i]}' (disk space in $tmp_parent?)"
    # DOSBox numbers drives 0-1 for floppies and 2-3 for BIOS drives 80h-81h.
    imgmount+=(-c "imgmount $((i + 2)) $copy -size 512,${hd_sects[$i]},${hd_heads[$i]},${hd_cyls[$i]} -t hdd -fs none")
done

# RDPRE.COM (boot/dosbox-pre.S) proves that DOSBox attached the images
# with the geometry given and marks the start of the run; RDPOST.COM
# (boot/dosbox-post.S) exits with the termination type of the program.
# INT 13h AH=08h reports each drive's last cylinder (modulo 1024, its bits
# 8-9 in CL's top bits) and sector count in CX, its last head in DH.
pre_symbols=("DRIVES=${#hd_images[@]}")
for i in "${!hd_images[@]}"; do
    c1=$(( (hd_cyls[i] - 1) & 1023 ))
    pre_symbols+=("CX$i=$(( ((c1 & 255) << 8) | ((c1 >> 8) << 6) | hd_sects[i] ))" "DH$i=$((hd_heads[i] - 1))")
done
mkdir "$tmp/asm" || die "cannot fill $tmp"
br_assemble "$BR_REPO/boot/dosbox-pre.S" 0x100 "$tmp/asm/RDPRE.COM" "${pre_symbols[@]}" &&
    br_assemble "$BR_REPO/boot/dosbox-post.S" 0x100 "$tmp/asm/RDPOST.COM" &&
    cp -- "$tmp/asm/RDPRE.COM" "$tmp/asm/RDPOST.COM" "$tmp/c/" ||
    die "cannot assemble the start-up check (boot/dosbox-pre.S, boot/dosbox-post.S)"

ndisks=${#hd_images[@]}
{
    echo "@echo off"
    echo "RDPRE.COM"
    for k in 0 1 2; do echo "if errorlevel $k set RDHD=$k"; done
    echo "if not errorlevel $ndisks goto badhd"
    echo "$dos_name$tail_text <RDIN.TXT >RDOUT.TXT"
    for k in $(seq 0 255); do echo "if errorlevel $k set RDRC=$k"; done
    echo "RDPOST.COM"
    for k in 0 1 2 3; do echo "if errorlevel $k set RDMODE=$k"; done
    echo "echo RC %RDRC% %RDMODE% >RDRC.TXT"
    echo "goto end"
    echo ":badhd"
    echo "echo HD %RDHD% >RDRC.TXT"
    echo ":end"
} | sed 's/$/\r/' >"$tmp/c/RDRUN.BAT" || die "cannot write the batch file"

cat >"$tmp/dosbox.conf" <<'EOF'
[sdl]
fullscreen=false
output=surface
waitonerror=false
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
[cpu]
core=normal
cputype=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=true
umb=true
keyboardlayout=none
[ipx]
ipx=false
[autoexec]
EOF

# ---- the run -------------------------------------------------------------

# The batch file must be started with CALL: started directly from a -c
# command it never returns and DOSBox never exits. DOSBox runs in the
# background so that an interrupt of this script stops it at once (timeout
# runs it in a process group of its own, out of reach of the terminal's
# Ctrl-C, and passes our TERM on to it).
env -C "$tmp" HOME="$tmp/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout --kill-after=5 "$timeout_s" \
    dosbox -conf "$tmp/dosbox.conf" -c "mount c $tmp/c" "${imgmount[@]}" \
           -c "c:" -c "call RDRUN.BAT" -c "exit" \
    </dev/null >"$tmp/dosbox.log" 2>&1 &
dosbox_pid=$!
stop_dosbox() {
    kill -TERM "$dosbox_pid" 2>/dev/null
    { wait "$dosbox_pid"; } 2>/dev/null
}
trap 'stop_dosbox; exit 130' INT
trap 'stop_dosbox; exit 143' TERM HUP
# (wait's own stderr is dropped: bash would report a KILLed DOSBox there.)
{ wait "$dosbox_pid"; } 2>/dev/null
dosbox_rc=$?
trap 'exit 130' INT
trap 'exit 143' TERM HUP

show_log() {
    echo "$ME: DOSBox's log:" >&2
    sed 's/^/  /' "$tmp/dosbox.log" >&2
}
[ $verbose = 1 ] && show_log

case $dosbox_rc in
    0) ;;
    124|137)
        die "DOSBox timed out after $timeout_s s (the program hung, or executed an invalid opcode)" ;;
    *)
        [ $verbose = 1 ] || show_log
        die "DOSBox failed with exit status $dosbox_rc" ;;
esac

# DOSBox creates files under the names the batch file gives them, but look
# for them case-insensitively all the same.
find_file() {
    local f
    for f in "$tmp/c"/*; do
        local n=${f##*/}
        [ "${n^^}" = "$1" ] && { printf '%s' "$f"; return 0; }
    done
    return 1
}

rc_file=$(find_file RDRC.TXT) || {
    [ $verbose = 1 ] || show_log
    die "DOSBox ended without running the batch file to its end"
}
read -r tag v1 v2 _ < <(tr -d '\r' <"$rc_file")
case ${tag:-} in
    HD)
        die "INT 13h AH=08h did not report drive $(printf %02Xh $((0x80 + ${v1:-0}))) with the geometry given: DOSBox did not attach that image as given (see --verbose)" ;;
    RC) ;;
    *) die "unreadable result '$(tr -d '\r' <"$rc_file")'" ;;
esac
is_uint "${v1:-}" && is_uint "${v2:-}" || die "unreadable result '$(tr -d '\r' <"$rc_file")'"
case $v2 in
    0) ;;
    3) die "DOS could not load the program '$program' (or it stayed resident)" ;;
    1) die "the program was ended by Ctrl-C (exit code $v1)" ;;
    *) die "the program was ended by a critical error (exit code $v1)" ;;
esac

out_file=$(find_file RDOUT.TXT) || die "the program's output file is missing"
cat -- "$out_file" || die "cannot copy the program's output"
exit "$v1"
