#!/bin/bash
# Long fuzzing run. Builds the libFuzzer targets of fuzz/ (clang++, ASan,
# UBSan) and runs the targets side by side for SECONDS_PER_TARGET seconds
# each, every target with several worker processes (libFuzzer's fork mode,
# which goes on after a crash and keeps every crashing input). At the end
# it prints per target the executions, executions per second, coverage at
# the start and the end (and the new coverage between them), features,
# corpus size and crashes, and for every crashing input the check or
# sanitizer report that it triggers.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]    (default 600,
#        every target of fuzz/targets.txt)
# A campaign of the real EXE on all cores, with UBSan only (several times
# faster than with ASan for the targets that run the real EXE):
#        FUZZ_SANITIZERS=undefined scripts/fuzz.sh 3600 geomchk_exe
# Environment:
#   FUZZ_BUILD_DIR   build folder (default: <repo>/build-fuzz, or
#                    <repo>/build-fuzz-<sanitizers> with FUZZ_SANITIZERS)
#   FUZZ_SANITIZERS  sanitizers besides fuzzer coverage (default address,undefined)
#   FUZZ_JOBS        worker processes per target: a number for every target, or
#                    per target as "geomchk_bios=6 geomchk_tail=5 fdptview_memory=3"
#                    (default: the cores shared out evenly)
#   FUZZ_BUILD_JOBS  parallel build jobs (default: the cores)
#   FUZZ_TARGETS     targets to run, when none is given on the command line
#   GEOMCHK_EXE      the real GEOMCHK.EXE (default: <repo>/build/dos/GEOMCHK.EXE,
#                    built there when it is missing)
#
# The working corpus of each target stays in the build folder
# (runs/<target>/corpus) and grows from run to run, seeded from
# fuzz/corpus/<target>; crashing inputs land in runs/<target>/artifacts. Keep
# each one that shows a fault in fuzz/regressions/<target>/.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
[ $# -gt 0 ] && shift
sanitizers=${FUZZ_SANITIZERS:-address,undefined}
if [ "$sanitizers" = address,undefined ]; then
    build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
else
    build=${FUZZ_BUILD_DIR:-$repo/build-fuzz-${sanitizers//,/-}}
fi
if [ $# -gt 0 ]; then
    targets=("$@")
else
    # shellcheck disable=SC2207
    targets=(${FUZZ_TARGETS:-$(awk '/^[a-z]/ { print $1 }' "$repo/fuzz/targets.txt")})
fi
cores=$(nproc)
build_jobs=${FUZZ_BUILD_JOBS:-$cores}
even=$(( cores / ${#targets[@]} > 0 ? cores / ${#targets[@]} : 1 ))
# Workers of target $1.
jobs_for() {
    local setting=${FUZZ_JOBS:-} word
    if [[ $setting =~ ^[0-9]+$ ]]; then echo "$setting"; return; fi
    for word in $setting; do
        if [ "${word%%=*}" = "$1" ]; then echo "${word#*=}"; return; fi
    done
    echo "$even"
}

# shellcheck source=scripts/packages.sh
source "$repo/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
clangxx=$(command -v clang++ || command -v clang++-14)

cmake -S "$repo" -B "$build" -DGEOMCHK_FUZZ_BUILD=ON -DGEOMCHK_FUZZ_SANITIZERS="$sanitizers" \
    -DCMAKE_CXX_COMPILER="$clangxx" >/dev/null
cmake --build "$build" -j "$build_jobs" >/dev/null
if [ -f "$build/FUZZ_UNAVAILABLE" ]; then
    echo "fuzz.sh: the fuzz targets cannot be built: $(cat "$build/FUZZ_UNAVAILABLE")" >&2
    exit 1
fi
# The targets that run the real EXE find it here.
if [ -z "${GEOMCHK_EXE:-}" ]; then
    GEOMCHK_EXE=$repo/build/dos/GEOMCHK.EXE
    if [ ! -f "$GEOMCHK_EXE" ]; then
        cmake -S "$repo" -B "$repo/build" >/dev/null
        cmake --build "$repo/build" -j "$build_jobs" --target dos_programs >/dev/null
    fi
fi
export GEOMCHK_EXE

pids=()
for t in "${targets[@]}"; do
    run=$build/runs/$t
    mkdir -p "$run/corpus" "$run/artifacts"
    jobs=$(jobs_for "$t")
    echo "Fuzzing $t for $seconds s with $jobs workers (log: $run/log)"
    (cd "$run" && "$build/$t" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$run/artifacts/" corpus "$repo/fuzz/corpus/$t" >"$run/log" 2>&1) &
    pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

total=0
printf '\n%-16s %12s %8s %8s %8s %8s %8s %8s %8s\n' target executions exec/s cov-start cov-end cov-new ft corpus crashes
for t in "${targets[@]}"; do
    run=$build/runs/$t
    # Fork mode reports "#RUNS: cov: N ft: N corp: N exec/s N oom/timeout/crash: a/b/c time: ..."
    # after each job; the first line is the coverage of the seeds and the
    # first job, the last one that of the whole run.
    first=$(grep -E '^#[0-9]+: cov:' "$run/log" | head -1 || true)
    last=$(grep -E '^#[0-9]+: cov:' "$run/log" | tail -1 || true)
    execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
    cov_start=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$first")
    cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
    ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
    corp=$(sed -E 's/.* corp: ([0-9]+).*/\1/' <<<"$last")
    time=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")
    faults=$(sed -E 's/.* oom\/timeout\/crash: ([0-9\/]+).*/\1/' <<<"$last")
    # Over the whole run (libFuzzer's own figure is that of the last job).
    rate=$(( ${execs:-0} / (${time:-0} > 0 ? ${time:-1} : 1) ))
    printf '%-16s %12s %8s %8s %8s %8s %8s %8s %8s\n' "$t" "${execs:-?}" "$rate" "${cov_start:-?}" "${cov:-?}" \
        "$(( ${cov:-0} - ${cov_start:-0} ))" "${ft:-?}" "${corp:-?}" "${faults:-?}"
    total=$(( total + ${execs:-0} ))
done
echo "total executions: $total"

for t in "${targets[@]}"; do
    run=$build/runs/$t
    shopt -s nullglob
    found=("$run"/artifacts/*)
    shopt -u nullglob
    [ ${#found[@]} -eq 0 ] && continue
    status=1
    echo
    echo "== $t: ${#found[@]} crashing input(s) in $run/artifacts"
    for f in "${found[@]}"; do
        why=$("$build/$t" -runs=1 "$f" 2>&1 | grep -m1 -E '\*\*\* fuzz check failed|ERROR: |runtime error|SUMMARY' || true)
        echo "$(basename "$f"): ${why:-does not fail when run again}"
    done
done
exit $status
