# shellcheck shell=bash
# The runner library (sourced): the one shared part of scripts/run-qemu.sh,
# scripts/run-bochs.sh and scripts/run-dosbox.sh.
#
# For every runner:
#   br_die TEXT...          message "$ME: TEXT" and exit 125 (BR_FAIL)
#   br_ensure_packages P... the Debian packages, through scripts/packages.sh
#   br_workdir              a private temporary folder BR_WORK, removed at exit
#   br_assemble SRC ORG OUT [SYMBOL=VALUE]...
#                           GNU as/ld/objcopy: 16-bit source to a flat binary
#                           loaded at ORG (a .COM at 0x100, a boot sector ...)
#   br_digest IMAGE         digest of a (sparse) disk image and its mtime
#
# For the runners that boot the GEOMCHK boot disk (QEMU, Bochs): the command
# line, the sample disks, the boot floppy with its run list, the read-only
# check of the user's disk images, and the split of the console log into the
# programs' outputs. Such a runner sets ME and EMULATOR_NAME, defines
#   runner_usage_options   prints its own options for --help
#   runner_option ARG...   handles one of its own options; sets
#                          RUNNER_SHIFT to the number of words used, or
#                          returns 1 for an unknown option
#   runner_max_disks       prints how many hard disks it can attach
# sources this file and then calls, in order:
#   br_parse "$@"          the command line (BR_RUNS, BR_DISKS, ...)
#   br_prepare PACKAGE...  the packages, BR_WORK, the disks and their
#                          digests, the boot floppy BR_BOOT_IMAGE
#   (its emulator, in the background, writing the console to BR_LOG)
#   br_wait_console PID    waits for the emulator, stops it after the run
#   br_finish STATUS       checks the disks, prints the outputs, exits
# The DOSBox runner runs under DOSBox's own DOS instead and uses only the
# helpers of the first list.

set -u
export LC_ALL=C

readonly BR_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly BR_FAIL=125

br_die() {
    echo "$ME: $*" >&2
    exit $BR_FAIL
}

# Sample disks: scripts/make-sample-disks.sh knows their sizes and makes them.
br_sample_sectors() { bash "$BR_REPO/scripts/make-sample-disks.sh" --sectors "$1" 2>/dev/null; }
br_make_disk() { bash "$BR_REPO/scripts/make-sample-disks.sh" --image "$1" "$2"; }

# br_digest IMAGE: SHA-256 of the image's size, extent map and data
# (boot/image-digest.pl), then its modification time.
br_digest() {
    local sum
    sum=$(perl "$BR_REPO/boot/image-digest.pl" "$1" | sha256sum) || return 1
    echo "${sum%% *} $(stat -L -c %Y.%y -- "$1")"
}

# shellcheck source=scripts/packages.sh
. "$BR_REPO/scripts/packages.sh"
br_ensure_packages() { ensure_packages "$@" || br_die "cannot have the Debian packages $*"; }

br_workdir() {
    BR_WORK=$(mktemp -d "${TMPDIR:-/tmp}/$ME.XXXXXXXX") || br_die "cannot make a temporary folder"
    # shellcheck disable=SC2064
    trap "rm -rf -- '$BR_WORK'" EXIT
}

br_assemble() {  # br_assemble SOURCE ORG OUT [SYMBOL=VALUE]...
    local src=$1 org=$2 out=$3 defs=() d
    shift 3
    for d in "$@"; do defs+=(--defsym "$d"); done
    as --32 "${defs[@]}" -o "$out.o" "$src" &&
        ld -m elf_i386 -Ttext="$org" -e _start -o "$out.elf" "$out.o" &&
        objcopy -O binary -j .text "$out.elf" "$out"
}

