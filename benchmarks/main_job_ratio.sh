#!/bin/bash
# The main job's runs on QEMU + SeaBIOS (pc, IDE) against booting the same
# kind of image with a program that only exits: wall-clock seconds of each
# run (best of three) and the ratio, so the figure says what the programs
# cost beyond the boot.
# Usage: main_job_ratio.sh REPO EXE_DIR ONLYEXIT.EXE
#   ONLYEXIT.EXE: the program that only exits (benchmarks/only_exits.S,
#   assembled by the build)
set -u
export LC_ALL=C
usage="usage: main_job_ratio.sh REPO EXE_DIR ONLYEXIT.EXE"
REPO=${1:?$usage}
EXE_DIR=${2:?$usage}
ONLY_EXITS=${3:?$usage}
[ -f "$ONLY_EXITS" ] || { echo "main_job_ratio: $ONLY_EXITS has not been built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/mainjob.XXXXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
bash "$REPO/scripts/make-sample-disks.sh" "$work" chs odd >/dev/null || exit 1
disks=(--disk "$work/chs.img" --disk "$work/odd.img")

best_of_three() {  # best_of_three PROGRAM [ARG]...: least wall-clock seconds of three runs
    local best="" i start end t
    for i in 1 2 3; do
        start=$(date +%s.%N)
        bash "$REPO/scripts/run-qemu.sh" --timeout 120 "${disks[@]}" "$@" >/dev/null 2>&1 || { echo failed; return; }
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    done
    echo "$best"
}

base=$(best_of_three "$ONLY_EXITS")
printf '\n%-40s %8s %8s\n' "main job on QEMU (pc, IDE)" seconds ratio
printf '%-40s %8s %8s\n' "a program that only exits" "$base" "1.00"
total=0
for run in "FDPTVIEW.EXE" "GEOMCHK.EXE" "GEOMCHK.EXE /S /A"; do
    read -r -a words <<<"$run"
    t=$(best_of_three "$EXE_DIR/${words[0]}" "${words[@]:1}")
    total=$(awk -v a="$total" -v b="$t" 'BEGIN { printf "%.3f", a + b }')
    printf '%-40s %8s %8s\n' "$run" "$t" "$(awk -v t="$t" -v b="$base" 'BEGIN { printf "%.2f", t / b }')"
done
printf '%-40s %8s %8s\n' "the three runs together" "$total" \
    "$(awk -v t="$total" -v b="$base" 'BEGIN { printf "%.2f", t / (3 * b) }')"
