# shellcheck shell=bash
# Shared by the tests of tests/realbios (sourced): check counting, a
# private work folder, and the comparison of a report with its expectation.
#
# The caller sets REPO (the source tree) and, where it runs programs,
# EXE_DIR (the folder with GEOMCHK.EXE and FDPTVIEW.EXE) before sourcing.

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/realbios-test.XXXXXXXX") || exit 1
[ -n "${KEEP_WORK:-}" ] && echo "work folder: $work" || trap 'rm -rf -- "$work"' EXIT

# need_exe NAME: the EXE must have been built.
need_exe() {
    [ -f "$EXE_DIR/$1" ] && return 0
    echo "FAIL $EXE_DIR/$1 has not been built"
    echo "0 passed, 1 failed"
    exit 1
}

# ---- the expected reports ------------------------------------------------

EXPECTED=$(cd "$(dirname "${BASH_SOURCE[0]}")/../expected" && pwd)

# expected_runs SETUP: the runs of the expected-report set
# (tests/expected/reports.txt) that hold on SETUP's real BIOS, one line
# each: "FILE|INT13|PROGRAM.EXE [ARG]..." (FILE under $EXPECTED, INT13 the
# functions as "08 15 41" or "none").
expected_runs() {
    awk -v setup="$1" '$1 == setup && ($2 == "both" || $2 == "real") {
        fns = $4; gsub(",", " ", fns)
        line = $3 "|" fns "|" toupper($5) ".EXE"
        for (i = 6; i <= NF; i++) line = line " " $i
        print line
    }' "$EXPECTED/reports.txt"
}

# ---- running programs on the real BIOSes -------------------------------

# The sample disks of scripts/make-sample-disks.sh, made once per test in
# $work/disks.
disks=$work/disks
make_samples() {
    bash "$REPO/scripts/make-sample-disks.sh" "$disks" "$@" || { echo "FAIL cannot make the sample disks"; exit 1; }
}

# DOSBox mounts a disk with a geometry of its own choosing: the sample's
# whole cylinders of 16 x 63 (the bios-answers mounts).
dosbox_geometry() {
    local s
    s=$(bash "$REPO/scripts/make-sample-disks.sh" --sectors "$1") || return 1
    echo "$((s / 1008)):16:63"
}

# run_on RUNNER OUT "SAMPLE..." "PROGRAM ARGS"...: runs the programs (file
# names in EXE_DIR) one after the other on RUNNER (qemu-pc, qemu-q35,
# qemu-virtio, bochs, dosbox) with the sample disks as drives 80h, 81h, ...
# (attached read-only, digests checked by the runner). Leaves OUT/N.out and
# OUT/N.result ("exit CODE", ...), OUT/stderr; returns the runner's status.
run_on() {
    local runner=$1 out=$2 samples=$3
    shift 3
    mkdir -p "$out"
    local disk_args=() s
    for s in $samples; do
        if [ "$runner" = dosbox ]; then
            disk_args+=(--hd "$disks/$s.img:$(dosbox_geometry "$s")")
        else
            disk_args+=(--disk "$disks/$s.img")
        fi
    done
    local runs=() r
    for r in "$@"; do runs+=(--run "$EXE_DIR/$r"); done
    case $runner in
        qemu-pc) bash "$REPO/scripts/run-qemu.sh" --machine pc --timeout 120 "${disk_args[@]}" "${runs[@]}" \
                     --out-dir "$out" >"$out/stdout" 2>"$out/stderr" ;;
        qemu-q35) bash "$REPO/scripts/run-qemu.sh" --machine q35 --timeout 120 "${disk_args[@]}" "${runs[@]}" \
                     --out-dir "$out" >"$out/stdout" 2>"$out/stderr" ;;
        qemu-virtio) bash "$REPO/scripts/run-qemu.sh" --virtio --timeout 120 "${disk_args[@]}" "${runs[@]}" \
                     --out-dir "$out" >"$out/stdout" 2>"$out/stderr" ;;
        bochs) bash "$REPO/scripts/run-bochs.sh" --timeout 240 "${disk_args[@]}" "${runs[@]}" \
                     --out-dir "$out" >"$out/stdout" 2>"$out/stderr" ;;
        dosbox)
            local n=0 status=0 prog args rc
            : >"$out/stderr"
            for r in "$@"; do
                n=$((n + 1))
                read -r prog args <<<"$r"
                # shellcheck disable=SC2086
                bash "$REPO/scripts/run-dosbox.sh" --timeout 120 "${disk_args[@]}" "$EXE_DIR/$prog" $args \
                    >"$out/$n.out" 2>>"$out/stderr"
                rc=$?
                if [ $rc = 125 ]; then echo "failed" >"$out/$n.result"; status=125; else echo "exit $rc" >"$out/$n.result"; fi
            done
            return $status ;;
        *) echo "run_on: unknown runner $runner" >&2; return 2 ;;
    esac
}