br_usage() {
    cat <<EOF
Usage: ${ME}.sh [OPTION]... PROGRAM [ARG]...
       ${ME}.sh [OPTION]... --run "PROGRAM [ARG]..." [--run ...]

Runs DOS programs (EXE files with an MZ header and no relocations, such as
GEOMCHK.EXE and FDPTVIEW.EXE) on $EMULATOR_NAME without any DOS: a boot
floppy made on the fly (scripts/make-boot-image.sh) holds the programs and a
run list, and its DOS services (boot/dosserv.S) run them one after the other.

With one PROGRAM, its standard output is printed byte for byte and the
script exits with the program's exit code. With --run (repeatable) each
program's output is printed under a line "==== NAME ARGS ====" and followed
by "==== exit code N ====" and "==== INT 13h functions: LIST ====" (the
INT 13h functions the program called, e.g. "08 15 41 48 (13 calls)", or
"none"); the script exits 0 when every program exited with 0, 1 when one
did not.

Hard disks, in order as BIOS drives 80h, 81h, ...:
  --disk IMAGE        a raw disk image of yours. It is attached so that it
                      cannot be changed (writes go to a throw-away layer),
                      and its digest (size, extents, data, modification
                      time) is compared before and after the run.
  --writable-disk IMAGE
                      attached writable, to prove that the programs only
                      read: the run fails when the digest changed.
  --sample NAME       a sparse sample disk made for this run: chs (65536
                      sectors, within CHS), odd (2000003 sectors), big
                      (41943047 sectors, above 8 GB), huge (419430401
                      sectors, above 128 GiB)
  --sample-sectors N  a sparse sample disk of N sectors
Other options:
  --timeout SECONDS   stop the emulator after SECONDS (default 60)
  --out-dir DIR       also leave each program's output in DIR/N.out, its
                      run-list line in DIR/N.line, its result in
                      DIR/N.result ("exit CODE", "exception ...",
                      "notrun REASON"), the INT 13h functions it called in
                      DIR/N.int13 ("02 08 (5 calls)" or "none"), and the
                      console log in DIR/console.log
  --log FILE          copy the whole console log to FILE
  --no-hash           skip the digests of --disk images (for huge images
                      that are not sparse)
  --keep-image FILE   keep the boot floppy image as FILE
  --boot-image IMAGE  boot this GEOMCHK boot disk as it is (a copy), with
                      its own programs and run list, instead of making one
                      (no PROGRAM then; the run list should hold .poweroff)
EOF
    runner_usage_options
    cat <<EOF
  --help              this text

Exit status: the program's exit code (one PROGRAM), 0/1 (--run); $BR_FAIL
when the emulator, the boot disk or this script failed, a program could not
be run or crashed (CPU exception), the run timed out, or a disk image
changed.
EOF
}

BR_DISKS=()
BR_DISK_MODES=()     # user (protected), writable, sample
BR_SAMPLES=()
BR_RUNS=()
BR_TIMEOUT=60
BR_OUT_DIR=
BR_LOG_COPY=
BR_HASH=1
BR_KEEP_IMAGE=
BR_GIVEN_IMAGE=
BR_IMAGE_OPTIONS=()  # more options of make-boot-image.sh (the runner's)

