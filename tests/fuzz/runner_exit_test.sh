#!/bin/bash
# run-fuzz-target.sh must report a fuzz target that failed as a failure,
# never with 77, which CTest reads as "skipped": a stand-in target ends the
# way libFuzzer does for each outcome, and the runner's exit code is checked.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/fuzz/corpus/stand_in"
failures=0
# outcome  the stand-in's exit code  the runner's expected exit code
while read -r outcome code want; do
    printf '#!/bin/sh\nexit %s\n' "$code" > "$work/stand_in"
    chmod +x "$work/stand_in"
    bash "$here/run-fuzz-target.sh" short "$work" stand_in "$work/src" 1 >/dev/null 2>&1
    got=$?
    if [ "$got" -eq "$want" ]; then
        echo "ok: $outcome: exit $got"
    else
        echo "FAILED: $outcome: exit $got, expected $want"
        failures=$((failures + 1))
    fi
done <<'TABLE'
clean-run        0   0
crash            77  1
timeout          70  1
sanitizer-abort  1   1
TABLE
rm -f "$work/stand_in"
bash "$here/run-fuzz-target.sh" short "$work" stand_in "$work/src" 1 >/dev/null 2>&1
got=$?
if [ "$got" -eq 77 ]; then echo "ok: no target: skipped (77)"; else echo "FAILED: no target: exit $got, expected 77"; failures=$((failures + 1)); fi
exit $((failures > 0))