# result_is OUT N TEXT: the Nth program ended as TEXT ("exit 0", ...).
result_is() {
    [ -f "$1/$2.result" ] && [ "$(cat "$1/$2.result")" = "$3" ]
}

# ---- the INT 13h audit ---------------------------------------------------
#
# After each program the boot disk's services print the INT 13h functions
# the program called through the vector (boot/dosserv.S); the runners
# leave that list in OUT/N.int13: "02 08 15 (12 calls)" or "none".

# What a drive check may call: the one allow-list of every audit, as
# "02 08 ...".
READ_ONLY_INT13=$(grep -v '^//' "$(dirname "${BASH_SOURCE[0]}")/../support/read_only_int13.inc" |
                  grep -o '0x[0-9A-Fa-f][0-9A-Fa-f]' | cut -c3- | tr a-f A-F | tr '\n' ' ')
READ_ONLY_INT13=${READ_ONLY_INT13% }
[[ $READ_ONLY_INT13 =~ ^[0-9A-F]{2}( [0-9A-F]{2})*$ ]] || { echo "FAIL cannot read the INT 13h allow-list"; exit 1; }

# int13_functions FILE: the functions listed in an N.int13 file (nothing
# for "none"); fails when the file is missing or its line is malformed.
int13_functions() {
    local text
    text=$(cat -- "$1" 2>/dev/null) || return 1
    [ "$text" = none ] && return 0
    [[ $text =~ ^([0-9A-F]{2}( [0-9A-F]{2})*)\ \((1\ call|([2-9]|[1-9][0-9]+)\ calls)\)$ ]] || return 1
    echo "${BASH_REMATCH[1]}"
}

# int13_violations OUT COUNT: one line for each of the programs 1..COUNT
# in OUT whose functions line is missing or malformed, or names a function
# outside READ_ONLY_INT13; fails when there is any.
int13_violations() {
    local out=$1 count=$2 n f fns bad=0
    for ((n = 1; n <= count; n++)); do
        if ! fns=$(int13_functions "$out/$n.int13"); then
            echo "program $n: no INT 13h functions line"
            bad=1
            continue
        fi
        for f in $fns; do
            case " $READ_ONLY_INT13 " in
                *" $f "*) ;;
                *) echo "program $n: INT 13h function ${f}h"; bad=1 ;;
            esac
        done
    done
    [ $bad = 0 ]
}

# int13_audit NAME OUT COUNT: passes when each of the COUNT programs of
# the run printed its functions line and called only functions that read.
int13_audit() {
    local v
    if v=$(int13_violations "$2" "$3"); then
        pass "$1"
    else
        fail "$1"
        sed 's/^/    /' <<<"$v"
    fi
}

# int13_is NAME OUT N WANT: the Nth program's functions line is WANT
# ("08 15 (6 calls)", "none"); with WANT in the form "functions: 08 15"
# only the functions are compared, not the number of calls.
int13_is() {
    local got want=$4
    got=$(cat -- "$2/$3.int13" 2>/dev/null || echo "(no line)")
    if [[ $want == functions:* ]]; then
        want=${want#functions: }
        if [ "$(int13_functions "$2/$3.int13" 2>/dev/null || echo "(no line)")" = "$want" ]; then
            pass "$1"
            return
        fi
    elif [ "$got" = "$want" ]; then
        pass "$1"
        return
    fi
    fail "$1"
    echo "    expected: $want"
    echo "    got:      $got"
}
