#!/bin/bash
# One libFuzzer target under CTest.
#
#   run-fuzz-target.sh short FUZZ_BUILD_DIR TARGET SOURCE_DIR [SECONDS]
#       a bounded fuzzing run (SECONDS, default 20, and at most 200000
#       executions) from the seeds in fuzz/corpus/TARGET; new inputs go to a
#       temporary folder, the tree is not touched;
#   run-fuzz-target.sh regressions FUZZ_BUILD_DIR TARGET SOURCE_DIR
#       every kept case in fuzz/regressions/TARGET/ and every seed, once.
#
# Exits 77 (CTest: skipped) when the fuzz build has no such target, saying
# why: no clang++, or no libFuzzer.
set -u

mode=$1 build=$2 target=$3 src=$4 seconds=${5:-20}
bin=$build/$target

if [ ! -x "$bin" ]; then
    if [ -f "$build/FUZZ_UNAVAILABLE" ]; then
        reason=$(cat "$build/FUZZ_UNAVAILABLE")
    elif [ ! -d "$build" ]; then
        reason="no fuzz build in $build (clang++ not found when the build was configured; install clang-14 and libclang-rt-14-dev)"
    else
        reason="$bin was not built"
    fi
    echo "SKIPPED: fuzz target $target: $reason"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $mode in
    short)
        mkdir -p "$work/corpus"
        "$bin" -seed=1 -max_total_time="$seconds" -runs=200000 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
            -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$src/fuzz/corpus/$target" 2>&1 |
            grep -v -E '^#[0-9]+.*(NEW|REDUCE|pulse)' | tail -40
        status=${PIPESTATUS[0]}
        shopt -s nullglob
        for f in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
            echo "failing input $(basename "$f") (hex):"
            od -An -tx1 -v "$f" | head -20
            echo "keep it in fuzz/regressions/$target/ once the fault is understood"
        done
        # libFuzzer ends a run that found a crash with 77 by default, the
        # code that CTest takes as "skipped": any failure exits 1.
        [ "$status" -eq 0 ] || exit 1
        exit 0
        ;;
    regressions)
        shopt -s nullglob
        inputs=("$src/fuzz/regressions/$target"/* "$src/fuzz/corpus/$target"/*)
        if [ ${#inputs[@]} -eq 0 ]; then
            echo "no inputs for $target"
            exit 0
        fi
        echo "running ${#inputs[@]} kept inputs of $target"
        # One input at a time, so that every failing one is named.
        failed=0
        for f in "${inputs[@]}"; do
            if ! out=$("$bin" -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$work/" "$f" 2>&1); then
                echo "FAILED: $f"
                grep -m1 -A30 -E '\*\*\* fuzz check failed|ERROR: |runtime error' <<<"$out" | head -60
                failed=1
            fi
        done
        exit $failed
        ;;
    *)
        echo "usage: $0 short|regressions FUZZ_BUILD_DIR TARGET SOURCE_DIR [SECONDS]" >&2
        exit 2
        ;;
esac