br_parse() {
    local single=()
    while [ $# -gt 0 ]; do
        case $1 in
            --disk|--writable-disk)
                [ $# -ge 2 ] || br_die "$1 needs an image"
                [ -f "$2" ] || br_die "disk image '$2' is not a file"
                [ -r "$2" ] || br_die "disk image '$2' cannot be read"
                [ "$(stat -L -c %s -- "$2")" -ge 512 ] || br_die "disk image '$2' is smaller than one sector"
                BR_DISKS+=("$(realpath -- "$2")")
                if [ "$1" = --disk ]; then BR_DISK_MODES+=(user); else BR_DISK_MODES+=(writable); fi
                shift 2 ;;
            --sample)
                [ $# -ge 2 ] || br_die "--sample needs a name"
                br_sample_sectors "$2" >/dev/null || br_die "unknown sample disk '$2' (chs, odd, big, huge)"
                BR_DISKS+=("sample:$(br_sample_sectors "$2")")
                BR_DISK_MODES+=(sample)
                shift 2 ;;
            --sample-sectors)
                [ $# -ge 2 ] || br_die "--sample-sectors needs a number"
                [[ $2 =~ ^[1-9][0-9]{0,11}$ ]] || br_die "bad sector count '$2'"
                BR_DISKS+=("sample:$2")
                BR_DISK_MODES+=(sample)
                shift 2 ;;
            --run)
                [ $# -ge 2 ] || br_die "--run needs \"PROGRAM [ARG]...\""
                BR_RUNS+=("$2"); shift 2 ;;
            --timeout)
                [ $# -ge 2 ] || br_die "--timeout needs seconds"
                [[ $2 =~ ^[1-9][0-9]{0,5}$ ]] || br_die "bad --timeout '$2'"
                BR_TIMEOUT=$2; shift 2 ;;
            --out-dir)
                [ $# -ge 2 ] || br_die "--out-dir needs a folder"
                BR_OUT_DIR=$2; shift 2 ;;
            --log)
                [ $# -ge 2 ] || br_die "--log needs a file"
                BR_LOG_COPY=$2; shift 2 ;;
            --no-hash) BR_HASH=0; shift ;;
            --keep-image)
                [ $# -ge 2 ] || br_die "--keep-image needs a file"
                BR_KEEP_IMAGE=$2; shift 2 ;;
            --boot-image)
                [ $# -ge 2 ] || br_die "--boot-image needs an image"
                [ -f "$2" ] && [ -r "$2" ] || br_die "boot image '$2' cannot be read"
                BR_GIVEN_IMAGE=$(realpath -- "$2"); shift 2 ;;
            -h|--help) br_usage; exit 0 ;;
            --) shift; single=("$@"); break ;;
            -*)
                RUNNER_SHIFT=0
                runner_option "$@" || br_die "unknown option '$1' (see --help)"
                shift "$RUNNER_SHIFT" ;;
            *) single=("$@"); break ;;
        esac
    done
    if [ ${#single[@]} -gt 0 ]; then
        [ ${#BR_RUNS[@]} -eq 0 ] || br_die "give either PROGRAM [ARG]... or --run, not both"
        local line=${single[0]}
        local a
        for a in "${single[@]:1}"; do line+=" $a"; done
        BR_RUNS=("$line")
        BR_SINGLE=1
    else
        BR_SINGLE=0
    fi
    if [ -n "$BR_GIVEN_IMAGE" ]; then
        [ ${#BR_RUNS[@]} -eq 0 ] || br_die "--boot-image brings its own run list: no PROGRAM or --run"
    else
        [ ${#BR_RUNS[@]} -gt 0 ] || br_die "no program given (see --help)"
    fi
    [ ${#BR_DISKS[@]} -le "$(runner_max_disks)" ] ||
        br_die "at most $(runner_max_disks) hard disks here, got ${#BR_DISKS[@]}"
}

# br_prepare: the work folder, the sample disks, the digests before the
# run, and the boot floppy with the programs and the run list.
br_prepare() {
    br_ensure_packages binutils mtools perl-base coreutils "$@"
    br_workdir
    BR_LOG=$BR_WORK/console.log
    : >"$BR_LOG"

    local i
    BR_DIGESTS=()
    for i in "${!BR_DISKS[@]}"; do
        case ${BR_DISK_MODES[$i]} in
            sample)
                local sectors=${BR_DISKS[$i]#sample:}
                BR_DISKS[$i]=$BR_WORK/sample$i.img
                br_make_disk "${BR_DISKS[$i]}" "$sectors" || br_die "cannot make a sample disk of $sectors sectors"
                BR_DIGESTS[$i]= ;;
            writable)
                BR_DIGESTS[$i]=$(br_digest "${BR_DISKS[$i]}") || br_die "cannot read '${BR_DISKS[$i]}'" ;;
            user)
                if [ $BR_HASH = 1 ]; then
                    BR_DIGESTS[$i]=$(br_digest "${BR_DISKS[$i]}") || br_die "cannot read '${BR_DISKS[$i]}'"
                else
                    BR_DIGESTS[$i]=
                fi ;;
        esac
    done

    BR_BOOT_IMAGE=$BR_WORK/boot.img
    if [ -n "$BR_GIVEN_IMAGE" ]; then
        cp -- "$BR_GIVEN_IMAGE" "$BR_BOOT_IMAGE" || br_die "cannot copy the boot image"
        return 0
    fi
    # The programs: each PROGRAM path goes onto the floppy under its own
    # name; the run list names them.
    local files=() runlist=() r prog rest base
    declare -A seen=()
    for r in "${BR_RUNS[@]}"; do
        read -r prog rest <<<"$r"
        [ -n "$prog" ] || br_die "empty --run"
        [ -f "$prog" ] || br_die "program '$prog' not found"
        base=${prog##*/}
        base=${base^^}
        if [ -z "${seen[$base]:-}" ]; then
            seen[$base]=$(realpath -- "$prog")
            files+=("$prog")
        elif [ "${seen[$base]}" != "$(realpath -- "$prog")" ]; then
            br_die "two different programs are called $base"
        fi
        # The command tail is the rest of the line exactly as given.
        runlist+=(--run "$base${r#*"$prog"}")
    done
    bash "$BR_REPO/scripts/make-boot-image.sh" --poweroff "${BR_IMAGE_OPTIONS[@]}" -o "$BR_BOOT_IMAGE" "${runlist[@]}" "${files[@]}" ||
        br_die "cannot make the boot disk"
    if [ -n "$BR_KEEP_IMAGE" ]; then
        cp -- "$BR_BOOT_IMAGE" "$BR_KEEP_IMAGE" || br_die "cannot keep the boot disk as '$BR_KEEP_IMAGE'"
    fi
}

# br_wait_console PID: waits for the emulator; stops it once the console
# log says the run is over (the emulator should end by itself then) or the
# boot failed.
br_wait_console() {
    local pid=$1 grace=0
    while kill -0 "$pid" 2>/dev/null; do
        if grep -aq -e '^<<< Done, status' -e '^<<< Boot failed' "$BR_LOG" 2>/dev/null; then
            grace=$((grace + 1))
            if [ $grace -gt 30 ]; then
                kill -TERM "$pid" 2>/dev/null
                break
            fi
        fi
        sleep 0.1
    done
    wait "$pid" 2>/dev/null
}

# br_finish EMULATOR_STATUS: checks the disks, prints the programs'
# outputs and exits.
br_finish() {
    local emulator_status=$1
    local split=$BR_WORK/split
    mkdir -p "$split"
    perl "$BR_REPO/boot/console-log.pl" "$BR_LOG" "$split" || br_die "cannot read the console log"
    [ -n "$BR_LOG_COPY" ] && cp -- "$BR_LOG" "$BR_LOG_COPY"

    local failed=0 i now
    for i in "${!BR_DISKS[@]}"; do
        [ -n "${BR_DIGESTS[$i]:-}" ] || continue
        now=$(br_digest "${BR_DISKS[$i]}") || br_die "cannot read '${BR_DISKS[$i]}' after the run"
        if [ "$now" != "${BR_DIGESTS[$i]}" ]; then
            echo "$ME: DISK IMAGE CHANGED: ${BR_DISKS[$i]} (before: ${BR_DIGESTS[$i]}, after: $now)" >&2
            failed=1
        fi
    done

    local count status
    count=$(cat "$split/count")
    status=$(cat "$split/status")
    if [ -n "$BR_OUT_DIR" ]; then
        mkdir -p "$BR_OUT_DIR" || br_die "cannot make '$BR_OUT_DIR'"
        cp -- "$BR_LOG" "$BR_OUT_DIR/console.log"
        for ((i = 1; i <= count; i++)); do
            cp -- "$split/$i.line" "$split/$i.out" "$split/$i.result" "$BR_OUT_DIR/"
            # No line, no file: a list left from an earlier run must not count.
            if [ -f "$split/$i.int13" ]; then cp -- "$split/$i.int13" "$BR_OUT_DIR/"; else rm -f -- "$BR_OUT_DIR/$i.int13"; fi
        done
    fi

    local rc=0 result code
    for ((i = 1; i <= count; i++)); do
        result=$(cat "$split/$i.result")
        if [ "$BR_SINGLE" = 1 ]; then
            cat -- "$split/$i.out"
        else
            echo "==== $(cat "$split/$i.line") ===="
            cat -- "$split/$i.out"
            # The DOS services end the program's output with CR LF.
            echo
        fi
        case $result in
            exit\ *)
                code=${result#exit }
                [ "$BR_SINGLE" = 1 ] || echo "==== exit code $code ===="
                if [ "$BR_SINGLE" = 1 ]; then rc=$code; elif [ "$code" != 0 ] && [ $rc = 0 ]; then rc=1; fi ;;
            exception\ *)
                [ "$BR_SINGLE" = 1 ] || echo "==== CPU exception ${result#exception } ===="
                echo "$ME: $(cat "$split/$i.line"): CPU exception ${result#exception }" >&2
                failed=1 ;;
            notrun\ *)
                [ "$BR_SINGLE" = 1 ] || echo "==== not run: ${result#notrun } ===="
                echo "$ME: $(cat "$split/$i.line"): not run: ${result#notrun }" >&2
                failed=1 ;;
            *)
                [ "$BR_SINGLE" = 1 ] || echo "==== did not end ===="
                echo "$ME: $(cat "$split/$i.line"): did not end" >&2
                failed=1 ;;
        esac
        if [ "$BR_SINGLE" != 1 ] && [ -f "$split/$i.int13" ]; then
            echo "==== INT 13h functions: $(cat "$split/$i.int13") ===="
        fi
    done

    case $status in
        done\ *)
            # An emulator that reports the status itself must agree.
            if [[ $emulator_status == status\ * ]] && [ "${emulator_status#status }" != "${status#done }" ]; then
                echo "$ME: $EMULATOR_NAME reported $emulator_status, the console log $status" >&2
                failed=1
            fi ;;
        bootfailed\ *) echo "$ME: the boot disk failed: ${status#bootfailed }" >&2; failed=1 ;;
        *)
            failed=1
            if [ "$emulator_status" = timeout ]; then
                echo "$ME: $EMULATOR_NAME timed out after $BR_TIMEOUT s" >&2
            else
                echo "$ME: $EMULATOR_NAME ended ($emulator_status) before the run list was done" >&2
            fi
            if [ -n "$BR_GIVEN_IMAGE" ] || [ "$count" -lt "${#BR_RUNS[@]}" ]; then
                echo "$ME: $count programs started; the end of the console log:" >&2
                tr -d '\r' <"$BR_LOG" | tail -n 20 | sed 's/^/  | /' >&2
            fi ;;
    esac
    [ -n "$BR_GIVEN_IMAGE" ] || [ "$count" -eq "${#BR_RUNS[@]}" ] || failed=1
    [ $failed = 0 ] || exit $BR_FAIL
    exit "$rc"
}
